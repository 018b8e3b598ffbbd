#include "support/EngineHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Channels = EngineHarness::Channels;

Channels stereo (const std::vector<float>& x) { return { x, x }; }
} // namespace

TEST (Engine, DryComesAtOnceWetAfterTheChunkAndThePreDelay)
{
    for (const auto preDelayMs : { 0.0f, 20.0f, 100.0f })
    {
        EngineHarness harness;
        harness.set ("predelayMs", preDelayMs);
        harness.prepare (48000.0, 256);
        const auto out = harness.process (stereo (signals::impulse (12000, 100)), 256);

        const auto wetStart = 100 + 32 + static_cast<int> (preDelayMs * 48.0f);
        EXPECT_NEAR (out[0][100], 0.866f, 1e-3f) << "dry at the input's own sample, at the default mix";

        for (int i = 101; i < wetStart; ++i)
            ASSERT_EQ (out[0][static_cast<size_t> (i)], 0.0f) << "wet before its time at " << i << ", pre-delay " << preDelayMs;

        EXPECT_GT (signals::energy (out[0], wetStart), 0.0);
    }
}

TEST (Engine, ChunkRingIsThePowerOfTwoThatHoldsABlockAndAChunk)
{
    for (const auto& [block, ring] : { std::pair { 512, 1024 }, std::pair { 480, 512 }, std::pair { 481, 1024 }, std::pair { 1, 64 }, std::pair { 32, 64 } })
    {
        EngineHarness harness;
        harness.prepare (48000.0, block);
        EXPECT_EQ (harness.engine.ringSize, static_cast<size_t> (ring)) << block;
    }
}

TEST (Engine, PreDelayGlidesSampleBySample)
{
    EngineHarness harness;
    harness.prepare (48000.0, 480);
    const auto& line = *harness.engine.preDelay[0].line;
    EXPECT_EQ (line.delay.samples, 960 - 1) << "20 ms, stored with one borrowed sample for the allpass";
    EXPECT_FLOAT_EQ (line.delay.fraction, 1.0f);

    harness.poll();
    harness.set ("predelayMs", 120.0f);
    harness.poll();

    Channels silence (2, std::vector<float> (480, 0.0f));
    const auto totalDelay = [&] { const auto& d = harness.engine.preDelay[0].line->delay; return static_cast<float> (d.samples) + d.fraction; };

    for (int block = 0; block < 15; ++block) // 7200 samples: half-way
        harness.process (silence, 480);
    EXPECT_NEAR (totalDelay(), 960.0f + 4800.0f * 7200.0f / 14400.0f, 1.0f);

    for (int block = 0; block < 15; ++block) // 14400 samples: there
        harness.process (silence, 480);
    EXPECT_NEAR (totalDelay(), 5760.0f, 1e-3f);
    EXPECT_FLOAT_EQ (totalDelay(), static_cast<float> (harness.engine.preDelay[1].line->delay.samples) + harness.engine.preDelay[1].line->delay.fraction)
        << "both channels glide together";
}

TEST (Engine, HighCutIsDesignedAtWholeHertz)
{
    const auto coefficientsFor = [] (float hz)
    {
        EngineHarness harness;
        harness.engine.parameterHandler->highCutSmoother->reset (0);
        harness.set ("highCut", hz);
        harness.prepare (48000.0, 256);
        auto values = harness.engine.highCutFilter.state->coefficients;
        return std::vector<float> (values.begin(), values.end());
    };

    EXPECT_EQ (coefficientsFor (9999.9f), coefficientsFor (9999.0f));
    EXPECT_NE (coefficientsFor (9999.0f), coefficientsFor (8000.0f));
}

TEST (Engine, TiltAtMidTravelIsTheHallsDefaultTilt)
{
    EngineHarness harness;
    harness.prepare (48000.0, 256);
    const auto& tilt = harness.engine.tiltFilter;

    EXPECT_NEAR (tilt.tiltGainDb, -1.2f, 1e-4f);

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto low = Design::makeLowShelf (48000.0, 1000.0f, 0.4f, juce::Decibels::decibelsToGain (0.6f));
    const auto high = Design::makeHighShelf (48000.0, 1000.0f, 0.4f, juce::Decibels::decibelsToGain (-1.2f));
    const auto& lowActual = tilt.stages.get<0>().state->coefficients;
    const auto& highActual = tilt.stages.get<1>().state->coefficients;

    for (int i : { 0, 1, 2 })
    {
        EXPECT_NEAR (lowActual[i], low[static_cast<size_t> (i)] / low[3], 1e-4f);
        EXPECT_NEAR (highActual[i], high[static_cast<size_t> (i)] / high[3], 1e-4f);
    }
}

struct ToneRow
{
    const char* label;
    float tilt;
    double frequencyHz;
    double expectedGainDb;
    double toleranceDb;
};

class TiltResponse : public testing::TestWithParam<ToneRow> {};

TEST_P (TiltResponse, ShelvesMoveHighsByTheFullTiltAndLowsByHalf)
{
    const auto row = GetParam();
    TiltFilter filter;
    filter.prepare ({ 48000.0, 4800, 1 });
    filter.updateTilt (row.tilt);

    auto signal = signals::sine (row.frequencyHz, 48000.0, 48000);
    float* channel = signal.data();
    for (size_t start = 0; start < signal.size(); start += 4800)
    {
        juce::dsp::AudioBlock<float> block (&channel, 1, start, 4800);
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // level on the steady sine, skipping the filter's transient
    const auto gainDb = signals::gainToDb (signals::rms (signal, 24000) / std::sqrt (0.5));
    EXPECT_NEAR (gainDb, row.expectedGainDb, row.toleranceDb) << row.label;
}

INSTANTIATE_TEST_SUITE_P (Table, TiltResponse, testing::Values (
    ToneRow { "bright highs", 1.0f, 16000.0, 12.0, 0.5 },
    ToneRow { "bright lows", 1.0f, 40.0, -6.0, 0.5 },
    ToneRow { "dark highs", 0.0f, 16000.0, -12.0, 0.5 },
    ToneRow { "dark lows", 0.0f, 40.0, 6.0, 0.5 },
    ToneRow { "flat", 0.5f, 1000.0, 0.0, 0.05 },
    ToneRow { "pivot", 1.0f, 1000.0, 3.0, 1.5 }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST (Engine, DuckingAmountIsAThreshold)
{
    EngineHarness harness;
    harness.set ("duckingAmount", 1.0f);
    harness.prepare (48000.0, 256);
    EXPECT_FLOAT_EQ (harness.engine.ducker.threshold, 1.0f);
    EXPECT_FLOAT_EQ (harness.engine.ducker.ratio, 20.0f);

    harness.set ("duckingAmount", 0.1f);
    harness.set ("duckingSpeed", 1.0f);
    harness.poll();
    EXPECT_NEAR (harness.engine.ducker.thresholdDb, -72.0f, 1e-4f);
    EXPECT_NEAR (harness.engine.ducker.ratio, 2.9f, 1e-5f);
    EXPECT_NEAR (harness.engine.ducker.attackMs, 20.0f, 1e-4f);
    EXPECT_NEAR (harness.engine.ducker.releaseMs, 120.0f, 1e-3f);
}

TEST (Engine, DefaultMixIsSineLawWithDryAtPoint866AndWetAtHalf)
{
    EngineHarness wetOnly (7), mixed (7);
    wetOnly.set ("mix", 1.0f);
    wetOnly.prepare (48000.0, 256);
    mixed.prepare (48000.0, 256);

    const auto input = stereo (signals::impulse (20000, 0));
    const auto wet = wetOnly.process (input, 256);
    const auto out = mixed.process (input, 256);

    const auto dryGain = static_cast<float> (std::sin (M_PI / 2 * (1.0 - 0.333))); // about 0.866
    const auto wetGain = static_cast<float> (std::sin (M_PI / 2 * 0.333));         // about 0.5
    EXPECT_NEAR (out[0][0], dryGain, 1e-6f);
    for (size_t i = 2000; i < 20000; i += 97)
        EXPECT_NEAR (out[0][i], wetGain * wet[0][i], 1e-6f) << i;
}

TEST (Engine, MixAtZeroPassesTheDrySignalUntouched)
{
    EngineHarness harness;
    harness.set ("mix", 0.0f);
    harness.prepare (48000.0, 256);
    const auto input = stereo (signals::noise (8000, 3));
    const auto out = harness.process (input, 256);

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            ASSERT_FLOAT_EQ (out[c][i], input[c][i]);
}

TEST (Engine, ResetFollowedBySilenceIsExactSilence)
{
    EngineHarness harness;
    harness.set ("decay", 1.0f);
    harness.prepare (48000.0, 300);
    harness.process (stereo (signals::noise (48000, 5)), 300);

    harness.engine.reset();
    const auto out = harness.process (stereo (signals::constant (96000, 0.0f)), 300);
    EXPECT_EQ (signals::peak (out[0]), 0.0f);
    EXPECT_EQ (signals::peak (out[1]), 0.0f);
}

TEST (Engine, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    const auto input = Channels { signals::noise (24000, 1), signals::noise (24000, 2) };
    const auto render = [&] (std::function<int()> nextBlockSize)
    {
        EngineHarness harness (99);
        harness.prepare (48000.0, 1024);

        auto data = input;
        std::vector<float*> pointers { data[0].data(), data[1].data() };
        for (int start = 0; start < 24000;)
        {
            const auto n = std::min (nextBlockSize(), 24000 - start);
            juce::dsp::AudioBlock<float> block (pointers.data(), 2, static_cast<size_t> (start), static_cast<size_t> (n));
            harness.engine.process (juce::dsp::ProcessContextReplacing<float> (block));
            start += n;
        }
        return data;
    };

    std::mt19937 random (4);
    const auto whole = render ([] { return 1024; });
    const auto single = render ([] { return 1; });
    const auto uneven = render ([&random] { return 1 + static_cast<int> (random() % 1024); });

    // JUCE's IIR filters flush values below 1e-8 at block ends, so splits may
    // differ far below audibility; nothing else may differ.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 24000; ++i)
        {
            ASSERT_NEAR (single[c][i], whole[c][i], 1e-6f) << "sample by sample, at " << i;
            ASSERT_NEAR (uneven[c][i], whole[c][i], 1e-6f) << "uneven splits, at " << i;
        }
}

TEST (Engine, ABlockLongerThanPreparedIsProcessedInPieces)
{
    const auto input = stereo (signals::noise (5000, 8));

    EngineHarness pieces (3), oversize (3);
    pieces.prepare (48000.0, 256);
    oversize.prepare (48000.0, 256);

    const auto expected = pieces.process (input, 256);
    const auto actual = oversize.process (input, 5000);

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 5000; ++i)
            ASSERT_NEAR (actual[c][i], expected[c][i], 1e-6f) << i;
}

struct DecayRow
{
    float decay;
    double displayedSeconds;
};

class DecayTime : public testing::TestWithParam<DecayRow> {};

TEST_P (DecayTime, MeasuredT30FollowsTheDisplayedDecay)
{
    const auto row = GetParam();
    EngineHarness harness;
    harness.set ("decay", row.decay);
    harness.set ("dampingIntensity", 0.0f); // damping shortens the highs on purpose; measure the law itself

    const auto seconds = static_cast<int> (row.displayedSeconds * 0.8) + 3;
    const auto ir = harness.impulseResponse (48000.0, 48000 * seconds);

    // The decay law spreads 60 dB over the decay time for a loop of the mean
    // line delay plus half the diffusion spread; the real loop differs by the
    // random diffusion delays, so the measured T30 lies within 15 % (4 to 11 %
    // measured with this seed).
    for (const auto& channel : ir)
        EXPECT_NEAR (signals::t30Seconds (channel, 48000.0), row.displayedSeconds, 0.15 * row.displayedSeconds) << row.decay;
}

INSTANTIATE_TEST_SUITE_P (Table, DecayTime, testing::Values (
    DecayRow { 0.0f, 1.2 },
    DecayRow { 0.25f, 1.28 },
    DecayRow { 0.5f, 3.0 },
    DecayRow { 0.75f, 12.05 }));

class SampleRates : public testing::TestWithParam<double> {};

TEST_P (SampleRates, SameReverbAtEveryRate)
{
    const auto rate = GetParam();
    EngineHarness harness;
    harness.set ("dampingIntensity", 0.0f);
    const auto ir = harness.impulseResponse (rate, static_cast<int> (rate * 5.0));

    EXPECT_TRUE (signals::allFinite (ir[0]) && signals::allFinite (ir[1]));
    EXPECT_EQ (signals::firstAbove (ir[0], 0.0f) >= 32 + static_cast<int> (rate * 0.020), true);
    EXPECT_NEAR (signals::t30Seconds (ir[0], rate), 3.0, 0.45) << rate;
}

INSTANTIATE_TEST_SUITE_P (Rates, SampleRates, testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0),
    [] (const auto& p) { return std::to_string (static_cast<int> (p.param)); });

TEST (Engine, MonoEngineReverberates)
{
    EngineHarness harness;
    const auto ir = harness.impulseResponse (48000.0, 48000, 1);
    ASSERT_EQ (ir.size(), 1u);
    EXPECT_GT (signals::energy (ir[0]), 0.05);
    EXPECT_TRUE (signals::allFinite (ir[0]));
}

TEST (Engine, RePreparedEngineMatchesAFreshOne)
{
    const auto fields = [] (EngineHarness& h)
    {
        auto& hall = h.engine.hall();
        return std::vector<float> { hall.tailRing.feedback, hall.earlyRing.feedback, hall.decayCurve,
                                    hall.tailRing.dampingMix, hall.earlyRing.dampingMix,
                                    hall.tailRing.modulationFrequency, hall.tailRing.modulationIntensity,
                                    hall.tailRing.halfDiffusionRange, hall.tailRing.loopLength,
                                    hall.tailRing.sineLfo.frequency, static_cast<float> (hall.tailRing.dampingFrequency),
                                    h.engine.tiltFilter.tilt, h.engine.ducker.thresholdDb };
    };

    EngineHarness fresh, reprepared;
    for (auto* h : { &fresh, &reprepared })
    {
        h->set ("modulationFrequency", 3.0f);
        h->set ("dampingIntensity", 0.9f);
        h->set ("diffusion", 0.2f);
        h->set ("decay", 0.7f);
        h->set ("tilt", 0.8f);
    }

    reprepared.prepare (44100.0, 512);
    reprepared.poll();
    reprepared.prepare (96000.0, 128);
    fresh.prepare (96000.0, 128);

    EXPECT_EQ (fields (reprepared), fields (fresh));

    // exactly one live set of update functions after any number of prepares
    const auto countFunctions = [] (EngineHarness& h)
    {
        size_t n = 0;
        for (const auto& [key, functions] : h.engine.parameterHandler->updateFunctions)
            n += functions.size();
        return n;
    };
    for (int i = 0; i < 5; ++i)
        reprepared.prepare (48000.0, 256);
    EXPECT_EQ (countFunctions (reprepared), 16u) << "seven of the engine and nine of the Hall";
}
