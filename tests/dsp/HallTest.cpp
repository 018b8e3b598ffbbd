#include "support/EngineHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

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

/** What one run of the Hall gave: its stereo output and, for the same
    samples, its eight internal channels as the tail stage left them (the
    tail ring's outputs). */
struct HallRecording
{
    std::array<std::vector<float>, 2> out;
    std::array<std::vector<float>, 8> tail;
};

/** Runs a stereo signal through the Hall chunk by chunk (its length a
    multiple of 32), recording the output and the tail channels. */
HallRecording record (HallType& hall, const std::vector<float>& left, const std::vector<float>& right)
{
    HallRecording r;
    std::array<std::vector<float>, 2> data { std::vector<float> (32), std::vector<float> (32) };
    std::array<float*, 2> pointers { data[0].data(), data[1].data() };

    for (size_t start = 0; start + 32 <= left.size(); start += 32)
    {
        std::copy_n (left.begin() + static_cast<long> (start), 32, data[0].begin());
        std::copy_n (right.begin() + static_cast<long> (start), 32, data[1].begin());
        juce::dsp::AudioBlock<float> block (pointers.data(), 2, 32);
        hall.process (block);

        for (size_t c = 0; c < 2; ++c)
            r.out[c].insert (r.out[c].end(), data[c].begin(), data[c].end());
        for (size_t k = 0; k < 8; ++k)
            for (size_t t = 0; t < 32; ++t)
                r.tail[k].push_back (frameMath::lane (hall.internalFrame (t), static_cast<int> (k)));
    }

    return r;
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

    EXPECT_FLOAT_EQ (hall.tailRing.tailDelaySamples, 4200.0f);
    EXPECT_FLOAT_EQ (hall.tailRing.requestedDelaySamples, 4200.0f);
    EXPECT_FLOAT_EQ (hall.tailRing.requestedDiffusionSamples, 3312.0f);
    EXPECT_FLOAT_EQ (hall.tailRing.loopLengthSamples, 4200.0f + 1656.0f);
    EXPECT_NEAR (hall.tailRing.feedback, 0.75509f, 1e-4f);
    EXPECT_NEAR (hall.earlyRing.feedback, 0.555f, 1e-6f);
    EXPECT_NEAR (hall.earlyRing.requestedDelaySamples, 768.0f, 1e-3f);
    EXPECT_NEAR (hall.earlyRing.requestedDiffusionSamples, 624.0f, 1e-3f);
    EXPECT_NEAR (hall.tailRing.dampingMix, 0.6f, 1e-5f);
    EXPECT_NEAR (hall.earlyRing.dampingMix, 0.6f, 1e-5f);
    EXPECT_EQ (hall.tailRing.dampingFrequencyHz, 4000);
    EXPECT_NEAR (hall.tailRing.modulationIntensity, 0.000503f, 2e-6f);
    EXPECT_NEAR (hall.tailRing.sineLfo.depthSamples, 2.2252f, 2e-3f);
    EXPECT_FLOAT_EQ (hall.tailRing.modulationFrequencyHz, 0.5f);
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
    EXPECT_EQ (hall.earlyRing.dampingFrequencyHz, 4000);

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

    // the depth glides down to none
    runSilence (hall, static_cast<int> (48000.0 * hall.tailRing.depthGlideSeconds) / 32 + 2);
    EXPECT_EQ (hall.tailRing.sineLfo.depthSamples, 0.0f);
    EXPECT_EQ (hall.tailRing.cosineLfo.depthSamples, 0.0f);
}

TEST (Hall, SizeChangeFadesTheRecirculationOutAndBackIn)
{
    EngineHarness harness;
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();
    harness.poll(); // the first block's: from here on a change of size fades
    runSilence (hall, 2000);

    harness.set ("size", 0.8f);
    harness.poll();

    std::vector<float> tailFade, earlyFade;
    for (int chunk = 0; chunk < 400; ++chunk)
    {
        runSilence (hall, 1);
        tailFade.push_back (hall.tailRing.fade.getCurrentValue());
        earlyFade.push_back (hall.earlyRing.fade.getCurrentValue());
    }

    // 60 ms (2880 samples, 90 chunks) down, the same back up; 40 ms for the early ring.
    const auto firstSilent = [] (const std::vector<float>& f) { return std::find (f.begin(), f.end(), 0.0f) - f.begin(); };
    EXPECT_NEAR (firstSilent (tailFade), 89, 1);
    EXPECT_NEAR (firstSilent (earlyFade), 59, 1);
    EXPECT_EQ (tailFade.back(), 1.0f);
    EXPECT_EQ (earlyFade.back(), 1.0f);
    ASSERT_TRUE (hall.tailRing.appliedDelaySamples.has_value());
    EXPECT_NEAR (*hall.tailRing.appliedDelaySamples, 0.8f * 117.0f * 48.0f + 29.0f * 48.0f, 0.01f);
    EXPECT_EQ (hall.tailRing.lineDelay.samples, static_cast<int> (*hall.tailRing.appliedDelaySamples));
}

TEST (Hall, LengthsAProjectStartsWithApplyAtOnce)
{
    // What prepare and the first block deliver (a project loaded, a bounce
    // started, an LV2 host restoring its state after instantiation) meets
    // empty lines: applied at once, with the recirculation at full gain from
    // the first sample. Later changes fade as they always did.
    EngineHarness harness;
    harness.set ("size", 0.3f);
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();

    const auto tailDelay = [] (float size) { return (size * 117.0f + 29.0f) * 48000.0f / 1000.0f; };
    for (auto* fade : { &hall.tailRing.fade, &hall.earlyRing.fade })
    {
        EXPECT_FALSE (fade->isSmoothing());
        EXPECT_EQ (fade->getCurrentValue(), 1.0f);
    }
    EXPECT_FLOAT_EQ (*hall.tailRing.appliedDelaySamples, tailDelay (0.3f));

    harness.set ("size", 0.8f); // between prepare and the first block
    harness.poll();
    EXPECT_FLOAT_EQ (*hall.tailRing.appliedDelaySamples, tailDelay (0.8f));
    EXPECT_EQ (hall.tailRing.lineDelay.samples, static_cast<int> (tailDelay (0.8f)));
    EXPECT_FALSE (hall.tailRing.fade.isSmoothing());
    EXPECT_FALSE (hall.earlyRing.fade.isSmoothing());

    harness.set ("size", 0.5f); // while playing
    harness.poll();
    EXPECT_FLOAT_EQ (*hall.tailRing.appliedDelaySamples, tailDelay (0.8f)) << "waits for the fade";
    EXPECT_EQ (hall.tailRing.fade.getTargetValue(), 0.0f);
    EXPECT_EQ (hall.earlyRing.fade.getTargetValue(), 0.0f);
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
    harness.poll(); // the first block's: from here on changes of length fade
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

TEST (Hall, ADecayJustBelowTheTopHoldsTheTailThroughSizeChanges)
{
    // A decay one step of single precision below the top counts as the top
    // (the tolerant comparison), and holds the tail for ever: also after the
    // size or the diffusion changes the loop's length. (The parameter's own
    // steps never make such a value; the registry's value is set directly.)
    EngineHarness harness;
    harness.prepare (48000.0, 512);
    harness.poll();
    auto& hall = harness.engine.hall();

    harness.engine.parameterHandler->getValueAddress ("decay")->store (0.99999994f);
    harness.poll();
    const auto held = hall.tailRing.feedback;
    EXPECT_GT (held, 0.9999f);

    for (const auto* id : { "size", "diffusion" })
    {
        harness.set (id, 0.9f);
        harness.poll();
        EXPECT_EQ (hall.tailRing.feedback, held) << id;
    }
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

TEST (Hall, EarlyOutputTapsAreChannelsFourAndFiveAtTheirGain)
{
    // Largest size, most diffusion: the eight direct arrivals of the early
    // step (one per line, in line order, since line k's delay lies in the
    // k-th eighth of the spread) all come out before the early ring's first
    // recirculation (one early line, 24 ms) and long before the tail (146 ms).
    EngineHarness harness;
    harness.set ("size", 1.0f);
    harness.set ("diffusion", 1.0f);
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();

    const auto length = 32 * 80;
    const auto impulse = signals::impulse (length, 0);
    const auto r = record (hall, impulse, impulse);

    const auto earlyLine = 1152; // 24 ms
    const auto rightOffset = 384; // 8 ms

    // Both inputs carry the impulse, so every internal channel does: output
    // channel i of the step is then flip_i / sqrt(8) * row i of the Hadamard
    // matrix, spread out in time. Relative to the first arrival the flip
    // cancels and the sign pattern names the row.
    const auto arrivals = [] (const std::vector<float>& x, int begin, int end)
    {
        std::vector<int> at;
        for (int t = begin; t < end; ++t)
            if (x[static_cast<size_t> (t)] != 0.0f)
                at.push_back (t);
        return at;
    };

    const auto left = arrivals (r.out[0], 0, earlyLine);
    const auto right = arrivals (r.out[1], 0, earlyLine + rightOffset);
    ASSERT_EQ (left.size(), 8u);
    ASSERT_EQ (right.size(), 8u);

    const auto gain = 0.567f * 0.972f * 0.35355339f; // output gain x early gain / sqrt(8)

    for (size_t k = 0; k < 8; ++k)
    {
        const auto l = r.out[0][static_cast<size_t> (left[k])];
        const auto rt = r.out[1][static_cast<size_t> (right[k])];
        const auto l0 = r.out[0][static_cast<size_t> (left[0])];
        const auto r0 = r.out[1][static_cast<size_t> (right[0])];

        EXPECT_NEAR (std::abs (l), gain, 1e-6f) << "left arrival " << k;
        EXPECT_NEAR (std::abs (rt), gain, 1e-6f) << "right arrival " << k;
        EXPECT_EQ ((l > 0.0f) == (l0 > 0.0f) ? 1 : -1, signals::hadamardSign (4, static_cast<unsigned> (k))) << "left is early channel 4, arrival " << k;
        EXPECT_EQ ((rt > 0.0f) == (r0 > 0.0f) ? 1 : -1, signals::hadamardSign (5, static_cast<unsigned> (k))) << "right is early channel 5, arrival " << k;
        EXPECT_EQ (right[k] - left[k], rightOffset) << "arrival " << k;
    }
}

TEST (Hall, TailOutputTapsAreChannelsOneAndTwoAtTheOutputGain)
{
    // The shortest decay: the early ring loses at least 8.9 dB per pass (a
    // gain of 0.36 over a loop of 24 ms or more), so 0.8 s in it lies at least
    // 170 dB down while the tail (1.2 s) is only 40 dB down. From then on the
    // output is the tail taps alone.
    EngineHarness harness;
    harness.set ("size", 1.0f);
    harness.set ("decay", 0.0f);
    harness.prepare (48000.0, 512);
    auto& hall = harness.engine.hall();

    const auto length = 48000;
    const auto impulse = signals::impulse (length, 0);
    const auto r = record (hall, impulse, impulse);

    const auto rightOffset = 384;
    const auto begin = 38400, end = 48000;
    const auto level = signals::peak (r.out[0], begin, end);
    ASSERT_GT (level, 1e-4f);

    float leftError = 0.0f, rightError = 0.0f, channelDifference = 0.0f;
    for (int t = begin; t < end; ++t)
    {
        const auto i = static_cast<size_t> (t);
        leftError = std::max (leftError, std::abs (r.out[0][i] - 0.567f * r.tail[1][i]));
        rightError = std::max (rightError, std::abs (r.out[1][i] - 0.567f * r.tail[2][i - rightOffset]));
        channelDifference = std::max (channelDifference, std::abs (r.tail[1][i] - r.tail[2][i]));
    }

    EXPECT_LT (leftError, 1e-6f * level) << "left = 0.567 x tail channel 1";
    EXPECT_LT (rightError, 1e-6f * level) << "right = 0.567 x tail channel 2, 8 ms later";
    EXPECT_GT (channelDifference, 0.5f * level) << "the tail channels differ, so a swapped tap shows";
}

struct DampingRow
{
    const char* label;
    float intensity;     // dampingIntensity
    double expectedMix;  // the share of low-passed signal it must give
    float frequencyHz;   // dampingFreq_hall
    double bandHz;       // centre of the band whose decay is measured
    double tolerance;    // on the ratio of decay times, relative
};

class Damping : public testing::TestWithParam<DampingRow> {};

TEST_P (Damping, ShortensEachBandAsTheBlendedLowPassPredicts)
{
    // Each pass through the tail loop loses a0 = 60 x loop / decay time dB
    // (2.44 dB at the default size, diffusion and decay: a loop of 5856
    // samples against 3 s at 48 kHz) and, with damping, another
    // delta(f) = -20 log10 |1 - m + m H(f)| dB, H being the first-order
    // bilinear low-pass at the damping frequency and m the damping mix. So
    // the decay time in a band shrinks by a0 / (a0 + delta(f)) against the
    // undamped reverb, whatever the true loop length.
    const auto row = GetParam();
    constexpr double rate = 48000.0;
    const auto bandT30 = [&] (float intensity)
    {
        EngineHarness harness;
        harness.set ("dampingIntensity", intensity);
        harness.set ("dampingFreq_hall", row.frequencyHz);
        harness.set ("highCut", 22000.0f);
        harness.set ("modulationWidth", 0.0f); // a time-invariant reverb: only the damping differs
        const auto ir = harness.impulseResponse (rate, static_cast<int> (rate * 4));
        return std::array<double, 2> { signals::t30Seconds (signals::bandPass (ir[0], rate, row.bandHz, 4.0), rate),
                                       signals::t30Seconds (signals::bandPass (ir[1], rate, row.bandHz, 4.0), rate) };
    };

    const auto n = std::tan (M_PI * row.frequencyHz / rate);
    const auto z = std::polar (1.0, -2.0 * M_PI * row.bandHz / rate); // z^-1
    const auto lowPass = n * (1.0 + z) / ((n + 1.0) + (n - 1.0) * z);
    const auto delta = -signals::gainToDb (std::abs (1.0 - row.expectedMix + row.expectedMix * lowPass));
    const auto a0 = 60.0 * 5856.0 / (3.0 * rate);
    const auto expectedRatio = a0 / (a0 + delta);

    const auto undamped = bandT30 (0.0f);
    const auto damped = bandT30 (row.intensity);

    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_GT (undamped[c], 2.5) << row.label;
        EXPECT_NEAR (damped[c] / undamped[c] / expectedRatio, 1.0, row.tolerance) << row.label << ", channel " << c << ", expected ratio " << expectedRatio;
    }
}

// Measured against the prediction over seeds 1 to 8, both channels: the lows
// -1.6 to +1.8 %, mid travel at 8 kHz +0.8 to +6.4 % and at 2 kHz -3.0 to
// +6.6 %, a 4 kHz damping +0.6 to +5.3 %, full intensity at 2 kHz -3.1 to
// +8.1 % and at 500 Hz -3.6 to +3.1 %: the random diffusion delays shape
// which paths dominate a band, and the low-pass adds a little delay to the
// loop. Each tolerance is about 1.5 times its row's largest deviation. A
// mid-travel mix of 0.5 instead of 0.6 would move the first row by 23 %, a
// damping at 4 kHz instead of 1 kHz by 34 %.
INSTANTIATE_TEST_SUITE_P (Table, Damping, testing::Values (
    DampingRow { "mid travel damps the highs (mix 0.6)", 0.5f, 0.6, 1000.0f, 8000.0, 0.10 },
    DampingRow { "mid travel, an octave above the cutoff", 0.5f, 0.6, 1000.0f, 2000.0, 0.10 },
    DampingRow { "the lows pass a 1 kHz damping", 0.5f, 0.6, 1000.0f, 125.0, 0.03 },
    DampingRow { "a 4 kHz damping spares more of the highs", 0.5f, 0.6, 4000.0f, 8000.0, 0.08 },
    DampingRow { "full intensity is the low-pass alone (mix 1)", 1.0f, 1.0, 1000.0f, 2000.0, 0.12 },
    DampingRow { "full intensity, just below the cutoff", 1.0f, 1.0, 1000.0f, 500.0, 0.05 }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST (Hall, WithoutDampingIntensityTheDampingFrequencyChangesNothing)
{
    // dampingIntensity 0 gives a mix of 0: the low-passed share is gone.
    const auto response = [] (float frequencyHz)
    {
        EngineHarness harness;
        harness.set ("dampingIntensity", 0.0f);
        harness.set ("dampingFreq_hall", frequencyHz);
        return harness.impulseResponse (48000.0, 48000);
    };

    const auto low = response (500.0f);
    const auto high = response (20000.0f);
    EXPECT_GT (signals::energy (low[0]), 1e-3);
    EXPECT_EQ (low, high);
}

struct ModulationRow
{
    const char* label;
    float rateHz;        // modulationFrequency
    int periodSamples;   // 48 kHz / (4 x rate): the oscillators are stepped twice per sample
};

class Modulation : public testing::TestWithParam<ModulationRow> {};

TEST_P (Modulation, TheResponseRepeatsAfterOnePeriodOfFourTimesTheRate)
{
    // The only thing that changes the Hall over time is the modulation of its two moving lines. An impulse
    // fed in one modulation period later must meet the lines as they were and
    // give the same response; half a period (or a quarter) later the lines
    // stand elsewhere and the response differs.
    const auto row = GetParam();
    const auto responseAfter = [&] (int delaySamples)
    {
        EngineHarness harness;
        harness.set ("mix", 1.0f);
        harness.set ("modulationFrequency", row.rateHz);
        harness.set ("modulationWidth", 0.5f); // +-7.4 samples at the default size
        harness.prepare (48000.0, 512);
        harness.process (EngineHarness::Channels (2, std::vector<float> (static_cast<size_t> (delaySamples), 0.0f)), 512);
        return harness.process (EngineHarness::Channels (2, signals::impulse (48000, 0)), 512)[0];
    };

    const auto relativeDifference = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        double difference = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            difference += (static_cast<double> (a[i]) - b[i]) * (static_cast<double> (a[i]) - b[i]);
        return difference / signals::energy (a);
    };

    const auto reference = responseAfter (100);

    // Measured: 8e-5 (3 Hz) and 2e-6 (8 Hz) of the energy one period later,
    // from the oscillators' single-precision phase; 0.34 to 0.38 half or a
    // quarter of a period later.
    EXPECT_LT (relativeDifference (reference, responseAfter (100 + row.periodSamples)), 1e-3) << row.label << ", one period";
    EXPECT_GT (relativeDifference (reference, responseAfter (100 + row.periodSamples / 2)), 0.1) << row.label << ", half a period";
    EXPECT_GT (relativeDifference (reference, responseAfter (100 + row.periodSamples / 4)), 0.1) << row.label << ", a quarter of a period";
}

INSTANTIATE_TEST_SUITE_P (Table, Modulation, testing::Values (
    ModulationRow { "3 Hz: 12 Hz, 4000 samples", 3.0f, 4000 },
    ModulationRow { "8 Hz: 32 Hz, 1500 samples", 8.0f, 1500 }),
    [] (const auto& p) { return std::to_string (p.index); });

namespace
{
/** The few internal quantities that the parameter mapping sets and that no
    single output sample shows directly, each as the Hall applies it. */
namespace probe
{
int tailLineDelaySamples (HallType& hall) { return hall.tailRing.lineDelay.samples; }
int earlyLineDelaySamples (HallType& hall) { return hall.earlyRing.lineDelaySamples; }
int tailDiffusionSpreadSamples (HallType& hall) { return hall.tailRing.step.delayRange; }
int earlyDiffusionSpreadSamples (HallType& hall) { return hall.earlyRing.step.delayRange; }
float tailDampingMix (HallType& hall) { return hall.tailRing.dampingMix; }
float earlyDampingMix (HallType& hall) { return hall.earlyRing.dampingMix; }
} // namespace probe
} // namespace

struct MappingEndRow
{
    const char* label;
    const char* parameter;
    float value;
    double sampleRate;
    int (*samplesOf) (HallType&); // nullptr: the row is about the damping mix
    float expectedMs;             // or the expected damping mix
};

class MappingEnds : public testing::TestWithParam<MappingEndRow> {};

TEST_P (MappingEnds, EachEndOfARangeGivesItsValue)
{
    const auto row = GetParam();
    EngineHarness harness;
    harness.set (row.parameter, row.value);
    harness.prepare (row.sampleRate, 512);
    auto& hall = harness.engine.hall();

    if (row.samplesOf == nullptr)
    {
        EXPECT_FLOAT_EQ (probe::tailDampingMix (hall), row.expectedMs) << row.label << ", tail";
        EXPECT_FLOAT_EQ (probe::earlyDampingMix (hall), row.expectedMs) << row.label << ", early";
        return;
    }

    // milliseconds to whole samples, in single precision
    const auto expectedSamples = static_cast<int> (row.expectedMs * static_cast<float> (row.sampleRate) / 1000.0f);
    EXPECT_EQ (row.samplesOf (hall), expectedSamples) << row.label;
}

INSTANTIATE_TEST_SUITE_P (Table, MappingEnds, testing::Values (
    MappingEndRow { "size 0: tail line 29 ms", "size", 0.0f, 48000.0, probe::tailLineDelaySamples, 29.0f },
    MappingEndRow { "size 1: tail line 146 ms", "size", 1.0f, 48000.0, probe::tailLineDelaySamples, 146.0f },
    MappingEndRow { "size 0: early line 8 ms", "size", 0.0f, 48000.0, probe::earlyLineDelaySamples, 8.0f },
    MappingEndRow { "size 1: early line 24 ms", "size", 1.0f, 48000.0, probe::earlyLineDelaySamples, 24.0f },
    MappingEndRow { "size 0 at 44.1 kHz: tail line 29 ms", "size", 0.0f, 44100.0, probe::tailLineDelaySamples, 29.0f },
    MappingEndRow { "size 1 at 44.1 kHz: early line 24 ms", "size", 1.0f, 44100.0, probe::earlyLineDelaySamples, 24.0f },
    MappingEndRow { "diffusion 0: tail spread 101 ms", "diffusion", 0.0f, 48000.0, probe::tailDiffusionSpreadSamples, 101.0f },
    MappingEndRow { "diffusion 1: tail spread 37 ms", "diffusion", 1.0f, 48000.0, probe::tailDiffusionSpreadSamples, 37.0f },
    MappingEndRow { "diffusion 0: early spread 18 ms", "diffusion", 0.0f, 48000.0, probe::earlyDiffusionSpreadSamples, 18.0f },
    MappingEndRow { "diffusion 1: early spread 8 ms", "diffusion", 1.0f, 48000.0, probe::earlyDiffusionSpreadSamples, 8.0f },
    MappingEndRow { "diffusion 0 at 44.1 kHz: tail spread 101 ms", "diffusion", 0.0f, 44100.0, probe::tailDiffusionSpreadSamples, 101.0f },
    MappingEndRow { "damping intensity 0: mix 0", "dampingIntensity", 0.0f, 48000.0, nullptr, 0.0f },
    MappingEndRow { "damping intensity 1: mix 1", "dampingIntensity", 1.0f, 48000.0, nullptr, 1.0f }),
    [] (const auto& p) { return std::to_string (p.index); });
