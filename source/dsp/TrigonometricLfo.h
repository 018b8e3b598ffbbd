#pragma once

#include "FrameMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

enum class TrigonometricFunctionTypes
{
    sine,
    cosine
};

/** A table-read sine or cosine that computes a new value every
    updateInterval calls and holds it in between, scaled to swing between
    -depthSamples/2 and +depthSamples/2 (samples of delay).

    Its oscillator runs at sampleRate * 0.5 / updateInterval, so an owner
    that calls getNextLFOValue k times per audio sample hears a rate of
    2 * k * frequencyHz.

    The oscillator is a phase accumulator reading a lookup table of the
    function over [-pi, pi] with linear interpolation, with a frequency that
    can glide: JUCE's table oscillator, with its table, computed inline (no
    std::function on the audio path) with the same arithmetic. */
template <typename SampleType, TrigonometricFunctionTypes Function>
class TrigonometricLfo
{
public:
    static_assert (std::is_same_v<SampleType, float>);

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        frequencyHz = 1.0f;
        depthSamples = 21.0f;
        phaseOffset = 0.0f;
        updateInterval = 2;
        lookupTableSize = 2 * static_cast<size_t> (spec.sampleRate / 10.0);
        countdown = 2;

        // The oscillator's own prepare: its rate, the phase at 0 and a
        // frequency that glides over 0.05 s when asked to.
        oscillatorFrequency.setTargetValue (static_cast<SampleType> (frequencyHz));
        oscillatorRate = static_cast<SampleType> (spec.sampleRate * 0.5 / updateInterval);
        phase = 0;
        oscillatorFrequency.reset (static_cast<double> (oscillatorRate), frequencyGlideSeconds);
        initialize();
    }

    /** Samples the function into the table (allocates: prepare only): the
        points of JUCE's lookup table transform over [-pi, pi], and a guard
        point repeating the last. */
    void initialize()
    {
        const auto offset = static_cast<SampleType> (phaseOffset);
        const auto points = std::max<size_t> (lookupTableSize, 2);
        const auto last = static_cast<SampleType> (points - 1);

        tableScaler = last / (maximumInput - minimumInput);
        tableOffset = -minimumInput * tableScaler;
        table.assign (points + 1, SampleType {});

        for (size_t i = 0; i < points; ++i)
        {
            const auto x = juce::jlimit (minimumInput, maximumInput,
                                         juce::jmap (static_cast<SampleType> (i), SampleType {}, last, minimumInput, maximumInput));

            if constexpr (Function == TrigonometricFunctionTypes::sine)
                table[i] = std::sin (x + offset);
            else
                table[i] = std::cos (x + offset);
        }

        table[points] = table[points - 1];
    }

    inline void setFrequency (float hz, bool immediate) noexcept
    {
        frequencyHz = hz;

        if (immediate)
            oscillatorFrequency.setCurrentAndTargetValue (static_cast<SampleType> (hz));
        else
            oscillatorFrequency.setTargetValue (static_cast<SampleType> (hz));
    }

    /** The depth for the values computed from here on; the held one stays. */
    inline void setDepth (float newDepth) noexcept { depthSamples = newDepth; }

    MARLUNE_ALWAYS_INLINE SampleType getNextLFOValue() noexcept
    {
        if (--countdown != 0)
            return currentValue;

        countdown = updateInterval;
        const auto increment = twoPi * oscillatorFrequency.getNextValue() / oscillatorRate;
        currentValue = tableAt (advance (phase, increment)) * depthSamples * 0.5f;
        return currentValue;
    }

    /** For an owner that calls getNextLFOValue twice per sample and keeps
        the second value, with the depth of sample t set to depths[t] before
        those calls (or, depths null, at the depth as it stands): base + that value for n samples, as those calls would
        give them, and the oscillator left as they would leave it.
        With an update interval of 2, one of the two calls of every sample
        computes a value, so the values are the table read at n successive
        phases. While the frequency stands still the phases are advanced one
        after the other and the table is read for as many samples at once as
        V has lanes (four or eight), with the operations of getNextLFOValue;
        otherwise it is called. out and depths have room for n rounded up to
        V's lanes. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // eight-lane vectors only ever inlined
    template <typename V = frameMath::Vec4>
    MARLUNE_ALWAYS_INLINE void planTwoCallsPerSample (SampleType base, const SampleType* depths, SampleType* out, size_t n) noexcept
    {
        using frameMath::LanesOf;
        using frameMath::broadcastVector;
        using frameMath::loadVector;
        constexpr size_t most = 64;
        constexpr auto width = frameMath::widthOf<V>;
        const auto increment = twoPi * oscillatorFrequency.getTargetValue() / oscillatorRate;

        // The phase lies in [0, 2 pi) and never goes back, so the old phase
        // less pi lies in [-pi, pi] exactly: the table's input limits change nothing.
        const auto manyAtATime = updateInterval == 2 && n <= most && ! oscillatorFrequency.isSmoothing()
                              && increment >= 0 && ! table.empty() && phase >= 0 && phase < twoPi;

        if (! manyAtATime)
        {
            for (size_t t = 0; t < n; ++t)
            {
                if (depths != nullptr)
                    depthSamples = depths[t];
                getNextLFOValue();
                out[t] = base + getNextLFOValue();
            }
            return;
        }

        alignas (32) SampleType lasts[most + width];
        for (size_t t = 0; t < n; ++t)
            lasts[t] = advance (phase, increment);
        for (size_t t = n; t < n + width; ++t)
            lasts[t] = pi; // reads inside the table for the lanes past the end

        const auto* values = table.data();

        V held {};
        for (size_t t = 0; t < n; t += width)
        {
            const auto last = loadVector<V> (lasts + t);
            const auto index = broadcastVector<V> (tableScaler) * (last - broadcastVector<V> (pi)) + broadcastVector<V> (tableOffset);
            const auto whole = __builtin_convertvector (index, LanesOf<V>);
            const auto f = index - __builtin_convertvector (whole, V);
            const auto x0 = frameMath::gatherVector<V> (values, whole);
            const auto x1 = frameMath::gatherVector<V> (values + 1, whole);

            const auto depth = depths != nullptr ? loadVector<V> (depths + t) : broadcastVector<V> (depthSamples);
            const auto value = ((broadcastVector<V> (0.0f) + (x0 + f * (x1 - x0))) * depth) * broadcastVector<V> (0.5f);
            frameMath::storeVector (out + t, broadcastVector<V> (base) + value);
            held = value;
        }

        if (n > 0)
        {
            currentValue = held[static_cast<int> ((n - 1) % width)];
            if (depths != nullptr)
                depthSamples = depths[n - 1];
        }
    }
#pragma GCC diagnostic pop

    SampleType currentValue {};
    float frequencyHz = 3.0f; // as the owner set it
    float depthSamples = 2.0f; // peak to peak, in samples of delay
    float phaseOffset = 0.0f;
    int updateInterval = 1;
    size_t lookupTableSize = 128;
    int countdown = 1;

private:
    static constexpr double frequencyGlideSeconds = 0.05;
    static constexpr SampleType pi = juce::MathConstants<SampleType>::pi;
    static constexpr SampleType twoPi = juce::MathConstants<SampleType>::twoPi;
    static constexpr SampleType minimumInput = -pi;
    static constexpr SampleType maximumInput = pi;

    /** The phase before the step, and the step: the phase advances, wrapping at 2 pi. */
    static MARLUNE_ALWAYS_INLINE SampleType advance (SampleType& phaseToAdvance, SampleType increment) noexcept
    {
        const auto last = phaseToAdvance;
        auto next = last + increment;
        while (next >= twoPi)
            next -= twoPi;
        phaseToAdvance = next;
        return last;
    }

    /** The table at the old phase shifted by -pi, interpolated linearly, as
        the oscillator reads it (plus its input, 0). */
    MARLUNE_ALWAYS_INLINE SampleType tableAt (SampleType last) const noexcept
    {
        return interpolate (table.data(), tableScaler * juce::jlimit (minimumInput, maximumInput, last - pi) + tableOffset);
    }

    /** The table read between two points at a fractional index. */
    static MARLUNE_ALWAYS_INLINE SampleType interpolate (const SampleType* values, SampleType index) noexcept
    {
        const auto i = static_cast<unsigned int> (index);
        const auto f = index - static_cast<SampleType> (i);
        return SampleType {} + (values[i] + f * (values[i + 1] - values[i]));
    }

    std::vector<SampleType> table;
    SampleType tableScaler = 1, tableOffset = 0;
    juce::SmoothedValue<SampleType> oscillatorFrequency { 440 };
    SampleType oscillatorRate = 48000;
    SampleType phase = 0;
};
