#include "ParameterState.h"

#include "FiniteParameterFloat.h"
#include "common/NumberParsing.h"

#include <cmath>

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

/** A parameter's current value in its own units, never NaN. */
float currentValueOf (juce::RangedAudioParameter& parameter)
{
    if (auto* finite = dynamic_cast<FiniteParameterFloat*> (&parameter))
        return finite->getFiniteValue();

    return parameter.convertFrom0to1 (parameter.getValue());
}

/** A stored value as a number, read by the project's own parser when it is
    text (JUCE's would overflow on a huge exponent). */
marlune::LeadingNumber numberIn (const juce::var& value)
{
    if (value.isString())
        return marlune::parseLeadingNumber (value.toString().toStdString());

    return { static_cast<double> (value), true };
}
} // namespace

juce::ValueTree copyParameterState (juce::AudioProcessorValueTreeState& valueTreeState)
{
    auto state = valueTreeState.copyState();

    for (auto child : state)
    {
        auto* parameter = valueTreeState.getParameter (child.getProperty (idProperty).toString());

        if (parameter == nullptr || ! child.hasProperty (valueProperty))
            continue;

        if (! numberIn (child.getProperty (valueProperty)).isFinite())
            child.setProperty (valueProperty, currentValueOf (*parameter), nullptr);
    }

    return state;
}

void replaceParameterState (juce::AudioProcessorValueTreeState& valueTreeState, juce::ValueTree newState)
{
    // Every value is read here, independent of the locale, and stored as a
    // number; JUCE's own text-to-number conversion is never given outside text.
    for (auto child : newState)
    {
        if (! child.hasProperty (idProperty) || ! child.hasProperty (valueProperty))
            continue;

        const auto parsed = numberIn (child.getProperty (valueProperty));

        if (parsed.isFinite())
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
