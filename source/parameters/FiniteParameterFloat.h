#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <functional>

/** A float parameter that only ever holds a number.

    A host may send NaN or an infinity (a damaged automation lane, a
    modulation source gone wrong). The parameter ignores it: it keeps the last
    value that was a number, for the DSP, the saved state and the preset
    files, and for whatever reads the parameter back (its normalised value,
    the text of its current value). A text asked for a non-finite value is
    the text of the value the parameter holds.

    It behaves as juce::AudioParameterFloat does otherwise (that class keeps
    the setter this needs private): the same range, default, steps and text
    functions, except that the texts used when none are given are written
    with a point whatever the host's C++ locale is. */
class FiniteParameterFloat final : public juce::RangedAudioParameter
{
public:
    using ValueToText = std::function<juce::String (float, int)>;
    using TextToValue = std::function<float (const juce::String&)>;

    FiniteParameterFloat (const juce::ParameterID& parameterID,
                          const juce::String& parameterName,
                          juce::NormalisableRange<float> normalisableRange,
                          float defaultValue,
                          const juce::AudioParameterFloatAttributes& attributes);

    /** The value in its own units; never NaN. Safe to read on any thread. */
    float get() const noexcept { return value.load (std::memory_order_relaxed); }
    float getFiniteValue() const noexcept { return get(); }

    /** Where the value lives, for readers that poll it (the parameter registry). */
    std::atomic<float>* getFiniteValueAddress() noexcept { return &value; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    const juce::NormalisableRange<float> range;

private:
    float getValue() const override { return convertTo0to1 (get()); }

    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            value.store (convertFrom0to1 (newValue), std::memory_order_relaxed);
    }

    float getDefaultValue() const override { return convertTo0to1 (defaultValue); }
    int getNumSteps() const override { return AudioProcessorParameter::getNumSteps(); }
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

    std::atomic<float> value;
    const float defaultValue;
    ValueToText valueToText;
    TextToValue textToValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FiniteParameterFloat)
};
