#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace marlune
{

/** Tolerant equality used wherever a changed value must be told from an
    unchanged one (parameter polling, ramps, pending delay changes).

    Two finite values are equal when they differ by at most the smallest
    normal number, or by at most one epsilon relative to the larger magnitude.
    When either value is not finite only exact equality counts, so NaN never
    equals anything and an infinity equals only the same infinity.
*/
template <typename Type>
[[nodiscard]] inline bool approximatelyEqual (Type a, Type b) noexcept
{
    static_assert (std::is_floating_point_v<Type>);

    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto difference = std::abs (a - b);

    return difference <= std::numeric_limits<Type>::min()
        || difference <= std::numeric_limits<Type>::epsilon() * std::max (std::abs (a), std::abs (b));
}

} // namespace marlune
