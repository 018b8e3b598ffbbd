#pragma once

#include <juce_core/juce_core.h>

#include <iostream>
#include <map>
#include <optional>
#include <vector>

/** What every tool does with its command line, as command-line tools do:
    --help (or -h) prints the usage on standard output and ends with 0; an
    unknown option, an option without its value or a wrong number of
    arguments is one line on standard error and ends with 2. */
namespace commandLine
{
struct Option
{
    juce::String name;      // "--report"
    bool takesValue = false;
};

struct Arguments
{
    juce::StringArray positional;
    std::map<juce::String, juce::String> options; // flags map to ""

    bool has (const juce::String& name) const { return options.count (name) > 0; }
    juce::String valueOf (const juce::String& name) const { return has (name) ? options.at (name) : juce::String(); }
};

/** Reads the arguments; returns the exit code when the tool should stop at once. */
inline std::optional<int> read (const juce::StringArray& args,
                                const juce::String& tool,
                                const juce::String& usage,
                                const std::vector<Option>& known,
                                int fewestPositional,
                                int mostPositional,
                                Arguments& result)
{
    const auto usageError = [&tool] (const juce::String& message)
    {
        std::cerr << tool << ": " << message << " (see " << tool << " --help)" << std::endl;
        return 2;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }

        if (arg.startsWith ("-") && arg.length() > 1)
        {
            const auto option = std::find_if (known.begin(), known.end(), [&arg] (const Option& o) { return o.name == arg; });

            if (option == known.end())
                return usageError ("unknown option " + arg);

            if (option->takesValue && i + 1 >= args.size())
                return usageError (arg + " needs a value");

            result.options[arg] = option->takesValue ? args[++i] : juce::String();
            continue;
        }

        result.positional.add (arg);
    }

    if (result.positional.size() < fewestPositional || result.positional.size() > mostPositional)
        return usageError (fewestPositional == mostPositional
                               ? "expected " + juce::String (fewestPositional) + (fewestPositional == 1 ? " argument" : " arguments")
                               : "expected " + juce::String (fewestPositional) + " to " + juce::String (mostPositional) + " arguments");

    return std::nullopt;
}
} // namespace commandLine
