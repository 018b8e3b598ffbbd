/*
 * Implements a float parameter that keeps a finite value and has locale-independent default texts.
 * The constructor fills in a formatter and a parser wherever the attributes give none. getText and
 * getValueForText pass values between the host's normalised scale and those functions.
 */
#include "FiniteParameterFloat.h"

#include "common/NumberParsing.h"

namespace
{
/** As many decimals as the interval has (JUCE's own rule), at most seven. */
int decimalsOf (float interval)
{
    // An interval of zero means no snapping, so the full seven decimals are used.
    if (interval == 0.0f)
        return 7;

    // Whole-number intervals such as 1 or 10 show no decimals.
    if (std::abs (interval - std::floor (interval)) == 0.0f)
        return 0;

    auto decimals = 7;
    // Worked example: 0.01 scales to 100000, which drops five trailing zeros and leaves 2
    // decimals; 0.001 leaves 3.
    for (auto v = std::abs (juce::roundToInt (interval * 1.0e7f)); v % 10 == 0 && decimals > 0; v /= 10)
        --decimals;
    return decimals;
}
} // namespace

FiniteParameterFloat::FiniteParameterFloat (const juce::ParameterID& parameterID,
                                            const juce::String& parameterName,
                                            juce::NormalisableRange<float> normalisableRange,
                                            float defaultValueToUse,
                                            const juce::AudioParameterFloatAttributes& attributes)
    : RangedAudioParameter (parameterID, parameterName, attributes.getAudioProcessorParameterWithIDAttributes()),
      range (std::move (normalisableRange)),
      value (defaultValueToUse),
      defaultValue (defaultValueToUse),
      valueToText (attributes.getStringFromValueFunction()),
      textToValue (attributes.getValueFromStringFunction())
{
    if (valueToText == nullptr)
    {
        // The decimal count is worked out once, when the lambda is built, from the range's
        // interval.
        valueToText = [decimals = decimalsOf (range.interval)] (float v, int length)
        {
            const juce::String text (marlune::formatFixed (static_cast<double> (v), decimals));
            // A length of zero or less means the host sets no limit; otherwise the text is cut to
            // that many characters.
            return length > 0 ? text.substring (0, length) : text;
        };
    }

    if (textToValue == nullptr)
    {
        textToValue = [] (const juce::String& text)
        {
            const auto number = marlune::parseTypedNumber (text.toStdString());
            // Text that is not a finite number reads as 0 in the parameter's own units, before the
            // range normalises it.
            return number.isFinite() ? static_cast<float> (number.value) : 0.0f;
        };
    }
}

juce::String FiniteParameterFloat::getText (float normalisedValue, int maximumLength) const
{
    // A host may ask for the text of any value, NaN included: it gets the
    // text of what the parameter holds.
    const auto shown = std::isfinite (normalisedValue) ? convertFrom0to1 (normalisedValue) : get();
    return valueToText (shown, maximumLength);
}

float FiniteParameterFloat::getValueForText (const juce::String& text) const
{
    // The parser works in the parameter's own units, so the range converts its result to the
    // host's 0-to-1 scale.
    return convertTo0to1 (textToValue (text));
}
