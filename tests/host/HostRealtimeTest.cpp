// What the audio thread does inside a block as a host calls it, through the
// plug-in format's wrapper as well as the reverb: the wrapper's work counts
// as much as the reverb's, since a host's audio thread runs both.

#include "support/AllocationCounter.h"
#include "support/HostedPlugin.h"
#include "support/Signals.h"

namespace
{
class HostRealtime : public testing::TestWithParam<Format> {};
} // namespace

TEST_P (HostRealtime, SteadyBlocksAllocateNothingThroughTheWrapper)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    constexpr int blockSize = 256;
    auto plugin = loadBuiltPlugin (GetParam(), 48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto noise = signals::noise (blockSize * 2, 3, 0.5f);
    const auto fill = [&] (int block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, noise.data() + (block + c) % blockSize, blockSize);
    };

    for (int block = 0; block < 20; ++block) // the first blocks settle the start-up ramps
    {
        fill (block);
        plugin->processBlock (buffer, midi);
    }

    std::size_t allocations = 0;
    for (int block = 0; block < 200; ++block)
    {
        fill (block);
        AllocationCounter counter;
        plugin->processBlock (buffer, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0u) << "allocations in 200 blocks of " << blockSize << " samples";
}

MARLUNE_FOR_EACH_FORMAT (HostRealtime);
