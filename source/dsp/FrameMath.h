#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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
#define MARLUNE_LAMBDA_ALWAYS_INLINE __attribute__ ((always_inline))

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

//==============================================================================
/** The same eight channels in one vector of eight floats, for processors
    with 256-bit vectors (AVX2 on x86-64).

    The rings' loops are written once, for a frame type F that is either
    Frame8 or Wide8, and every operation below is, lane by lane, the very
    IEEE operation its Frame8 twin does, in the same order: the two give the
    same samples, bit for bit. What the rings keep between calls stays a
    Frame8; a loop loads it as its F and stores it back.

    Wide8 code only runs inside functions built for AVX2 (WideFrames.cpp),
    into which all of it is inlined; anywhere else the compiler would split
    each operation in two halves. */
// Functions that take or give a 256-bit vector change their calling
// convention with AVX; these are never called, only inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using Vec8 = float __attribute__ ((vector_size (32)));
using Lanes8 = std::int32_t __attribute__ ((vector_size (32)));

struct Wide8
{
    Vec8 v;
};

namespace detail
{
using UnalignedVec8 = float __attribute__ ((vector_size (32), aligned (4), may_alias));
}

/** The vector of a loop's frame type: four lanes for Frame8, eight for Wide8. */
template <typename F>
using VectorOf = std::conditional_t<std::is_same_v<F, Wide8>, Vec8, Vec4>;

template <typename V>
using LanesOf = std::conditional_t<sizeof (V) == 32, Lanes8, Lanes4>;

template <typename V>
constexpr size_t widthOf = sizeof (V) / sizeof (float);

namespace detail
{
using UnalignedLanes8 = std::int32_t __attribute__ ((vector_size (32), aligned (4), may_alias));
}

/** A vector of floats or of whole numbers from memory, and back, wherever it lies. */
template <typename V, typename T>
MARLUNE_ALWAYS_INLINE V loadVector (const T* p) noexcept
{
    if constexpr (sizeof (V) == 32)
    {
        if constexpr (std::is_same_v<V, Vec8>)
            return *reinterpret_cast<const detail::UnalignedVec8*> (p);
        else
            return *reinterpret_cast<const detail::UnalignedLanes8*> (p);
    }
    else
    {
        V v;
        __builtin_memcpy (&v, p, sizeof (v));
        return v;
    }
}

template <typename V, typename T>
MARLUNE_ALWAYS_INLINE void storeVector (T* p, V v) noexcept
{
    if constexpr (std::is_same_v<V, Vec8>)
        *reinterpret_cast<detail::UnalignedVec8*> (p) = v;
    else if constexpr (std::is_same_v<V, Lanes8>)
        *reinterpret_cast<detail::UnalignedLanes8*> (p) = v;
    else
        __builtin_memcpy (p, &v, sizeof (v));
}

template <typename V>
MARLUNE_ALWAYS_INLINE V broadcastVector (float x) noexcept
{
    const Vec4 one { x, 0.0f, 0.0f, 0.0f };
    if constexpr (sizeof (V) == 32)
        return __builtin_shufflevector (one, one, 0, 0, 0, 0, 0, 0, 0, 0);
    else
        return __builtin_shufflevector (one, one, 0, 0, 0, 0);
}

/** Whether every lane of a comparison's result is set. */
MARLUNE_ALWAYS_INLINE bool allSet (Lanes4 m) noexcept { return (m[0] & m[1] & m[2] & m[3]) != 0; }
MARLUNE_ALWAYS_INLINE bool allSet (Lanes8 m) noexcept
{
    return allSet (__builtin_shufflevector (m, m, 0, 1, 2, 3) & __builtin_shufflevector (m, m, 4, 5, 6, 7));
}

/** Whether the eight-lane helpers below write out their AVX instruction:
    GCC on x86-64 checks an instruction's operands where it ends up, inside
    the function built for AVX2; clang checks them where they are written,
    and builds the lane-by-lane forms (the same results). */
#if defined(__x86_64__) && ! defined(__clang__)
#define MARLUNE_WRITTEN_OUT_AVX 1
#else
#define MARLUNE_WRITTEN_OUT_AVX 0
#endif

/** base[index[k]] in lane k, for reads from one small table (the
    oscillators'). Eight lanes are read with one gather instruction, written
    out: the compiler's builtin for it cannot be named outside a function
    built for AVX2, and this is only ever inlined into one. */
template <typename V>
MARLUNE_ALWAYS_INLINE V gatherVector (const float* base, LanesOf<V> index) noexcept
{
#if MARLUNE_WRITTEN_OUT_AVX
    if constexpr (sizeof (V) == 32)
    {
        Lanes8 mask = { -1, -1, -1, -1, -1, -1, -1, -1 };
        Vec8 y;
        asm ("vgatherdps %[mask], (%[base], %[index], 4), %[y]"
             : [y] "=&x"(y), [mask] "+&x"(mask)
             : [base] "r"(base), [index] "x"(index)
             : "memory");
        return y;
    }
    else
#endif
    {
        alignas (32) float y[widthOf<V>];
        for (size_t k = 0; k < widthOf<V>; ++k)
            y[k] = base[index[k]];
        return loadVector<V> (y);
    }
}

/** The square root, lane by lane, correctly rounded (see squareRoot). */
MARLUNE_ALWAYS_INLINE Vec8 squareRoot (Vec8 v) noexcept
{
#if MARLUNE_WRITTEN_OUT_AVX
    Vec8 y;
    asm ("vsqrtps %[v], %[y]" : [y] "=x"(y) : [v] "x"(v));
    return y;
#else
    Vec8 y;
    for (int k = 0; k < 8; ++k)
        y[k] = __builtin_sqrtf (v[k]);
    return y;
#endif
}

MARLUNE_ALWAYS_INLINE Vec8 absolute (Vec8 v) noexcept
{
    const Lanes8 magnitude = { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    return reinterpret_cast<Vec8> (reinterpret_cast<Lanes8> (v) & magnitude);
}

template <typename F>
MARLUNE_ALWAYS_INLINE F loadAs (const float* p) noexcept
{
    if constexpr (std::is_same_v<F, Wide8>)
        return { *reinterpret_cast<const detail::UnalignedVec8*> (p) };
    else
        return load (p);
}

MARLUNE_ALWAYS_INLINE void store (float* p, const Wide8& f) noexcept { *reinterpret_cast<detail::UnalignedVec8*> (p) = f.v; }

template <typename F>
MARLUNE_ALWAYS_INLINE F broadcastAs (float x) noexcept
{
    if constexpr (std::is_same_v<F, Wide8>)
        return { broadcastVector<Vec8> (x) };
    else
        return broadcastFrame (x);
}

/** A kept frame as a loop's frame type, and back. */
template <typename F>
MARLUNE_ALWAYS_INLINE F as (const Frame8& f) noexcept
{
    if constexpr (std::is_same_v<F, Wide8>)
        return { __builtin_shufflevector (f.lo, f.hi, 0, 1, 2, 3, 4, 5, 6, 7) };
    else
        return f;
}

MARLUNE_ALWAYS_INLINE Frame8 kept (const Frame8& f) noexcept { return f; }
MARLUNE_ALWAYS_INLINE Frame8 kept (const Wide8& f) noexcept
{
    return { __builtin_shufflevector (f.v, f.v, 0, 1, 2, 3), __builtin_shufflevector (f.v, f.v, 4, 5, 6, 7) };
}

MARLUNE_ALWAYS_INLINE Wide8 operator+ (const Wide8& a, const Wide8& b) noexcept { return { a.v + b.v }; }
MARLUNE_ALWAYS_INLINE Wide8 operator- (const Wide8& a, const Wide8& b) noexcept { return { a.v - b.v }; }
MARLUNE_ALWAYS_INLINE Wide8 operator* (const Wide8& a, const Wide8& b) noexcept { return { a.v * b.v }; }

MARLUNE_ALWAYS_INLINE Vec8 negateWhere (Vec8 v, Lanes8 signMask) noexcept
{
    return reinterpret_cast<Vec8> (reinterpret_cast<Lanes8> (v) ^ signMask);
}

/** hadamard (Frame8) in one register: the same three butterfly stages, each
    lane the same sum or difference. */
MARLUNE_ALWAYS_INLINE Wide8 hadamard (const Wide8& x) noexcept
{
    constexpr std::int32_t s = static_cast<std::int32_t> (0x80000000u);
    const Lanes8 oddLanes { 0, s, 0, s, 0, s, 0, s };
    const Lanes8 upperOfFour { 0, 0, s, s, 0, 0, s, s };
    const Lanes8 upperOfEight { 0, 0, 0, 0, s, s, s, s };
    const auto v = x.v;

    const auto pairs = __builtin_shufflevector (v, v, 0, 0, 2, 2, 4, 4, 6, 6)
                     + negateWhere (__builtin_shufflevector (v, v, 1, 1, 3, 3, 5, 5, 7, 7), oddLanes);
    const auto quads = __builtin_shufflevector (pairs, pairs, 0, 1, 0, 1, 4, 5, 4, 5)
                     + negateWhere (__builtin_shufflevector (pairs, pairs, 2, 3, 2, 3, 6, 7, 6, 7), upperOfFour);
    return { __builtin_shufflevector (quads, quads, 0, 1, 2, 3, 0, 1, 2, 3)
             + negateWhere (__builtin_shufflevector (quads, quads, 4, 5, 6, 7, 4, 5, 6, 7), upperOfEight) };
}

/** Eight floats, one from each offset of base, as a frame. The wide frame
    is built lane by lane, not with the gather instruction: its eight reads
    fall on eight cache lines, and on the processors measured the gather
    took longer than the eight loads it replaces (1.69 times zita-rev1's
    speed at block 512 with it, 1.79 to 1.85 without), though it is 47
    instructions a frame fewer. */
template <typename F, typename Offset>
MARLUNE_ALWAYS_INLINE F gather (const float* base, const Offset* offsets) noexcept
{
    if constexpr (std::is_same_v<F, Wide8>)
    {
        return { Vec8 { base[offsets[0]], base[offsets[1]], base[offsets[2]], base[offsets[3]],
                        base[offsets[4]], base[offsets[5]], base[offsets[6]], base[offsets[7]] } };
    }
    else
    {
        alignas (16) float y[8];
        for (size_t k = 0; k < 8; ++k)
            y[k] = base[offsets[k]];
        return load (y);
    }
}

#pragma GCC diagnostic pop

/** Whether this processor runs Wide8 code, and whether it may: the
    environment variable MARLUNE_FRAMES=baseline keeps every engine on the
    baseline path (the tests run both paths this way). Read when an engine
    prepares. */
bool wideFramesChosen() noexcept;
} // namespace frameMath
