#pragma once

#include <cmath>

namespace marlune
{

/** The exponent k of the curve y = v^(1/k) that passes through y = valueAtMidTravel at v = 0.5. */
[[nodiscard]] inline float midTravelExponent (float valueAtMidTravel) noexcept
{
    constexpr auto log10Of2 = 0.30103f;
    return -log10Of2 / std::log10 (valueAtMidTravel);
}

/** y = 10^(log10(v) / k) = v^(1/k); 0 gives 0 and 1 gives 1. */
[[nodiscard]] inline float midTravelCurve (float v, float k) noexcept
{
    return std::pow (10.0f, std::log10 (v) / k);
}

} // namespace marlune
