#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

/** A peak envelope follower per channel with separate attack and release
    times: JUCE's ballistics filter in its peak mode, computed inline. */
class PeakFollower
{
public:
    static constexpr size_t maximumChannels = 2;

    void prepare (double sampleRate)
    {
        expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        setAttackTime (attackTime);
        setReleaseTime (releaseTime);
        reset();
    }

    void reset() noexcept { previous.fill (0.0f); }

    void setAttackTime (float ms) noexcept
    {
        attackTime = ms;
        attackCoefficient = coefficientFor (ms);
    }

    void setReleaseTime (float ms) noexcept
    {
        releaseTime = ms;
        releaseCoefficient = coefficientFor (ms);
    }

    inline float processSample (size_t channel, float input) noexcept
    {
        const auto x = std::abs (input);
        const auto y = previous[channel];
        const auto coefficient = x > y ? attackCoefficient : releaseCoefficient;
        const auto result = x + coefficient * (y - x);
        previous[channel] = result;
        return result;
    }

private:
    float coefficientFor (float ms) const noexcept
    {
        return ms < 1.0e-3f ? 0.0f : static_cast<float> (std::exp (expFactor / ms));
    }

    double expFactor = -0.142;
    float attackTime = 1.0f, releaseTime = 100.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    std::array<float, maximumChannels> previous {};
};

/** Downward compressor that ducks one signal (the wet reverb) under the level
    of another (the dry input of the same channel), and measures both on the
    way: side-chain RMS, wet RMS before ducking and the mean applied gain.

    Peak envelope follower, hard knee, no range limit. At most two channels.
*/
class SidechainCompressor
{
public:
    static constexpr size_t maximumChannels = 2;

    SidechainCompressor() { update(); }

    void setThreshold (float dB)     { thresholdDb = dB; update(); }
    void setRatio (float newRatio)   { ratio = newRatio; update(); }
    void setAttack (float ms)        { attackMs = ms; update(); }
    void setRelease (float ms)       { releaseMs = ms; update(); }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = static_cast<float> (spec.sampleRate);
        envelope.prepare (spec.sampleRate);
        update();
        reset();
    }

    void reset() { envelope.reset(); }

    /** Ducks the first numSamples samples of every side-chain channel's partner in wet. */
    void process (const juce::dsp::AudioBlock<const float>& sideChain,
                  juce::dsp::AudioBlock<float>& wet,
                  size_t numSamples) noexcept
    {
        const auto channels = juce::jmin (sideChain.getNumChannels(), wet.getNumChannels(), maximumChannels);

        for (size_t c = 0; c < channels; ++c)
        {
            const auto* key = sideChain.getChannelPointer (c);
            auto* signal = wet.getChannelPointer (c);
            const auto gainExponent = ratioInverse - 1.0f;

            float inputSum = 0.0f, wetSum = 0.0f, gainSum = 0.0f;

            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto x = key[i];
                const auto w = signal[i];
                inputSum += x * x;
                wetSum += w * w;

                const auto e = envelope.processSample (c, x);
                const auto g = e < threshold ? 1.0f : std::pow (e * thresholdInverse, gainExponent);

                gainSum += g;
                signal[i] = w * g;
            }

            // An empty block reads as silence rather than 0 / 0.
            if (numSamples == 0)
            {
                inputRms[c] = 0.0f;
                wetRms[c] = 0.0f;
                meanGain[c] = 1.0f;
                continue;
            }

            const auto n = static_cast<float> (numSamples);
            inputRms[c] = std::sqrt (inputSum / n);
            wetRms[c] = std::sqrt (wetSum / n);
            meanGain[c] = gainSum / n;
        }
    }

    float threshold = 1.0f;
    float thresholdInverse = 1.0f;
    float ratioInverse = 1.0f;
    PeakFollower envelope;
    float sampleRate = 44100.0f;
    float thresholdDb = 0.0f;
    float ratio = 1.0f;
    float attackMs = 1.0f;
    float releaseMs = 100.0f;
    std::array<float, maximumChannels> inputRms {};
    std::array<float, maximumChannels> wetRms {};
    std::array<float, maximumChannels> meanGain { 1.0f, 1.0f };

private:
    void update()
    {
        threshold = juce::Decibels::decibelsToGain (thresholdDb, -200.0f);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / ratio;
        envelope.setAttackTime (attackMs);
        envelope.setReleaseTime (releaseMs);
    }
};
