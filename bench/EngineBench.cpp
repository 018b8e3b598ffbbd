// What one instance costs. Reported as processed samples per second and as a
// real-time factor (seconds of audio per second of CPU) at 48 kHz stereo.

#include "core/PluginProcessor.h"
#include "parameters/ParameterIds.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;

void report (benchmark::State& state, int blockSize)
{
    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    state.counters["samples/s"] = benchmark::Counter (samples, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void fillNoise (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto noise = signals::noise (buffer.getNumSamples(), static_cast<std::uint32_t> (c + 1), 0.5f);
        buffer.copyFrom (c, 0, noise.data(), buffer.getNumSamples());
    }
}

void BM_ProcessBlock (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    MarluneAudioProcessor processor { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("marlune-bench-presets") };
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    fillNoise (input);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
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
    std::mt19937 random (1);
    std::uniform_real_distribution<float> normalised (0.0f, 1.0f);

    for (auto _ : state)
    {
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

BENCHMARK (BM_ProcessBlock)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK (BM_ProcessBlockUnderAutomation)->Arg (128)->Arg (512);

BENCHMARK_MAIN();
