/*
 * Drives the processor through ProcessorHarness at 48 kHz in 480-sample blocks and checks its
 * level meters. The tests cover a -60 dB floor after prepare, RMS readings in decibels, a linear
 * fall over 12000 samples that a rise cuts short, independent channels, ducking shown as negative
 * gain, and mono read from channel one. Both the smoothed values and the atomics from
 * getMeterReadings are checked.
 */
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
// 480 samples are 10 ms at 48 kHz.
constexpr int block = 480;

ProcessorHarness::Channels sines (int length, float left, float right)
{
    return { signals::sine (997.0, rate, length, left), signals::sine (997.0, rate, length, right) };
}

ProcessorHarness::Channels silence (int length) { return { signals::constant (length, 0.0f), signals::constant (length, 0.0f) }; }
} // namespace

TEST (Metering, EveryLevelMeterStartsAtTheFloorAfterPrepare)
{
    ProcessorHarness harness;
    harness.prepare (rate, block);
    harness.process (sines (4800, 1.0f, 1.0f), block);
    // Preparing again must reset the meters the first run raised.
    harness.prepare (rate, block);

    auto& p = harness.processor;
    for (auto* meter : { &p.inputLevelLeft, &p.inputLevelRight, &p.wetLevelLeft, &p.wetLevelRight })
        EXPECT_FLOAT_EQ (meter->getCurrentValue(), -60.0f);

    const auto& published = p.getMeterReadings();
    EXPECT_FLOAT_EQ (published.inputLevelLeft.load(), -60.0f);
    EXPECT_FLOAT_EQ (published.wetLevelRight.load(), -60.0f);
}

TEST (Metering, FullScaleSineReadsMinusThreeDecibelsAfterOneBlock)
{
    ProcessorHarness harness;
    harness.prepare (rate, block);
    // A full-scale sine has an RMS of 1/√2, and 20·log10(0.7071) ≈ -3.01 dB.
    harness.process (sines (block, 1.0f, 1.0f), block);

    const auto& readings = harness.processor.getMeterReadings();
    EXPECT_NEAR (readings.inputLevelLeft.load(), -3.01f, 0.05f);
    EXPECT_NEAR (readings.inputLevelRight.load(), -3.01f, 0.05f);
}

TEST (Metering, LevelsFallLinearlyOverAQuarterSecond)
{
    ProcessorHarness harness;
    harness.prepare (rate, block);
    harness.process (sines (4800, 0.5f, 0.5f), block);
    const auto start = harness.processor.inputLevelLeft.getCurrentValue();
    // Half amplitude lowers that by 6.02 dB: -3.01 - 6.02 = -9.03.
    ASSERT_NEAR (start, -9.03f, 0.05f);

    // The fall starts at the end of the first silent block and takes 12000
    // processed samples, whatever the block sizes.
    harness.process (silence (block + 6000), block);
    // 6000 samples into the 12000-sample fall is halfway from start to -60, so with start -9.03
    // that is (-9.03 - 60) / 2 ≈ -34.5.
    EXPECT_NEAR (harness.processor.inputLevelLeft.getCurrentValue(), (start - 60.0f) / 2.0f, 0.05f);

    // 6000 + 5760 leaves 240 samples of the fall still to go.
    harness.process (silence (5760), block);
    EXPECT_GT (harness.processor.inputLevelLeft.getCurrentValue(), -60.0f);
    harness.process (silence (240), block);
    EXPECT_FLOAT_EQ (harness.processor.inputLevelLeft.getCurrentValue(), -60.0f);

    harness.process (silence (9600), block);
    EXPECT_FLOAT_EQ (harness.processor.getMeterReadings().inputLevelLeft.load(), -60.0f) << "stays at the floor";
}

TEST (Metering, ARiseStopsAFallAtOnce)
{
    ProcessorHarness harness;
    harness.prepare (rate, block);
    harness.process (sines (4800, 1.0f, 1.0f), block);
    harness.process (silence (4800), block);
    ASSERT_LT (harness.processor.inputLevelLeft.getCurrentValue(), -20.0f);

    harness.process (sines (block, 0.5f, 0.5f), block);
    EXPECT_NEAR (harness.processor.inputLevelLeft.getCurrentValue(), -9.03f, 0.05f);
    // The rise is taken at once rather than smoothed.
    EXPECT_FALSE (harness.processor.inputLevelLeft.isSmoothing());
}

TEST (Metering, MetersAreIndependent)
{
    ProcessorHarness harness;
    harness.set ("mix", 1.0f);
    harness.prepare (rate, block);
    // Left input silent, right at full scale.
    harness.process (sines (9600, 0.0f, 1.0f), block);

    const auto& readings = harness.processor.getMeterReadings();
    EXPECT_FLOAT_EQ (readings.inputLevelLeft.load(), -60.0f);
    EXPECT_NEAR (readings.inputLevelRight.load(), -3.01f, 0.05f);
    EXPECT_GT (readings.wetLevelLeft.load(), -60.0f) << "the reverb spreads the right input over both sides";
}

TEST (Metering, NoDuckingReadsZeroDecibels)
{
    ProcessorHarness harness;
    harness.prepare (rate, block);
    harness.process (sines (9600, 0.9f, 0.9f), block);

    // Gain is read in decibels, so no ducking reads 0 dB.
    EXPECT_FLOAT_EQ (harness.processor.getMeterReadings().duckingGainLeft.load(), 0.0f);
    EXPECT_FLOAT_EQ (harness.processor.getMeterReadings().duckingGainRight.load(), 0.0f);
}

TEST (Metering, DuckingShowsAsNegativeGain)
{
    ProcessorHarness harness;
    harness.set ("duckingAmount", 0.3f); // threshold -56 dB
    harness.set ("duckingSpeed", 1.0f);
    harness.prepare (rate, block);
    // 24000 samples are half a second at this rate.
    harness.process (sines (24000, 0.5f, 0.5f), block);

    EXPECT_LT (harness.processor.getMeterReadings().duckingGainLeft.load(), -10.0f);
    EXPECT_LT (harness.processor.getMeterReadings().duckingGainRight.load(), -10.0f);
}

TEST (Metering, MonoMeasuresChannelOneAndKeepsChannelTwo)
{
    ProcessorHarness harness;
    // One input channel only, so the right reading stays at the floor.
    harness.setStereo (false);
    harness.prepare (rate, block);
    harness.process ({ signals::sine (997.0, rate, 4800, 1.0f) }, block);

    const auto& readings = harness.processor.getMeterReadings();
    EXPECT_FALSE (readings.isStereoInput.load());
    EXPECT_NEAR (readings.inputLevelLeft.load(), -3.01f, 0.05f);
    EXPECT_FLOAT_EQ (readings.inputLevelRight.load(), -60.0f);
}
