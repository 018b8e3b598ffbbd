/*
 * Turns the command line into a RenderOptions and supplies the usage text. parseRenderOptions
 * passes the arguments and the list of accepted options to the shared commandLine reader. It then
 * resolves the file paths against the working directory, collects the --set and --set-normalised
 * settings in the order they were given, and range-checks the numbers. Last, it checks the
 * positional files against the chosen input mode. It returns an exit code when the tool should
 * stop, or nullopt to go on with the filled options.
 */
#include "RenderOptions.h"

#include "NumberOptions.h"
#include "PluginHost.h"


juce::String renderUsage()
{
    return "usage: marlune-render [options] INPUT OUTPUT.wav\n"
           "       marlune-render [options] --impulse [SECONDS] OUTPUT.wav\n"
           "       marlune-render [options] --demo-input OUTPUT.wav\n"
           "\n"
           "Renders audio through \"Marlune Hall.vst3\" or \"Marlune Hall.lv2\", loaded through its VST3 or LV2\n"
           "interface as a DAW loads it.\n"
           "INPUT may be WAV, AIFF or FLAC, mono or stereo; OUTPUT is a WAV file.\n"
           "\n"
           "  --plugin PATH          the bundle to load, .vst3 or .lv2 (default: ~/.vst3/Marlune Hall.vst3)\n"
           "  --set ID=VALUE         a parameter as typed in a host: through VST3 the plug-in's own texts (decay=3.0\n"
           "                         means seconds, mix=100 percent); through LV2 the value in its LV2 units\n"
           "                         (mix=1; decay, tilt and size from 0 to 1)\n"
           "  --set-normalised ID=V  a parameter by its normalised value, 0 to 1\n"
           "  --state FILE           restore a saved plug-in state before the settings\n"
           "  --preset FILE          load a preset file (.vexpreset) before the settings\n"
           "  --block N              block size (default 512)\n"
           "  --tail SECONDS         tail length to append, at most 120 s (default: until it falls below -90 dB,\n"
           "                         at most the plug-in's 40 s)\n"
           "  --impulse [SECONDS]    render the response to a unit impulse (default 10 s, at most 120 s)\n"
           "  --demo-input           render a built-in dry phrase instead of an input file\n"
           "  --rate HZ              sample rate for --impulse and --demo-input (default 48000)\n"
           "  --mono                 one channel for --impulse and --demo-input\n"
           "  --float                write 32-bit float (default 24-bit, which clips above 0 dBFS)\n"
           "  --list                 list the parameters with their texts, after --state, --preset and --set, and exit\n"
           "  --quiet                no progress bar\n"
           "  --stats                print the CPU time spent inside the plug-in and its real-time factor\n";
}

namespace
{
// Splits at the first '=', so "a=b=c" gives the ID "a" and the text "b=c", both trimmed. An empty
// value is accepted here. Returns an error message, or nothing when the setting was appended.
std::optional<juce::String> parseSetting (const juce::String& argument, bool normalised, RenderOptions& options)
{
    if (! argument.containsChar ('='))
        return "expected ID=VALUE, got \"" + argument + "\"";

    RenderOptions::Setting setting;
    setting.id = argument.upToFirstOccurrenceOf ("=", false, false).trim();
    setting.text = argument.fromFirstOccurrenceOf ("=", false, false).trim();
    setting.normalised = normalised;

    if (setting.id.isEmpty())
        return "a parameter ID is missing in \"" + argument + "\"";

    options.settings.push_back (setting);
    return {};
}
} // namespace

std::optional<int> parseRenderOptions (const juce::StringArray& args, RenderOptions& options)
{
    using namespace commandLine;
    constexpr auto tool = "marlune-render";

    Arguments arguments;
    // A value here means the reader has already decided the tool should stop, for example after
    // help, and that exit code is passed straight back.
    if (const auto exitCode = read (args, tool, renderUsage(),
                                    { valued ("--plugin"), valued ("--set"), valued ("--set-normalised"), valued ("--state"),
                                      valued ("--preset"), valued ("--block"), valued ("--tail"), flagOrNumber ("--impulse"),
                                      flag ("--demo-input"), valued ("--rate"), flag ("--mono"), flag ("--float"), flag ("--list"),
                                      flag ("--quiet"), flag ("--stats") },
                                    0, 2, arguments))
        return exitCode;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative paths are taken from the current directory. Without --plugin, the installed bundle
    // is used.
    options.bundle = arguments.has ("--plugin") ? cwd.getChildFile (arguments.valueOf ("--plugin")) : marlune::host::installedBundle();

    if (arguments.has ("--state"))
        options.stateFile = cwd.getChildFile (arguments.valueOf ("--state"));
    if (arguments.has ("--preset"))
        options.presetFile = cwd.getChildFile (arguments.valueOf ("--preset"));

    // Settings keep their command-line order, repeats included, and the first malformed one ends
    // parsing with a usage error.
    for (const auto& [name, value] : arguments.given)
        if (name == "--set" || name == "--set-normalised")
            if (auto error = parseSetting (value, name == "--set-normalised", options))
                return usageError (tool, *error);

    // The rate starts from the default in options, so it stays 48000 when --rate is absent.
    double tail = 0.0, rate = options.sampleRate;
    // A malformed or out-of-range --block, --tail or --rate gives exit code 2, and the checks stop
    // at the first failure.
    if (! readWholeNumber (arguments, tool, "--block", 1, 65536, options.blockSize)
        || ! readNumber (arguments, tool, "--tail", 0.0, longestRenderSeconds, tail)
        || ! readNumber (arguments, tool, "--rate", 8000.0, 384000.0, rate))
        return 2;

    // The tail is stored only when given, because an empty tailSeconds means rendering until the
    // sound falls silent.
    if (arguments.has ("--tail"))
        options.tailSeconds = tail;
    options.sampleRate = rate;

    if (arguments.has ("--impulse"))
    {
        double seconds = 10.0;
        const auto given = arguments.valueOf ("--impulse");
        // A bare --impulse keeps 10 seconds, and a given number must lie between 0.001 and the
        // longest render.
        if (given.isNotEmpty() && ! parseNumber (given, 0.001, longestRenderSeconds, seconds))
            return usageError (tool, "--impulse needs a number of seconds from 0.001 to " + boundText (longestRenderSeconds)
                                         + ", got \"" + given + "\"");
        options.impulseSeconds = seconds;
    }

    options.demoInput = arguments.has ("--demo-input");
    options.channels = arguments.has ("--mono") ? 1 : 2;
    options.floatOutput = arguments.has ("--float");
    options.listParameters = arguments.has ("--list");
    options.quiet = arguments.has ("--quiet");
    options.stats = arguments.has ("--stats");

    // --list stops before the positional checks, so listing needs no input or output file.
    if (options.listParameters)
        return std::nullopt;

    const auto& positional = arguments.positional;
    const auto generatesInput = options.impulseSeconds.has_value() || options.demoInput;

    if (options.impulseSeconds && options.demoInput)
        return usageError (tool, "--impulse and --demo-input cannot be combined");

    // A generated input (an impulse or the demo phrase) takes only the output file, and a file
    // render takes both the input and the output.
    if (generatesInput ? positional.size() != 1 : positional.size() != 2)
        return usageError (tool, generatesInput ? "expected one output file" : "expected an input file and an output file");

    if (! generatesInput)
        options.input = cwd.getChildFile (positional[0]);

    // The output is always the last positional, whether one or two were given.
    options.output = cwd.getChildFile (positional[positional.size() - 1]);
    return std::nullopt;
}
