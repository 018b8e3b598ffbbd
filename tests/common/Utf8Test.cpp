/*
 * Checks that marlune::isValidUtf8Text accepts only complete, well-formed UTF-8 and that empty
 * text passes. Truncated sequences, stray continuation bytes, overlong forms, surrogates, code
 * points past U+10FFFF, invalid lead bytes and embedded NUL must all fail.
 */
#include "common/Utf8.h"

#include <gtest/gtest.h>

struct Utf8Row
{
    const char* label;
    // A std::string, so the row built with an explicit length keeps its NUL byte.
    std::string bytes;
    bool valid;
};

class Utf8Validation : public testing::TestWithParam<Utf8Row> {};

TEST_P (Utf8Validation, AcceptsOnlyWholeWellFormedText)
{
    EXPECT_EQ (marlune::isValidUtf8Text (GetParam().bytes), GetParam().valid) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P (Table, Utf8Validation, testing::Values (
    Utf8Row { "ascii", "<Parameters presetName=\"Hall\"/>", true },
    Utf8Row { "empty", "", true },
    Utf8Row { "infinity sign", "\xe2\x88\x9e", true },
    Utf8Row { "four-byte emoji", "\xf0\x9f\x8e\xb9", true },
    Utf8Row { "lead byte cut off at the end", "abc\xe2\x88", false },
    Utf8Row { "lone lead byte at the end", "abc\xf0", false },
    Utf8Row { "continuation byte alone", "a\x80z", false },
    Utf8Row { "overlong slash", "\xc0\xaf", false },
    Utf8Row { "surrogate", "\xed\xa0\x80", false },
    Utf8Row { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
    Utf8Row { "invalid lead", "\xff", false },
    Utf8Row { "embedded NUL", std::string ("ab\0cd", 5), false }),
    [] (const auto& p) { return std::to_string (p.index); });
