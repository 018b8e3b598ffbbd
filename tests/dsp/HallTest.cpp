#include "support/EngineHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using HallType = Marlune<float>::HallAlgorithm;

/** Feeds an impulse at the first sample of the first chunk (or nothing), then silence; returns the output. */
std::vector<std::vector<float>> hallImpulse (HallType& hall, int chunks, int channels = 2, bool withImpulse = true)
{
    std::vector<std::vector<float>> out (static_cast<size_t> (channels));
    std::vector<std::vector<float>> data (static_cast<size_t> (channels), std::vector<float> (32, 0.0f));
    std::vector<float*> pointers;
    for (auto& c : data)
        pointers.push_back (c.data());

    for (int i = 0; i < chunks; ++i)
    {
        for (auto& c : data)
        {
            std::fill (c.begin(), c.end(), 0.0f);
            if (i == 0 && withImpulse)
                c[0] = 1.0f;
        }
        juce::dsp::AudioBlock<float> block (pointers.data(), pointers.size(), 32);
        hall.process (block);
        for (size_t c = 0; c < data.size(); ++c)
            out[c].insert (out[c].end(), data[c].begin(), data[c].end());
    }
    return out;
}

/** Runs n chunks of silence through the Hall directly. */
void runSilence (HallType& hall, int chunks)
{
    hallImpulse (hall, chunks, 2, false);
}
} // namespace

TEST (Hall, RightOutputIsEightMillisecondsLate)
{
    for (const auto& [rate, samples] : { std::pair { 44100.0, 352 }, std::pair { 48000.0, 384 } })
    {
        EngineHarness harness;
        harness.prepare (rate, 512);
        auto& hall = harness.engine.hall();
        EXPECT_EQ (hall.rightDelay.delay.samples, samples);

        hall.reset();
        const auto out = hallImpulse (hall, 40);
        const auto left = signals::firstAbove (out[0], 0.0f);
        const auto right = signals::firstAbove (out[1], 0.0f);
        ASSERT_GE (left, 0);
        EXPECT_EQ (right - left, samples) << rate;
    }
}

TEST (Hall, LinesAreSizedForTheLargestSize)
{
    EngineHarness harness;
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();

    // The eight tail lines share one buffer as long as the modulated lines need.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (hall.tailRing.lineLengths[i], 7009 + 2) << i;
    for (size_t i = 6; i < 8; ++i)
        EXPECT_EQ (hall.tailRing.lineLengths[i], 7149 + 2) << i;
    EXPECT_EQ (hall.tailRing.lines.length(), 7149 + 2);
    EXPECT_EQ (hall.earlyRing.lines.length(), 1153 + 2);
    EXPECT_EQ (hall.rightDelay.line->buffer.size(), 384u + 3u) << "setting 384 samples on a 384 maximum grows it by one";
}

TEST (Hall, MappedValuesAtDefaultSettings)
{
    EngineHarness harness;
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();

    EXPECT_FLOAT_EQ (hall.tailRing.lineDelays[0], 4200.0f);
    EXPECT_FLOAT_EQ (hall.tailRing.requestedDelay, 4200.0f);
    EXPECT_FLOAT_EQ (hall.tailRing.requestedDiffusion, 3312.0f);
    EXPECT_FLOAT_EQ (hall.tailRing.loopLength, 4200.0f + 1656.0f);
    EXPECT_NEAR (hall.tailRing.feedback, 0.75509f, 1e-4f);
    EXPECT_NEAR (hall.earlyRing.feedback, 0.555f, 1e-6f);
    EXPECT_NEAR (hall.earlyRing.requestedDelay, 768.0f, 1e-3f);
    EXPECT_NEAR (hall.earlyRing.requestedDiffusion, 624.0f, 1e-3f);
    EXPECT_NEAR (hall.tailRing.dampingMix, 0.6f, 1e-5f);
    EXPECT_NEAR (hall.earlyRing.dampingMix, 0.6f, 1e-5f);
    EXPECT_EQ (hall.tailRing.dampingFrequency, 4000);
    EXPECT_NEAR (hall.tailRing.modulationIntensity, 0.000503f, 2e-6f);
    EXPECT_NEAR (hall.tailRing.sineLfo.depth, 2.2252f, 2e-3f);
    EXPECT_FLOAT_EQ (hall.tailRing.modulationFrequency, 0.5f);
}

TEST (Hall, DecayLaw)
{
    EngineHarness harness;
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();

    harness.set ("decay", 0.0f);
    harness.poll();
    EXPECT_NEAR (hall.tailRing.feedback, std::pow (0.001f, 5856.0f / (1.2f * 48000.0f)), 1e-6f) << "1.2 s";
    EXPECT_NEAR (hall.earlyRing.feedback, 0.36f, 1e-6f);

    harness.set ("decay", 1.0f);
    harness.poll();
    EXPECT_EQ (hall.tailRing.feedback, 1.0f) << "no decay at the top";
    EXPECT_NEAR (hall.earlyRing.feedback, 0.75f, 1e-6f);

    harness.set ("size", 0.9f);
    harness.set ("diffusion", 0.1f);
    harness.poll();
    EXPECT_EQ (hall.tailRing.feedback, 1.0f) << "stays 1 while size and diffusion change";
}

TEST (Hall, DampingFrequencyIsDesignedAtWholeHertz)
{
    EngineHarness harness;
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();

    harness.set ("dampingFreq_hall", 4000.7f);
    harness.poll();
    EXPECT_EQ (hall.earlyRing.dampingFrequency, 4000);

    const auto expected = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (48000.0, 4000.0f);
    const auto& actual = hall.earlyRing.coefficients->coefficients;
    ASSERT_EQ (actual.size(), 3);
    EXPECT_FLOAT_EQ (actual[0], expected[0] / expected[2]);
    EXPECT_FLOAT_EQ (actual[1], expected[1] / expected[2]);
    EXPECT_FLOAT_EQ (actual[2], expected[3] / expected[2]);
}

TEST (Hall, ZeroModulationWidthMeansNoModulation)
{
    EngineHarness harness;
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();

    harness.engine.parameterHandler->modulationWidthSmoother->reset (0);
    harness.set ("modulationWidth", 0.5f);
    harness.poll();
    EXPECT_NEAR (hall.tailRing.modulationIntensity, 0.002f, 1e-6f);

    harness.set ("modulationWidth", 0.0f);
    harness.poll();
    EXPECT_EQ (hall.tailRing.modulationIntensity, 0.0f);
    EXPECT_EQ (hall.tailRing.sineLfo.depth, 0.0f);
    EXPECT_EQ (hall.tailRing.cosineLfo.depth, 0.0f);
}

TEST (Hall, SizeChangeFadesTheRecirculationOutAndBackIn)
{
    EngineHarness harness;
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();
    runSilence (hall, 2000); // let the set-up fades finish

    harness.set ("size", 0.8f);
    harness.poll();

    std::vector<float> tailFade, earlyFade;
    for (int chunk = 0; chunk < 400; ++chunk)
    {
        runSilence (hall, 1);
        tailFade.push_back (hall.tailRing.fade.getCurrentValue());
        earlyFade.push_back (hall.earlyRing.fade.getCurrentValue());
    }

    // 120 ms (5760 samples, 180 chunks) down, the same back up; 80 ms for the early ring.
    const auto firstSilent = [] (const std::vector<float>& f) { return std::find (f.begin(), f.end(), 0.0f) - f.begin(); };
    EXPECT_NEAR (firstSilent (tailFade), 179, 1);
    EXPECT_NEAR (firstSilent (earlyFade), 119, 1);
    EXPECT_EQ (tailFade.back(), 1.0f);
    EXPECT_EQ (earlyFade.back(), 1.0f);
    EXPECT_NEAR (hall.tailRing.appliedDelay, 0.8f * 117.0f * 48.0f + 29.0f * 48.0f, 0.01f);
    EXPECT_EQ (hall.tailRing.delays[0].samples, static_cast<int> (hall.tailRing.appliedDelay));
}

struct StuckFadeRow
{
    const char* label;
    std::vector<std::pair<const char*, float>> firstChange;
    int chunksBetween;
    std::vector<std::pair<const char*, float>> secondChange;
};

class FadeNeverSticks : public testing::TestWithParam<StuckFadeRow> {};

TEST_P (FadeNeverSticks, TheRingRecirculatesAgain)
{
    EngineHarness harness;
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();
    runSilence (hall, 2000);

    for (const auto& [id, value] : GetParam().firstChange)
        harness.set (id, value);
    harness.poll();
    runSilence (hall, GetParam().chunksBetween);

    for (const auto& [id, value] : GetParam().secondChange)
        harness.set (id, value);
    harness.poll();
    runSilence (hall, 1000);

    EXPECT_EQ (hall.tailRing.fade.getCurrentValue(), 1.0f) << GetParam().label;
    EXPECT_EQ (hall.earlyRing.fade.getCurrentValue(), 1.0f) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P (Cases, FadeNeverSticks, testing::Values (
    // The early spread is 480 (1 - diffusion) samples at 48 kHz: 0.501 and 0.502 both give 623.
    StuckFadeRow { "size moved and back within one fade", { { "size", 0.7f } }, 20, { { "size", 0.5f } } },
    StuckFadeRow { "a diffusion step that truncates to the same spread", { { "diffusion", 0.501f } }, 500, { { "diffusion", 0.502f } } },
    StuckFadeRow { "size and diffusion back and forth", { { "size", 0.1f }, { "diffusion", 0.9f } }, 60, { { "size", 0.5f }, { "diffusion", 0.5f } } }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST (Hall, ResetLeavesExactSilence)
{
    EngineHarness harness;
    harness.set ("decay", 1.0f); // infinite: anything left would circulate forever
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();

    hallImpulse (hall, 300);
    hall.reset();

    const auto after = hallImpulse (hall, 600, 2, false);
    EXPECT_EQ (signals::peak (after[0]), 0.0f);
    EXPECT_EQ (signals::peak (after[1]), 0.0f);
}

TEST (Hall, InfiniteDecayWithoutDampingHoldsItsEnergy)
{
    EngineHarness harness;
    harness.set ("decay", 1.0f);
    harness.set ("dampingIntensity", 0.0f);
    harness.set ("modulationWidth", 0.0f);
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();
    runSilence (hall, 2000);

    const auto out = hallImpulse (hall, 48000 * 6 / 32);
    const auto second = 48000;
    const auto early = signals::energy (out[0], 2 * second, 3 * second);
    const auto late = signals::energy (out[0], 5 * second, 6 * second);

    ASSERT_GT (early, 1e-4);
    EXPECT_NEAR (late / early, 1.0, 0.15) << "a lossless loop: the level neither grows nor decays";
}

TEST (Hall, MonoBlockWritesOnlyTheLeftOutput)
{
    EngineHarness harness;
    harness.prepare (48000.0, 512, 1);
    auto& hall = harness.engine.hall();
    const auto out = hallImpulse (hall, 200, 1);

    EXPECT_GT (signals::energy (out[0]), 0.0);
    EXPECT_TRUE (signals::allFinite (out[0]));
}
