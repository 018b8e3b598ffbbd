// marlune-lilv-render: the response of an LV2 bundle to a unit impulse,
// rendered by a plain lilv host (not JUCE's LV2 hosting), default settings,
// into a 32-bit float WAV file. The impulse comes after 0.3 s of silence, when
// the reverb's start-up fades are over.

#include "CommandLine.h"
#include "LilvPlugin.h"
#include "NumberOptions.h"
#include "ToolMain.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
int run (const juce::StringArray& args)
{
    commandLine::Arguments arguments;
    if (const auto exitCode = commandLine::read (args, "marlune-lilv-render",
                                                 "usage: marlune-lilv-render --bundle BUNDLE.lv2 [--seconds S] [--block N] OUTPUT.wav\n"
                                                 "Renders the response of the bundle's plug-in to a unit impulse at 0.3 s, through\n"
                                                 "a plain lilv host, at 48 kHz in stereo with default settings, for S seconds\n"
                                                 "(default 5) in blocks of N samples (default 512), into a float WAV file.\n",
                                                 { { "--bundle", true }, { "--seconds", true }, { "--block", true } },
                                                 1, 1, arguments))
        return *exitCode;

    constexpr double rate = 48000.0;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile (arguments.valueOf ("--bundle"));
    const auto output = cwd.getChildFile (arguments.positional[0]);
    double seconds = 5.0;
    int blockSize = 512;

    if (! commandLine::readPositiveNumber (arguments, "--seconds", seconds) || ! (seconds > 0.3 && seconds <= 120.0)
        || ! commandLine::readWholeNumber (arguments, "--block", 1, 8192, blockSize))
    {
        std::cerr << "marlune-lilv-render: seconds or block out of range (see marlune-lilv-render --help)\n";
        return 2;
    }

    if (! bundle.isDirectory())
    {
        std::cerr << "marlune-lilv-render: no bundle at " << bundle.getFullPathName() << "\n";
        return 1;
    }

    marlune::lilvhost::World world (bundle);
    const auto uris = world.pluginUris();
    if (uris.empty())
    {
        std::cerr << "marlune-lilv-render: lilv finds no plug-in in " << bundle.getFullPathName() << "\n";
        return 1;
    }

    juce::String error;
    marlune::lilvhost::Plugin plugin (world, uris.front(), rate, blockSize, {}, error);
    if (! plugin.isValid() || plugin.getNumInputs() != 2 || plugin.getNumOutputs() != 2)
    {
        std::cerr << "marlune-lilv-render: " << (error.isNotEmpty() ? error : juce::String ("not a stereo plug-in")) << "\n";
        return 1;
    }

    const auto length = static_cast<int> (seconds * rate);
    const auto impulseAt = static_cast<int> (0.3 * rate);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    audio.setSample (0, impulseAt, 1.0f);
    audio.setSample (1, impulseAt, 1.0f);

    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);
        for (int c = 0; c < 2; ++c)
            in.copyFrom (c, 0, audio, c, start, n);

        plugin.run (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), n);

        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, start, out, c, 0, n);
    }

    output.deleteFile();
    auto stream = output.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0) : nullptr);
    if (writer == nullptr)
    {
        std::cerr << "marlune-lilv-render: cannot write " << output.getFullPathName() << "\n";
        return 1;
    }
    stream.release();

    if (! writer->writeFromAudioSampleBuffer (audio, 0, length))
    {
        std::cerr << "marlune-lilv-render: writing " << output.getFullPathName() << " failed\n";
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
