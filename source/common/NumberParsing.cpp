#include "NumberParsing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace marlune
{

bool LeadingNumber::isFinite() const noexcept
{
    return valid && std::isfinite (value);
}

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
