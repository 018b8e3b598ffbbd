#pragma once

#include "CommandLine.h"
#include "common/NumberParsing.h"

/** Numbers on the command line, read by the plug-in's own parser: the same
    in every locale, and no overflow on a huge exponent. The whole text must
    be the number. A tool that includes this compiles NumberParsing.cpp in. */
namespace commandLine
{
/** A finite number above 0, into value (unchanged when the text is not one). */
inline bool parsePositiveNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.eE+-"))
        return false;

    const auto number = marlune::parseLeadingNumber (trimmed.toStdString());
    if (! number.isFinite() || ! (number.value > 0.0))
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

/** An option read as parsePositiveNumber reads it; value keeps its default when the option is absent. */
inline bool readPositiveNumber (const Arguments& arguments, const juce::String& name, double& value)
{
    return ! arguments.has (name) || parsePositiveNumber (arguments.valueOf (name), value);
}

/** An option read as parseWholeNumber reads it; value keeps its default when the option is absent. */
inline bool readWholeNumber (const Arguments& arguments, const juce::String& name, int lowest, int highest, int& value)
{
    return ! arguments.has (name) || parseWholeNumber (arguments.valueOf (name), lowest, highest, value);
}
} // namespace commandLine
