#pragma once

#include <array>
#include <cstdint>

/** Eight channels of one sample as two vectors of four floats, for the
    rings of the Hall. Built with the vector extensions that GCC and clang
    share, for the baseline instruction set (SSE2 on x86-64, NEON on arm64),
    so the plug-in runs on any 64-bit PC. Every operation is the IEEE
    single-precision operation the scalar code would do, in the same order,
    so vectorising changes no result; the engine is built without fused
    multiply-adds (-ffp-contract=off) so that no compiler merges two of them
    into one with a single rounding. */

/** For the few small functions of the per-sample loops: the compiler's
    inlining limits are tuned for size, and these must never become calls. */
#define MARLUNE_ALWAYS_INLINE inline __attribute__ ((always_inline))

namespace frameMath
{
using Vec4 = float __attribute__ ((vector_size (16)));
using Lanes4 = std::int32_t __attribute__ ((vector_size (16)));

struct alignas (16) Frame8
{
    Vec4 lo; // channels 0 to 3
    Vec4 hi; // channels 4 to 7
};

MARLUNE_ALWAYS_INLINE Vec4 broadcast (float x) noexcept { return Vec4 { x, x, x, x }; }

/** The lanes of v in the order given. */
template <int a, int b, int c, int d>
MARLUNE_ALWAYS_INLINE Vec4 shuffle (Vec4 v) noexcept
{
    return __builtin_shufflevector (v, v, a, b, c, d);
}

MARLUNE_ALWAYS_INLINE Frame8 broadcastFrame (float x) noexcept { return { broadcast (x), broadcast (x) }; }

MARLUNE_ALWAYS_INLINE Frame8 load (const float* p) noexcept
{
    Frame8 f;
    __builtin_memcpy (&f, p, sizeof (f));
    return f;
}

MARLUNE_ALWAYS_INLINE void store (float* p, const Frame8& f) noexcept { __builtin_memcpy (p, &f, sizeof (f)); }

MARLUNE_ALWAYS_INLINE Frame8 fromArray (const std::array<float, 8>& a) noexcept { return load (a.data()); }

MARLUNE_ALWAYS_INLINE std::array<float, 8> toArray (const Frame8& f) noexcept
{
    std::array<float, 8> a;
    store (a.data(), f);
    return a;
}

MARLUNE_ALWAYS_INLINE Frame8 operator+ (const Frame8& a, const Frame8& b) noexcept { return { a.lo + b.lo, a.hi + b.hi }; }
MARLUNE_ALWAYS_INLINE Frame8 operator- (const Frame8& a, const Frame8& b) noexcept { return { a.lo - b.lo, a.hi - b.hi }; }
MARLUNE_ALWAYS_INLINE Frame8 operator* (const Frame8& a, const Frame8& b) noexcept { return { a.lo * b.lo, a.hi * b.hi }; }
MARLUNE_ALWAYS_INLINE Frame8 operator* (const Frame8& a, Vec4 b) noexcept { return { a.lo * b, a.hi * b }; }
MARLUNE_ALWAYS_INLINE Frame8 operator* (Vec4 b, const Frame8& a) noexcept { return { b * a.lo, b * a.hi }; }

/** The negation of the lanes whose mask is set: flipping the sign bit is
    exact, and a + (-b) is exactly a - b. */
MARLUNE_ALWAYS_INLINE Vec4 negateWhere (Vec4 v, Lanes4 signMask) noexcept
{
    return reinterpret_cast<Vec4> (reinterpret_cast<Lanes4> (v) ^ signMask);
}

/** The unscaled 8-point Hadamard transform in Sylvester order, as three
    butterfly stages: pairs (0,1) (2,3) (4,5) (6,7), then (0,2) (1,3) (4,6)
    (5,7), then (0,4) (1,5) (2,6) (3,7); each butterfly gives a + b and a - b. */
MARLUNE_ALWAYS_INLINE Frame8 hadamard (const Frame8& x) noexcept
{
    constexpr std::int32_t s = static_cast<std::int32_t> (0x80000000u);
    const Lanes4 oddLanes { 0, s, 0, s };
    const Lanes4 upperLanes { 0, 0, s, s };

    const auto pairs = [&] (Vec4 v)
    {
        const auto a = shuffle<0, 0, 2, 2> (v);
        const auto b = shuffle<1, 1, 3, 3> (v);
        return a + negateWhere (b, oddLanes);
    };

    const auto quads = [&] (Vec4 v)
    {
        const auto a = shuffle<0, 1, 0, 1> (v);
        const auto b = shuffle<2, 3, 2, 3> (v);
        return a + negateWhere (b, upperLanes);
    };

    const auto lo = quads (pairs (x.lo));
    const auto hi = quads (pairs (x.hi));
    return { lo + hi, lo - hi };
}

/** |v|, lane by lane: the sign bit cleared, as std::abs does. */
MARLUNE_ALWAYS_INLINE Vec4 absolute (Vec4 v) noexcept
{
    const Lanes4 magnitude { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    return reinterpret_cast<Vec4> (reinterpret_cast<Lanes4> (v) & magnitude);
}

/** The square root, lane by lane, correctly rounded as std::sqrt is: the
    vector instruction on x86-64, one lane at a time elsewhere (the same
    result either way). */
MARLUNE_ALWAYS_INLINE Vec4 squareRoot (Vec4 v) noexcept
{
#if defined(__SSE__)
    return __builtin_ia32_sqrtps (v);
#else
    return Vec4 { __builtin_sqrtf (v[0]), __builtin_sqrtf (v[1]), __builtin_sqrtf (v[2]), __builtin_sqrtf (v[3]) };
#endif
}

MARLUNE_ALWAYS_INLINE float lane (const Frame8& f, int k) noexcept { return k < 4 ? f.lo[k] : f.hi[k - 4]; }
} // namespace frameMath
