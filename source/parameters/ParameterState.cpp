#include "ParameterState.h"

#include "FiniteParameterFloat.h"
#include "common/NumberParsing.h"

#include <cmath>
#include <set>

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

/** A stored value as a number. Text must be one whole number; the forms
    that versions writing through the host's C++ locale left behind ("0,417",
    "18.950,0") are read too. */
marlune::LeadingNumber numberIn (const juce::var& value)
{
    if (value.isString())
        return marlune::parseStoredNumber (value.toString().toStdString());

    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return { static_cast<double> (value), true };

    return {};
}

/** The text a value is stored as: the shortest that reads back exactly,
    with a point, whatever locale the host gave the process. JUCE would
    write it through an ostream in the global C++ locale. */
juce::String storedText (double value)
{
    return juce::String (marlune::formatShortest (value));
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

        const auto number = numberIn (child.getProperty (valueProperty));
        const auto value = number.isFinite() ? number.value : static_cast<double> (currentValueOf (*parameter));
        child.setProperty (valueProperty, storedText (value), nullptr);
    }

    return state;
}

void replaceParameterState (juce::AudioProcessorValueTreeState& valueTreeState, juce::ValueTree newState)
{
    // The new tree keeps the document's own properties (the preset's name,
    // the version, whatever a later version adds) and one child for each
    // parameter: the first that names it, which is the one JUCE would apply.
    // Everything else a document carries is dropped here, so a damaged or
    // hostile state cannot make every later save carry it along.
    juce::ValueTree kept (newState.getType());
    kept.copyPropertiesFrom (newState, nullptr);

    std::set<juce::String> named;

    for (const auto& child : newState)
    {
        const auto id = child.getProperty (idProperty).toString();
        auto* parameter = child.hasProperty (idProperty) ? valueTreeState.getParameter (id) : nullptr;

        if (parameter == nullptr || ! named.insert (id).second)
            continue;

        juce::ValueTree param (paramType);
        param.setProperty (idProperty, id, nullptr);

        // Every value is read here, independent of the locale, and stored as
        // a number; JUCE's own text-to-number conversion never sees outside
        // text. A child without a value sets its parameter's default, as JUCE does.
        if (child.hasProperty (valueProperty))
        {
            const auto parsed = numberIn (child.getProperty (valueProperty));
            param.setProperty (valueProperty, parsed.isFinite() ? parsed.value : static_cast<double> (currentValueOf (*parameter)), nullptr);
        }

        kept.appendChild (param, nullptr);
    }

    // A parameter the document does not mention keeps its current value.
    for (auto* processorParameter : valueTreeState.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processorParameter);

        if (parameter == nullptr || valueTreeState.getParameter (parameter->paramID) != parameter || named.count (parameter->paramID) > 0)
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, parameter->paramID, nullptr);
        child.setProperty (valueProperty, currentValueOf (*parameter), nullptr);
        kept.appendChild (child, nullptr);
    }

    valueTreeState.replaceState (kept);
}
