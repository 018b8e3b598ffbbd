// marlune-hosted-bench: runs the built "Marlune Hall.vst3" through its VST3
// interface, as a host does, over a few seconds of noise. Every host block
// goes through one function that a profiler can single out:
//
//     valgrind --tool=callgrind --toggle-collect=marlune_measured_process ...
//
// counts the instructions inside processBlock only (bench/instructions.sh
// does this). Without a profiler it prints the CPU time spent inside
// processBlock and the real-time factor.

#include "CommandLine.h"
#include "PluginHost.h"
#include "ToolMain.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <random>

extern "C" __attribute__ ((noinline)) void marlune_measured_process (juce::AudioPluginInstance* plugin,
                                                                     juce::AudioBuffer<float>* buffer,
                                                                     juce::MidiBuffer* midi)
{
    plugin->processBlock (*buffer, *midi);
    asm volatile ("" ::: "memory");
}

namespace
{
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

int run (const juce::StringArray& args)
{
    commandLine::Arguments arguments;
    if (const auto exitCode = commandLine::read (args, "marlune-hosted-bench",
                                                 "usage: marlune-hosted-bench --plugin BUNDLE [--block N] [--seconds S] [--rate HZ]\n"
                                                 "Processes S seconds (default 5) of stereo noise through the bundle's VST3\n"
                                                 "interface in blocks of N samples (default 512) at HZ (default 48000), default\n"
                                                 "settings, and prints the CPU time spent inside processBlock.\n",
                                                 { { "--plugin", true }, { "--block", true }, { "--seconds", true }, { "--rate", true } },
                                                 0, 0, arguments))
        return *exitCode;

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.valueOf ("--plugin"));
    const auto blockSize = arguments.has ("--block") ? arguments.valueOf ("--block").getIntValue() : 512;
    const auto seconds = arguments.has ("--seconds") ? arguments.valueOf ("--seconds").getDoubleValue() : 5.0;
    const auto rate = arguments.has ("--rate") ? arguments.valueOf ("--rate").getDoubleValue() : 48000.0;

    if (blockSize < 1 || blockSize > 65536 || ! (seconds > 0.0) || ! (rate >= 8000.0 && rate <= 384000.0))
    {
        std::cerr << "marlune-hosted-bench: block, seconds or rate out of range (see marlune-hosted-bench --help)\n";
        return 2;
    }

    juce::String error;
    auto plugin = marlune::host::loadPlugin (bundle, rate, blockSize, error);
    if (plugin == nullptr)
    {
        std::cerr << "marlune-hosted-bench: " << error << "\n";
        return 1;
    }

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    plugin->setBusesLayout (layout);
    plugin->prepareToPlay (rate, blockSize);

    // A second of noise, played in a loop.
    const auto inputLength = static_cast<int> (rate);
    juce::AudioBuffer<float> input (2, inputLength);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < inputLength; ++i)
            input.setSample (c, i, noise (random));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto blocks = static_cast<juce::int64> (std::ceil (seconds * rate / blockSize));
    double cpuSeconds = 0.0;
    int position = 0;

    for (juce::int64 b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, input.getSample (c, (position + i) % inputLength));
        position = (position + blockSize) % inputLength;

        const auto start = threadCpuSeconds();
        marlune_measured_process (plugin.get(), &buffer, &midi);
        cpuSeconds += threadCpuSeconds() - start;
    }

    plugin->releaseResources();

    const auto frames = blocks * blockSize;
    const auto audioSeconds = static_cast<double> (frames) / rate;
    std::cout << "frames " << frames << "\n"
              << "block " << blockSize << "\n"
              << "cpu_seconds " << cpuSeconds << "\n"
              << "realtime_factor " << audioSeconds / cpuSeconds << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, run);
}
