// A tail held for ever must hold: at the top of the decay the loop gain is
// 1, and its modulated lines swing as far and as fast as the parameters let
// them. Reading a line faster or slower than it is written would add energy
// at every pass; the tail must neither grow nor be held down by anything
// that acts on its level (below the top the reverb is linear).

#include "support/EngineHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

namespace
{
/** Second-order Butterworth sections in double precision, for splitting
    the output at 40 Hz. */
struct Section
{
    double b0, b1, b2, a1, a2, s1 = 0.0, s2 = 0.0;

    static Section at (double sampleRate, double hz, bool highPass)
    {
        const auto w = 2.0 * M_PI * hz / sampleRate;
        const auto alpha = std::sin (w) / std::sqrt (2.0);
        const auto c = std::cos (w);
        const auto a0 = 1.0 + alpha;
        const auto b0 = (highPass ? 1.0 + c : 1.0 - c) / 2.0;
        return { b0 / a0, (highPass ? -2.0 : 2.0) * b0 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    double process (double x)
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

/** The level of a band in dB over [begin, end) seconds, per window. */
struct BandLevels
{
    double belowEarly, belowLate, aboveEarly, aboveLate;
};

BandLevels measure (const std::vector<float>& x, double sampleRate, double earlyBegin, double lateBegin, double window)
{
    auto low = Section::at (sampleRate, 40.0, false);
    auto high = Section::at (sampleRate, 40.0, true);
    double sums[4] = {};
    const auto inWindow = [&] (size_t i, double begin) { return i >= static_cast<size_t> (begin * sampleRate) && i < static_cast<size_t> ((begin + window) * sampleRate); };

    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto l = low.process (x[i]);
        const auto h = high.process (x[i]);
        if (inWindow (i, earlyBegin)) { sums[0] += l * l; sums[2] += h * h; }
        if (inWindow (i, lateBegin)) { sums[1] += l * l; sums[3] += h * h; }
    }

    const auto db = [] (double e) { return 10.0 * std::log10 (e + 1.0e-30); };
    return { db (sums[0]), db (sums[1]), db (sums[2]), db (sums[3]) };
}

struct HeldCase
{
    float size, depth, rateHz;
};

class HeldTail : public testing::TestWithParam<double> {};
} // namespace

TEST_P (HeldTail, NeitherGrowsNorIsHeldDownOverAMinute)
{
    const auto sampleRate = GetParam();
    const auto second = static_cast<int> (sampleRate);

    // every end of size, depth and rate, damping at its default
    const HeldCase cases[] = {
        { 1.0f, 1.0f, 8.0f }, { 0.0f, 1.0f, 8.0f }, { 1.0f, 1.0f, 0.0f }, { 0.0f, 1.0f, 0.0f },
        { 1.0f, 0.0f, 8.0f }, { 0.0f, 0.0f, 0.0f }, { 0.5f, 0.33f, 0.5f },
    };

    for (const auto& c : cases)
    {
        EngineHarness harness;
        harness.set ("mix", 1.0f);
        harness.set ("decay", 1.0f);
        harness.set ("size", c.size);
        harness.set ("modulationWidth", c.depth);
        harness.set ("modulationFrequency", c.rateHz);
        harness.prepare (sampleRate, 512);

        auto input = signals::noise (2 * second, 3, 0.5f);
        input.resize (static_cast<size_t> (60 * second), 0.0f);
        const auto out = harness.process ({ input, input }, 512);
        ASSERT_TRUE (signals::allFinite (out[0])) << "size " << c.size << ", depth " << c.depth << ", " << c.rateHz << " Hz";

        // from just after the burst to the last five seconds of the minute
        const auto levels = measure (out[0], sampleRate, 3.0, 55.0, 5.0);
        std::ostringstream where;
        where << sampleRate << " Hz, size " << c.size << ", depth " << c.depth << ", rate " << c.rateHz << " Hz: below 40 Hz "
              << levels.belowEarly << " -> " << levels.belowLate << " dB, above " << levels.aboveEarly << " -> " << levels.aboveLate << " dB";
        std::cout << where.str() << "\n";
        EXPECT_LE (levels.aboveLate - levels.aboveEarly, 1.0) << where.str();
        EXPECT_LE (levels.belowLate - levels.belowEarly, 3.0) << where.str();

        // the part below 40 Hz, which damping does not touch, holds
        EXPECT_GE (levels.belowLate - levels.belowEarly, -3.0) << where.str();
    }
}

namespace
{
std::string rateName (const testing::TestParamInfo<double>& rate) { return std::to_string (static_cast<int> (rate.param)) + "Hz"; }
} // namespace

INSTANTIATE_TEST_SUITE_P (Rates, HeldTail, testing::Values (22050.0, 48000.0, 192000.0), rateName);

namespace
{
struct LinearCase
{
    float decay, depth, rateHz;
};

class Linearity : public testing::TestWithParam<LinearCase> {};
} // namespace

TEST_P (Linearity, ALouderInputGivesTheSameSoundLouder)
{
    // Nothing in the loop may act on level: 40 dB more in, 40 dB more out,
    // sample for sample (ducking at its default does not act below full scale).
    const auto c = GetParam();
    constexpr double rate = 48000.0;
    const auto render = [&] (float gain)
    {
        EngineHarness harness;
        harness.set ("mix", 1.0f);
        harness.set ("decay", c.decay);
        harness.set ("modulationWidth", c.depth);
        harness.set ("modulationFrequency", c.rateHz);
        harness.set ("size", 1.0f);
        harness.prepare (rate, 256);
        // the loud copy as loud as a signal gets without clipping (-5 dBFS
        // RMS), long enough to build up a long tail: a limiter on the loop's
        // level would act on it
        auto input = signals::noise (static_cast<int> (8.0 * rate), 7, 0.0033f * gain);
        const auto tone = signals::sine (110.0, rate, static_cast<int> (8.0 * rate), 0.0066f * gain); // a held bass note builds up most
        for (size_t i = 0; i < input.size(); ++i)
            input[i] += tone[i];
        input.resize (static_cast<size_t> (12.0 * rate), 0.0f);
        return harness.process ({ input, input }, 256);
    };

    const auto quiet = render (1.0f);
    const auto loud = render (100.0f);

    double signal = 0.0, residual = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < quiet[ch].size(); ++i)
        {
            const auto expected = 100.0 * static_cast<double> (quiet[ch][i]);
            signal += expected * expected;
            residual += (loud[ch][i] - expected) * (loud[ch][i] - expected);
        }

    ASSERT_GT (signal, 1.0);
    const auto residualDb = 10.0 * std::log10 (residual / signal + 1.0e-30);
    std::cout << "decay " << c.decay << ", depth " << c.depth << ", " << c.rateHz << " Hz: residual " << residualDb << " dB\n";
    EXPECT_LT (residualDb, -60.0) << "decay " << c.decay << ", depth " << c.depth << ", " << c.rateHz << " Hz";
}

INSTANTIATE_TEST_SUITE_P (DecaysAndModulation, Linearity, testing::Values (
    LinearCase { 0.5f, 0.33f, 0.5f },   // defaults of the modulation
    LinearCase { 0.99f, 1.0f, 8.0f },   // a long tail, swung as far and fast as can be
    LinearCase { 0.99f, 0.0f, 0.0f },
    LinearCase { 0.999f, 1.0f, 8.0f },  // the step below the top
    LinearCase { 0.0f, 1.0f, 8.0f }));
