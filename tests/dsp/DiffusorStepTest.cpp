/*
 * Checks DiffusorStep, an eight-channel step made of per-channel delays followed by a mixing
 * matrix and a sign flip per row, along with the two rings built around it. makeStep seeds the
 * step's random source, sets the maxima one above the requested settings, sizes the lines, and
 * then draws the delay times, so every pattern follows from its seed. Tests push frames through
 * process and compare delays, arrival times, energy and the measured matrix with worked values.
 * The ring tests set delays and modulation depths directly and read back the fields those calls
 * derive.
 */
#include "dsp/DiffusionRing.h"
#include "dsp/EarlyRefDiffRing.h"
#include "dsp/DiffusorStep.h"
#include "dsp/FilterDesign.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

namespace
{
using Step = DiffusorStep<float, 8>;
using Frame = std::array<float, 8>;

// The maxima sit one above the settings and are sized before the delays are drawn, so the drawn
// delays must fit the lines as sized.
Step makeStep (int delayRange, float offsetScale, float offsetFactor, juce::int64 seed)
{
    Step step;
    step.random.setSeed (seed);
    step.offsetFactor = offsetFactor;
    step.maximumDelayRange = delayRange + 1;
    step.maximumOffsetScale = offsetScale + 1.0f;
    step.refreshMaximumDelayRangeSize();
    step.delayRange = delayRange;
    step.offsetScale = offsetScale;
    step.refreshDelayTimes();
    return step;
}

double frameEnergy (const Frame& f)
{
    // Sum of squares, accumulated in double.
    return std::inner_product (f.begin(), f.end(), f.begin(), 0.0);
}
} // namespace

TEST (DiffusorStep, WithoutARangeEveryDelayIsItsOffsetPlusOne)
{
    auto step = makeStep (0, 100.0f, 0.04f, 3);

    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ (step.delays[k], static_cast<int> (static_cast<float> (k) * 0.04f * 100.0f) + 1) << k;
}

TEST (DiffusorStep, DelaysLieInTheirEighthOfTheRange)
{
    for (juce::int64 seed = 0; seed < 50; ++seed)
    {
        // A range of 800 splits into eighths of 100, so channel k's delay must lie between 100 k +
        // 1 and 100 k + 99.
        auto step = makeStep (800, 0.0f, 0.0f, seed);

        for (size_t k = 0; k < 8; ++k)
        {
            EXPECT_GE (step.delays[k], static_cast<int> (100 * k) + 1);
            EXPECT_LT (step.delays[k], static_cast<int> (100 * k) + 100);
            EXPECT_LT (step.delays[k], step.maximumDelays[k]) << "fits the line without growing it";
            EXPECT_LE (step.delays[k], step.lines.maximumDelays[k]);
        }
    }
}

TEST (DiffusorStep, AnImpulseOnChannelZeroReachesEveryChannelScaled)
{
    auto step = makeStep (64, 10.0f, 0.04f, 11);

    Frame frame { 1.0f, 0, 0, 0, 0, 0, 0, 0 };
    step.process (frame);
    // elapsed counts process calls, including the one that fed the impulse.
    int elapsed = 1;

    // Nothing comes out until line 0 has delayed the impulse by its delay + 1
    // samples (each line is read before it is written): at call delay + 2.
    while (std::all_of (frame.begin(), frame.end(), [] (float x) { return x == 0.0f; }) && elapsed < 200)
    {
        frame.fill (0.0f);
        step.process (frame);
        ++elapsed;
    }

    EXPECT_EQ (elapsed, step.delays[0] + 2);

    for (size_t k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ (frame[k], step.flips[k] ? -0.35355339f : 0.35355339f) << k;
}

TEST (DiffusorStep, PreservesEnergy)
{
    auto step = makeStep (200, 50.0f, 0.04f, 5);
    std::mt19937 random (17);
    std::normal_distribution<float> gaussian;

    double in = 0.0, out = 0.0;
    for (int n = 0; n < 2000; ++n)
    {
        Frame frame;
        for (auto& x : frame)
            x = n < 1500 ? gaussian (random) : 0.0f;
        in += frameEnergy (frame);
        step.process (frame);
        out += frameEnergy (frame);
    }

    EXPECT_NEAR (out / in, 1.0, 1e-5) << "delays and an orthogonal mix lose nothing";
}

TEST (DiffusorStep, ASettingLeftAndComeBackToBringsBackItsPattern)
{
    auto step = makeStep (800, 20.0f, 0.04f, 42);
    const auto first = step.delays;

    step.delayRange = 300;
    step.refreshDelayTimes();
    // A different range draws a different pattern.
    EXPECT_NE (step.delays, first);

    step.delayRange = 800;
    step.refreshDelayTimes();
    // Returning to the first range must restore the first pattern, so a draw depends only on the
    // seed and the settings, not on earlier draws.
    EXPECT_EQ (step.delays, first);
}

TEST (DiffusorStep, OneSeedOnePatternOtherSeedsOthers)
{
    const auto a = makeStep (800, 20.0f, 0.04f, 42);
    const auto b = makeStep (800, 20.0f, 0.04f, 42);
    EXPECT_EQ (a.delays, b.delays);

    // neighbouring seeds give unrelated patterns, not shifted copies
    std::set<std::array<int, 8>> patterns;
    for (juce::int64 seed = 0; seed < 20; ++seed)
        patterns.insert (makeStep (800, 20.0f, 0.04f, seed).delays);
    EXPECT_EQ (patterns.size(), 20u);

    Step c, d;
    c.random.setSeed (9);
    d.random.setSeed (9);
    // prepare draws the flips from the seeded source.
    c.prepare ({ 48000.0, 32, 2 });
    d.prepare ({ 48000.0, 32, 2 });
    EXPECT_EQ (c.flips, d.flips);

    // the flips are drawn fairly: over many seeds each channel flips about half the time
    std::array<int, 8> flipped {};
    // Over 400 fair draws a channel flips 200 times on average, with a standard deviation of 10,
    // so the tolerance of 50 is five deviations.
    constexpr int seeds = 400;
    for (juce::int64 seed = 0; seed < seeds; ++seed)
    {
        Step e;
        e.random.setSeed (seed);
        e.drawFlips();
        for (size_t k = 0; k < 8; ++k)
            flipped[k] += e.flips[k] ? 1 : 0;
    }
    for (size_t k = 0; k < 8; ++k)
        EXPECT_NEAR (flipped[k], seeds / 2, 50) << "channel " << k;
}

TEST (DiffusionRings, EarlyRingLinesHoldTheWholeDelay)
{
    EarlyRefDiffRing<float, 8> ring;
    ring.lines.setMaximumDelay (1000);
    ring.step.maximumOffsetScale = 500.0f;
    ring.step.refreshMaximumDelayRangeSize();

    // The applied delay is stored exactly, while the offset scale and the line delay take its
    // whole part, 441.
    ring.updateInternalDelays (441.7f);

    ASSERT_TRUE (ring.appliedDelaySamples.has_value());
    EXPECT_FLOAT_EQ (*ring.appliedDelaySamples, 441.7f);
    EXPECT_FLOAT_EQ (ring.step.offsetScale, 441.0f);
    EXPECT_EQ (ring.lineDelaySamples, 441);
    // The maximum of 1000 gives a length of 1002 that stays unchanged.
    EXPECT_EQ (ring.lines.length(), 1002) << "no growth below the maximum";
}

TEST (DiffusionRings, TailRingModulationDepthKeepsLinesLongerThanASample)
{
    DiffusionRing<float, 8> ring (0.02f);
    for (size_t line = 0; line < 8; ++line)
        ring.setMaximumDelay (line, 5000);
    ring.setTailDelay (4200.0f);
    ring.updateInternalDelays (4200.0f); // the modulated lines swing about the delay applied
    ring.modulationIntensity = 0.02f;
    ring.updateModulationDepths();
    // Settling makes the depth reach its target at once. Here that is 2 * 4200 * 0.02 - 2 = 166
    // samples.
    ring.settleModulationDepth();
    EXPECT_FLOAT_EQ (ring.sineLfo.depthSamples, 166.0f);

    ring.modulationIntensity = 0.0001f;
    ring.updateModulationDepths();
    ring.settleModulationDepth();
    // 2 * 4200 * 0.0001 - 2 is below zero, so the expected depth is 0.
    EXPECT_FLOAT_EQ (ring.cosineLfo.depthSamples, 0.0f) << "below one sample of swing there is none";
}

TEST (DiffusionRings, ANewModulationDepthGlidesSampleBySample)
{
    // a depth that jumped would move the modulated lines' reads by up to
    // half its change at once: a click in the tail
    DiffusionRing<float, 8> ring (0.5f);
    ring.prepare ({ 48000.0, 32, 2 }, 4200.0f, 0.12);
    // A pass-through filter design keeps the ring's filter out of what this test measures.
    ring.coefficients = filterDesign::makeFirstOrderPassThrough();
    ring.setTailDelay (4200.0f);
    ring.updateInternalDelays (4200.0f);
    ring.modulationIntensity = 0.1f;
    ring.updateModulationDepths();
    ring.settleModulationDepth();
    ring.modulationIntensity = 0.3f;
    // The target moves from 2 * 4200 * 0.1 - 2 = 838 to 2 * 4200 * 0.3 - 2 = 2518, and is left to
    // glide this time.
    ring.updateModulationDepths();

    const auto glideSamples = static_cast<int> (48000.0 * DiffusionRing<float, 8>::depthGlideSeconds);
    std::array<frameMath::Frame8, 32> frames {};
    float previous = ring.sineLfo.depthSamples;
    int samples = 0;
    // Processing stops once the glide ends, or at twice its length if it does not.
    for (; samples < 2 * glideSamples && ring.depthGlide.isSmoothing(); samples += 32)
    {
        ring.process (frames.data(), 32, [] (size_t, const auto&, const auto&) {});
        const auto depth = ring.sineLfo.depthSamples;
        EXPECT_GT (depth, previous);
        // A 32-sample chunk may move the depth by no more than its share of the 1680-sample
        // change, plus one sample of slack.
        EXPECT_LT (depth - previous, (2518.0f - 838.0f) * 32.0f / static_cast<float> (glideSamples) + 1.0f) << "at most a chunk's share a chunk";
        previous = depth;
    }

    // The glide must end within one chunk of its nominal length.
    EXPECT_NEAR (samples, glideSamples, 32);
    EXPECT_FLOAT_EQ (ring.sineLfo.depthSamples, 2.0f * 4200.0f * 0.3f - 2.0f);
}

namespace
{
/** The step's mixing matrix as it acts on signals: column j is the output
    frame that a unit impulse on channel j alone produces once line j's delay
    has elapsed (the other lines carry nothing, so no other impulse arrives at
    that moment). */
std::array<Frame, 8> measuredMixingMatrix (Step& step)
{
    std::array<Frame, 8> columns {};

    for (size_t j = 0; j < 8; ++j)
    {
        // reset clears what the previous column left in the lines.
        step.reset();
        Frame frame {};
        frame[j] = 1.0f;
        step.process (frame);

        // Read before write: a delay of d samples comes out d + 1 calls later.
        for (int call = 0; call < step.delays[j]; ++call)
        {
            frame.fill (0.0f);
            step.process (frame);
            EXPECT_TRUE (std::all_of (frame.begin(), frame.end(), [] (float x) { return x == 0.0f; })) << "column " << j << " early, at call " << call;
        }

        frame.fill (0.0f);
        // This call, after delays[j] silent calls, is the one at which the impulse comes out of
        // line j.
        step.process (frame);
        columns[j] = frame;
    }

    return columns;
}
} // namespace

TEST (DiffusorStep, MixesWithTheSylvesterHadamardMatrixThenFlipsRows)
{
    // Seed 2 draws a mixed flip pattern, so both signs of every row are seen.
    Step step;
    step.random.setSeed (2);
    step.offsetFactor = 0.04f;
    step.offsetScale = 50.0f;
    // The maxima equal the settings here, so prepare sizes the lines for exactly these delays.
    step.maximumOffsetScale = 50.0f;
    step.delayRange = 160;
    step.maximumDelayRange = 160;
    step.prepare ({ 48000.0, 32, 2 });

    const auto flipped = std::count (step.flips.begin(), step.flips.end(), true);
    ASSERT_GT (flipped, 0);
    ASSERT_LT (flipped, 8);

    const auto columns = measuredMixingMatrix (step);

    for (size_t i = 0; i < 8; ++i)
        for (size_t j = 0; j < 8; ++j)
        {
            // Entry (i, j) is row i's flip sign times the Hadamard sign for (i, j), scaled by 1 /
            // sqrt(8).
            const auto expected = (step.flips[i] ? -1.0f : 1.0f) * static_cast<float> (signals::hadamardSign (static_cast<unsigned> (i), static_cast<unsigned> (j))) * 0.35355339f;
            EXPECT_FLOAT_EQ (columns[j][i], expected) << "row " << i << ", column " << j;
        }
}
