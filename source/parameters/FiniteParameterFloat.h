#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

/** A float parameter that remembers the last finite value it held.

    A host may send NaN (a damaged automation lane, a modulation source gone
    wrong). The parameter itself takes whatever the host sends, but the DSP,
    the saved state and the preset files read finiteValue, which keeps the
    last value that was a number. Infinities never arrive: the range limits
    a normalised infinity to one of its ends. */
class FiniteParameterFloat final : public juce::AudioParameterFloat
{
public:
    FiniteParameterFloat (const juce::ParameterID& parameterID,
                          const juce::String& parameterName,
                          juce::NormalisableRange<float> normalisableRange,
                          float defaultValue,
                          const juce::AudioParameterFloatAttributes& attributes)
        : juce::AudioParameterFloat (parameterID, parameterName, std::move (normalisableRange), defaultValue, attributes),
          finiteValue (get())
    {
    }

    /** The value in its own units; never NaN. Safe to read on any thread. */
    float getFiniteValue() const noexcept { return finiteValue.load (std::memory_order_relaxed); }

    /** Where the value lives, for readers that poll it (the parameter registry). */
    std::atomic<float>* getFiniteValueAddress() noexcept { return &finiteValue; }

protected:
    void valueChanged (float newValue) override
    {
        if (std::isfinite (newValue))
            finiteValue.store (newValue, std::memory_order_relaxed);
    }

private:
    std::atomic<float> finiteValue;
};
