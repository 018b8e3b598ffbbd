#include "NumberParsing.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace marlune
{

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

} // namespace marlune
