#include "core/SidechainCompressor.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;

/** Ducks a wet signal under a side-chain, both mono, in one block. */
std::vector<float> duck (SidechainCompressor& ducker, std::vector<float> sideChain, std::vector<float> wet)
{
    const float* keyPointer = sideChain.data();
    float* wetPointer = wet.data();
    juce::dsp::AudioBlock<const float> key (&keyPointer, 1, sideChain.size());
    juce::dsp::AudioBlock<float> signal (&wetPointer, 1, wet.size());
    ducker.process (key, signal, wet.size());
    return wet;
}

SidechainCompressor prepared (float thresholdDb, float ratio, float attackMs = 1.0f, float releaseMs = 100.0f)
{
    SidechainCompressor ducker;
    ducker.prepare ({ sampleRate, 4096, 1 });
    ducker.setThreshold (thresholdDb);
    ducker.setRatio (ratio);
    ducker.setAttack (attackMs);
    ducker.setRelease (releaseMs);
    return ducker;
}
} // namespace

TEST (SidechainCompressor, DefaultsLeaveEverythingUntouched)
{
    SidechainCompressor ducker;
    EXPECT_FLOAT_EQ (ducker.threshold, 1.0f);
    EXPECT_FLOAT_EQ (ducker.thresholdInverse, 1.0f);
    EXPECT_FLOAT_EQ (ducker.ratioInverse, 1.0f);
    EXPECT_FLOAT_EQ (ducker.sampleRate, 44100.0f);
}

TEST (SidechainCompressor, RatioOneNeverDucks)
{
    auto ducker = prepared (-60.0f, 1.0f);
    const auto wet = signals::noise (4000, 1);
    const auto out = duck (ducker, signals::square (100.0, sampleRate, 4000), wet);

    EXPECT_EQ (out, wet);
    EXPECT_FLOAT_EQ (ducker.meanGain[0], 1.0f);
}

TEST (SidechainCompressor, BelowThresholdPassesAndMeasures)
{
    auto ducker = prepared (-6.0f, 10.0f);
    const auto key = signals::sine (440.0, sampleRate, 4800, 0.25f);
    const auto wet = signals::sine (220.0, sampleRate, 4800, 0.5f);
    const auto out = duck (ducker, key, wet);

    EXPECT_EQ (out, wet);
    EXPECT_FLOAT_EQ (ducker.meanGain[0], 1.0f);
    EXPECT_NEAR (ducker.inputRms[0], 0.25 / std::sqrt (2.0), 1e-4);
    EXPECT_NEAR (ducker.wetRms[0], 0.5 / std::sqrt (2.0), 1e-4);
}

TEST (SidechainCompressor, StaticCurveAboveThreshold)
{
    auto ducker = prepared (-40.0f, 10.5f);
    const auto out = duck (ducker, signals::constant (4800, 0.1f), signals::constant (4800, 1.0f));

    // (0.1 / 0.01)^(1/10.5 - 1): about -18.1 dB once the envelope has settled.
    const auto expected = std::pow (10.0, (1.0 / 10.5 - 1.0) * 20.0 / 20.0);
    EXPECT_NEAR (out.back(), expected, 1e-4);
    EXPECT_NEAR (signals::gainToDb (out.back()), -18.1, 0.05);
    EXPECT_LT (ducker.meanGain[0], 1.0f);
    EXPECT_GT (ducker.meanGain[0], static_cast<float> (expected));
}

TEST (SidechainCompressor, SilenceMeasuresAsSilence)
{
    auto ducker = prepared (-40.0f, 4.0f);
    duck (ducker, signals::constant (512, 0.0f), signals::constant (512, 0.0f));
    EXPECT_EQ (ducker.inputRms[0], 0.0f);
    EXPECT_EQ (ducker.wetRms[0], 0.0f);
    EXPECT_EQ (ducker.meanGain[0], 1.0f);
}

TEST (SidechainCompressor, AttackCoefficient)
{
    auto ducker = prepared (-200.0f + 1.0f, 2.0f, 20.0f, 100.0f);

    // One sample of full scale from rest: y = 1 - k with k = exp(-2 pi 1000 / (48000 * 20)).
    ducker.envelope.reset();
    const auto y = ducker.envelope.processSample (0, 1.0f);
    EXPECT_NEAR (1.0f - y, 0.993476f, 1e-6f);
}

TEST (SidechainCompressor, EmptyBlockNeverMeasuresNaN)
{
    auto ducker = prepared (-20.0f, 4.0f);
    duck (ducker, {}, {});
    EXPECT_TRUE (std::isfinite (ducker.inputRms[0]));
    EXPECT_TRUE (std::isfinite (ducker.wetRms[0]));
    EXPECT_TRUE (std::isfinite (ducker.meanGain[0]));
}
