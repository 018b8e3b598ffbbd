#include "MarluneParameterHandler.h"

#include "ParameterIds.h"
#include "common/ApproximatelyEqual.h"
#include "common/MidTravelCurve.h"
#include "common/NumberParsing.h"

#include <algorithm>
#include <cfloat>
#include <iostream>
#include <optional>

namespace
{
using Range = juce::NormalisableRange<float>;

/** The leading number of a typed text (a comma may stand for the decimal
    mark, as users in such locales type it), limited to the float range;
    nothing for text that is no number, NaN included. */
std::optional<float> typedFloat (const juce::String& text)
{
    const auto parsed = marlune::parseTypedNumber (text.toStdString());

    if (! parsed.valid || std::isnan (parsed.value))
        return std::nullopt;

    return static_cast<float> (juce::jlimit (-static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX), parsed.value));
}

/** A unit a user may type after a number, and what it multiplies the number
    by to give the parameter's own unit ("k" after a frequency: 1000). */
struct TypedUnit
{
    const char* text;
    double factor;
    bool caseMatters = false; // "mHz" is a thousandth, "MHz" a million
};

/** A typed value in the parameter's own unit: the number times the factor
    of a known unit that scales it; no unit, the parameter's own unit or any
    other text after the number leave it as it is. Groups of thousands
    marked by a single sign ("10,000") are read only for values whose text
    shows no decimals (wholeNumbers) and only when no scaling unit follows.
    Nothing for text with no number, or NaN. */
std::optional<double> typedValue (const juce::String& text, std::initializer_list<TypedUnit> units, bool wholeNumbers)
{
    const auto typed = text.toStdString();
    auto quantity = marlune::parseTypedQuantity (typed, false);

    if (! quantity.number.valid || std::isnan (quantity.number.value))
        return std::nullopt;

    auto unit = quantity.unit;
    unit.erase (std::remove (unit.begin(), unit.end(), ' '), unit.end());

    // The unit as typed: the parser hands it over in lower case, and a
    // prefix's case is its meaning. It is the text's end, as long.
    auto unitAsTyped = text.trim().toStdString();
    unitAsTyped = unitAsTyped.substr (unitAsTyped.size() - std::min (unitAsTyped.size(), quantity.unit.size()));
    unitAsTyped.erase (std::remove (unitAsTyped.begin(), unitAsTyped.end(), ' '), unitAsTyped.end());

    for (const auto& known : units)
        if ((known.caseMatters ? unitAsTyped == known.text : unit == known.text) && known.factor != 1.0)
            return quantity.number.value * known.factor;

    if (wholeNumbers)
        quantity = marlune::parseTypedQuantity (typed, true);

    return quantity.number.value;
}

float limitedToFloat (double value)
{
    return static_cast<float> (juce::jlimit (-static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX), value));
}

/** Frequencies in Hz: "10k", "2.5 kHz", "10,000" and "10000 Hz" alike;
    "800 mHz" is 0.8 Hz and "1 MHz" a million. */
float textToHertz (const juce::String& text, bool wholeNumbers)
{
    return limitedToFloat (typedValue (text, { { "mHz", 0.001, true }, { "MHz", 1.0e6, true }, { "k", 1000.0 }, { "khz", 1000.0 }, { "hz", 1.0 } },
                                      wholeNumbers).value_or (0.0));
}

/** printf's "%0.Nf", but always with a point, whatever the C locale says. */
juce::String fixed (float value, int decimals)
{
    return juce::String (marlune::formatFixed (static_cast<double> (value), decimals));
}

Range makeRange (float start, float end, float interval, float skew)
{
    return Range (start, end, interval, skew, false);
}

const juce::String infinitySign = juce::String::fromUTF8 ("\xe2\x88\x9e");

struct DecayCurve
{
    float bottom, top, exponent;
};

DecayCurve decayCurveOf (std::unordered_map<std::string, float> set)
{
    const auto bottom = set["decayTime_bottom"];
    const auto top = set["decayTime_top"];
    const auto atMidTravel = set["decayTime_default"];
    return { bottom, top, marlune::midTravelExponent ((atMidTravel - bottom) / (top - bottom)) };
}
} // namespace

MarluneParameterHandler::MarluneParameterHandler (juce::AudioProcessor& processorToUse)
    : ParameterHandler (processorToUse),
      highCutSmoother (std::make_shared<Smoother>()),
      tiltSmoother (std::make_shared<Smoother>()),
      modulationWidthSmoother (std::make_shared<Smoother>())
{
}

void MarluneParameterHandler::initiate()
{
    const auto percentText = [] (float v, int) { return percentToText (v); };
    const auto percentParse = [] (const juce::String& t) { return textToPercent (t); };
    // The texts JUCE would print for these (no decimals, two for the rate),
    // written with a point whatever the host's C++ locale is: JUCE's own go
    // through an ostream in the global locale ("22.000", "1,25").
    const ValueToText wholeNumberText = [] (float v, int) { return fixed (v, 0); };
    const ValueToText rateText = [] (float v, int) { return fixed (v, 2); };

    // A number and the unit typed after it; text that is no number, and
    // "nan", read as 0.
    const TextToValue frequencyParse = [] (const juce::String& t) { return textToHertz (t, true); };
    const TextToValue rateParse = [] (const juce::String& t) { return textToHertz (t, false); };
    const TextToValue milliseconds = [] (const juce::String& t) { return textToMilliseconds (t); };

    using namespace ParameterId;
    addFloatParam (mix, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.333f, nullptr, percentText, percentParse);
    addFloatParam (predelayMs, {}, makeRange (0.0f, 250.0f, 1.0f, 0.43894765f), 20.0f, nullptr, wholeNumberText, milliseconds);
    addFloatParam (decay, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.5f, nullptr,
                   [this] (float v, int) { return decayToText (v); },
                   [this] (const juce::String& t) { return textToDecay (t); });
    addFloatParam (highCut, {}, makeRange (20.0f, 22000.0f, 10.0f, 0.46685916f), 10000.0f, highCutSmoother, wholeNumberText, frequencyParse);
    addFloatParam (lowCut, {}, makeRange (20.0f, 2000.0f, 10.0f, 0.48914254f), 20.0f, nullptr, wholeNumberText, frequencyParse);
    addFloatParam (tilt, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.5f, tiltSmoother,
                   [] (float v, int) { return tiltToText (v); },
                   [] (const juce::String& t) { return textToTilt (t); });
    addFloatParam (duckingAmount, {}, makeRange (0.1f, 1.0f, 0.001f, 1.0f), 1.0f, nullptr, percentText, percentParse);
    addFloatParam (duckingSpeed, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.5f, nullptr, percentText, percentParse);
    addFloatParam (modulationFrequency, {}, makeRange (0.0f, 8.0f, 0.01f, 0.33333334f), 0.5f, nullptr, rateText, rateParse);
    addFloatParam (modulationWidth, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.33f, modulationWidthSmoother, percentText, percentParse);
    addFloatParam (size, {}, makeRange (0.0f, 1.0f, 0.01f, 1.0f), 0.5f, nullptr,
                   [this] (float v, int) { return sizeToText (v); },
                   [this] (const juce::String& t) { return textToSize (t); });
    addFloatParam (diffusion, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.5f, nullptr, percentText, percentParse);
    addFloatParam (dampingFreq, {}, makeRange (20.0f, 22000.0f, 10.0f, 0.40562180f), 4000.0f, nullptr, wholeNumberText, frequencyParse);
    addFloatParam (dampingIntensity, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.5f, nullptr, percentText, percentParse);

    createParameterTree ("Parameters");
    bindRawValues();
}

std::unordered_map<std::string, float> MarluneParameterHandler::getRangeValueSet (float index) const
{
    if (marlune::approximatelyEqual (index, 0.0f)) return rangeValues.hallValues;
    if (marlune::approximatelyEqual (index, 1.0f)) return rangeValues.roomValues;
    if (marlune::approximatelyEqual (index, 2.0f)) return rangeValues.plateValues;
    if (marlune::approximatelyEqual (index, 3.0f)) return rangeValues.ambienceValues;
    return {};
}

float MarluneParameterHandler::stringToFloat (const juce::String& text)
{
    // Reads like std::stof, but independent of the locale, and never throws:
    // text that is no number (NaN included) is reported and reads as 0.
    const auto number = typedFloat (text);

    if (! number.has_value())
        std::cerr << "Invalid input: stof" << std::endl;

    return number.value_or (0.0f);
}

float MarluneParameterHandler::textToPlainNumber (const juce::String& text)
{
    return typedFloat (text).value_or (0.0f);
}

float MarluneParameterHandler::textToMilliseconds (const juce::String& text)
{
    return limitedToFloat (typedValue (text, { { "s", 1000.0 }, { "sec", 1000.0 }, { "ms", 1.0 } }, false).value_or (0.0));
}

juce::String MarluneParameterHandler::percentToText (float value)
{
    return fixed (value * 100.0f, 1);
}

float MarluneParameterHandler::textToPercent (const juce::String& text)
{
    return stringToFloat (text) / 100.0f;
}

juce::String MarluneParameterHandler::decayToText (float value) const
{
    const auto curve = decayCurveOf (getRangeValueSet (algorithmIndex));
    const auto seconds = marlune::midTravelCurve (value, curve.exponent) * (curve.top - curve.bottom) + curve.bottom;

    const auto hasInfiniteDecay = marlune::approximatelyEqual (algorithmIndex, 0.0f)
                               || marlune::approximatelyEqual (algorithmIndex, 2.0f);

    if (hasInfiniteDecay)
    {
        if (! (value < 1.0f))
            return infinitySign;

        return fixed (seconds, seconds < 2.0f ? 2 : 1) + " sec";
    }

    return fixed (seconds, 2) + " sec";
}

float MarluneParameterHandler::textToDecay (const juce::String& text) const
{
    // The infinity sign is what the display shows at the top of the range;
    // typed back it means the top of the range, not a number that fails to parse.
    if (text.trim().startsWith (infinitySign))
        return 1.0f;

    const auto curve = decayCurveOf (getRangeValueSet (algorithmIndex));
    const auto typed = typedValue (text, { { "ms", 0.001 }, { "s", 1.0 }, { "sec", 1.0 } }, false);
    if (! typed.has_value())
        std::cerr << "Invalid input: stof" << std::endl;
    const auto seconds = limitedToFloat (typed.value_or (0.0));
    auto v = std::pow (10.0f, std::log10 ((seconds - curve.bottom) / (curve.top - curve.bottom)) * curve.exponent);

    if (std::isnan (v))
        v = 0.0f;

    return juce::jlimit (0.0f, 1.0f, v);
}

juce::String MarluneParameterHandler::sizeToText (float value) const
{
    auto set = getRangeValueSet (algorithmIndex);
    const auto size = value * (set["size_top"] - set["size_bottom"]) + set["size_bottom"];
    return fixed (size, size < 5.0f ? 1 : 0);
}

float MarluneParameterHandler::textToSize (const juce::String& text) const
{
    auto set = getRangeValueSet (algorithmIndex);
    return (stringToFloat (text) - set["size_bottom"]) / (set["size_top"] - set["size_bottom"]);
}

juce::String MarluneParameterHandler::tiltToText (float value)
{
    if (value < 0.5f)
        return juce::String (static_cast<int> ((0.5f - value) * 200.0f)) + "% drk";

    if (value > 0.5f)
        return juce::String (static_cast<int> ((value - 0.5f) * 200.0f)) + "% brt";

    return "none";
}

float MarluneParameterHandler::textToTilt (const juce::String& text)
{
    // The display's own words read back as what they show: "none" is the
    // middle, "N% drk" and "N% brt" lie N percent of the half range below or
    // above it. The display truncates, so the value read is the middle of
    // the values that show N, which survives the range's rounding to its
    // interval. Anything else is a plain number, as before.
    const auto words = text.trim().toLowerCase();

    if (words == "none")
        return 0.5f;

    const auto direction = words.fromFirstOccurrenceOf ("%", false, false).trim();
    const auto isDark = direction == "drk" || direction == "dark";
    const auto isBright = direction == "brt" || direction == "bright";

    if (isDark || isBright)
    {
        const auto percent = marlune::parseTypedNumber (words.upToFirstOccurrenceOf ("%", false, false).toStdString());

        if (percent.isFinite() && percent.value >= 0.0)
        {
            const auto shownPercent = std::floor (std::min (percent.value, 100.0));
            const auto offset = (shownPercent + 0.5) / 200.0;
            return static_cast<float> (juce::jlimit (0.0, 1.0, isDark ? 0.5 - offset : 0.5 + offset));
        }
    }

    // A percentage alone is an amount on the display's own scale: "40%" is
    // 40% bright, "-40%" 40% dark, "0%" none.
    const auto quantity = marlune::parseTypedQuantity (words.toStdString(), false);
    if (quantity.unit == "%" && quantity.number.isFinite())
    {
        const auto shownPercent = std::floor (std::min (std::abs (quantity.number.value), 100.0));
        if (shownPercent < 1.0)
            return 0.5f;

        const auto offset = (shownPercent + 0.5) / 200.0;
        return static_cast<float> (quantity.number.value < 0.0 ? 0.5 - offset : 0.5 + offset);
    }

    return textToPlainNumber (text);
}
