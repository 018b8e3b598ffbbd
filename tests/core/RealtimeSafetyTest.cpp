/*
 * Checks that processBlock stays realtime-safe and numerically sound: no heap allocation, no lock
 * and no system call in steady blocks or while every parameter moves, finite output under random
 * automation at many rates and block lengths, stability at extreme settings, and flushing of
 * denormals. allocationsOfOneBlock builds its counters just before one processBlock call, so
 * parameter changes the test makes outside that call are not counted. fill draws seeded uniform
 * noise so runs repeat, and isFinite scans a buffer for NaN or infinity. Tests that need the
 * allocation counter or system-call interception skip where those are not available.
 */
#include "parameters/ParameterIds.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "support/SystemCallGuard.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
/** Counts the allocations and the locks of one processBlock call only. */
size_t allocationsOfOneBlock (ProcessorHarness& harness, juce::AudioBuffer<float>& buffer, size_t* locks = nullptr)
{
    // The MIDI buffer is made before the counters exist, so its construction is not counted
    // against the block.
    juce::MidiBuffer midi;
    AllocationCounter counter;
    LockCounter lockCounter;
    harness.processor.processBlock (buffer, midi);
    // locks is optional; lock counts are added into *locks so a caller can sum them over many
    // blocks.
    if (locks != nullptr)
        *locks += lockCounter.count();
    return counter.count();
}

void fill (juce::AudioBuffer<float>& buffer, std::mt19937& random)
{
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, sample (random));
}

bool isFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (RealtimeSafety, SteadyStateBlocksAllocateNothingAndTakeNoLock)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    ProcessorHarness harness;
    harness.prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    std::mt19937 random (1);

    for (int i = 0; i < 20; ++i) // the first blocks settle the start-up ramps
    {
        fill (buffer, random);
        harness.processBlock (buffer);
    }

    size_t allocations = 0, locks = 0;
    // 500 counted blocks of 512 samples at 48 kHz, about 5.3 seconds of audio, after the 20
    // warm-up blocks.
    for (int i = 0; i < 500; ++i)
    {
        fill (buffer, random);
        allocations += allocationsOfOneBlock (harness, buffer, &locks);
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

TEST (RealtimeSafety, BlocksMakeNoSystemCall)
{
    if (! systemCalls::isAvailable)
        GTEST_SKIP() << "the sanitizers' runtimes call the kernel themselves";

    // Steady blocks, and blocks while every parameter moves (size and
    // diffusion draw new random delays, the filters are redesigned): all on
    // an audio thread that may not call the kernel.
    ProcessorHarness harness;
    harness.prepare (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> normalised (0.0f, 1.0f);

    for (int i = 0; i < 20; ++i)
    {
        fill (buffer, random);
        harness.processBlock (buffer);
    }

    // Only calls made inside this lambda are collected; the prepare and the warm-up blocks above
    // may call the kernel freely.
    const auto calls = systemCalls::attemptedWhile ([&]
    {
        for (int block = 0; block < 400; ++block)
        {
            // The first 200 blocks are steady; from block 200 on, every parameter gets a fresh
            // normalised value before each block.
            if (block >= 200)
                for (const auto* id : ParameterId::all)
                    harness.setNormalised (id, normalised (random));

            fill (buffer, random);
            harness.processBlock (buffer);
        }
    });

    for (const auto call : calls)
        ADD_FAILURE() << "the audio thread called the kernel: " << systemCalls::nameOf (call);
    EXPECT_TRUE (calls.empty());
}

TEST (RealtimeSafety, ParameterChangesAllocateNothingEither)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    ProcessorHarness harness;
    harness.prepare (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    std::mt19937 random (2);
    std::uniform_real_distribution<float> normalised (0.0f, 1.0f);

    size_t allocations = 0, locks = 0;
    // 1500 blocks of 256 samples at 44.1 kHz; the parameters are set before each block but outside
    // the counted call, so only the processing of the changes is measured.
    for (int i = 0; i < 1500; ++i)
    {
        // the host moves every parameter (outside the counted block)
        for (const auto* id : ParameterId::all)
            harness.setNormalised (id, normalised (random));

        fill (buffer, random);
        allocations += allocationsOfOneBlock (harness, buffer, &locks);
    }

    EXPECT_EQ (allocations, 0u) << "filter redesigns write into existing coefficients";
    EXPECT_EQ (locks, 0u);
}

struct FuzzRow
{
    double sampleRate;
    bool stereo;
};

class AutomationFuzz : public testing::TestWithParam<FuzzRow> {};

TEST_P (AutomationFuzz, OutputIsAlwaysFinite)
{
    const auto row = GetParam();
    // Seeded from the rate and the stereo flag, so each configuration gets its own repeatable
    // sequence, e.g. 44100 stereo seeds 44101.
    std::mt19937 random (static_cast<unsigned> (row.sampleRate) + (row.stereo ? 1u : 0u));
    std::uniform_real_distribution<float> normalised (0.0f, 1.0f);

    ProcessorHarness harness;
    harness.setStereo (row.stereo);
    const auto channels = row.stereo ? 2 : 1;
    const int maximumBlock = 512;

    using Generator = std::function<float (int)>;
    // The square has a period of 80 samples, flipping every 40; the noise shares the test's
    // generator, so its values depend on everything drawn before.
    const std::vector<std::pair<const char*, Generator>> inputs {
        { "silence", [] (int) { return 0.0f; } },
        { "full-scale square", [] (int n) { return (n / 40) % 2 == 0 ? 1.0f : -1.0f; } },
        { "DC", [] (int) { return 1.0f; } },
        { "noise", [&random] (int) { return std::uniform_real_distribution<float> (-1.0f, 1.0f) (random); } },
    };

    // position runs on across blocks, inputs and cycles, so the square keeps its phase instead of
    // restarting at each block.
    int position = 0;
    // Three prepare and release cycles, so that preparing again after releaseResources is
    // exercised too.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        harness.prepare (row.sampleRate, maximumBlock);

        for (const auto& [name, generator] : inputs)
        {
            for (int blockIndex = 0; blockIndex < 60; ++blockIndex)
            {
                // Each parameter independently gets a new value with a chance of one in three per
                // block.
                for (const auto* id : ParameterId::all)
                    if (random() % 3 == 0)
                        harness.setNormalised (id, normalised (random));

                // 1 sample up to above the prepared maximum
                const auto length = 1 + static_cast<int> (random() % (maximumBlock * 3 / 2));
                // length runs from 1 to 768 (the remainder of a division by 768, plus one), so
                // some blocks exceed the 512 samples given to prepare.
                juce::AudioBuffer<float> buffer (channels, length);
                for (int i = 0; i < length; ++i, ++position)
                    for (int c = 0; c < channels; ++c)
                        buffer.setSample (c, i, generator (position));

                harness.processBlock (buffer);
                // ASSERT stops at the first non-finite block, so the message names the input,
                // cycle and block where it began.
                ASSERT_TRUE (isFinite (buffer)) << name << ", cycle " << cycle << ", block " << blockIndex;
            }
        }

        harness.processor.releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Configurations, AutomationFuzz, testing::Values (
    FuzzRow { 22050.0, true },
    FuzzRow { 32000.0, false },
    FuzzRow { 44100.0, true },
    FuzzRow { 48000.0, false },
    FuzzRow { 96000.0, true },
    FuzzRow { 192000.0, true }),
    [] (const auto& p) { return std::to_string (static_cast<int> (p.param.sampleRate)) + (p.param.stereo ? "_stereo" : "_mono"); });

TEST (RealtimeSafety, ExtremeSettingsAtLowRatesStayStable)
{
    // A 22 kHz high cut and damping at a 22.05 kHz session lie above Nyquist.
    ProcessorHarness harness;
    harness.set ("highCut", 22000.0f);
    harness.set ("dampingFreq_hall", 22000.0f);
    harness.set ("decay", 1.0f);
    harness.set ("dampingIntensity", 1.0f);
    harness.prepare (22050.0, 256);

    const auto out = harness.process ({ signals::noise (22050 * 4, 1), signals::noise (22050 * 4, 2) }, 256);
    EXPECT_TRUE (signals::allFinite (out[0]) && signals::allFinite (out[1]));
    // Finiteness alone would pass a feedback loop that grows slowly; the peak bound catches such
    // growth.
    EXPECT_LT (signals::peak (out[0], 22050 * 3), 50.0f);
}

TEST (RealtimeSafety, DenormalsAreFlushedDuringABlock)
{
    ProcessorHarness harness;
    harness.prepare (48000.0, 64);

    // A denormal input must come out as a normal number or zero.
    const auto tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
    // denorm_min times 1000 is about 1.4e-42, still below the smallest normal float of about
    // 1.18e-38, so every input sample is subnormal; 64 samples make one block at the prepared
    // size.
    const auto out = harness.process ({ signals::constant (64, tiny), signals::constant (64, tiny) }, 64);
    for (const auto& channel : out)
        for (const auto x : channel)
            EXPECT_TRUE (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}
