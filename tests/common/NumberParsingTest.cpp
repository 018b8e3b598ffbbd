#include "common/NumberParsing.h"

#include <gtest/gtest.h>

#include <cmath>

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

    ASSERT_EQ (parsed.valid, row.valid) << row.text;
    if (! row.valid)
        return;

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
