// What one instance costs. Reported as processed samples per second and as a
// real-time factor (seconds of audio per second of CPU) at 48 kHz stereo.

#include "CommandLine.h"
#include "ToolMain.h"
#include "core/PluginProcessor.h"
#include "parameters/ParameterIds.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
// Used both to prepare the processor and to turn samples into seconds of audio for the real-time
// factor.
constexpr double sampleRate = 48000.0;

void report (benchmark::State& state, int blockSize)
{
    // kIsRate divides each counter by the measured time. For example, 10,000 iterations of
    // 512-sample blocks in one second give 5,120,000 samples/s, and 5,120,000 / 48,000 gives about
    // 106.7 x realtime.
    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    state.counters["samples/s"] = benchmark::Counter (samples, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void fillNoise (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // The second argument is the channel index plus one (1, 2), so each channel gets its own
        // noise.
        const auto noise = signals::noise (buffer.getNumSamples(), static_cast<std::uint32_t> (c + 1), 0.5f);
        buffer.copyFrom (c, 0, noise.data(), buffer.getNumSamples());
    }
}

void BM_ProcessBlock (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    // Declared before the processor so that it is created first and destroyed last.
    juce::ScopedJuceInitialiser_GUI juce;
    MarluneAudioProcessor processor { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("marlune-bench-presets") };
    // Must come before processBlock; blockSize is the largest block the processor will be given.
    processor.prepareToPlay (sampleRate, blockSize);

    // The noise is written once into input; buffer is refilled from it each iteration, so every
    // iteration processes the same input instead of its own previous output.
    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    fillNoise (input);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        // Passing true lets the copy reuse buffer's existing storage, keeping allocation out of
        // the timed loop.
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        // Keeps the processed output observable, so the call cannot be optimised away.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    report (state, blockSize);
}

void BM_ProcessBlockUnderAutomation (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    MarluneAudioProcessor processor { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("marlune-bench-presets") };
    processor.prepareToPlay (sampleRate, blockSize);
    auto& tree = processor.getValueTreeState();

    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    fillNoise (input);
    juce::MidiBuffer midi;
    // A fixed seed gives every run the same sequence of parameter values.
    std::mt19937 random (1);
    std::uniform_real_distribution<float> normalised (0.0f, 1.0f);

    for (auto _ : state)
    {
        // Setting every parameter to a random normalised value in [0, 1) and refilling the buffer
        // happen outside the timing, so only processBlock is measured.
        state.PauseTiming();
        for (const auto* id : ParameterId::all)
            tree.getParameter (id)->setValueNotifyingHost (normalised (random));
        buffer.makeCopyOf (input, true);
        state.ResumeTiming();

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    report (state, blockSize);
}
} // namespace

// Each Arg becomes state.range (0), the block size in samples.
BENCHMARK (BM_ProcessBlock)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK (BM_ProcessBlockUnderAutomation)->Arg (128)->Arg (512);

// The command line goes through the tools' shared reader, so that --help,
// "--" and a mistyped option answer as every tool does; Google Benchmark's
// own options are passed on to it.
int main (int argc, char* argv[])
{
    using namespace commandLine;
    keepOffAnyXServer();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // The only options accepted: valued ones are given as name=value, flags have no value.
    const std::vector<Option> passedOn { valued ("--benchmark_filter"), valued ("--benchmark_min_time"),
                                         valued ("--benchmark_repetitions"), valued ("--benchmark_format"),
                                         valued ("--benchmark_out"), valued ("--benchmark_out_format"),
                                         flag ("--benchmark_list_tests"), flag ("--benchmark_counters_tabular"),
                                         flag ("--benchmark_report_aggregates_only"), flag ("--benchmark_display_aggregates_only") };

    Arguments arguments;
    // A returned exit code means the program must stop here, for example after --help or an
    // unknown option.
    if (const auto exitCode = read (args, "marlune_bench",
                                    "usage: marlune_bench [--benchmark_filter=REGEX] [--benchmark_min_time=SECONDS]\n"
                                    "                     [--benchmark_repetitions=N] [--benchmark_format=console|json|csv]\n"
                                    "                     [--benchmark_out=FILE] [--benchmark_out_format=json|console|csv]\n"
                                    "                     [--benchmark_list_tests] [--benchmark_counters_tabular]\n"
                                    "                     [--benchmark_report_aggregates_only] [--benchmark_display_aggregates_only]\n"
                                    "Times a block of the processor (Google Benchmark) at blocks of 32 to 2048 samples, steady\n"
                                    "and while every parameter moves every block, at 48 kHz stereo, and reports the samples\n"
                                    "per second and the real-time factor. The options are Google Benchmark's own.\n",
                                    passedOn, 0, 0, arguments))
        return *exitCode;

    // Rebuilds an argv for Google Benchmark, with the program name first.
    std::vector<std::string> forwarded { argv[0] };
    for (const auto& [name, value] : arguments.given)
    {
        // The name is copied into n because a structured binding cannot be captured by a lambda in
        // C++17. Flags go on bare; for example, --benchmark_min_time with value 2 becomes
        // "--benchmark_min_time=2".
        const auto isFlag = std::any_of (passedOn.begin(), passedOn.end(), [n = name] (const Option& o) { return o.name == n && o.value == Value::none; });
        forwarded.push_back ((isFlag ? name : name + "=" + value).toStdString());
    }

    // The pointers point into the strings of forwarded, which must outlive their use; the trailing
    // nullptr ends the list as argv does.
    std::vector<char*> pointers;
    for (auto& argument : forwarded)
        pointers.push_back (argument.data());
    pointers.push_back (nullptr);

    auto count = static_cast<int> (forwarded.size());
    // Initialize takes out the options it recognises and lowers count; anything left beyond the
    // program name is reported and the program exits with 2.
    benchmark::Initialize (&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments (count, pointers.data()))
        return 2;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
