#include "support/AllocationCounter.h"
#include "support/EngineHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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

TEST (Engine, ANewPreDelayCrossFadesFromTheOldReadOnce)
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
    const auto totalDelay = [&] (size_t c) { const auto& d = harness.engine.preDelay[c].line->delay; return static_cast<float> (d.samples) + d.fraction; };
    const auto& move = harness.engine.preDelayMove;

    harness.process (silence, 480);
    EXPECT_FLOAT_EQ (totalDelay (0), 5760.0f) << "the new read is there at once";
    EXPECT_FLOAT_EQ (totalDelay (1), 5760.0f) << "on both channels";
    EXPECT_EQ (move.length, 2400) << "a cross-fade of 50 ms";
    EXPECT_EQ (move.left, 2400 - 480);
    EXPECT_EQ (static_cast<float> (move.from.samples) + move.from.fraction, 960.0f) << "from the old read";

    // a setting that comes while the cross-fade runs waits for its end
    harness.set ("predelayMs", 60.0f);
    harness.poll();
    for (int block = 0; block < 4; ++block)
        harness.process (silence, 480);
    EXPECT_FLOAT_EQ (totalDelay (0), 5760.0f);
    EXPECT_EQ (move.left, 0);

    harness.process (silence, 480);
    EXPECT_FLOAT_EQ (totalDelay (0), 2880.0f);
    EXPECT_EQ (static_cast<float> (move.from.samples) + move.from.fraction, 5760.0f);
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
    double lowestPercent;  // measured T30 at least this much above the displayed time
    double highestPercent; // and at most this much
};

class DecayTime : public testing::TestWithParam<DecayRow> {};

TEST_P (DecayTime, MeasuredT30FollowsTheDisplayedDecay)
{
    const auto row = GetParam();
    EngineHarness harness;
    harness.set ("decay", row.decay);
    harness.set ("dampingIntensity", 0.0f); // damping shortens the highs on purpose; measure the law itself

    // The impulse goes in at the first sample: the reverb starts with its
    // lengths in place and its recirculation at full gain.
    const auto seconds = static_cast<int> (row.displayedSeconds * 0.8) + 3;
    const auto ir = harness.impulseResponse (48000.0, 48000 * seconds);

    // The decay law spreads 60 dB over the decay time for a loop of the mean
    // line delay plus half the diffusion spread. The real loop is longer by
    // the diffusion step's random share of an eighth and its progressive
    // offset, so the reverb rings longer than displayed. Measured over seeds
    // 1 to 10, both channels: +10.6 to +13.9 % at decay 0, +10.6 to +13.7 %
    // at 0.25, +8.2 to +11.4 % at 0.5, +7.7 to +10.5 % at 0.75 (with this
    // seed +11.5/+13.3, +11.7/+13.4, +10.0/+11.3, +9.5/+10.5 %). Each window
    // keeps about 2.5 points to the measured extremes.
    for (const auto& channel : ir)
    {
        const auto percent = (signals::t30Seconds (channel, 48000.0) / row.displayedSeconds - 1.0) * 100.0;
        EXPECT_GE (percent, row.lowestPercent) << "decay " << row.decay;
        EXPECT_LE (percent, row.highestPercent) << "decay " << row.decay;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, DecayTime, testing::Values (
    DecayRow { 0.0f, 1.2, 8.0, 15.0 },
    DecayRow { 0.25f, 1.28, 8.0, 15.0 },
    DecayRow { 0.5f, 3.0, 5.5, 14.0 },
    DecayRow { 0.75f, 12.05, 5.0, 13.0 }));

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
                                    hall.tailRing.modulationFrequencyHz, hall.tailRing.modulationIntensity,
                                    hall.tailRing.halfDiffusionSamples, hall.tailRing.loopLengthSamples,
                                    hall.tailRing.sineLfo.frequencyHz, static_cast<float> (hall.tailRing.dampingFrequencyHz),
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

namespace
{
/** Hands a value straight to a parameter's update functions, as the
    registry's poll does: values off the parameter's 10 Hz grid reach them
    only this way. */
void deliver (EngineHarness& harness, const char* id, float value)
{
    auto& handler = *harness.engine.parameterHandler;
    for (const auto& function : handler.updateFunctions.at (handler.idToKey.at (id)))
        function (value);
}

/** The low cut's coefficients b0, b1, a1, normalised by a0. */
std::array<double, 3> lowCutCoefficients (EngineHarness& harness)
{
    const auto& c = harness.engine.lowCutFilter.state->coefficients;
    return { c[0], c[1], c[2] };
}

/** |H| of the first-order bilinear high-pass at fc, in dB: with the warped
    frequency t = tan(pi f / fs) and n = tan(pi fc / fs), |H| = t / sqrt(t^2 + n^2). */
double highPassGainDb (double frequencyHz, double cutoffHz, double sampleRate)
{
    const auto t = std::tan (M_PI * frequencyHz / sampleRate);
    const auto n = std::tan (M_PI * cutoffHz / sampleRate);
    return signals::gainToDb (t / std::sqrt (t * t + n * n));
}
} // namespace

struct LowCutDesignRow
{
    const char* label;
    double sampleRate;
    float value;       // what reaches the update function
    bool viaParameter; // set as a host does (on the 10 Hz grid), or delivered directly
    double designHz;   // the whole hertz the filter must be designed at
};

class LowCutDesign : public testing::TestWithParam<LowCutDesignRow> {};

TEST_P (LowCutDesign, IsTheBilinearFirstOrderHighPassAtWholeHertz)
{
    const auto row = GetParam();
    EngineHarness harness;
    if (row.viaParameter)
        harness.set ("lowCut", row.value);
    harness.prepare (row.sampleRate, 256);
    if (! row.viaParameter)
        deliver (harness, "lowCut", row.value);

    // b0 = 1, b1 = -1, a0 = n + 1, a1 = n - 1, n = tan(pi f / fs)
    const auto n = std::tan (M_PI * row.designHz / row.sampleRate);
    const std::array<double, 3> expected { 1.0 / (n + 1.0), -1.0 / (n + 1.0), (n - 1.0) / (n + 1.0) };
    const auto actual = lowCutCoefficients (harness);

    // float coefficients: a few units in the last place of values near 1
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (actual[i], expected[i], 4e-7) << row.label << ", coefficient " << i;
}

INSTANTIATE_TEST_SUITE_P (Table, LowCutDesign, testing::Values (
    LowCutDesignRow { "lowest, 48 kHz", 48000.0, 20.0f, true, 20.0 },
    LowCutDesignRow { "500 Hz, 48 kHz", 48000.0, 500.0f, true, 500.0 },
    LowCutDesignRow { "highest, 48 kHz", 48000.0, 2000.0f, true, 2000.0 },
    LowCutDesignRow { "500 Hz, 44.1 kHz", 44100.0, 500.0f, true, 500.0 },
    LowCutDesignRow { "2 kHz, 96 kHz", 96000.0, 2000.0f, true, 2000.0 },
    LowCutDesignRow { "a fraction is cut off, not rounded", 48000.0, 999.7f, false, 999.0 },
    LowCutDesignRow { "a fraction at 44.1 kHz", 44100.0, 150.9f, false, 150.0 }),
    [] (const auto& p) { return std::to_string (p.index); });

struct LowCutLevelRow
{
    const char* label;
    float cutoffHz;
    double sineHz;
    double toleranceDb;
};

class LowCutLevel : public testing::TestWithParam<LowCutLevelRow> {};

TEST_P (LowCutLevel, SteadySinesThroughTheEngineAreCutAsDesigned)
{
    // The reverb in front of the low cut has its own, far from flat, response
    // at any one frequency. Two engines with the same seed and settings apart
    // from the low cut hear the same reverb, so the ratio of their steady
    // output levels is the low cut's gain at the sine's frequency relative to
    // the lowest setting (20 Hz). With modulation off the engine is time-
    // invariant.
    const auto row = GetParam();
    constexpr double rate = 48000.0;

    const auto steadyLevel = [&] (float cutoffHz)
    {
        EngineHarness harness (5);
        harness.set ("mix", 1.0f);
        harness.set ("lowCut", cutoffHz);
        harness.set ("modulationWidth", 0.0f);
        harness.set ("decay", 0.0f); // 1.2 s: the onset has died away 100 dB by the window
        harness.prepare (rate, 512);

        const auto length = static_cast<int> (rate * 3.0);
        const auto input = signals::sine (row.sineHz, rate, length, 0.25f);
        const auto out = harness.process ({ input, input }, 512);

        // about the last half second: 62 periods of 125 Hz (384 samples), a
        // whole number of periods of every row's sine
        const auto begin = length - 62 * 384;
        return std::array<double, 2> { signals::rms (out[0], begin), signals::rms (out[1], begin) };
    };

    const auto reference = steadyLevel (20.0f);
    const auto cut = steadyLevel (row.cutoffHz);
    const auto expectedDb = highPassGainDb (row.sineHz, row.cutoffHz, rate) - highPassGainDb (row.sineHz, 20.0, rate);

    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_GT (reference[c], 1e-3) << row.label;
        EXPECT_NEAR (signals::gainToDb (cut[c] / reference[c]), expectedDb, row.toleranceDb) << row.label << ", channel " << c;
    }
}

// Measured within 6e-6 dB of the design's response on every row: the two
// engines differ only by the low cut, so only rounding separates them.
// 0.001 dB leaves room for a differently ordered computation and still
// tells a cutoff 0.1 % off.
INSTANTIATE_TEST_SUITE_P (Table, LowCutLevel, testing::Values (
    LowCutLevelRow { "at the cutoff: -3 dB", 500.0f, 500.0, 0.001 },
    LowCutLevelRow { "two octaves below: about -12 dB", 500.0f, 125.0, 0.001 },
    LowCutLevelRow { "three octaves above: passband", 500.0f, 4000.0, 0.001 },
    LowCutLevelRow { "highest setting, at the cutoff", 2000.0f, 2000.0, 0.001 },
    LowCutLevelRow { "highest setting, an octave below", 2000.0f, 1000.0, 0.001 }),
    [] (const auto& p) { return std::to_string (p.index); });

struct PreDelayRow
{
    double sampleRate;
    float startMs; // the pre-delay at prepare; the test then sets 250 ms
};

class LongestPreDelay : public testing::TestWithParam<PreDelayRow> {};

TEST_P (LongestPreDelay, NeverGrowsItsLineOnTheAudioThread)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    const auto row = GetParam();
    constexpr int blockSize = 256;
    EngineHarness harness;
    harness.set ("predelayMs", row.startMs);
    harness.prepare (row.sampleRate, blockSize);

    struct Line
    {
        const float* data;
        size_t size, capacity;
    };
    const auto lines = [&harness]
    {
        std::array<Line, 2> l;
        for (size_t c = 0; c < 2; ++c)
        {
            const auto& buffer = harness.engine.preDelay[c].line->buffer;
            l[c] = { buffer.data(), buffer.size(), buffer.capacity() };
        }
        return l;
    };
    const auto before = lines();

    // Everything the audio thread touches is made here, outside the count.
    auto input = EngineHarness::Channels { signals::noise (blockSize, 1), signals::noise (blockSize, 2) };
    std::array<float*, 2> pointers { input[0].data(), input[1].data() };
    juce::dsp::AudioBlock<float> block (pointers.data(), 2, blockSize);
    const juce::dsp::ProcessContextReplacing<float> context (block);

    harness.set ("predelayMs", 250.0f); // the end of the range
    size_t allocations = 0;
    const auto blocks = static_cast<int> (0.4 * row.sampleRate) / blockSize + 1; // the 50 ms cross-fade and more
    for (int i = 0; i < blocks; ++i)
    {
        AllocationCounter counter;
        harness.poll();
        harness.engine.process (context);
        allocations += counter.count();
    }

    const auto after = lines();
    EXPECT_EQ (allocations, 0u);
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ (after[c].data, before[c].data) << "channel " << c;
        EXPECT_EQ (after[c].size, before[c].size) << "channel " << c;
        EXPECT_EQ (after[c].capacity, before[c].capacity) << "channel " << c;

        const auto& delay = harness.engine.preDelay[c].line->delay;
        EXPECT_NEAR (static_cast<float> (delay.samples) + delay.fraction, 250.0f * static_cast<float> (row.sampleRate) / 1000.0f, 1e-3f)
            << "the pre-delay has reached 250 ms, channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, LongestPreDelay, testing::Values (
    PreDelayRow { 22050.0, 250.0f }, PreDelayRow { 22050.0, 0.0f },
    PreDelayRow { 32000.0, 250.0f }, PreDelayRow { 32000.0, 0.0f },
    PreDelayRow { 44100.0, 250.0f }, PreDelayRow { 44100.0, 0.0f },
    PreDelayRow { 48000.0, 250.0f }, PreDelayRow { 48000.0, 0.0f },
    PreDelayRow { 88200.0, 250.0f }, PreDelayRow { 88200.0, 0.0f },
    PreDelayRow { 96000.0, 250.0f }, PreDelayRow { 96000.0, 0.0f },
    PreDelayRow { 176400.0, 250.0f }, PreDelayRow { 176400.0, 0.0f },
    PreDelayRow { 192000.0, 250.0f }, PreDelayRow { 192000.0, 0.0f }),
    [] (const auto& p) { return std::to_string (static_cast<int> (p.param.sampleRate)) + (p.param.startMs > 0.0f ? "_set_before_prepare" : "_glided_to"); });

class RePrepared : public testing::TestWithParam<bool> {};

TEST_P (RePrepared, EngineSoundsLikeAFreshOne)
{
    const auto releasedFirst = GetParam();

    // Every filter away from its default, so that a coefficient designed for
    // the earlier rate would show in the response.
    const auto configure = [] (EngineHarness& h)
    {
        h.set ("mix", 1.0f);
        h.set ("highCut", 3000.0f);
        h.set ("lowCut", 400.0f);
        h.set ("tilt", 0.8f);
        h.set ("dampingFreq_hall", 1500.0f);
        h.set ("dampingIntensity", 0.9f);
        h.set ("modulationFrequency", 3.0f);
        h.set ("modulationWidth", 0.6f);
        h.set ("diffusion", 0.2f);
        h.set ("size", 0.3f);
        h.set ("decay", 0.4f);
    };

    constexpr juce::int64 seed = 11;
    EngineHarness fresh (seed), reprepared (seed);
    configure (fresh);
    configure (reprepared);

    // a session at another rate, with the parameters polled as blocks run
    reprepared.prepare (44100.0, 512);
    const auto noise = EngineHarness::Channels { signals::noise (44100, 1), signals::noise (44100, 2) };
    for (int block = 0; block < 20; ++block)
    {
        reprepared.poll();
        reprepared.process ({ std::vector<float> (noise[0].begin() + block * 2048, noise[0].begin() + block * 2048 + 2048),
                              std::vector<float> (noise[1].begin() + block * 2048, noise[1].begin() + block * 2048 + 2048) }, 512);
    }

    // A VST3 host releases the plug-in before it prepares it at another rate
    // (releaseResources resets the engine); others prepare it again at once.
    if (releasedFirst)
        reprepared.engine.reset();
    reprepared.engine.setRandomSeed (seed);
    reprepared.prepare (96000.0, 128);
    fresh.prepare (96000.0, 128);

    const auto impulse = EngineHarness::Channels (2, signals::impulse (96000, 0));
    const auto expected = fresh.process (impulse, 128);
    const auto actual = reprepared.process (impulse, 128);

    ASSERT_GT (signals::energy (expected[0]), 1e-3);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < expected[c].size(); ++i)
            ASSERT_EQ (actual[c][i], expected[c][i]) << "channel " << c << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Hosts, RePrepared, testing::Values (true, false),
    [] (const auto& p) { return p.param ? std::string ("ReleasedFirst") : std::string ("PreparedAgainAtOnce"); });
