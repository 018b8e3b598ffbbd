/*
 * Tests the parameter table that MarluneParameterHandler builds over a NullProcessor. Each test
 * runs initiate() first, then reaches the parameters through the handler's apvts or the processor.
 * The tests check what the host sees (count, order, names), each range, default and skew, which
 * parameters have smoothers, and the conversion between values and display text both ways. That
 * conversion is also tested for units, decimal commas, non-finite input and two locales.
 * Parameterised suites take their cases from the RangeRow, TextRow and ParseRow tables.
 */
#include "common/NumberParsing.h"
#include "parameters/FiniteParameterFloat.h"
#include "parameters/MarluneParameterHandler.h"
#include "parameters/ParameterIds.h"
#include "support/NullProcessor.h"
#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class ParameterTableTest : public testing::Test
{
protected:
    // initiate() must run before any lookup, because every helper and test reads handler.apvts and
    // the raw values that it sets up.
    void SetUp() override { handler.initiate(); }

    // The id must be one of the table's, since the returned pointer is dereferenced as it is.
    juce::RangedAudioParameter& parameter (const char* id) { return *handler.apvts->getParameter (id); }

    juce::String textFor (const char* id, float value)
    {
        auto& p = parameter (id);
        // getText takes a normalised value, so the plain value is converted first; 1024 is the
        // maximum length, large enough that no text in these tests is cut short.
        return p.getText (p.convertTo0to1 (value), 1024);
    }

    float valueFor (const char* id, const juce::String& text)
    {
        auto& p = parameter (id);
        // getValueForText returns a normalised value; it is mapped back to the plain range so rows
        // can state values in the parameter's own units.
        return p.convertFrom0to1 (p.getValueForText (text));
    }

    // processor is declared before handler so that it is constructed first; the handler is built
    // from it in its initialiser, and members initialise in declaration order.
    NullProcessor processor;
    MarluneParameterHandler handler { processor };
};

const juce::String infinity = juce::String::fromUTF8 ("\xe2\x88\x9e");
} // namespace

// The processor must hold exactly the 14 parameters of ParameterId::all, in that order, each with
// its id as its name, version hint 1 and an empty label.
TEST_F (ParameterTableTest, HostSeesFourteenParametersInOrderNamedByTheirIds)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 14);

    for (int i = 0; i < 14; ++i)
    {
        // A null result stops the test at the ASSERT, before the pointer is used.
        auto* p = dynamic_cast<FiniteParameterFloat*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), ParameterId::all[static_cast<size_t> (i)]);
        EXPECT_EQ (p->getName (100), ParameterId::all[static_cast<size_t> (i)]);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->getLabel().isEmpty());
    }

    EXPECT_EQ (handler.apvts->state.getType().toString(), "Parameters");
}

struct RangeRow
{
    const char* id;
    float start, end, interval, skew, defaultValue, atMidTravel;
};

class ParameterRanges : public ParameterTableTest, public testing::WithParamInterface<RangeRow> {};

TEST_P (ParameterRanges, RangeDefaultAndMidTravel)
{
    const auto row = GetParam();
    auto& p = parameter (row.id);
    const auto& range = p.getNormalisableRange();

    EXPECT_EQ (range.start, row.start);
    EXPECT_EQ (range.end, row.end);
    EXPECT_EQ (range.interval, row.interval);
    EXPECT_EQ (range.skew, row.skew);
    EXPECT_FALSE (range.symmetricSkew);
    EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), row.defaultValue, 1e-6f);
    // The raw atomic the DSP reads, found through idToKey, must already hold the default straight
    // after initiate().
    EXPECT_NEAR (handler.rawValues.at (handler.idToKey.at (row.id))->load(), row.defaultValue, 1e-6f);
    // The range snaps to its interval, so up to half a step of error is allowed: predelayMs, with
    // interval 1, may read 52 ± 0.51.
    EXPECT_NEAR (p.convertFrom0to1 (0.5f), row.atMidTravel, row.interval * 0.51f);
}

// The lambda names each case after its id, so a failure names the parameter.
INSTANTIATE_TEST_SUITE_P (Table, ParameterRanges, testing::Values (
    RangeRow { "mix", 0, 1, 0.001f, 1, 0.333f, 0.5f },
    RangeRow { "predelayMs", 0, 250, 1, 0.43894765f, 20, 52 },
    RangeRow { "decay", 0, 1, 0.001f, 1, 0.5f, 0.5f },
    RangeRow { "highCut", 20, 22000, 10, 0.46685916f, 10000, 5000 },
    RangeRow { "lowCut", 20, 2000, 10, 0.48914254f, 20, 500 },
    RangeRow { "tilt", 0, 1, 0.001f, 1, 0.5f, 0.5f },
    RangeRow { "duckingAmount", 0.1f, 1, 0.001f, 1, 1.0f, 0.55f },
    RangeRow { "duckingSpeed", 0, 1, 0.001f, 1, 0.5f, 0.5f },
    RangeRow { "modulationFrequency", 0, 8, 0.01f, 0.33333334f, 0.5f, 1.0f },
    RangeRow { "modulationWidth", 0, 1, 0.001f, 1, 0.33f, 0.5f },
    RangeRow { "size", 0, 1, 0.01f, 1, 0.5f, 0.5f },
    RangeRow { "diffusion", 0, 1, 0.001f, 1, 0.5f, 0.5f },
    RangeRow { "dampingFreq_hall", 20, 22000, 10, 0.40562180f, 4000, 4000 },
    RangeRow { "dampingIntensity", 0, 1, 0.001f, 1, 0.5f, 0.5f }),
    [] (const auto& p) { return std::string (p.param.id); });

// Exactly three parameters carry a smoother, and each is keyed by its parameter's key to the
// handler's matching smoother member.
TEST_F (ParameterTableTest, SmoothersAreAttachedToTheirParameters)
{
    EXPECT_EQ (handler.smoothers.size(), 3u);
    EXPECT_EQ (handler.smoothers.at (handler.idToKey.at ("highCut")), handler.highCutSmoother);
    EXPECT_EQ (handler.smoothers.at (handler.idToKey.at ("tilt")), handler.tiltSmoother);
    EXPECT_EQ (handler.smoothers.at (handler.idToKey.at ("modulationWidth")), handler.modulationWidthSmoother);
    EXPECT_TRUE (handler.updateFunctions.empty()) << "the table attaches no update functions itself";
}

struct TextRow
{
    const char* id;
    float value;
    const char* text; // UTF-8
};

class ValueTexts : public ParameterTableTest, public testing::WithParamInterface<TextRow> {};

TEST_P (ValueTexts, ValueToText)
{
    const auto row = GetParam();
    EXPECT_EQ (textFor (row.id, row.value), juce::String::fromUTF8 (row.text)) << row.id << " at " << row.value;
}

// Display formats vary by parameter: decay shows seconds and the sign stored in its last row at
// 1.0; size maps 0..1 onto 10..50, so 0.5 shows "30"; tilt shows "none" at 0.5, and 0.499 already
// shows "0% drk".
INSTANTIATE_TEST_SUITE_P (Table, ValueTexts, testing::Values (
    TextRow { "mix", 0.333f, "33.3" },
    TextRow { "mix", 1.0f, "100.0" },
    TextRow { "mix", 0.0f, "0.0" },
    TextRow { "duckingAmount", 0.1f, "10.0" },
    TextRow { "dampingIntensity", 0.5f, "50.0" },
    TextRow { "decay", 0.0f, "1.20 sec" },
    TextRow { "decay", 0.25f, "1.28 sec" },
    TextRow { "decay", 0.5f, "3.0 sec" },
    TextRow { "decay", 0.75f, "12.0 sec" },
    TextRow { "decay", 0.999f, "39.8 sec" },
    TextRow { "decay", 1.0f, "\xe2\x88\x9e" },
    TextRow { "size", 0.5f, "30" },
    TextRow { "size", 0.0f, "10" },
    TextRow { "size", 1.0f, "50" },
    TextRow { "tilt", 0.5f, "none" },
    TextRow { "tilt", 0.25f, "50% drk" },
    TextRow { "tilt", 1.0f, "100% brt" },
    TextRow { "tilt", 0.499f, "0% drk" },
    TextRow { "tilt", 0.0f, "100% drk" },
    TextRow { "predelayMs", 20.0f, "20" },
    TextRow { "highCut", 10000.0f, "10000" },
    TextRow { "lowCut", 20.0f, "20" },
    TextRow { "modulationFrequency", 0.5f, "0.50" },
    TextRow { "dampingFreq_hall", 4000.0f, "4000" }));

// reportsInvalidInput says whether parsing must write exactly "Invalid input: stof" to stderr;
// otherwise stderr must stay empty.
struct ParseRow
{
    const char* id;
    const char* text; // UTF-8
    float value;
    bool reportsInvalidInput;
};

class TextParsing : public ParameterTableTest, public testing::WithParamInterface<ParseRow> {};

TEST_P (TextParsing, TextToValue)
{
    const auto row = GetParam();

    // Capture runs only around the parse, so only its messages are compared; GetCapturedStderr
    // ends the capture before the next one starts.
    testing::internal::CaptureStderr();
    const auto value = valueFor (row.id, juce::String::fromUTF8 (row.text));
    const auto errors = testing::internal::GetCapturedStderr();

    // Whatever the text, the result must be finite; unreadable text yields a value inside the
    // range instead.
    EXPECT_TRUE (std::isfinite (value));
    EXPECT_NEAR (value, row.value, 1e-4f) << row.id << " typed as \"" << row.text << "\"";

    if (row.reportsInvalidInput)
        EXPECT_EQ (errors, "Invalid input: stof\n");
    else
        EXPECT_EQ (errors, "");
}

INSTANTIATE_TEST_SUITE_P (Table, TextParsing, testing::Values (
    ParseRow { "mix", "50", 0.5f, false },
    ParseRow { "mix", "abc", 0.0f, true },
    ParseRow { "mix", "", 0.0f, true },
    ParseRow { "mix", "nan", 0.0f, true },
    ParseRow { "mix", "1e99", 1.0f, false },
    ParseRow { "mix", "-1e99", 0.0f, false },
    ParseRow { "mix", "inf", 1.0f, false },
    ParseRow { "mix", "1e-99", 0.0f, false },
    ParseRow { "mix", "  25.5 %", 0.255f, false },
    ParseRow { "duckingAmount", "0", 0.1f, false },
    ParseRow { "decay", "3", 0.5f, false },
    ParseRow { "decay", "10", 0.715f, false },
    ParseRow { "decay", "2", 0.416f, false },
    ParseRow { "decay", "1", 0.0f, false },
    ParseRow { "decay", "100", 1.0f, false },
    ParseRow { "decay", "1e99", 1.0f, false },
    ParseRow { "decay", "\xe2\x88\x9e", 1.0f, false },
    ParseRow { "decay", "abc", 0.0f, true },
    ParseRow { "size", "30", 0.5f, false },
    ParseRow { "size", "5", 0.0f, false },
    ParseRow { "size", "1e99", 1.0f, false },
    ParseRow { "mix", "37,7", 0.377f, false },
    ParseRow { "mix", " 37,7 %", 0.377f, false },
    ParseRow { "decay", "1,39 sec", 0.30098f, false },
    ParseRow { "predelayMs", "120,4", 120.0f, false },
    ParseRow { "modulationFrequency", "0,75", 0.75f, false },
    ParseRow { "size", "1,000,5", 0.0f, false }, // two commas: not a decimal mark, reads 1
    ParseRow { "tilt", "none", 0.5f, false },
    ParseRow { "tilt", "50% drk", 0.247f, false },  // the middle of the values that show 50% drk, on the 0.001 grid
    ParseRow { "tilt", "40% brt", 0.702f, false },
    ParseRow { "tilt", "39 % DRK", 0.303f, false },
    ParseRow { "tilt", "0% brt", 0.502f, false },
    ParseRow { "tilt", "100% brt", 1.0f, false },
    ParseRow { "tilt", "100% drk", 0.0f, false },
    ParseRow { "tilt", "250% brt", 1.0f, false },
    ParseRow { "tilt", "0.25", 0.25f, false },
    ParseRow { "tilt", "nan", 0.0f, false },
    ParseRow { "predelayMs", "120", 120.0f, false },
    ParseRow { "predelayMs", "120 ms", 120.0f, false },
    ParseRow { "predelayMs", "0.1 s", 100.0f, false },
    ParseRow { "predelayMs", "0,05s", 50.0f, false },
    ParseRow { "highCut", "10k", 10000.0f, false },
    ParseRow { "highCut", "2.5 kHz", 2500.0f, false },
    ParseRow { "highCut", "2,5kHz", 2500.0f, false },
    ParseRow { "highCut", "2.500 kHz", 2500.0f, false }, // a scaling unit: the point is the decimal mark
    ParseRow { "highCut", "10,000", 10000.0f, false },
    ParseRow { "highCut", "10.000", 10000.0f, false },
    ParseRow { "highCut", "22.000", 22000.0f, false },   // what the locale-bound text showed under de_DE
    ParseRow { "highCut", "10,000 Hz", 10000.0f, false },
    ParseRow { "highCut", "12,345.6", 12350.0f, false },
    ParseRow { "highCut", "1.234,5", 1230.0f, false },
    ParseRow { "highCut", "0,500", 20.0f, false },       // no group of thousands starts with 0
    ParseRow { "highCut", "5000 Hz", 5000.0f, false },
    ParseRow { "highCut", "5000 ms", 5000.0f, false },   // a unit it does not know: the number as it is
    ParseRow { "lowCut", "1k", 1000.0f, false },
    ParseRow { "dampingFreq_hall", "4.5k", 4500.0f, false },
    ParseRow { "modulationFrequency", "1,250", 1.25f, false }, // the rate shows decimals: a comma is one
    ParseRow { "modulationFrequency", "2 Hz", 2.0f, false },
    ParseRow { "modulationFrequency", "800 mHz", 0.8f, false }, // milli: a prefix's case is its meaning
    ParseRow { "modulationFrequency", "1500mHz", 1.5f, false },
    ParseRow { "modulationFrequency", "0,8 Hz", 0.8f, false },
    ParseRow { "lowCut", "500000 mHz", 500.0f, false },
    ParseRow { "highCut", "1 MHz", 22000.0f, false },           // mega: far above the top
    ParseRow { "highCut", "5 KHZ", 5000.0f, false },            // kilo in any case
    ParseRow { "decay", "500ms", 0.0f, false },
    ParseRow { "decay", "3000 ms", 0.5f, false },
    ParseRow { "decay", "3 s", 0.5f, false },
    ParseRow { "decay", "1,390 sec", 0.30098f, false },
    ParseRow { "tilt", "40%", 0.702f, false },
    ParseRow { "tilt", "-40%", 0.298f, false },
    ParseRow { "tilt", "0%", 0.5f, false },
    ParseRow { "tilt", "40", 1.0f, false },              // no unit: the plain value, as before
    ParseRow { "mix", "40%", 0.4f, false },
    ParseRow { "highCut", "1e99", 22000.0f, false },
    ParseRow { "highCut", "nan", 20.0f, false },
    ParseRow { "lowCut", "abc", 20.0f, false }));

// For every parameter, a held normalised value of 0.25 must survive NaN and both infinities
// unchanged: in getValue, in the text shown and in the raw value.
TEST_F (ParameterTableTest, ANonFiniteValueIsIgnoredAndNeverShown)
{
    for (const auto* id : ParameterId::all)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (0.25f);
        const auto held = p.getValue();
        const auto text = p.getText (held, 64);

        for (const auto bad : { NAN, INFINITY, -INFINITY })
        {
            p.setValueNotifyingHost (bad);
            EXPECT_EQ (p.getValue(), held) << id << ": the normalised value reads back as the one held";
            EXPECT_EQ (p.getCurrentValueAsText(), text) << id;
            EXPECT_EQ (p.getText (bad, 64), text) << id << ": the text of a non-finite value is that of the value held";
            // The raw atomic holds plain units, so it is compared against the held value converted
            // back from 0..1.
            EXPECT_FLOAT_EQ (handler.apvts->getRawParameterValue (id)->load(), p.convertFrom0to1 (held)) << id;
        }
    }
}

namespace
{
/** How many of a parameter's legal values show a text that, typed back,
    shows another value. The decay shows two decimals below 2 s and one from
    there on, so a value just below 2 s typed as "2.0 sec" may show "2.00
    sec": the same number, read back. */
int textsThatDoNotReadBack (juce::RangedAudioParameter& p)
{
    // The number of grid steps: mix spans (1 − 0) / 0.001 = 1000 steps, so the loop below visits
    // 1001 values, both ends included.
    const auto& range = p.getNormalisableRange();
    const auto steps = juce::roundToInt ((range.end - range.start) / range.interval);
    auto failures = 0;

    for (int i = 0; i <= steps; ++i)
    {
        const auto value = p.convertTo0to1 (range.start + static_cast<float> (i) * range.interval);
        const auto text = p.getText (value, 64);
        // Round trip: the text of a value is parsed back and shown again; the test requires the
        // same text.
        const auto again = p.getText (p.getValueForText (text), 64);
        const auto sameNumber = [] (const juce::String& a, const juce::String& b)
        {
            // The texts still count as equal when their leading numbers parse to the same value
            // and the text from the first space on (the unit) matches, as with "2.0 sec" and "2.00
            // sec".
            const auto x = marlune::parseLeadingNumber (a.toStdString()), y = marlune::parseLeadingNumber (b.toStdString());
            return x.valid && y.valid && x.value == y.value && a.fromFirstOccurrenceOf (" ", true, false) == b.fromFirstOccurrenceOf (" ", true, false);
        };
        if (again != text && ! sameNumber (again, text))
        {
            ++failures;
            // ADD_FAILURE records the mismatch and lets the loop go on, so one run reports every
            // text that does not read back.
            ADD_FAILURE() << p.paramID << ": \"" << text << "\" typed back shows \"" << again << "\"";
        }
    }

    return failures;
}

class TextsInLocales : public ParameterTableTest, public testing::WithParamInterface<const char*> {};
} // namespace

TEST_P (TextsInLocales, EveryLegalValuesTextReadsBack)
{
    // The locale applies for this test's scope; if it cannot be set, ok is false and the ASSERT
    // ends the test instead of testing under the wrong locale.
    const ScopedLocale locale (GetParam());
    ASSERT_TRUE (locale.ok) << GetParam() << " is not installed (test.sh generates it)";

    // Parse messages are captured and then dropped at the end, since only the round trips are
    // checked here.
    testing::internal::CaptureStderr();
    auto total = 0;
    for (const auto* id : ParameterId::all)
    {
        const auto failures = textsThatDoNotReadBack (parameter (id));
        EXPECT_EQ (failures, 0) << id << " in " << GetParam();
        total += failures;
    }
    testing::internal::GetCapturedStderr();

    // 13658 is the sum of the grid values over all 14 parameters.
    EXPECT_EQ (total, 0) << "of the 13658 legal values";
}

// Cases are named by index, because a locale name such as "de_DE.UTF-8" contains characters that
// googletest does not accept in test names.
INSTANTIATE_TEST_SUITE_P (Locales, TextsInLocales, testing::Values ("C", "de_DE.UTF-8"),
    [] (const auto& p) { return std::to_string (p.index); });

// textToDecay maps seconds to the normalised value before any snapping: 3 s gives 0.5, and values
// below the bottom (1.2) or above the top (40) clamp to 0 and 1.
TEST_F (ParameterTableTest, DecayParseBeforeTheRangeSnapsIt)
{
    EXPECT_NEAR (handler.textToDecay ("3"), 0.5f, 1e-5f);
    EXPECT_NEAR (handler.textToDecay ("10"), 0.7154f, 1e-4f);
    EXPECT_NEAR (handler.textToDecay ("2"), 0.4164f, 1e-4f);
    EXPECT_EQ (handler.textToDecay ("1.2"), 0.0f);
    EXPECT_EQ (handler.textToDecay ("40"), 1.0f);

    // Display and parse are inverse to the display's precision.
    for (const auto v : { 0.3f, 0.5f, 0.6f, 0.7f, 0.9f })
        EXPECT_NEAR (handler.textToDecay (handler.decayToText (v).upToFirstOccurrenceOf (" ", false, false)), v, 0.01f) << v;
}

// stringToFloat must not throw and must return a finite value for empty, unreadable, overflowing,
// underflowing, hexadecimal and non-finite texts.
TEST (StringToFloat, NeverThrowsAndStaysFinite)
{
    for (const auto* text : { "", "x", "1e99", "-1e99", "1e-99", "inf", "-inf", "nan", "1e400", "0x1p200", "--1", "3.5" })
    {
        testing::internal::CaptureStderr();
        float value = 0.0f;
        EXPECT_NO_THROW (value = MarluneParameterHandler::stringToFloat (text)) << text;
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE (std::isfinite (value)) << text;
    }
}

// Indices 0 to 3 each select a map of named values; every non-integer, out-of-range or non-finite
// index must yield an empty map.
TEST_F (ParameterTableTest, RangeValueSetsByIndex)
{
    EXPECT_FLOAT_EQ (handler.getRangeValueSet (0.0f).at ("decayTime_default"), 3.0f);
    EXPECT_FLOAT_EQ (handler.getRangeValueSet (1.0f).at ("decayTime_top"), 2.5f) << "Room";
    EXPECT_FLOAT_EQ (handler.getRangeValueSet (2.0f).at ("character"), 0.35f) << "Plate";
    EXPECT_FLOAT_EQ (handler.getRangeValueSet (3.0f).at ("size_top"), 8.0f) << "Ambience";

    for (const auto index : { 4.0f, 0.5f, -1.0f, NAN, INFINITY })
        EXPECT_TRUE (handler.getRangeValueSet (index).empty()) << index;
}
