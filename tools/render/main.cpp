// marlune-render: renders audio through "Marlune Hall.vst3" or "Marlune
// Hall.lv2", loaded through its VST3 or LV2 interface exactly as a DAW loads it.

#include "DemoPhrase.h"
#include "Measuring.h"
#include "Progress.h"
#include "common/NumberParsing.h"
#include "common/ParameterDocument.h"
#include "ToolMain.h"
#include "PluginHost.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double tailFloorDb = -90.0;
constexpr double tailWindowSeconds = 0.1;

// The tail the plug-in reports through VST3. JUCE's LV2 hosting reports none
// (LV2 has no property for it), so a render through LV2 falls back to this.
constexpr double pluginTailSeconds = 40.0;

struct Failure
{
    juce::String message;
    int exitCode = 1;
};

[[noreturn]] void fail (const juce::String& message, int exitCode = 1)
{
    throw Failure { message, exitCode };
}

/** Hands a saved state to the plug-in, after reading it with the plug-in's
    own reader, so that a state the plug-in would ignore is reported instead
    of rendering the defaults. */
void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state, const juce::File& from, const char* kind)
{
    const auto document = marlune::readParameterState (state.getData(), state.getSize());

    if (document.xml == nullptr)
        fail ("not a " + juce::String (kind) + " (" + document.error + "): " + from.getFullPathName());

    const auto host = marlune::host::hostStateWithComponent (plugin, state);
    plugin.setStateInformation (host.getData(), static_cast<int> (host.getSize()));
}

void restoreState (juce::AudioPluginInstance& plugin, const RenderOptions& options)
{
    const auto read = [] (const juce::File& file, const char* what)
    {
        juce::MemoryBlock bytes;
        if (! file.existsAsFile())
            fail (juce::String (what) + " not found: " + file.getFullPathName());
        if (! file.loadFileAsData (bytes))
            fail ("cannot read " + file.getFullPathName());
        return bytes;
    };

    if (options.stateFile != juce::File())
        restore (plugin, read (options.stateFile, "state file"), options.stateFile, "saved plug-in state");

    if (options.presetFile != juce::File())
    {
        // A preset file is the state's document itself; the plug-in gets its bytes unchanged.
        const auto bytes = read (options.presetFile, "preset file");
        restore (plugin, marlune::makeParameterState (bytes.getData(), bytes.getSize()), options.presetFile, "preset file");
    }
}

juce::String knownIds (juce::AudioPluginInstance& plugin)
{
    juce::StringArray ids;
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter())
            ids.add (parameter->getName (64));
    return ids.joinIntoString (", ");
}

bool startsWithNumber (const juce::String& text)
{
    const auto number = marlune::parseTypedNumber (text.toStdString());
    return number.valid && ! std::isnan (number.value);
}

std::optional<double> finiteNumberIn (const juce::String& text)
{
    const auto number = marlune::parseTypedNumber (text.toStdString());
    return number.valid && number.isFinite() ? std::optional<double> (number.value) : std::nullopt;
}

/** A typed number beyond the parameter's range is set to the range's end, as
    a host does: one line on standard error says so. The range is read from
    the texts at the ends, where they are numbers (through LV2 always; through
    VST3 all but decay's top, infinite, and tilt's, "100% drk" to "100% brt"). */
void warnIfOutOfRange (juce::AudioProcessorParameter& parameter, const RenderOptions::Setting& setting, bool isLv2)
{
    const auto typed = finiteNumberIn (setting.text);
    const auto lowestText = parameter.getText (0.0f, 64), highestText = parameter.getText (1.0f, 64);
    const auto lowest = finiteNumberIn (lowestText), highest = finiteNumberIn (highestText);

    if (! typed.has_value() || (lowest.has_value() && highest.has_value() && ! (*lowest < *highest)))
        return;

    // Beyond an end, and set to it (a text the plug-in reads otherwise, with
    // a unit of its own, is no clamping).
    const auto below = lowest.has_value() && *typed < *lowest && parameter.getValue() <= 0.0f;
    const auto above = highest.has_value() && *typed > *highest && parameter.getValue() >= 1.0f;
    if (! below && ! above)
        return;

    std::cerr << "marlune-render: " << setting.id << "=" << setting.text << " is outside " << setting.id << "'s range, "
              << lowestText << " to " << highestText << (isLv2 ? " (through LV2, in its LV2 units)" : "")
              << ": it is set to " << parameter.getCurrentValueAsText() << std::endl;
}

void applySettings (juce::AudioPluginInstance& plugin, const RenderOptions& options)
{
    const auto isLv2 = marlune::host::formatOf (options.bundle) == marlune::host::Format::lv2;

    for (const auto& setting : options.settings)
    {
        auto* parameter = marlune::host::findParameter (plugin, setting.id);

        if (parameter == nullptr)
            fail ("unknown parameter ID \"" + setting.id + "\" (known: " + knownIds (plugin) + ")", 2);

        if (setting.normalised)
        {
            const auto number = marlune::parseTypedNumber (setting.text.toStdString());
            const auto value = number.value;
            if (! number.isFinite() || value < 0.0 || value > 1.0)
                fail ("a normalised value for " + setting.id + " must be a number from 0 to 1, got \"" + setting.text + "\"", 2);

            parameter->setValueNotifyingHost (static_cast<float> (value));
            continue;
        }

        const auto infinity = juce::String::fromUTF8 ("\xe2\x88\x9e");
        const auto isInfinity = setting.text.startsWith (infinity) || setting.text.equalsIgnoreCase ("inf");
        const auto isDisplayWord = setting.text.equalsIgnoreCase ("none"); // tilt's middle

        if (! startsWithNumber (setting.text) && ! isInfinity && ! isDisplayWord)
            fail ("the value \"" + setting.text + "\" for " + setting.id + " is not a number", 2);

        parameter->setValueNotifyingHost (parameter->getValueForText (isInfinity ? infinity : setting.text));
        warnIfOutOfRange (*parameter, setting, isLv2);
    }
}

/** Where the dry signal comes from: a file, an impulse or the demo phrase. */
struct Source
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> generated;
    double sampleRate = 48000.0;
    int channels = 2;
    juce::int64 length = 0;

    void read (juce::AudioBuffer<float>& destination, juce::int64 position, int numSamples) const
    {
        destination.clear();
        const auto available = static_cast<int> (juce::jlimit<juce::int64> (0, numSamples, length - position));

        if (available <= 0)
            return;

        if (reader != nullptr)
            reader->read (&destination, 0, available, position, true, true);
        else
            for (int c = 0; c < channels; ++c)
                destination.copyFrom (c, 0, generated, c, static_cast<int> (position), available);
    }
};

Source openSource (const RenderOptions& options)
{
    Source source;

    if (options.impulseSeconds || options.demoInput)
    {
        source.sampleRate = options.sampleRate;
        source.channels = options.channels;
        source.generated = options.demoInput ? makeDemoPhrase (options.sampleRate, options.channels)
                                             : juce::AudioBuffer<float> (options.channels, 1);
        if (! options.demoInput)
            for (int c = 0; c < options.channels; ++c)
                source.generated.setSample (c, 0, 1.0f);
        source.length = source.generated.getNumSamples();
        return source;
    }

    if (! options.input.existsAsFile())
        fail ("input file not found: " + options.input.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    source.reader.reset (formats.createReaderFor (options.input));

    if (source.reader == nullptr)
        fail ("cannot read " + options.input.getFullPathName() + ": not a readable WAV, AIFF or FLAC file");

    source.sampleRate = source.reader->sampleRate;
    source.channels = static_cast<int> (source.reader->numChannels);
    source.length = source.reader->lengthInSamples;

    if (source.channels < 1 || source.channels > 2)
        fail ("the plug-in takes mono or stereo; " + options.input.getFileName() + " has " + juce::String (source.channels) + " channels");

    if (source.sampleRate < 8000.0 || source.sampleRate > 384000.0)
        fail ("unsupported sample rate " + juce::String (source.sampleRate) + " Hz in " + options.input.getFileName());

    return source;
}

juce::int64 samplesAbove (const juce::AudioBuffer<float>& buffer, int numSamples, float level)
{
    juce::int64 count = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < numSamples; ++i)
            count += std::abs (buffer.getSample (c, i)) > level ? 1 : 0;
    return count;
}

float peakOf (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, numSamples));
    return peak;
}

/** Whether two paths name one file: the same path, or one a link to the
    other (or both links to it), or two hard links of it. */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == juce::File() || b == juce::File())
        return false;

    struct stat first {}, second {};
    if (::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;

    return a == b;
}

/** The output is written over only what the render makes: never over a
    file it reads, whatever path names it. Checked before anything is written. */
void refuseOutputOverAnInput (const RenderOptions& options)
{
    const std::pair<const juce::File*, const char*> inputs[] = { { &options.input, "input file" },
                                                                  { &options.stateFile, "state file" },
                                                                  { &options.presetFile, "preset file" } };
    for (const auto& [input, what] : inputs)
        if (isSameFile (options.output, *input))
            fail ("the output " + options.output.getFullPathName() + " is the " + what + "; nothing was written");
}

int run (const juce::StringArray& args)
{
    RenderOptions options;

    if (const auto exitCode = parseRenderOptions (args, options))
        return *exitCode;

    if (! options.listParameters)
        refuseOutputOverAnInput (options);

    juce::String error;
    auto source = options.listParameters ? Source {} : openSource (options);
    auto plugin = marlune::host::loadPlugin (options.bundle, source.sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        fail (error);

    if (options.listParameters)
    {
        // What the render would start from. An LV2 plug-in tells the host the
        // values a restored state holds in its next run(), so one block of
        // silence runs first (through both formats alike).
        restoreState (*plugin, options);
        plugin->prepareToPlay (source.sampleRate, options.blockSize);
        juce::AudioBuffer<float> silence (std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), options.blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (silence, midi);
        plugin->releaseResources();
        applySettings (*plugin, options);

        for (auto* parameter : plugin->getParameters())
            if (parameter != plugin->getBypassParameter())
                std::cout << parameter->getName (64).paddedRight (' ', 22) << parameter->getCurrentValueAsText() << "\n";
        return 0;
    }

    const auto set = source.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! plugin->setBusesLayout (layout))
        fail ("the plug-in refused a " + set.getDescription() + " layout");

    const auto prepare = [&plugin, &source, &options]
    {
        plugin->setNonRealtime (true);
        plugin->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        plugin->prepareToPlay (source.sampleRate, options.blockSize);
    };

    // JUCE's LV2 host prepares a plug-in by making a new instance from the
    // old one's saved state and control ports, and a parameter set before
    // that has not reached its port yet: it would be lost. So through LV2 the
    // plug-in is prepared first; what is set before the first block still
    // holds from its first sample, as through VST3.
    const auto isLv2 = marlune::host::formatOf (options.bundle) == marlune::host::Format::lv2;
    if (isLv2)
        prepare();

    restoreState (*plugin, options);
    applySettings (*plugin, options);

    // The output goes to a temporary file next to the target, renamed only on success.
    juce::TemporaryFile temporary (options.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
            fail ("cannot write " + options.output.getFullPathName());

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), source.sampleRate, static_cast<unsigned int> (source.channels),
                                           options.floatOutput ? 32 : 24, {}, 0));
        if (writer == nullptr)
            fail ("cannot write a WAV file at " + juce::String (source.sampleRate) + " Hz");
        stream.release(); // the writer owns it now
    }

    if (! isLv2)
        prepare();

    const auto impulseLength = options.impulseSeconds ? static_cast<juce::int64> (*options.impulseSeconds * source.sampleRate) : 0;
    const auto reportedTail = plugin->getTailLengthSeconds();
    const auto pluginTail = reportedTail > 0.0 ? reportedTail : pluginTailSeconds;
    const auto maximumTail = static_cast<juce::int64> (source.sampleRate * (options.tailSeconds ? *options.tailSeconds : pluginTail));
    const auto fixedLength = options.impulseSeconds ? impulseLength
                           : options.tailSeconds    ? source.length + maximumTail
                                                    : -1;
    const auto expectedLength = fixedLength >= 0 ? fixedLength : source.length + maximumTail / 4;

    Progress progress (! options.quiet, static_cast<double> (expectedLength));
    juce::AudioBuffer<float> buffer (source.channels, options.blockSize);
    juce::MidiBuffer midi;

    const auto windowLength = static_cast<juce::int64> (tailWindowSeconds * source.sampleRate);
    const auto floorGain = juce::Decibels::decibelsToGain (tailFloorDb);
    juce::int64 position = 0, quietSince = 0;
    double secondsInside = 0.0; // inside the plug-in's processBlock
    float peak = 0.0f;
    juce::int64 clipped = 0;    // samples beyond full scale, which a 24-bit file cannot hold
    bool tailCut = false;

    while (true)
    {
        if (fixedLength >= 0 && position >= fixedLength)
            break;

        if (fixedLength < 0 && position >= source.length)
        {
            if (position - quietSince >= windowLength)
                break;

            if (position >= source.length + maximumTail)
            {
                tailCut = true;
                break;
            }
        }

        const auto remaining = fixedLength >= 0 ? fixedLength - position : options.blockSize;
        const auto numSamples = static_cast<int> (std::min<juce::int64> (options.blockSize, remaining));
        buffer.setSize (source.channels, numSamples, false, false, true);
        source.read (buffer, position, numSamples);

        const auto processingStarted = measuring::threadCpuSeconds();
        plugin->processBlock (buffer, midi);
        secondsInside += measuring::threadCpuSeconds() - processingStarted;

        const auto blockPeak = peakOf (buffer, numSamples);
        peak = std::max (peak, blockPeak);
        if (blockPeak > 1.0f)
            clipped += samplesAbove (buffer, numSamples, 1.0f);
        if (blockPeak >= floorGain || position < source.length)
            quietSince = position + numSamples;

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
            fail ("writing " + options.output.getFullPathName() + " failed");

        position += numSamples;
        progress.update (static_cast<double> (position));
    }

    progress.finish();
    plugin->releaseResources();
    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot write " + options.output.getFullPathName());

    const auto seconds = static_cast<double> (position) / source.sampleRate;
    std::cout << "Rendered " << juce::String (seconds, 2) << " s at " << source.sampleRate << " Hz, "
              << source.channels << (source.channels == 1 ? " channel" : " channels")
              << ", peak " << juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 1) << " dBFS -> "
              << options.output.getFullPathName() << "\n";

    if (options.stats)
        std::cout << "Inside the plug-in: " << juce::String (secondsInside, 3) << " s for " << juce::String (seconds, 2)
                  << " s of audio, " << juce::String (seconds / std::max (secondsInside, 1e-9), 1) << " x real time ("
                  << options.blockSize << "-sample blocks)\n";

    if (clipped > 0 && ! options.floatOutput)
        std::cerr << "marlune-render: " << clipped << (clipped == 1 ? " sample" : " samples") << " clipped in the 24-bit file (peak +"
                  << juce::String (juce::Decibels::gainToDecibels (peak), 1) << " dBFS); --float keeps them" << std::endl;

    if (tailCut)
        std::cout << "The tail was still above " << tailFloorDb << " dB after " << juce::String (static_cast<double> (maximumTail) / source.sampleRate, 1)
                  << " s (infinite decay?) and was cut there.\n";

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, [] (const juce::StringArray& args)
    {
        try
        {
            return run (args);
        }
        catch (const Failure& failure)
        {
            std::cerr << "marlune-render: " << failure.message << std::endl;
            return failure.exitCode;
        }
    });
}
