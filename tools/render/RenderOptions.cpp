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
           "  --tail SECONDS         tail length to append (default: until it falls below -90 dB)\n"
           "  --impulse [SECONDS]    render the response to a unit impulse (default 10 s)\n"
           "  --demo-input           render a built-in dry phrase instead of an input file\n"
           "  --rate HZ              sample rate for --impulse and --demo-input (default 48000)\n"
           "  --mono                 one channel for --impulse and --demo-input\n"
           "  --float                write 32-bit float (default 24-bit)\n"
           "  --list                 list the parameters with their current texts and exit\n"
           "  --quiet                no progress bar\n"
           "  --stats                print the CPU time spent inside the plug-in and its real-time factor\n";
}

namespace
{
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

std::optional<juce::String> parseRenderOptions (const juce::StringArray& args, RenderOptions& options)
{
    juce::StringArray positional;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.bundle = marlune::host::installedBundle();

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto next = [&] () -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        const auto missing = [&arg] { return juce::String (arg + " needs a value"); };

        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
            return {};
        }
        else if (arg == "--plugin")
        {
            if (auto v = next()) options.bundle = cwd.getChildFile (*v); else return missing();
        }
        else if (arg == "--set" || arg == "--set-normalised")
        {
            auto v = next();
            if (! v) return missing();
            if (auto error = parseSetting (*v, arg == "--set-normalised", options)) return error;
        }
        else if (arg == "--state")
        {
            if (auto v = next()) options.stateFile = cwd.getChildFile (*v); else return missing();
        }
        else if (arg == "--preset")
        {
            if (auto v = next()) options.presetFile = cwd.getChildFile (*v); else return missing();
        }
        else if (arg == "--block")
        {
            auto v = next();
            if (! v) return missing();
            if (! commandLine::parseWholeNumber (*v, 1, 65536, options.blockSize))
                return "--block needs a whole number from 1 to 65536, got \"" + *v + "\"";
        }
        else if (arg == "--tail")
        {
            auto v = next();
            double seconds = 0.0;
            if (! v || ! (commandLine::parsePositiveNumber (*v, seconds) || v->trim() == "0"))
                return "--tail needs a number of seconds";
            options.tailSeconds = seconds;
        }
        else if (arg == "--impulse")
        {
            double seconds = 10.0;
            if (i + 1 < args.size() && commandLine::parsePositiveNumber (args[i + 1], seconds))
                ++i;
            options.impulseSeconds = seconds;
        }
        else if (arg == "--demo-input")
            options.demoInput = true;
        else if (arg == "--rate")
        {
            auto v = next();
            double rate = 0.0;
            if (! v || ! commandLine::parsePositiveNumber (*v, rate) || rate < 8000.0 || rate > 384000.0)
                return "--rate needs a sample rate from 8000 to 384000 Hz";
            options.sampleRate = rate;
        }
        else if (arg == "--mono")
            options.channels = 1;
        else if (arg == "--float")
            options.floatOutput = true;
        else if (arg == "--list")
            options.listParameters = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--stats")
            options.stats = true;
        else if (arg.startsWith ("-") && arg.length() > 1)
            return "unknown option " + arg;
        else
            positional.add (arg);
    }

    if (options.help || options.listParameters)
        return {};

    const auto generatesInput = options.impulseSeconds.has_value() || options.demoInput;

    if (options.impulseSeconds && options.demoInput)
        return "--impulse and --demo-input cannot be combined";

    if (generatesInput ? positional.size() != 1 : positional.size() != 2)
        return generatesInput ? "expected one output file" : "expected an input file and an output file";

    if (! generatesInput)
        options.input = cwd.getChildFile (positional[0]);

    options.output = cwd.getChildFile (positional[positional.size() - 1]);
    return {};
}
