#include "MarluneParameterHandler.h"

#include "ParameterIds.h"
#include "common/ApproximatelyEqual.h"
#include "common/MidTravelCurve.h"
#include "common/NumberParsing.h"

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
    const ValueToText juceDefaultText;

    // The leading number of the text, as JUCE's own parse reads it, but with
    // the project's parser (a comma for the decimal mark, no overflow on huge
    // exponents); text that is no number, and "nan", read as 0.
    const TextToValue plainNumberParse = [] (const juce::String& t) { return textToPlainNumber (t); };

    using namespace ParameterId;
    addFloatParam (mix, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.333f, nullptr, percentText, percentParse);
    addFloatParam (predelayMs, {}, makeRange (0.0f, 250.0f, 1.0f, 0.43894765f), 20.0f, nullptr, juceDefaultText, plainNumberParse);
    addFloatParam (decay, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.5f, nullptr,
                   [this] (float v, int) { return decayToText (v); },
                   [this] (const juce::String& t) { return textToDecay (t); });
    addFloatParam (highCut, {}, makeRange (20.0f, 22000.0f, 10.0f, 0.46685916f), 10000.0f, highCutSmoother, juceDefaultText, plainNumberParse);
    addFloatParam (lowCut, {}, makeRange (20.0f, 2000.0f, 10.0f, 0.48914254f), 20.0f, nullptr, juceDefaultText, plainNumberParse);
    addFloatParam (tilt, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.5f, tiltSmoother,
                   [] (float v, int) { return tiltToText (v); },
                   [] (const juce::String& t) { return textToTilt (t); });
    addFloatParam (duckingAmount, {}, makeRange (0.1f, 1.0f, 0.001f, 1.0f), 1.0f, nullptr, percentText, percentParse);
    addFloatParam (duckingSpeed, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.5f, nullptr, percentText, percentParse);
    addFloatParam (modulationFrequency, {}, makeRange (0.0f, 8.0f, 0.01f, 0.33333334f), 0.5f, nullptr, juceDefaultText, plainNumberParse);
    addFloatParam (modulationWidth, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.33f, modulationWidthSmoother, percentText, percentParse);
    addFloatParam (size, {}, makeRange (0.0f, 1.0f, 0.01f, 1.0f), 0.5f, nullptr,
                   [this] (float v, int) { return sizeToText (v); },
                   [this] (const juce::String& t) { return textToSize (t); });
    addFloatParam (diffusion, {}, makeRange (0.0f, 1.0f, 0.001f, 1.0f), 0.5f, nullptr, percentText, percentParse);
    addFloatParam (dampingFreq, {}, makeRange (20.0f, 22000.0f, 10.0f, 0.40562180f), 4000.0f, nullptr, juceDefaultText, plainNumberParse);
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
    const auto seconds = stringToFloat (text);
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

    return textToPlainNumber (text);
}
