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

} // namespace marlune
