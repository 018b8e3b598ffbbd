#pragma once

#include "FilterDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

/** Tilts the spectrum about 1 kHz: a high shelf moves by the full tilt gain
    and a low shelf by minus half of it. tilt 0 gives highs -12 dB and lows
    +6 dB, 0.5 is flat, 1 gives highs +12 dB and lows -6 dB. */
class TiltFilter
{
public:
    using Stage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    TiltFilter()
    {
        stages.get<0>().state = filterDesign::makeBiquadPassThrough();
        stages.get<1>().state = filterDesign::makeBiquadPassThrough();
    }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = spec.sampleRate;
        stages.prepare (spec);
        updateTilt (tilt);
    }

    void reset() noexcept { stages.reset(); }

    template <typename Context>
    void process (const Context& context) noexcept
    {
        stages.process (context);
    }

    /** A new tilt, its shelves designed at once. */
    void updateTilt (float newTilt) noexcept
    {
        tilt = newTilt;
        designShelves (newTilt);
    }

    /** The shelves for a tilt, written into the existing coefficient
        objects (no allocation); the tilt asked for stays as it is. */
    void designShelves (float t) noexcept
    {
        constexpr float fullRangeDb = 24.0f;
        constexpr float minimumQ = 0.4f;
        constexpr float silenceDb = -100.0f;

        tiltGainDb = fullRangeDb * t - fullRangeDb * 0.5f;

        if (sampleRate <= 0.0)
            return;

        const auto q = std::max (std::abs (tiltGainDb / 10.0f), minimumQ);
        const auto lowGain = juce::Decibels::decibelsToGain (-tiltGainDb / 2.0f, silenceDb);
        const auto highGain = juce::Decibels::decibelsToGain (tiltGainDb, silenceDb);

        using Design = juce::dsp::IIR::ArrayCoefficients<float>;
        *stages.get<0>().state = Design::makeLowShelf (sampleRate, pivotFrequency, q, lowGain);
        *stages.get<1>().state = Design::makeHighShelf (sampleRate, pivotFrequency, q, highGain);
    }

    double sampleRate = 0.0;
    float pivotFrequency = 1000.0f;
    float tiltGainDb = 0.0f;
    float tilt = 0.5f;
    juce::dsp::ProcessorChain<Stage, Stage> stages;
};
