#pragma once

#include <string>
#include <string_view>

namespace marlune
{

/** The number at the start of a text, read the same way whatever the
    process's locale is (a host may have set a locale whose decimal mark is a
    comma, which would turn "2.5" into 2 for the C library's parsers).

    Leading white space and one '+' are skipped; "inf" and "nan" are read as
    such; a number beyond double range reads as an infinity of its sign, one
    below it as 0. valid is false when the text does not start with a number. */
struct LeadingNumber
{
    double value = 0.0;
    bool valid = false;

    bool isFinite() const noexcept;
};

LeadingNumber parseLeadingNumber (std::string_view text) noexcept;

/** A number a person typed. As parseLeadingNumber, but a single comma in the
    number, with no point, is read as the decimal mark: "1,39 sec" is 1.39,
    as a user in a locale that writes decimals with a comma types it. */
LeadingNumber parseTypedNumber (std::string_view text);

/** The value with a fixed number of decimals and always a point, whatever
    the process's locale is ("%.1f" would print a comma in some). */
std::string formatFixed (double value, int decimals);

/** The shortest text that reads back as exactly this value, with a point,
    whatever the locale: how every number is stored in a state or a preset. */
std::string formatShortest (double value);

/** A number stored in a state or a preset file: the whole text (white space
    around it aside) must be one number, or it is not valid ("0.5abc" is
    none). Besides the plain form this project writes, it reads the forms
    that versions writing through the process's C++ locale left behind: a
    comma for the decimal mark ("0,417"), and groups of thousands marked by
    the other sign ("18.950,0" under a German locale, "18,950.0" under an
    English one). */
LeadingNumber parseStoredNumber (std::string_view text) noexcept;

/** A number a person typed into a value field, with what follows it. */
struct TypedQuantity
{
    LeadingNumber number;
    std::string unit; // the text after the number, trimmed, in lower case ("khz", "ms", "%")
};

/** Reads a typed number and the unit after it, in any locale.

    The decimal mark is a point or a comma. Groups of thousands are read where
    that is unambiguous: both signs in one number ("10,000.5", "10.000,5"), or
    one sign repeated ("1,000,000"). A single sign followed by exactly three
    digits ("10,000", "22.000") marks thousands only when the caller says the
    value has no decimals worth typing (a frequency in Hz) and no unit that
    scales it follows ("2.500 kHz" is 2.5 kHz); otherwise it is the decimal
    mark ("1,390" seconds). Text that does not start with a number reads as
    parseLeadingNumber reads it ("inf", or not valid). */
TypedQuantity parseTypedQuantity (std::string_view text, bool thousandsMayStandAlone);

} // namespace marlune
