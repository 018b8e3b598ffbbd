#include "common/CaseFolding.h"
#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

struct FoldRow
{
    const char* label;
    std::u32string input;
    std::u32string expected;
};

class CaseFolding : public testing::TestWithParam<FoldRow> {};

TEST_P (CaseFolding, FoldsByUnicodesRulesNotTheLocales)
{
    // The C locale knows no letter outside ASCII; the fold must not care.
    const ScopedLocale locale ("C");
    // Stops the row if the locale could not be set, since the check would then prove nothing.
    ASSERT_TRUE (locale.ok);
    EXPECT_EQ (marlune::foldCase (GetParam().input), GetParam().expected) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P (Table, CaseFolding, testing::Values (
    FoldRow { "ASCII", U"Big HALL 2", U"big hall 2" },
    FoldRow { "accented capitals", U"\u00c9CLAIR \u00c0 \u00d6L", U"\u00e9clair \u00e0 \u00f6l" },
    FoldRow { "sharp s folds to two letters", U"Stra\u00dfe", U"strasse" },
    FoldRow { "Greek, final sigma alike", U"\u039a\u03a1\u03a5\u03a3\u03a4\u0391\u039b\u03c2", U"\u03ba\u03c1\u03c5\u03c3\u03c4\u03b1\u03bb\u03c3" },
    FoldRow { "Cyrillic", U"\u0417\u0410\u041b", U"\u0437\u0430\u043b" },
    FoldRow { "capital I with dot: a letter and a mark", U"\u0130", U"i\u0307" },
    FoldRow { "outside the basic plane", U"\U00010400", U"\U00010428" },
    FoldRow { "no case: unchanged", U"\u6e56 \u266b \u0301", U"\u6e56 \u266b \u0301" }),
    [] (const auto& p) { return std::to_string (p.index); });
