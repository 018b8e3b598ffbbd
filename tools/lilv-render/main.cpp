// marlune-lilv-render: the response of an LV2 bundle to a unit impulse,
// rendered by a plain lilv host (not JUCE's LV2 hosting), at the default
// settings or an LV2 preset of the bundle, into a 32-bit float WAV file. The
// impulse comes at the first sample: the reverb answers the first sound as it
// answers every later one.

#include "CommandLine.h"
#include "LilvPlugin.h"
#include "NumberOptions.h"
#include "ToolMain.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <iostream>

namespace
{
// Only the first plug-in lilv finds in the bundle is rendered. Every error message starts with
// this name.
constexpr auto tool = "marlune-lilv-render";

// Returns 0 on success, 1 when the bundle, plug-in, preset or output file fails, and 2 when
// --seconds or --block is out of range. On success it has fed a one-sample impulse on both
// channels through the plug-in, block by block, and written the whole response as a stereo float
// WAV.
int run (const juce::StringArray& args)
{
    commandLine::Arguments arguments;
    // Zero or one positional argument is accepted. When read yields an exit code, the tool ends
    // with that code.
    if (const auto exitCode = commandLine::read (args, tool,
                                                 "usage: marlune-lilv-render --bundle BUNDLE.lv2 [--preset PRESET] [--seconds S] [--block N] OUTPUT.wav\n"
                                                 "       marlune-lilv-render --bundle BUNDLE.lv2 --list-presets\n"
                                                 "Renders the response of the bundle's plug-in to a unit impulse at 0 s, through\n"
                                                 "a plain lilv host, at 48 kHz in stereo, for S seconds (0.4 to 120, default 5) in\n"
                                                 "blocks of N samples (default 512, at most 8192), into a float WAV file; with the\n"
                                                 "default settings, or an LV2 preset of the bundle restored through lilv (its label,\n"
                                                 "as --list-presets prints them, or its URI).\n",
                                                 { commandLine::requiredValued ("--bundle"), commandLine::valued ("--preset"),
                                                   commandLine::valued ("--seconds"), commandLine::valued ("--block"),
                                                   commandLine::flag ("--list-presets") },
                                                 0, 1, arguments))
        return *exitCode;

    const auto listing = arguments.has ("--list-presets");
    // Each mode needs its own argument count: listing takes no output file and rendering takes
    // exactly one. So "--list-presets OUT.wav" (true != false) and a render with no file (false !=
    // true) both fail here.
    if (listing != arguments.positional.isEmpty())
        return commandLine::usageError (tool, listing ? "--list-presets takes no output file" : "expected 1 argument");

    constexpr double rate = 48000.0;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile (arguments.valueOf ("--bundle"));
    double seconds = 5.0;
    int blockSize = 512;

    // The 5 s and 512-sample defaults stay when an option is absent. A value outside 0.4 s to
    // longestRenderSeconds, or outside 1 to 8192, ends the tool with status 2.
    if (! commandLine::readNumber (arguments, tool, "--seconds", 0.4, commandLine::longestRenderSeconds, seconds)
        || ! commandLine::readWholeNumber (arguments, tool, "--block", 1, 8192, blockSize))
        return 2;

    if (! bundle.isDirectory())
    {
        std::cerr << tool << ": no bundle at " << bundle.getFullPathName() << "\n";
        return 1;
    }

    marlune::lilvhost::World world (bundle);
    const auto uris = world.pluginUris();
    if (uris.empty())
    {
        std::cerr << tool << ": lilv finds no plug-in in " << bundle.getFullPathName() << "\n";
        return 1;
    }

    juce::String error;
    // The plug-in gets the fixed 48 kHz rate and blockSize as its longest run. It must have two
    // inputs and two outputs, because the loop below always hands it two channel pointers.
    marlune::lilvhost::Plugin plugin (world, uris.front(), rate, blockSize, {}, error);
    if (! plugin.isValid() || plugin.getNumInputs() != 2 || plugin.getNumOutputs() != 2)
    {
        // lilv's own error text is preferred. With no error text, the plug-in loaded but its
        // channel counts are wrong.
        std::cerr << tool << ": " << (error.isNotEmpty() ? error : juce::String ("not a stereo plug-in")) << "\n";
        return 1;
    }

    auto presets = plugin.presets();
    // Presets are sorted by label so that --list-presets prints a stable order. The search below
    // sees the same order, so the first of two presets with one label wins.
    std::sort (presets.begin(), presets.end(), [] (const auto& a, const auto& b) { return a.label < b.label; });
    if (listing)
    {
        for (const auto& preset : presets)
            std::cout << preset.label << "\n";
        return 0;
    }

    if (arguments.has ("--preset"))
    {
        const auto wanted = arguments.valueOf ("--preset");
        const auto found = std::find_if (presets.begin(), presets.end(), [&wanted] (const auto& preset)
        {
            // A preset matches by its label, read as UTF-8, or by its full URI.
            return juce::String::fromUTF8 (preset.label.c_str()) == wanted || juce::String (preset.uri) == wanted;
        });

        if (found == presets.end())
        {
            std::cerr << tool << ": the bundle has no preset \"" << wanted << "\" (see --list-presets)\n";
            return 1;
        }

        // The preset is restored before the render, so the impulse meets its settings.
        if (! plugin.restorePreset (found->uri, error))
        {
            std::cerr << tool << ": " << error << "\n";
            return 1;
        }
    }

    const auto output = cwd.getChildFile (arguments.positional[0]);
    // Example: 5 s at 48 kHz gives 240000 samples; the 0.4 s minimum gives 19200.
    const auto length = static_cast<int> (seconds * rate);
    // This buffer holds the input impulse and is overwritten in place by the output. Each block is
    // copied out before it is replaced, so later blocks still read the silent input.
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    audio.setSample (0, 0, 1.0f);
    audio.setSample (1, 0, 1.0f);

    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    // Example: 240000 samples in blocks of 512 give 468 full blocks (239616 samples) and a last
    // one of 384.
    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);
        for (int c = 0; c < 2; ++c)
            in.copyFrom (c, 0, audio, c, start, n);

        // Separate in and out buffers mean the plug-in never processes in place. On the last pass
        // n can be smaller than blockSize.
        plugin.run (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), n);

        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, start, out, c, 0, n);
    }

    // Deleting first matters because the output stream would otherwise add to an existing file
    // rather than replace it.
    output.deleteFile();
    auto stream = output.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0) : nullptr);
    if (writer == nullptr)
    {
        std::cerr << tool << ": cannot write " << output.getFullPathName() << "\n";
        return 1;
    }
    // On success the writer owns the stream, so the unique_ptr lets go of it here to avoid a
    // double delete. On failure the stream stays owned and is freed.
    stream.release();

    if (! writer->writeFromAudioSampleBuffer (audio, 0, length))
    {
        std::cerr << tool << ": writing " << output.getFullPathName() << " failed\n";
        return 1;
    }

    std::cout << "Rendered " << uris.front() << " through lilv -> " << output.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, run);
}
