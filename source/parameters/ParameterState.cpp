#include "ParameterState.h"

#include "common/NumberParsing.h"
#include "common/Utf8.h"

#include <cmath>

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

float currentValueOf (juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}
} // namespace

std::unique_ptr<juce::XmlElement> parseWholeDocument (const char* utf8, size_t numBytes)
{
    if (utf8 == nullptr || ! marlune::isValidUtf8Text ({ utf8, numBytes }))
        return {};

    const auto text = juce::String::fromUTF8 (utf8, static_cast<int> (numBytes));
    auto xml = juce::parseXML (text);

    if (xml == nullptr)
        return {};

    const auto trimmed = text.trimEnd();
    const auto closesItself = trimmed.endsWith ("/>") && xml->getNumChildElements() == 0;
    const auto closesByName = trimmed.endsWith ("</" + xml->getTagName() + ">");

    if (! (closesItself || closesByName))
        return {};

    return xml;
}

void replaceParameterState (juce::AudioProcessorValueTreeState& valueTreeState, juce::ValueTree newState)
{
    // Every value is read here, independent of the locale, and stored as a
    // number; JUCE's own text-to-number conversion is never given outside text.
    for (auto child : newState)
    {
        if (! child.hasType (paramType) || ! child.hasProperty (valueProperty))
            continue;

        const auto text = child.getProperty (valueProperty).toString();
        const auto parsed = marlune::parseLeadingNumber (text.toStdString());

        if (! parsed.valid)
        {
            child.setProperty (valueProperty, 0.0, nullptr); // as JUCE reads text that is no number
            continue;
        }

        if (std::isfinite (parsed.value))
        {
            child.setProperty (valueProperty, parsed.value, nullptr);
            continue;
        }

        if (auto* parameter = valueTreeState.getParameter (child.getProperty (idProperty).toString()))
            child.setProperty (valueProperty, currentValueOf (*parameter), nullptr);
        else
            child.removeProperty (valueProperty, nullptr);
    }

    for (auto* processorParameter : valueTreeState.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processorParameter);

        if (parameter == nullptr || valueTreeState.getParameter (parameter->paramID) != parameter)
            continue;

        if (newState.getChildWithProperty (idProperty, parameter->paramID).isValid())
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, parameter->paramID, nullptr);
        child.setProperty (valueProperty, currentValueOf (*parameter), nullptr);
        newState.appendChild (child, nullptr);
    }

    valueTreeState.replaceState (newState);
}
