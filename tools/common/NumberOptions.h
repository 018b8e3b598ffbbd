#pragma once

#include "CommandLine.h"
#include "common/NumberParsing.h"

/** Numbers on the command line, read by the plug-in's own parser: the same
    in every locale, and no overflow on a huge exponent. The whole text must
    be the number, within the range the option allows. A tool that includes
    this compiles NumberParsing.cpp in. */
namespace commandLine
{
/** The longest audio a tool writes into a file, in seconds: an impulse
    response, or the tail appended to an input. Two minutes is far past any
    decay the plug-in has short of infinite, and 46 MB of 48 kHz stereo float. */
constexpr double longestRenderSeconds = 120.0;

/** The longest audio a benchmark processes in one run, in seconds; some hold
    all of it in memory (600 s of 48 kHz stereo is 220 MB). */
constexpr double longestBenchmarkSeconds = 600.0;

/** A finite number from lowest to highest, into value (unchanged when the text is not one). */
inline bool parseNumber (const juce::String& text, double lowest, double highest, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.eE+-"))
        return false;

    const auto number = marlune::parseLeadingNumber (trimmed.toStdString());
    if (! number.isFinite() || ! (number.value >= lowest && number.value <= highest))
        return false;

    value = number.value;
    return true;
}

/** A whole number from lowest to highest, digits only, into value (unchanged when the text is not one). */
inline bool parseWholeNumber (const juce::String& text, int lowest, int highest, int& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return false;

    const auto number = marlune::parseLeadingNumber (trimmed.toStdString());
    if (! number.isFinite() || number.value < lowest || number.value > highest)
        return false;

    value = static_cast<int> (number.value);
    return true;
}

/** "0.001", "120", "384000": a bound as a person would type it. */
inline juce::String boundText (double bound)
{
    return juce::String (bound, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

/** An option's number from lowest to highest into value, which keeps its
    default when the option is absent; otherwise false, after the tool's
    usage error. */
inline bool readNumber (const Arguments& arguments, const juce::String& tool, const juce::String& name,
                        double lowest, double highest, double& value)
{
    if (! arguments.has (name) || parseNumber (arguments.valueOf (name), lowest, highest, value))
        return true;

    usageError (tool, name + " needs a number from " + boundText (lowest) + " to " + boundText (highest)
                          + ", got \"" + arguments.valueOf (name) + "\"");
    return false;
}

/** As readNumber, for whole numbers. */
inline bool readWholeNumber (const Arguments& arguments, const juce::String& tool, const juce::String& name,
                             int lowest, int highest, int& value)
{
    if (! arguments.has (name) || parseWholeNumber (arguments.valueOf (name), lowest, highest, value))
        return true;

    usageError (tool, name + " needs a whole number from " + juce::String (lowest) + " to " + juce::String (highest)
                          + ", got \"" + arguments.valueOf (name) + "\"");
    return false;
}
} // namespace commandLine
