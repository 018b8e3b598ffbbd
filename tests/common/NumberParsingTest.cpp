/*
 * Tests the number readers. parseLeadingNumber reads a leading number with a dot decimal whatever
 * the locale, so "2,5" gives 2. parseStoredNumber accepts only a whole text in dot or comma
 * decimal with optional thousands groups, and rejects trailing words or mixed groupings. Every
 * finite float must round-trip through formatShortest and back. parseTypedQuantity splits a number
 * from a lowercased unit.
 */
#include "common/NumberParsing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

struct NumberRow
{
    const char* text;
    bool valid;
    double value; // ignored when not valid; +-inf and NaN compared by kind
};

class LeadingNumbers : public testing::TestWithParam<NumberRow> {};

TEST_P (LeadingNumbers, ReadsLikeTheCLibraryButIndependentOfLocale)
{
    const auto row = GetParam();
    const auto parsed = marlune::parseLeadingNumber (row.text);

    // A wrong validity stops the row here, so the value is only read for texts that parsed.
    ASSERT_EQ (parsed.valid, row.valid) << row.text;
    if (! row.valid)
        return;

    // NaN never equals itself, so it is checked by kind; infinities are compared exactly.
    if (std::isnan (row.value))
        EXPECT_TRUE (std::isnan (parsed.value)) << row.text;
    else if (std::isinf (row.value))
        EXPECT_EQ (parsed.value, row.value) << row.text;
    else
        EXPECT_DOUBLE_EQ (parsed.value, row.value) << row.text;
}

INSTANTIATE_TEST_SUITE_P (Table, LeadingNumbers, testing::Values (
    NumberRow { "3", true, 3.0 },
    NumberRow { "  2.5 sec", true, 2.5 },
    NumberRow { "+7", true, 7.0 },
    NumberRow { "-0.25", true, -0.25 },
    NumberRow { "1e3", true, 1000.0 },
    NumberRow { "0.3330000042915344", true, 0.3330000042915344 },
    NumberRow { "1e999", true, INFINITY },
    NumberRow { "-1e999", true, -INFINITY },
    NumberRow { "1e-999", true, 0.0 },
    NumberRow { "0.333e3330000042", true, INFINITY },
    NumberRow { "inf", true, INFINITY },
    NumberRow { "nan", true, NAN },
    NumberRow { "", false, 0 },
    NumberRow { "abc", false, 0 },
    NumberRow { "+-1", false, 0 },
    NumberRow { "   ", false, 0 },
    NumberRow { "2,5", true, 2.0 }));

class StoredNumbers : public testing::TestWithParam<NumberRow> {};

TEST_P (StoredNumbers, AreOneWholeNumberInAnyOfTheFormsVersionsWrote)
{
    const auto row = GetParam();
    const auto parsed = marlune::parseStoredNumber (row.text);

    ASSERT_EQ (parsed.valid, row.valid) << row.text;
    // A non-finite expectation would skip the value check; no row in this table uses one.
    if (row.valid && std::isfinite (row.value))
    {
        EXPECT_DOUBLE_EQ (parsed.value, row.value) << row.text;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, StoredNumbers, testing::Values (
    NumberRow { "0.41700002551078796", true, 0.41700002551078796 },
    NumberRow { "0,4170000255107880", true, 0.4170000255107880 },
    NumberRow { "18.950,0", true, 18950.0 },
    NumberRow { "18,950.0", true, 18950.0 },
    NumberRow { "1.234.567,5", true, 1234567.5 },
    NumberRow { "1'234.5", true, 1234.5 },
    NumberRow { "-0,25", true, -0.25 },
    NumberRow { "1,5e-06", true, 1.5e-06 },
    NumberRow { "1.5e+06", true, 1.5e+06 },
    NumberRow { " 20 ", true, 20.0 },
    NumberRow { ".5", true, 0.5 },
    NumberRow { "0,5", true, 0.5 },
    NumberRow { "0.5abc", false, 0 },
    NumberRow { "0,5 dB", false, 0 },
    NumberRow { "1,000,5", false, 0 },
    NumberRow { "1.2.3", false, 0 },
    NumberRow { "0.5,6", false, 0 },
    NumberRow { "12.34,5", false, 0 },
    NumberRow { "", false, 0 },
    NumberRow { ",", false, 0 },
    NumberRow { "abc", false, 0 },
    NumberRow { "- 1", false, 0 }));

TEST (StoredNumbers, TheShortestTextReadsBackExactly)
{
    // The fixed seed keeps the 100000 draws the same in every run.
    std::mt19937 random (99);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 100000; ++i)
    {
        // Every float a parameter can hold, as the double the tree keeps;
        // the ends of the ranges and tiny or huge ones drawn often.
        float f = 0.0f;
        // Cycles four sources: raw bits, values in [0, 1), whole numbers from 0 to 22000, and
        // fixed edge values including 1e-30 and minus zero.
        switch (i % 4)
        {
            // Raw bits can give NaN or infinity; the check below skips those.
            case 0: { const auto b = bits (random); std::memcpy (&f, &b, sizeof (f)); break; }
            case 1: f = std::uniform_real_distribution<float> (0.0f, 1.0f) (random); break;
            case 2: f = static_cast<float> (bits (random) % 22001); break;
            default: f = std::array<float, 6> { 0.0f, 1.0f, 0.333f, 22000.0f, 1.0e-30f, -0.0f }[bits (random) % 6]; break;
        }
        if (! std::isfinite (f))
            continue;

        const auto text = marlune::formatShortest (static_cast<double> (f));
        const auto parsed = marlune::parseStoredNumber (text);
        ASSERT_TRUE (parsed.valid) << text;
        // Compared after narrowing back to float, so the text must name a double that rounds to
        // the same float.
        ASSERT_EQ (static_cast<float> (parsed.value), f) << text;
        // The shortest form uses a dot, never a comma.
        ASSERT_EQ (text.find (','), std::string::npos) << text;
    }
}

struct QuantityRow
{
    const char* text;
    bool thousandsMayStandAlone;
    double value;
    const char* unit;
};

class TypedQuantities : public testing::TestWithParam<QuantityRow> {};

TEST_P (TypedQuantities, NumberAndUnit)
{
    const auto row = GetParam();
    // The flag decides whether one comma group after the integer counts as thousands. The rows
    // expect "10,000" to read 10000 with it and 10 without, while "1,5" and "0,500" stay decimals
    // either way.
    const auto typed = marlune::parseTypedQuantity (row.text, row.thousandsMayStandAlone);
    ASSERT_TRUE (typed.number.valid) << row.text;
    EXPECT_DOUBLE_EQ (typed.number.value, row.value) << row.text;
    EXPECT_EQ (typed.unit, row.unit) << row.text;
}

INSTANTIATE_TEST_SUITE_P (Table, TypedQuantities, testing::Values (
    QuantityRow { "10k", true, 10.0, "k" },
    QuantityRow { "2.5 kHz", false, 2.5, "khz" },
    QuantityRow { "10,000", true, 10000.0, "" },
    QuantityRow { "10,000", false, 10.0, "" },
    QuantityRow { "1,000,000 Hz", false, 1000000.0, "hz" },
    QuantityRow { "10.000,5", false, 10000.5, "" },
    QuantityRow { "0,500", true, 0.5, "" },
    QuantityRow { "1,5", true, 1.5, "" },
    QuantityRow { "500ms", false, 500.0, "ms" },
    QuantityRow { " -40 % ", false, -40.0, "%" },
    QuantityRow { "2e3 Hz", false, 2000.0, "hz" },
    QuantityRow { "2e", false, 2.0, "e" },
    QuantityRow { "1,000,5", false, 1.0, "" }));
