/*
 * Names each parameter's host-facing string ID as a compile-time constant and lists all fourteen
 * in one array, in the order the host shows them.
 */
#pragma once

#include <array>

/** The fourteen host parameter IDs, in the order the host lists them. */
namespace ParameterId
{
inline constexpr const char* mix = "mix";
inline constexpr const char* predelayMs = "predelayMs";
inline constexpr const char* decay = "decay";
inline constexpr const char* highCut = "highCut";
inline constexpr const char* lowCut = "lowCut";
inline constexpr const char* tilt = "tilt";
inline constexpr const char* duckingAmount = "duckingAmount";
inline constexpr const char* duckingSpeed = "duckingSpeed";
inline constexpr const char* modulationFrequency = "modulationFrequency";
inline constexpr const char* modulationWidth = "modulationWidth";
inline constexpr const char* size = "size";
inline constexpr const char* diffusion = "diffusion";
// The ID text differs from the constant's name; saved states are matched to parameters by this
// text, so changing it would leave stored values unmatched.
inline constexpr const char* dampingFreq = "dampingFreq_hall";
inline constexpr const char* dampingIntensity = "dampingIntensity";

// If fewer than fourteen entries were listed, the remaining elements would be null pointers.
inline constexpr std::array<const char*, 14> all {
    mix, predelayMs, decay, highCut, lowCut, tilt, duckingAmount, duckingSpeed,
    modulationFrequency, modulationWidth, size, diffusion, dampingFreq, dampingIntensity
};
} // namespace ParameterId
