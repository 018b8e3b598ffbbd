#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

/** What every tool and benchmark does with its command line, as command-line
    tools do: --help (or -h) prints the usage on standard output and ends
    with 0; an unknown option, an option without its value, a missing
    required option or a wrong number of arguments is one line on standard
    error and ends with 2. An option's value follows it ("--block 64") or is
    joined to it with "=" ("--block=64"); "--" ends the options, so that
    everything after it is an argument, even when it starts with "-". */
namespace commandLine
{
enum class Value
{
    none,          // a flag
    required,      // the next argument, or what follows "="
    ifNumber       // optional: the next argument when it reads as a number ("--impulse 6"), or what follows "="
};

struct Option
{
    juce::String name;           // "--report"
    Value value = Value::none;
    bool required = false;       // the tool cannot run without it
};

/** An option that takes a value. */
inline Option valued (const juce::String& name) { return { name, Value::required, false }; }

/** An option that takes a value and must be given. */
inline Option requiredValued (const juce::String& name) { return { name, Value::required, true }; }

/** A flag: an option without a value. */
inline Option flag (const juce::String& name) { return { name, Value::none, false }; }

/** A flag that may be followed by a number as its value. */
inline Option flagOrNumber (const juce::String& name) { return { name, Value::ifNumber, false }; }

struct Arguments
{
    juce::StringArray positional;
    std::vector<std::pair<juce::String, juce::String>> given; // every option in the order given; flags map to ""

    bool has (const juce::String& name) const
    {
        return std::any_of (given.begin(), given.end(), [&name] (const auto& g) { return g.first == name; });
    }

    /** The value of the option's last appearance; empty when it is absent. */
    juce::String valueOf (const juce::String& name) const
    {
        for (auto g = given.rbegin(); g != given.rend(); ++g)
            if (g->first == name)
                return g->second;
        return {};
    }
};

/** One line on standard error in the tools' common form; returns the usage error's exit code, 2. */
inline int usageError (const juce::String& tool, const juce::String& message)
{
    std::cerr << tool << ": " << message << " (see " << tool << " --help)" << std::endl;
    return 2;
}

/** True when the text starts as a number does: a digit, or a point or a sign followed by one. */
inline bool looksLikeNumber (const juce::String& text)
{
    const auto t = text.trimStart().trimCharactersAtStart ("+-").trimCharactersAtStart (".");
    return t.isNotEmpty() && juce::CharacterFunctions::isDigit (t[0]);
}

/** Reads the arguments; returns the exit code when the tool should stop at once. */
inline std::optional<int> read (const juce::StringArray& args,
                                const juce::String& tool,
                                const juce::String& usage,
                                const std::vector<Option>& known,
                                int fewestPositional,
                                int mostPositional,
                                Arguments& result)
{
    bool optionsEnded = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (optionsEnded || ! arg.startsWith ("-") || arg.length() == 1)
        {
            result.positional.add (arg);
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }

        const auto joined = arg.startsWith ("--") && arg.containsChar ('=');
        const auto name = joined ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
        const auto option = std::find_if (known.begin(), known.end(), [&name] (const Option& o) { return o.name == name; });

        if (option == known.end())
            return usageError (tool, "unknown option " + name);

        if (joined)
        {
            if (option->value == Value::none)
                return usageError (tool, name + " takes no value");

            result.given.emplace_back (name, arg.fromFirstOccurrenceOf ("=", false, false));
            continue;
        }

        if (option->value == Value::required)
        {
            if (i + 1 >= args.size())
                return usageError (tool, name + " needs a value");

            result.given.emplace_back (name, args[++i]);
            continue;
        }

        if (option->value == Value::ifNumber && i + 1 < args.size() && looksLikeNumber (args[i + 1]))
        {
            result.given.emplace_back (name, args[++i]);
            continue;
        }

        result.given.emplace_back (name, juce::String());
    }

    for (const auto& option : known)
        if (option.required && ! result.has (option.name))
            return usageError (tool, option.name + " is missing");

    if (result.positional.size() < fewestPositional || result.positional.size() > mostPositional)
        return usageError (tool, fewestPositional == mostPositional
                                     ? "expected " + juce::String (fewestPositional) + (fewestPositional == 1 ? " argument" : " arguments")
                                     : "expected " + juce::String (fewestPositional) + " to " + juce::String (mostPositional) + " arguments");

    return std::nullopt;
}
} // namespace commandLine
