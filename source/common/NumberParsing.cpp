#include "NumberParsing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace marlune
{

bool LeadingNumber::isFinite() const noexcept
{
    return valid && std::isfinite (value);
}

namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isSpace (char c) noexcept { return std::isspace (static_cast<unsigned char> (c)) != 0; }

std::string_view trimmed (std::string_view text) noexcept
{
    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);
    return text;
}

/** A number's own characters, split where they stand in a text:
    [sign] digits and marks [exponent], then the rest. */
struct NumberParts
{
    std::string_view sign, mantissa, exponent, rest;
};

NumberParts splitNumber (std::string_view text) noexcept
{
    NumberParts parts;
    size_t p = 0;

    while (p < text.size() && isSpace (text[p]))
        ++p;

    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        parts.sign = text.substr (p++, 1);

    const auto mantissaStart = p;
    while (p < text.size() && (isDigit (text[p]) || text[p] == '.' || text[p] == ',' || text[p] == '\''))
        ++p;
    parts.mantissa = text.substr (mantissaStart, p - mantissaStart);

    // An exponent only where digits follow the e: "2e" is 2 and a unit "e".
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E'))
    {
        auto q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            ++q;
        if (q < text.size() && isDigit (text[q]))
        {
            while (q < text.size() && isDigit (text[q]))
                ++q;
            parts.exponent = text.substr (p, q - p);
            p = q;
        }
    }

    parts.rest = text.substr (p);
    return parts;
}

/** The mantissa with its groups of thousands taken out and a point for the
    decimal mark; empty when the marks make no number. */
std::string plainMantissa (std::string_view mantissa, bool thousandsMayStandAlone)
{
    std::vector<std::string_view> groups;
    std::string marks;
    size_t start = 0;

    for (size_t i = 0; i <= mantissa.size(); ++i)
    {
        if (i == mantissa.size() || ! isDigit (mantissa[i]))
        {
            groups.push_back (mantissa.substr (start, i - start));
            if (i < mantissa.size())
                marks.push_back (mantissa[i]);
            start = i + 1;
        }
    }

    if (std::none_of (mantissa.begin(), mantissa.end(), isDigit))
        return {};

    const auto points = std::count (marks.begin(), marks.end(), '.');
    const auto commas = std::count (marks.begin(), marks.end(), ',');

    // Which sign, if any, is the decimal mark: the last one, where both
    // appear; a lone one, unless it can only mark thousands.
    char decimalMark = 0;
    if (points > 0 && commas > 0)
    {
        decimalMark = marks.back();
        if (decimalMark == '\'' || std::count (marks.begin(), marks.end(), decimalMark) != 1)
            return {};
    }
    else if (points + commas == 1)
    {
        decimalMark = points == 1 ? '.' : ',';
        const auto at = marks.find (decimalMark);
        const auto& lead = groups.front();
        const auto thousands = thousandsMayStandAlone && at + 1 == marks.size() && groups[at + 1].size() == 3
                            && ! lead.empty() && lead.size() <= 3 && lead.front() != '0';
        if (thousands)
            decimalMark = 0;
    }

    const auto decimalAt = decimalMark != 0 ? marks.rfind (decimalMark) : std::string::npos;
    const auto integerGroups = decimalAt != std::string::npos ? decimalAt + 1 : groups.size();

    if (decimalAt != std::string::npos && decimalAt + 1 != marks.size())
        return {}; // a mark after the decimal part

    // Groups of thousands: one to three digits, not led by a zero, then threes.
    if (integerGroups > 1)
    {
        const auto first = groups.front();
        if (first.empty() || first.size() > 3 || first.front() == '0')
            return {};
        for (size_t g = 1; g < integerGroups; ++g)
            if (groups[g].size() != 3)
                return {};
    }

    std::string result;
    for (size_t g = 0; g < integerGroups; ++g)
        result.append (groups[g]);

    if (decimalAt != std::string::npos)
        result.append (".").append (groups.back());

    return result;
}

/** Reads the number of the parts, or not valid. */
LeadingNumber readParts (const NumberParts& parts, bool thousandsMayStandAlone)
{
    const auto mantissa = plainMantissa (parts.mantissa, thousandsMayStandAlone);
    if (mantissa.empty() || mantissa == ".")
        return {};

    std::string number (parts.sign);
    number.append (mantissa).append (parts.exponent);
    return parseLeadingNumber (number);
}
} // namespace

LeadingNumber parseLeadingNumber (std::string_view text) noexcept
{
    size_t start = 0;
    while (start < text.size() && std::isspace (static_cast<unsigned char> (text[start])))
        ++start;

    if (start < text.size() && text[start] == '+' && ! (start + 1 < text.size() && text[start + 1] == '-'))
        ++start;

    const auto* first = text.data() + start;
    const auto* last = text.data() + text.size();

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);

    if (error == std::errc::invalid_argument || end == first)
        return {};

    if (error == std::errc::result_out_of_range)
    {
        // Too large or too small for a double: the sign of the mantissa and
        // of the exponent tell which.
        const std::string_view number (first, static_cast<size_t> (end - first));
        const auto negative = number.front() == '-';
        const auto exponent = number.find_first_of ("eE");
        const auto tiny = exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
        const auto infinity = std::numeric_limits<double>::infinity();

        if (tiny)
            return { negative ? -0.0 : 0.0, true };

        return { negative ? -infinity : infinity, true };
    }

    return { value, true };
}

LeadingNumber parseTypedNumber (std::string_view text)
{
    auto begin = text.find_first_not_of (" \t\r\n\f\v+-");

    if (begin == std::string_view::npos)
        return parseLeadingNumber (text);

    // The digits and marks of the number itself.
    auto end = begin;
    while (end < text.size() && (std::isdigit (static_cast<unsigned char> (text[end])) || text[end] == '.' || text[end] == ','))
        ++end;

    const auto number = text.substr (begin, end - begin);

    if (std::count (number.begin(), number.end(), ',') != 1 || number.find ('.') != std::string_view::npos)
        return parseLeadingNumber (text);

    std::string withPoint (text);
    withPoint[begin + number.find (',')] = '.';
    return parseLeadingNumber (withPoint);
}

LeadingNumber parseStoredNumber (std::string_view text) noexcept
{
    const auto whole = trimmed (text);
    const auto parts = splitNumber (whole);

    if (! parts.rest.empty())
        return {};

    try
    {
        return readParts (parts, false);
    }
    catch (...) // a string that cannot grow: no number
    {
        return {};
    }
}

TypedQuantity parseTypedQuantity (std::string_view text, bool thousandsMayStandAlone)
{
    const auto parts = splitNumber (text);
    auto number = readParts (parts, thousandsMayStandAlone);

    if (! number.valid)
        return { parseLeadingNumber (text), {} };

    std::string unit (trimmed (parts.rest));
    for (auto& c : unit)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');

    return { number, unit };
}

std::string formatShortest (double value)
{
    std::array<char, 64> buffer {};
    const auto [end, error] = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value);

    if (error != std::errc())
        return {};

    return std::string (buffer.data(), end);
}

std::string formatFixed (double value, int decimals)
{
    // Large enough for the widest double printed in full, plus decimals.
    std::array<char, 400> buffer {};
    const auto [end, error] = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value,
                                             std::chars_format::fixed, std::clamp (decimals, 0, 60));

    if (error != std::errc())
        return {};

    return std::string (buffer.data(), end);
}

} // namespace marlune
