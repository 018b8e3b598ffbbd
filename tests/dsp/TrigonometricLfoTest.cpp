/*
 * Checks the LFO prepared at 48 kHz: the rate and depth it starts with, that only every second
 * call computes a new value while the call between returns the held one, that a depth change
 * scales only values computed afterwards, and the period and swing it reaches when called once per
 * sample.
 */
#include "dsp/TrigonometricLfo.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;

template <typename Lfo>
Lfo& prepared (Lfo& lfo)
{
    // Sample rate, block size and channel count. The tests below count calls, so each call stands
    // for one sample at this rate.
    lfo.prepare ({ sampleRate, 512, 1 });
    return lfo;
}
} // namespace

TEST (TrigonometricLfo, PrepareSetsItsRate)
{
    TrigonometricLfo<float, TrigonometricFunctionTypes::sine> lfo;
    prepared (lfo);
    EXPECT_FLOAT_EQ (lfo.frequencyHz, 1.0f);
    EXPECT_FLOAT_EQ (lfo.depthSamples, 21.0f);
    EXPECT_EQ (lfo.updateInterval, 2);
    EXPECT_EQ (lfo.lookupTableSize, 9600u);
}

TEST (TrigonometricLfo, EverySecondCallComputesAValue)
{
    TrigonometricLfo<float, TrigonometricFunctionTypes::cosine> lfo;
    prepared (lfo);
    // Written directly, so the first call's result can be told apart from any computed value.
    lfo.currentValue = 5.0f;

    EXPECT_FLOAT_EQ (lfo.getNextLFOValue(), 5.0f) << "call 1 returns the held value";
    EXPECT_NEAR (lfo.getNextLFOValue(), -10.5f, 1e-4f) << "call 2: the table at -pi, -depth/2";
    EXPECT_NEAR (lfo.getNextLFOValue(), -10.5f, 1e-4f) << "call 3 holds it";
}

TEST (TrigonometricLfo, SineStartsAtZero)
{
    TrigonometricLfo<float, TrigonometricFunctionTypes::sine> lfo;
    prepared (lfo);
    lfo.getNextLFOValue();
    EXPECT_NEAR (lfo.getNextLFOValue(), 0.0f, 1e-4f);
}

TEST (TrigonometricLfo, ADepthScalesTheValuesComputedFromThenOn)
{
    // the owner glides the depth sample by sample: a held value that jumped
    // with it would move the line it swings at once
    TrigonometricLfo<float, TrigonometricFunctionTypes::cosine> lfo, twin;
    prepared (lfo);
    prepared (twin);
    lfo.getNextLFOValue();
    const auto held = lfo.getNextLFOValue();
    twin.getNextLFOValue();
    twin.getNextLFOValue();

    // 10.5 is half the prepared depth of 21, so the next computed value should be half of what the
    // twin computes for the same phase.
    lfo.setDepth (10.5f);
    EXPECT_EQ (lfo.currentValue, held);
    EXPECT_EQ (lfo.getNextLFOValue(), held) << "the held value, as it was";

    twin.getNextLFOValue();
    const auto next = lfo.getNextLFOValue();
    EXPECT_NEAR (next, twin.getNextLFOValue() * 0.5f, 1e-5f) << "the next one at the new depth";
}

TEST (TrigonometricLfo, CalledOncePerSampleItRunsAtTwiceItsFrequency)
{
    for (const auto frequency : { 0.5f, 1.0f, 4.0f })
    {
        TrigonometricLfo<float, TrigonometricFunctionTypes::sine> lfo;
        prepared (lfo);
        lfo.setFrequency (frequency, true);

        std::vector<int> upwardCrossings;
        float previous = 0.0f;
        for (int call = 0; call < 200000; ++call)
        {
            const auto value = lfo.getNextLFOValue();
            if (previous < 0.0f && value >= 0.0f)
                upwardCrossings.push_back (call);
            previous = value;
        }

        ASSERT_GE (upwardCrossings.size(), 2u) << frequency;
        const auto period = upwardCrossings[1] - upwardCrossings[0];
        // At 1 Hz a new value every second call gives 48000 / 2 = 24000 calls per period. At 0.5
        // Hz it is 48000, so 200000 calls still see at least two upward crossings.
        EXPECT_NEAR (period, sampleRate / (2.0 * frequency), 4.0) << frequency;
    }
}

TEST (TrigonometricLfo, SwingsBetweenPlusAndMinusHalfTheDepth)
{
    TrigonometricLfo<float, TrigonometricFunctionTypes::sine> lfo;
    prepared (lfo);
    lfo.setFrequency (8.0f, true);

    // Both start at 0, which a swing through both signs passes anyway. At 8 Hz a period is 3000
    // calls, so 20000 calls cover several peaks.
    float low = 0.0f, high = 0.0f;
    for (int call = 0; call < 20000; ++call)
    {
        const auto v = lfo.getNextLFOValue();
        low = std::min (low, v);
        high = std::max (high, v);
    }

    EXPECT_NEAR (high, 10.5f, 0.01f);
    EXPECT_NEAR (low, -10.5f, 0.01f);
}
