// The rings' loops run on eight-float frames where the processor has AVX2,
// and on two four-float vectors elsewhere. Both give the same samples; the
// differential test and the goldens hold each to the plain reference engine
// (ctest runs them a second time with MARLUNE_FRAMES=baseline). These tests
// make sure the wide loops are the ones the suite runs where they exist, and
// compare the two directly while every parameter moves.

#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include "support/ProcessorFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace
{

bool baselineAskedFor()
{
    const auto* frames = std::getenv ("MARLUNE_FRAMES");
    return frames != nullptr && std::strcmp (frames, "baseline") == 0;
}

using Channels = ProcessorHarness::Channels;

/** Noise with a few impulses, both channels. */
Channels input (int length)
{
    auto left = signals::noise (length, 5, 0.25f);
    auto right = signals::noise (length, 6, 0.25f);
    for (int i = 0; i < length; i += 9001)
        left[static_cast<size_t> (i)] = 1.0f;
    return { left, right };
}

/** Renders in blocks of random sizes, moving random parameters at random
    block boundaries to random values, their ends often; the same draws for
    the same seed. */
Channels render (bool wide, double rate, std::uint32_t seed)
{
    ProcessorHarness h;
    h.prepare (rate, 512);
    h.processor.engine.hall().wideFrames = wide;

    std::mt19937 random (seed);
    const auto ids = h.processor.getParameters();
    auto channels = input (static_cast<int> (2.0 * rate));
    const auto length = static_cast<int> (channels[0].size());

    for (int start = 0; start < length;)
    {
        if (random() % 3 == 0)
        {
            auto* parameter = ids[static_cast<int> (random() % static_cast<std::uint32_t> (ids.size()))];
            const auto draw = random() % 4;
            const auto value = draw == 0 ? 0.0f : draw == 1 ? 1.0f : static_cast<float> (random() % 1001) / 1000.0f;
            parameter->setValueNotifyingHost (value);
        }

        const auto n = std::min (length - start, 1 + static_cast<int> (random() % 700));
        float* pointers[] = { channels[0].data() + start, channels[1].data() + start };
        juce::AudioBuffer<float> buffer (pointers, 2, n);
        h.processBlock (buffer);
        start += n;
    }

    return channels;
}
} // namespace

TEST (FramePaths, TheWideLoopsRunWhereTheProcessorHasThem)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    const auto expected = processorHasAvx2() && ! baselineAskedFor();
    EXPECT_EQ (h.processor.engine.hall().wideFrames, expected)
        << "AVX2 " << (processorHasAvx2() ? "present" : "absent") << ", MARLUNE_FRAMES=baseline " << (baselineAskedFor() ? "set" : "not set");
}

class FramePathRates : public testing::TestWithParam<double> {};

TEST_P (FramePathRates, BothLoopsGiveTheSameSamplesWhileEveryParameterMoves)
{
    if (! processorHasAvx2())
        GTEST_SKIP() << "this processor has no AVX2: only the baseline loops run here";

    for (const std::uint32_t seed : { 1u, 2u, 3u })
    {
        const auto wide = render (true, GetParam(), seed);
        const auto baseline = render (false, GetParam(), seed);
        ASSERT_TRUE (signals::allFinite (wide[0]) && signals::allFinite (wide[1]));
        ASSERT_GT (signals::energy (wide[0], 0), 0.0);

        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < wide[c].size(); ++i)
                ASSERT_EQ (wide[c][i], baseline[c][i]) << "seed " << seed << ", channel " << c << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (FramePaths, FramePathRates, testing::Values (22050.0, 44100.0, 96000.0, 192000.0));
