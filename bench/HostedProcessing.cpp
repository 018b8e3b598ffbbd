// marlune-hosted-bench: runs the built "Marlune Hall.vst3" through its VST3
// interface, as a host does, over a few seconds of noise. Every host block
// goes through one function that a profiler can single out:
//
//     valgrind --tool=callgrind --toggle-collect=marlune_measured_process ...
//
// counts the instructions inside processBlock only (bench/instructions.sh
// does this). Without a profiler it prints the time spent inside
// processBlock (a steady clock read around every call) and the real-time
// factor.
//
// With --scale N it loads N instances, as a session with N reverbs does, and
// compares the cost per frame of one instance alone with that of the N
// processed round-robin (each gets a block in turn), in interleaved rounds:
// state that does not fit the caches shows as a higher cost per frame.

#include "CommandLine.h"
#include "Measuring.h"
#include "NumberOptions.h"
#include "PluginHost.h"
#include "Progress.h"
#include "ToolMain.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <unistd.h>

extern "C" __attribute__ ((noinline)) void marlune_measured_process (juce::AudioPluginInstance* plugin,
                                                                     juce::AudioBuffer<float>* buffer,
                                                                     juce::MidiBuffer* midi)
{
    plugin->processBlock (*buffer, *midi);
    asm volatile ("" ::: "memory");
}

namespace
{
/** A clock cheap enough to read around every block (the thread's CPU clock
    costs a system call, as much as a short block's processing). */
double seconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** The process's resident memory in bytes. */
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    double total = 0.0, resident = 0.0;
    statm >> total >> resident;
    return resident * static_cast<double> (sysconf (_SC_PAGESIZE));
}

struct Session
{
    int blockSize;
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int position = 0;
    Progress* progress = nullptr;
    double instanceBlocksDone = 0.0;

    /** Processes n blocks, each instance of the list getting every block in
        turn; returns the seconds spent inside the processing calls. */
    double run (const std::vector<juce::AudioPluginInstance*>& instances, juce::int64 blocks)
    {
        double secondsInside = 0.0;

        for (juce::int64 b = 0; b < blocks; ++b)
        {
            for (auto* plugin : instances)
            {
                const auto first = std::min (blockSize, input.getNumSamples() - position);
                for (int c = 0; c < 2; ++c)
                {
                    buffer.copyFrom (c, 0, input, c, position, first);
                    if (first < blockSize)
                        buffer.copyFrom (c, first, input, c, 0, blockSize - first);
                }

                const auto start = seconds();
                marlune_measured_process (plugin, &buffer, &midi);
                secondsInside += seconds() - start;
            }

            position = (position + blockSize) % input.getNumSamples();

            instanceBlocksDone += static_cast<double> (instances.size());
            if (progress != nullptr)
                progress->update (instanceBlocksDone);
        }

        return secondsInside;
    }
};

int run (const juce::StringArray& args)
{
    using namespace commandLine;
    constexpr auto tool = "marlune-hosted-bench";

    Arguments arguments;
    if (const auto exitCode = read (args, tool,
                                    "usage: marlune-hosted-bench --plugin BUNDLE [--block N] [--seconds S] [--rate HZ] [--scale N]\n"
                                    "Processes S seconds (default 5, at most 600) of stereo noise through the bundle's VST3\n"
                                    "interface in blocks of N samples (default 512) at HZ (default 48000), default\n"
                                    "settings, and prints the time spent inside processBlock. With --scale N (at most\n"
                                    "256), compares one instance alone with N instances processed round-robin.\n",
                                    { requiredValued ("--plugin"), valued ("--block"), valued ("--seconds"), valued ("--rate"), valued ("--scale") },
                                    0, 0, arguments))
        return *exitCode;

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.valueOf ("--plugin"));
    int blockSize = 512, instances = 1;
    double audioSeconds = 5.0, rate = 48000.0;

    if (! readWholeNumber (arguments, tool, "--block", 1, 65536, blockSize)
        || ! readNumber (arguments, tool, "--seconds", 0.01, longestBenchmarkSeconds, audioSeconds)
        || ! readNumber (arguments, tool, "--rate", 8000.0, 384000.0, rate)
        || ! readWholeNumber (arguments, tool, "--scale", 1, 256, instances))
        return 2;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());

    Session session { blockSize, juce::AudioBuffer<float> (2, static_cast<int> (rate)), juce::AudioBuffer<float> (2, blockSize), {} };

    // A second of noise, played in a loop.
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < session.input.getNumSamples(); ++i)
            session.input.setSample (c, i, noise (random));

    // The first instance, then the others: what each further one adds to the
    // process's memory, once it has played (its buffers are touched).
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<juce::AudioPluginInstance*> all;
    double memoryBefore = 0.0;

    for (int n = 0; n < instances; ++n)
    {
        if (n == 1)
            memoryBefore = residentBytes();

        juce::String error;
        auto plugin = marlune::host::loadPlugin (bundle, rate, blockSize, error);
        if (plugin == nullptr)
        {
            std::cerr << "marlune-hosted-bench: " << error << "\n";
            return 1;
        }

        plugin->setBusesLayout (layout);
        plugin->prepareToPlay (rate, blockSize);
        all.push_back (plugin.get());
        plugins.push_back (std::move (plugin));

        // Several instances play a second each first, so that their buffers
        // are touched before the memory is read; one instance is measured
        // from its first block, as the instruction counts always were.
        if (instances > 1)
            session.run ({ all.back() }, static_cast<juce::int64> (rate / blockSize));
    }

    const auto blocks = static_cast<juce::int64> (std::ceil (audioSeconds * rate / blockSize));
    const auto framesPerInstance = static_cast<double> (blocks * blockSize);
    constexpr int rounds = 9, turns = 10;
    const auto turnBlocks = std::max<juce::int64> (1, blocks / turns);

    // Every block of every instance, the warm-up included, counts as a step.
    const auto warmUpBlocks = instances > 1 ? static_cast<double> (instances) * static_cast<double> (static_cast<juce::int64> (rate / blockSize)) : 0.0;
    const auto measuredBlocks = instances == 1 ? static_cast<double> (blocks)
                                               : static_cast<double> (rounds * turns * turnBlocks * (1 + instances));
    Progress progress (true, warmUpBlocks + measuredBlocks, tool);
    session.progress = &progress;
    session.instanceBlocksDone = warmUpBlocks;

    if (instances == 1)
    {
        const auto secondsInside = session.run (all, blocks);
        progress.finish();
        std::cout << "frames " << blocks * blockSize << "\n"
                  << "block " << blockSize << "\n"
                  << "seconds_inside " << secondsInside << "\n"
                  << "realtime_factor " << framesPerInstance / rate / secondsInside << "\n";
    }
    else
    {
        // Alone and together alternate in short turns (a tenth of the
        // audio each), so that a shared machine's slow spells fall on both;
        // each round's ratio pairs the two.
        const auto turnFrames = static_cast<double> (turnBlocks * blockSize);
        std::vector<double> alone, together, ratios;

        for (int round = 0; round < rounds; ++round)
        {
            double aloneSeconds = 0.0, togetherSeconds = 0.0;
            for (int t = 0; t < turns; ++t)
            {
                aloneSeconds += session.run ({ all.front() }, turnBlocks);
                togetherSeconds += session.run (all, turnBlocks);
            }

            alone.push_back (aloneSeconds / (turnFrames * turns));
            together.push_back (togetherSeconds / (turnFrames * turns * instances));
            ratios.push_back (together.back() / alone.back());
        }

        progress.finish();
        const auto [lowest, highest] = std::minmax_element (ratios.begin(), ratios.end());
        const auto perInstanceBytes = (residentBytes() - memoryBefore) / (instances - 1);
        std::cout << "block " << blockSize << ", " << instances << " instances round-robin, median of " << rounds << " rounds\n"
                  << "  one instance alone:        " << juce::String (1e9 * measuring::median (alone), 1) << " ns per frame\n"
                  << "  each of " << instances << " round-robin:  " << juce::String (1e9 * measuring::median (together), 1) << " ns per frame\n"
                  << "  ratio:                     " << juce::String (measuring::median (ratios), 2)
                  << " (rounds " << juce::String (*lowest, 2) << " .. " << juce::String (*highest, 2) << ")\n"
                  << "  memory per instance:       " << juce::String (perInstanceBytes / 1024.0, 0) << " KiB resident\n";
    }

    for (auto* plugin : all)
        plugin->releaseResources();

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, run);
}
