#pragma once

#include "dsp/FrameMath.h"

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

    /** Both channels at once, one per vector lane (lanes 0 and 1). */
    inline frameMath::Vec4 processPair (frameMath::Vec4 input, frameMath::Vec4& state) const noexcept
    {
        const auto x = frameMath::absolute (input);
        const auto coefficient = x > state ? frameMath::broadcast (attackCoefficient) : frameMath::broadcast (releaseCoefficient);
        state = x + coefficient * (state - x);
        return state;
    }

    frameMath::Vec4 getPair() const noexcept { return frameMath::Vec4 { previous[0], previous[1], 0.0f, 0.0f }; }

    void setPair (frameMath::Vec4 state, size_t channels) noexcept
    {
        for (size_t c = 0; c < channels; ++c)
            previous[c] = state[c];
    }

    /** One channel, one sample: processPair on a lane of its own. */
    float processSample (size_t channel, float input) noexcept
    {
        auto state = frameMath::broadcast (previous[channel]);
        previous[channel] = processPair (frameMath::broadcast (input), state)[0];
        return previous[channel];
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

    void setThreshold (float dB)     { setCurve (dB, ratio, true); }
    void setRatio (float newRatio)   { setCurve (thresholdDb, newRatio, true); }
    void setAttack (float ms)        { attackMs = ms; update(); }
    void setRelease (float ms)       { releaseMs = ms; update(); }

    /** A new threshold and ratio, reached over 60 ms (the gain curve moves
        sample by sample; a faster move turns the knee's corner into a
        click), or at once. */
    void setCurve (float newThresholdDb, float newRatio, bool atOnce) noexcept
    {
        if (atOnce)
        {
            thresholdGlide.setCurrentAndTargetValue (newThresholdDb);
            ratioGlide.setCurrentAndTargetValue (newRatio);
        }
        else
        {
            thresholdGlide.setTargetValue (newThresholdDb);
            ratioGlide.setTargetValue (newRatio);
        }

        thresholdDb = newThresholdDb;
        ratio = newRatio;
        update();
    }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = static_cast<float> (spec.sampleRate);
        envelope.prepare (spec.sampleRate);
        thresholdGlide.reset (spec.sampleRate, curveGlideSeconds);
        ratioGlide.reset (spec.sampleRate, curveGlideSeconds);
        update();
        reset();
    }

    void reset() { envelope.reset(); }

    /** Ducks the first numSamples samples of every side-chain channel's
        partner in wet. Both channels run at once, one per vector lane. */
    void process (const juce::dsp::AudioBlock<const float>& sideChain,
                  juce::dsp::AudioBlock<float>& wet,
                  size_t numSamples) noexcept
    {
        run (sideChain, wet, numSamples);
    }

    /** process, inlined where it is called: into the function built for
        AVX2 (duckWithWideFrames), where it runs in the same arithmetic
        with VEX instructions. */
    MARLUNE_ALWAYS_INLINE void run (const juce::dsp::AudioBlock<const float>& sideChain,
                                    juce::dsp::AudioBlock<float>& wet,
                                    size_t numSamples) noexcept
    {
        using frameMath::Vec4;
        const auto channels = juce::jmin (sideChain.getNumChannels(), wet.getNumChannels(), maximumChannels);

        if (channels == 0)
            return;

        // An empty block reads as silence rather than 0 / 0.
        if (numSamples == 0)
        {
            for (size_t c = 0; c < channels; ++c)
            {
                inputRms[c] = 0.0f;
                wetRms[c] = 0.0f;
                meanGain[c] = 1.0f;
            }
            return;
        }

        const auto* key0 = sideChain.getChannelPointer (0);
        const auto* key1 = sideChain.getChannelPointer (channels - 1);
        auto* signal0 = wet.getChannelPointer (0);
        auto* signal1 = channels > 1 ? wet.getChannelPointer (1) : nullptr;
        const auto* wet1 = channels > 1 ? signal1 : signal0;

        const auto gliding = thresholdGlide.isSmoothing() || ratioGlide.isSmoothing();
        auto gainExponent = ratioInverse - 1.0f;
        const auto unity = frameMath::broadcast (1.0f);
        Vec4 inputSum {}, wetSum {}, gainSum {};
        auto level = envelope.getPair();
        size_t i = 0;

        // While no envelope reaches the threshold, the gain is 1: the wet
        // signal stays as it is (times 1, unchanged) and only the sums and
        // the envelopes move, the key's and the wet's squares side by side
        // in one vector. At the first sample that would duck, the full loop
        // below takes over, from that sample's state.
        if (! gliding)
        {
            const frameMath::Lanes4 considered { -1, channels > 1 ? -1 : 0, 0, 0 };
            const auto thresholds = frameMath::broadcast (threshold);
            Vec4 sums {};

            for (; i < numSamples; ++i)
            {
                const Vec4 keyAndWet { key0[i], key1[i], signal0[i], wet1[i] };
                auto nextLevel = level;
                const auto e = envelope.processPair (keyAndWet, nextLevel);
                const auto ducks = (e >= thresholds) & considered;
                if ((ducks[0] | ducks[1]) != 0)
                    break;

                sums += keyAndWet * keyAndWet;
                level = nextLevel;
            }

            inputSum = Vec4 { sums[0], sums[1], 0.0f, 0.0f };
            wetSum = Vec4 { sums[2], sums[3], 0.0f, 0.0f };
            gainSum = frameMath::broadcast (static_cast<float> (i)); // i gains of exactly 1, summed
        }

        for (; i < numSamples; ++i)
        {
            const Vec4 x { key0[i], key1[i], 0.0f, 0.0f };
            const Vec4 w { signal0[i], wet1[i], 0.0f, 0.0f };
            inputSum += x * x;
            wetSum += w * w;

            // the curve while the amount moves: the gliding threshold and ratio of this sample
            if (gliding)
            {
                curveAt (thresholdGlide.getNextValue(), ratioGlide.getNextValue());
                gainExponent = ratioInverse - 1.0f;
            }

            const auto e = envelope.processPair (x, level);
            auto g = unity;

            // above the threshold (rare with the default amount): the gain curve
            if (e[0] >= threshold || (channels > 1 && e[1] >= threshold))
                for (size_t c = 0; c < channels; ++c)
                    g[c] = e[c] < threshold ? 1.0f : std::pow (e[c] * thresholdInverse, gainExponent);

            gainSum += g;
            const auto out = w * g;
            signal0[i] = out[0];
            if (signal1 != nullptr)
                signal1[i] = out[1];
        }

        envelope.setPair (level, channels);

        const auto n = static_cast<float> (numSamples);
        for (size_t c = 0; c < channels; ++c)
        {
            inputRms[c] = std::sqrt (inputSum[c] / n);
            wetRms[c] = std::sqrt (wetSum[c] / n);
            meanGain[c] = gainSum[c] / n;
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
    static constexpr double curveGlideSeconds = 0.06;

    juce::SmoothedValue<float> thresholdGlide { 0.0f }, ratioGlide { 1.0f };

    /** The gain curve's numbers for a threshold and a ratio. */
    void curveAt (float dB, float r) noexcept
    {
        threshold = juce::Decibels::decibelsToGain (dB, -200.0f);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / r;
    }

    /** The curve as played: the glides' values, which stand at the settings
        unless a glide runs. */
    void update()
    {
        curveAt (thresholdGlide.getCurrentValue(), ratioGlide.getCurrentValue());
        envelope.setAttackTime (attackMs);
        envelope.setReleaseTime (releaseMs);
    }
};

/** SidechainCompressor::process, built for AVX2; the caller makes sure the
    processor has it (frameMath::wideFramesChosen). Elsewhere than x86-64 it
    is SidechainCompressor::process. */
void duckWithWideFrames (SidechainCompressor& ducker, const juce::dsp::AudioBlock<const float>& sideChain,
                         juce::dsp::AudioBlock<float>& wet, size_t numSamples) noexcept;
