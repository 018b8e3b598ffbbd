// Parameter changes reach the sound in the time they state, whatever block
// size the host plays with, and a prepared plug-in starts at its settings.

#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Channels = ProcessorHarness::Channels;

enum class Settings
{
    beforePrepare,
    afterPrepare // before the first block, as an LV2 host restores a state
};

/** The wet impulse response of a processor whose settings were made before its first block. */
Channels impulseResponse (int blockSize, Settings when = Settings::beforePrepare)
{
    ProcessorHarness harness;
    harness.processor.engine.setRandomSeed (5);

    const auto makeSettings = [&harness]
    {
        harness.set ("mix", 1.0f);
        harness.set ("predelayMs", 60.0f);
        harness.set ("tilt", 0.9f);
        harness.set ("highCut", 3000.0f);
        harness.set ("modulationWidth", 1.0f);
        harness.set ("decay", 0.3f);
    };

    if (when == Settings::beforePrepare)
        makeSettings();

    harness.prepare (48000.0, blockSize);

    if (when == Settings::afterPrepare)
        makeSettings();

    return harness.process (Channels (2, signals::impulse (24000, 0)), blockSize);
}
} // namespace

TEST (ParameterRamps, TheFirstBlockAfterPrepareIsAlreadyAtTheSettings)
{
    // Were the smoothed parameters to ramp from anywhere after prepare, the
    // ramp would be heard, and heard differently at each block size.
    const auto reference = impulseResponse (32);
    ASSERT_GT (signals::energy (reference[0]), 0.01);

    for (const auto blockSize : { 512, 2048 })
    {
        const auto ir = impulseResponse (blockSize);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < reference[c].size(); ++i)
                ASSERT_NEAR (ir[c][i], reference[c][i], 1e-6f) << "blocks of " << blockSize << ", channel " << c << ", sample " << i;
    }
}

TEST (ParameterRamps, SettingsMadeAfterPrepareHoldFromTheFirstBlockToo)
{
    // A host may restore a project between prepare and the first block. The
    // mix and the pre-delay, which glide on their own, start at those
    // settings as the smoothed parameters do: no fade from the defaults.
    const auto reference = impulseResponse (512);

    for (const auto blockSize : { 32, 512 })
    {
        const auto ir = impulseResponse (blockSize, Settings::afterPrepare);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < reference[c].size(); ++i)
                ASSERT_NEAR (ir[c][i], reference[c][i], 1e-6f) << "blocks of " << blockSize << ", channel " << c << ", sample " << i;
    }
}

struct RampRow
{
    const char* id;
    float from, to;
    double rampSeconds;
    std::function<float (MarluneAudioProcessor&)> delivered; // what the DSP holds
    float deliveredTarget;
};

class ParameterRamps : public testing::TestWithParam<RampRow> {};

TEST_P (ParameterRamps, TakeTheirStatedTimeAtEveryBlockSize)
{
    const auto row = GetParam();
    const auto rampSamples = static_cast<int> (row.rampSeconds * 48000.0);

    for (const auto blockSize : { 32, 512, 2048 })
    {
        ProcessorHarness harness;
        harness.set (row.id, row.from);
        harness.prepare (48000.0, blockSize);
        Channels silence (2, std::vector<float> (static_cast<size_t> (blockSize), 0.0f));
        harness.process (silence, blockSize);

        harness.set (row.id, row.to);
        int samples = 0;
        bool halfWaySeen = false;
        const auto halfWay = 0.5f * (row.deliveredTarget + row.delivered (harness.processor));

        while (std::abs (row.delivered (harness.processor) - row.deliveredTarget) > 1e-6f && samples < 48000 * 30)
        {
            harness.process (silence, blockSize);
            samples += blockSize;
            halfWaySeen = halfWaySeen || std::abs (row.delivered (harness.processor) - halfWay) < std::abs (row.deliveredTarget - halfWay);
        }

        // The ramp ends with the block in which its time has passed.
        EXPECT_GE (samples, std::min (rampSamples, blockSize)) << row.id << ", blocks of " << blockSize;
        EXPECT_LT (samples, rampSamples + blockSize) << row.id << ", blocks of " << blockSize << ": "
                                                     << samples / 48.0 << " ms instead of " << row.rampSeconds * 1000.0;
        if (blockSize < rampSamples)
        {
            EXPECT_TRUE (halfWaySeen) << row.id << ": a ramp, not a jump, at blocks of " << blockSize;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Smoothed, ParameterRamps, testing::Values (
    RampRow { "modulationWidth", 0.33f, 1.0f, 0.01,
              [] (MarluneAudioProcessor& p) { return p.engine.hall().tailRing.modulationIntensity; }, 0.02f },
    RampRow { "tilt", 0.5f, 1.0f, 0.001,
              [] (MarluneAudioProcessor& p) { return p.engine.tiltFilter.tilt; }, 1.0f }),
    [] (const auto& p) { return std::string (p.param.id); });
