// marlune-peer-bench: the CPU time of Marlune Hall next to free reverbs, on
// the same input, in the same run. Each plug-in is driven through its own
// processing entry point, and the thread's CPU time of a whole pass over the
// input is measured: process() of the VST3 bundle's audio processor, called
// as a lean host calls it, and run() of each LV2 peer through lilv. The pass
// also copies each block into the plug-in's buffers, the same work for all.
// Marlune Hall's processBlock through JUCE's VST3 hosting (which adds the
// host side's own work per block) is printed as well. Every round runs every
// processor over the whole input, taking turns every half second of audio in
// a rotating order; the medians of the rounds are printed, and the median of
// the rounds' paired ratios.
//
//     marlune-peer-bench --plugin BUNDLE [--seconds 60] [--rounds 5] [--block 512]

#include "CommandLine.h"
#include "DemoPhrase.h"
#include "Measuring.h"
#include "NumberOptions.h"
#include "PluginHost.h"
#include "Progress.h"
#include "ToolMain.h"

#include "LilvPlugin.h"
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

/** A way to run a processor over the blocks of a stereo input that start in
    [begin, end), timing only the processing calls. */
struct Processor
{
    std::string name;
    std::function<double (const juce::AudioBuffer<float>& input, int begin, int end)> run; // seconds inside the calls
};

/** The plug-in's VST3 audio processor, called directly with stereo buffers,
    as a lean host calls it: no parameter changes, no events, no context. */
class Vst3Entry
{
public:
    Vst3Entry (juce::AudioPluginInstance& plugin, int blockSizeToUse)
        : blockSize (blockSizeToUse), buffer (2, blockSizeToUse)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;

        plugin.getExtensions (visitor);

        if (visitor.component != nullptr)
            visitor.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
    }

    ~Vst3Entry()
    {
        if (processor != nullptr)
            processor->release();
    }

    bool isValid() const noexcept { return processor != nullptr; }

    double run (const juce::AudioBuffer<float>& input, int begin, int end)
    {
        float* channels[2] { buffer.getWritePointer (0), buffer.getWritePointer (1) };

        Steinberg::Vst::AudioBusBuffers in {}, out {};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = out.channelBuffers32 = channels;

        Steinberg::Vst::ProcessData data {};
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;

        const auto before = measuring::threadCpuSeconds();
        for (int start = begin; start < end && start + blockSize <= input.getNumSamples(); start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input, c, start, blockSize);

            processor->process (data);
        }
        return measuring::threadCpuSeconds() - before;
    }

private:
    int blockSize;
    juce::AudioBuffer<float> buffer;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
};

//==============================================================================
/** An LV2 peer on the plain lilv host, with its control values set by symbol. */
class Lv2Peer
{
public:
    Lv2Peer (marlune::lilvhost::World& world, const char* uri, int blockSizeToUse, const std::map<std::string, float>& controls, juce::String& error)
        : blockSize (blockSizeToUse), in (2, blockSizeToUse), out (2, blockSizeToUse), plugin (world, uri, sampleRate, blockSizeToUse, controls, error)
    {
        if (error.isEmpty() && (plugin.getNumInputs() != 2 || plugin.getNumOutputs() != 2))
            error = juce::String ("not a stereo plug-in: ") + uri;
    }

    double run (const juce::AudioBuffer<float>& input, int begin, int end)
    {
        const auto before = measuring::threadCpuSeconds();
        for (int start = begin; start < end && start + blockSize <= input.getNumSamples(); start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                in.copyFrom (c, 0, input, c, start, blockSize);

            plugin.run (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), blockSize);
        }
        return measuring::threadCpuSeconds() - before;
    }

private:
    int blockSize;
    juce::AudioBuffer<float> in, out;
    marlune::lilvhost::Plugin plugin;
};

//==============================================================================
int run (const juce::StringArray& args)
{
    using namespace commandLine;
    constexpr auto tool = "marlune-peer-bench";

    Arguments arguments;
    if (const auto exitCode = read (args, tool,
                                    "usage: marlune-peer-bench --plugin BUNDLE [--seconds S] [--rounds R] [--block N]\n"
                                    "Times Marlune Hall (through the VST3 bundle) and the LV2 reverbs zita-rev1\n"
                                    "(guitarix) and Calf Reverb on the same stereo 48 kHz input (S seconds, default 60,\n"
                                    "at most 600), in the same run, R rounds (default 5, at most 100) interleaved, in\n"
                                    "blocks of N samples (default 512, at most 8192), and prints the median real-time\n"
                                    "factors and their ratios.\n",
                                    { requiredValued ("--plugin"), valued ("--seconds"), valued ("--rounds"), valued ("--block") },
                                    0, 0, arguments))
        return *exitCode;

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.valueOf ("--plugin"));
    double seconds = 60.0;
    int rounds = 5, blockSize = 512;

    if (! readNumber (arguments, tool, "--seconds", 1.0, longestBenchmarkSeconds, seconds)
        || ! readWholeNumber (arguments, tool, "--rounds", 1, 100, rounds)
        || ! readWholeNumber (arguments, tool, "--block", 1, 8192, blockSize))
        return 2;

    // The input: the demo's dry phrase, repeated to the length asked for.
    const auto phrase = makeDemoPhrase (sampleRate, 2);
    juce::AudioBuffer<float> input (2, static_cast<int> (seconds * sampleRate));
    for (int start = 0; start < input.getNumSamples(); start += phrase.getNumSamples())
        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, start, phrase, c, 0, std::min (phrase.getNumSamples(), input.getNumSamples() - start));

    // Ours, through its VST3 interface, default settings.
    juce::String error;
    auto ours = marlune::host::loadPlugin (bundle, sampleRate, blockSize, error);
    if (ours == nullptr)
    {
        std::cerr << "marlune-peer-bench: " << error << "\n";
        return 1;
    }

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ours->setBusesLayout (layout);
    ours->prepareToPlay (sampleRate, blockSize);

    // The peers, with the settings of a comparable hall.
    marlune::lilvhost::World world;
    juce::String zitaError, calfError;
    Lv2Peer zita (world, "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo", blockSize,
                  { { "IN_DELAY", 20.0f }, { "LOW_RT60", 3.0f }, { "MID_RT60", 3.0f }, { "DRY_WET_MIX", -0.34f } }, zitaError);
    Lv2Peer calf (world, "http://calf.sourceforge.net/plugins/Reverb", blockSize,
                  { { "decay_time", 1.0f }, { "predelay", 20.0f }, { "amount", 0.33f }, { "dry", 0.67f } }, calfError);

    if (zitaError.isNotEmpty() || calfError.isNotEmpty())
    {
        std::cerr << "marlune-peer-bench: " << (zitaError.isNotEmpty() ? zitaError : calfError) << " (bench/peers.sh installs the peers)\n";
        return 1;
    }

    Vst3Entry entry (*ours, blockSize);
    if (! entry.isValid())
    {
        std::cerr << "marlune-peer-bench: the bundle's VST3 audio processor cannot be reached\n";
        return 1;
    }

    juce::AudioBuffer<float> hostBuffer (2, blockSize);
    juce::MidiBuffer midi;

    std::vector<Processor> processors {
        { "Marlune Hall", [&] (const juce::AudioBuffer<float>& in, int begin, int end) { return entry.run (in, begin, end); } },
        { "zita-rev1", [&] (const juce::AudioBuffer<float>& in, int begin, int end) { return zita.run (in, begin, end); } },
        { "Calf Reverb", [&] (const juce::AudioBuffer<float>& in, int begin, int end) { return calf.run (in, begin, end); } },
        { "Marlune Hall through JUCE's VST3 host", [&] (const juce::AudioBuffer<float>& in, int begin, int end)
          {
              const auto before = measuring::threadCpuSeconds();
              for (int start = begin; start < end && start + blockSize <= in.getNumSamples(); start += blockSize)
              {
                  for (int c = 0; c < 2; ++c)
                      hostBuffer.copyFrom (c, 0, in, c, start, blockSize);
                  ours->processBlock (hostBuffer, midi);
              }
              return measuring::threadCpuSeconds() - before;
          } },
    };

    // A shared machine slows down and speeds up while the benchmark runs.
    // The processors take turns every half second of audio, so every slow
    // spell falls on all of them alike, and each round's ratios are paired.
    const auto audioSeconds = static_cast<double> ((input.getNumSamples() / blockSize) * blockSize) / sampleRate;
    const auto turn = juce::jmax (blockSize, (static_cast<int> (0.5 * sampleRate) / blockSize) * blockSize);
    std::vector<std::vector<double>> factors (processors.size()), ratios (processors.size());

    Progress progress (true, static_cast<double> (rounds) * input.getNumSamples(), "marlune-peer-bench");

    for (int round = 0; round < rounds; ++round)
    {
        std::vector<double> spent (processors.size(), 0.0);
        size_t first = static_cast<size_t> (round);

        for (int begin = 0; begin < input.getNumSamples(); begin += turn, ++first)
        {
            for (size_t i = 0; i < processors.size(); ++i)
            {
                const auto p = (first + i) % processors.size();
                spent[p] += processors[p].run (input, begin, begin + turn);
            }

            progress.update (static_cast<double> (round) * input.getNumSamples() + begin + turn);
        }

        for (size_t p = 0; p < processors.size(); ++p)
        {
            factors[p].push_back (audioSeconds / spent[p]);
            ratios[p].push_back (spent[p] / spent[0]);
        }
    }

    progress.finish();
    std::cout << "block " << blockSize << ", " << audioSeconds << " s of stereo audio at 48 kHz, " << rounds
              << " rounds; real-time factors (median of the rounds) and Marlune Hall's speed over each peer's\n"
              << "(median of the rounds' ratios, lowest and highest round in brackets)\n";
    for (size_t p = 0; p < processors.size(); ++p)
    {
        std::cout << "  " << juce::String (processors[p].name).paddedRight (' ', 14) << " real-time factor "
                  << juce::String (measuring::median (factors[p]), 1).paddedLeft (' ', 7);
        if (p > 0 && p < 3)
        {
            const auto [lowest, highest] = std::minmax_element (ratios[p].begin(), ratios[p].end());
            std::cout << "   Marlune Hall / " << processors[p].name << " = " << juce::String (measuring::median (ratios[p]), 2)
                      << " (" << juce::String (*lowest, 2) << " .. " << juce::String (*highest, 2) << ")";
        }
        std::cout << "\n";
    }

    ours->releaseResources();
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, run);
}
