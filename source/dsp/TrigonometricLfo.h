#pragma once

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
    2 * k * frequency. */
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

        oscillator.setFrequency (static_cast<SampleType> (frequency));
        oscillator.prepare ({ spec.sampleRate * 0.5 / updateInterval, spec.maximumBlockSize, spec.numChannels });
        initialize();
    }

    void initialize()
    {
        const auto offset = static_cast<SampleType> (phaseOffset);

        if constexpr (Function == TrigonometricFunctionTypes::sine)
            oscillator.initialise ([offset] (SampleType x) { return std::sin (x + offset); }, lookupTableSize);
        else
            oscillator.initialise ([offset] (SampleType x) { return std::cos (x + offset); }, lookupTableSize);
    }

    inline void setFrequency (float hz, bool immediate) noexcept
    {
        frequency = hz;
        oscillator.setFrequency (static_cast<SampleType> (hz), immediate);
    }

    /** The held value follows the new scale at once. */
    inline void setDepth (float newDepth) noexcept
    {
        if (depth > 0.0f)
            currentValue *= newDepth / depth;

        depth = newDepth;
    }

    inline SampleType getNextLFOValue() noexcept
    {
        if (--countdown != 0)
            return currentValue;

        countdown = updateInterval;
        const auto raw = oscillator.processSample (SampleType {});
        currentValue = raw * depth * 0.5f;
        return currentValue;
    }

    SampleType currentValue {};
    float frequency = 3.0f;
    float depth = 2.0f;
    float phaseOffset = 0.0f;
    int updateInterval = 1;
    size_t lookupTableSize = 128;
    int countdown = 1;
    juce::dsp::Oscillator<SampleType> oscillator;
};
