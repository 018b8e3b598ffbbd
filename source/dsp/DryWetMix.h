#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** The dry/wet mix of the engine, with the sine law (-3 dB at the middle):
    dry gain sin(pi/2 (1 - mix)), wet gain sin(pi/2 mix), each gliding to a
    new setting over 50 ms, sample by sample, both channels alike.

    JUCE's DryWetMixer with its sine rule and no wet latency, computed in one
    pass (the wet signal times its gain, plus the dry signal times its gain)
    instead of three, with the same arithmetic: the same gains at every
    sample, the same products and the same sum. */
class DryWetMix
{
public:
    DryWetMix()
    {
        update();
        reset();
    }

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        update();
        reset();
    }

    /** Ends any glide: the gains stand at the setting. */
    void reset()
    {
        dryVolume.reset (sampleRate, glideSeconds);
        wetVolume.reset (sampleRate, glideSeconds);
    }

    void setWetMixProportion (float newMix)
    {
        mix = juce::jlimit (0.0f, 1.0f, newMix);
        update();
    }

    float getDryGain() const noexcept { return dryVolume.getTargetValue(); }
    float getWetGain() const noexcept { return wetVolume.getTargetValue(); }

    /** wet[i] = wet[i] * wet gain + dry[i] * dry gain, for one or two channels. */
    void process (float* wet0, float* wet1, const float* dry0, const float* dry1, size_t n) noexcept
    {
        if (! dryVolume.isSmoothing() && ! wetVolume.isSmoothing())
        {
            const auto wetGain = wetVolume.getTargetValue();
            const auto dryGain = dryVolume.getTargetValue();

            for (size_t i = 0; i < n; ++i)
                wet0[i] = wet0[i] * wetGain + dry0[i] * dryGain;

            if (wet1 != nullptr)
                for (size_t i = 0; i < n; ++i)
                    wet1[i] = wet1[i] * wetGain + dry1[i] * dryGain;

            return;
        }

        for (size_t i = 0; i < n; ++i)
        {
            const auto wetGain = wetVolume.getNextValue();
            const auto dryGain = dryVolume.getNextValue();
            wet0[i] = wet0[i] * wetGain + dry0[i] * dryGain;

            if (wet1 != nullptr)
                wet1[i] = wet1[i] * wetGain + dry1[i] * dryGain;
        }
    }

private:
    static constexpr double glideSeconds = 0.05;

    void update()
    {
        const auto quarterTurn = 0.5 * juce::MathConstants<double>::pi;
        dryVolume.setTargetValue (static_cast<float> (std::sin (quarterTurn * (1.0 - mix))));
        wetVolume.setTargetValue (static_cast<float> (std::sin (quarterTurn * mix)));
    }

    float mix = 1.0f;
    double sampleRate = 44100.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryVolume, wetVolume;
};
