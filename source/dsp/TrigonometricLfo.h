#pragma once

#include "FrameMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

enum class TrigonometricFunctionTypes
{
    sine,
    cosine
};

/** A table-read sine or cosine that computes a new value every
    updateInterval calls and holds it in between, scaled to swing between
    -depth/2 and +depth/2 (depth in samples of delay).

    Its oscillator runs at sampleRate * 0.5 / updateInterval, so an owner
    that calls getNextLFOValue k times per audio sample hears a rate of
    2 * k * frequency.

    The oscillator is a phase accumulator reading a lookup table of the
    function over [-pi, pi] with linear interpolation, with a frequency that
    can glide: JUCE's table oscillator, computed inline (no std::function on
    the audio path) with the same arithmetic. */
template <typename SampleType, TrigonometricFunctionTypes Function>
class TrigonometricLfo
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        frequency = 1.0f;
        depth = 21.0f;
        phaseOffset = 0.0f;
        updateInterval = 2;
        lookupTableSize = 2 * static_cast<size_t> (spec.sampleRate / 10.0);
        countdown = 2;

        // The oscillator's own prepare: its rate, the phase at 0 and a
        // frequency that glides over 0.05 s when asked to.
        oscillatorFrequency.setTargetValue (static_cast<SampleType> (frequency));
        oscillatorRate = static_cast<SampleType> (spec.sampleRate * 0.5 / updateInterval);
        phase = 0;
        oscillatorFrequency.reset (static_cast<double> (oscillatorRate), frequencyGlideSeconds);
        initialize();
    }

    /** Samples the function into the table (allocates: prepare only). */
    void initialize()
    {
        const auto offset = static_cast<SampleType> (phaseOffset);
        const auto pi = juce::MathConstants<SampleType>::pi;

        if constexpr (Function == TrigonometricFunctionTypes::sine)
            table.initialise ([offset] (SampleType x) { return std::sin (x + offset); }, -pi, pi, lookupTableSize);
        else
            table.initialise ([offset] (SampleType x) { return std::cos (x + offset); }, -pi, pi, lookupTableSize);
    }

    inline void setFrequency (float hz, bool immediate) noexcept
    {
        frequency = hz;

        if (immediate)
            oscillatorFrequency.setCurrentAndTargetValue (static_cast<SampleType> (hz));
        else
            oscillatorFrequency.setTargetValue (static_cast<SampleType> (hz));
    }

    /** The held value follows the new scale at once. */
    inline void setDepth (float newDepth) noexcept
    {
        if (depth > 0.0f)
            currentValue *= newDepth / depth;

        depth = newDepth;
    }

    MARLUNE_ALWAYS_INLINE SampleType getNextLFOValue() noexcept
    {
        if (--countdown != 0)
            return currentValue;

        countdown = updateInterval;
        currentValue = nextOscillatorValue() * depth * 0.5f;
        return currentValue;
    }

    SampleType currentValue {};
    float frequency = 3.0f;
    float depth = 2.0f;
    float phaseOffset = 0.0f;
    int updateInterval = 1;
    size_t lookupTableSize = 128;
    int countdown = 1;

private:
    static constexpr double frequencyGlideSeconds = 0.05;

    /** One step of the oscillator: the table at the phase before the step,
        shifted by -pi, then the phase advances, wrapping at 2 pi. */
    MARLUNE_ALWAYS_INLINE SampleType nextOscillatorValue() noexcept
    {
        const auto twoPi = juce::MathConstants<SampleType>::twoPi;
        const auto increment = twoPi * oscillatorFrequency.getNextValue() / oscillatorRate;

        const auto last = phase;
        auto next = last + increment;
        while (next >= twoPi)
            next -= twoPi;
        phase = next;

        return SampleType {} + table (last - juce::MathConstants<SampleType>::pi);
    }

    juce::dsp::LookupTableTransform<SampleType> table;
    juce::SmoothedValue<SampleType> oscillatorFrequency { 440 };
    SampleType oscillatorRate = 48000;
    SampleType phase = 0;
};
