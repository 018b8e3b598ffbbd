/*
 * Tables for two helpers. composeCanonically must merge a base and its following marks into
 * precomposed letters and compose Hangul jamo into a syllable. It keeps marks with no composite,
 * marks blocked by an equal mark, and marks at the start. withoutMarks must drop marks from
 * composed and decomposed letters alike, leaving non-composed letters and Hangul syllables whole.
 */
#include "common/UnicodeComposition.h"

#include <gtest/gtest.h>

struct ComposeRow
{
    const char* label;
    std::u32string input;
    std::u32string expected;
};

class CanonicalComposition : public testing::TestWithParam<ComposeRow> {};

TEST_P (CanonicalComposition, GivesThePrecomposedForm)
{
    // The label names the failing row, since the name generator gives only an index.
    EXPECT_EQ (marlune::composeCanonically (GetParam().input), GetParam().expected) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P (Table, CanonicalComposition, testing::Values (
    ComposeRow { "plain ASCII", U"Big Hall", U"Big Hall" },
    ComposeRow { "e and an acute accent", U"Caf\u0065\u0301", U"Caf\u00e9" },
    ComposeRow { "already composed", U"Caf\u00e9", U"Caf\u00e9" },
    ComposeRow { "two marks", U"\u0061\u0323\u0302", U"\u1ead" },
    ComposeRow { "a mark with no composite stays", U"x\u0301", U"x\u0301" },
    ComposeRow { "a blocked mark stays", U"a\u0301\u0301", U"\u00e1\u0301" },
    ComposeRow { "a mark at the start", U"\u0301a", U"\u0301a" },
    ComposeRow { "Hangul jamo", U"\u1100\u1161\u11a8", U"\uac01" },
    ComposeRow { "umlauts of a German name", U"Ha\u0308ngeleuchter fu\u0308r Sa\u0308le", U"H\u00e4ngeleuchter f\u00fcr S\u00e4le" }),
    [] (const auto& p) { return std::to_string (p.index); });

class BaseLetters : public testing::TestWithParam<ComposeRow> {};

TEST_P (BaseLetters, LeaveTheMarksOut)
{
    // "a letter composed twice" expects every mark gone after one call.
    EXPECT_EQ (marlune::withoutMarks (GetParam().input), GetParam().expected) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P (Table, BaseLetters, testing::Values (
    ComposeRow { "plain ASCII", U"Big Hall 2", U"Big Hall 2" },
    ComposeRow { "composed accents", U"\u00c5ngstr\u00f6m \u00c9clair", U"Angstrom Eclair" },
    ComposeRow { "decomposed accents", U"O\u0308lfass Cafe\u0301", U"Olfass Cafe" },
    ComposeRow { "a letter composed twice", U"\u01d6", U"u" },
    ComposeRow { "two marks", U"\u1ead", U"a" },
    ComposeRow { "a mark with no composite", U"x\u0301", U"x" },
    ComposeRow { "letters that are no composition stay", U"\u00df \u00d8 \u00c6 \u0142", U"\u00df \u00d8 \u00c6 \u0142" },
    ComposeRow { "Hangul syllables stay whole", U"\uac01", U"\uac01" }),
    [] (const auto& p) { return std::to_string (p.index); });
