// Where the engine computes one formula two ways, four or eight samples at a
// time for speed and one at a time for everything else, all must give the
// same bits: here on random inputs in which the limits come up often. The
// eight-lane forms run in functions built for AVX2, as the plug-in runs them,
// where the processor has it.

#include "dsp/DiffusionRing.h"
#include "dsp/TrigonometricLfo.h"

#include "support/ProcessorFeatures.h"

#include <gtest/gtest.h>

// the eight-lane planners take and give 256-bit vectors only inside functions built for AVX2
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
using Ring = DiffusionRing<float, 8>;

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** A delay target, often at or near a limit of the line or of floats. */
float target (std::mt19937& random, float length)
{
    const auto pick = std::uniform_int_distribution<int> (0, 13) (random);
    const auto unit = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
    switch (pick)
    {
        case 0:  return unit;                                  // below a sample
        case 1:  return -unit * 100.0f;                        // negative
        case 2:  return std::floor (unit * length);            // whole
        case 3:  return length - unit;                         // just inside the line
        case 4:  return length + unit * 4.0f;                  // at and past its end
        case 5:  return 8388608.0f + unit * 100.0f;            // past exact fractions
        case 6:  return std::numeric_limits<float>::quiet_NaN();
        case 7:  return std::numeric_limits<float>::infinity();
        case 8:  return -std::numeric_limits<float>::infinity();
        case 9:  return 1.0f + unit * 1e-6f;                   // the first plain delay
        case 10: return std::floor (unit * length) + 0.618f;   // at the borrowing threshold
        default: return 1.0f + unit * (length - 1.0f);         // plain
    }
}

/** The planners four lanes at a time, as the baseline loops call them. */
struct FourLanes
{
    static constexpr size_t width = 4;
    static bool available() { return true; }

    static void planDelays (const float* targets, size_t n, float length, std::int32_t* samples, float* fractions, float* coefficients)
    {
        Ring::planDelays<frameMath::Vec4> (targets, n, length, samples, fractions, coefficients);
    }

    static void readGains (const float* targets, size_t n, float* gains) { Ring::readGains<frameMath::Vec4> (targets, n, gains); }

    template <typename Lfo>
    static void planOscillator (Lfo& lfo, float base, const float* depths, float* out, size_t n)
    {
        lfo.template planTwoCallsPerSample<frameMath::Vec4> (base, depths, out, n);
    }
};

/** Eight lanes at a time, built for AVX2 as the wide loops are. */
struct EightLanes
{
    static constexpr size_t width = 8;
    static bool available() { return processorHasAvx2(); }

#if defined(__x86_64__)
#define MARLUNE_TEST_WIDE __attribute__ ((target ("avx2")))
#else
#define MARLUNE_TEST_WIDE
#endif

    MARLUNE_TEST_WIDE static void planDelays (const float* targets, size_t n, float length, std::int32_t* samples, float* fractions, float* coefficients)
    {
        Ring::planDelays<frameMath::Vec8> (targets, n, length, samples, fractions, coefficients);
    }

    MARLUNE_TEST_WIDE static void readGains (const float* targets, size_t n, float* gains) { Ring::readGains<frameMath::Vec8> (targets, n, gains); }

    template <typename Lfo>
    MARLUNE_TEST_WIDE static void planOscillator (Lfo& lfo, float base, const float* depths, float* out, size_t n)
    {
        lfo.template planTwoCallsPerSample<frameMath::Vec8> (base, depths, out, n);
    }
};
} // namespace

template <typename Lanes>
class Planned : public testing::Test {};

using LaneCounts = testing::Types<FourLanes, EightLanes>;
class LaneCountNames
{
public:
    template <typename T>
    static std::string GetName (int) { return T::width == 4 ? "FourLanes" : "EightLanes"; }
};
TYPED_TEST_SUITE (Planned, LaneCounts, LaneCountNames);

TYPED_TEST (Planned, DelaysEqualOneAtATime)
{
    if (! TypeParam::available())
        GTEST_SKIP() << "this processor has no AVX2";

    std::mt19937 random (2026);

    for (int round = 0; round < 4000; ++round)
    {
        const auto length = static_cast<float> (std::uniform_int_distribution<int> (3, 40000) (random));
        const auto n = std::uniform_int_distribution<size_t> (0, 36) (random);
        const auto plainGroups = std::bernoulli_distribution (0.5) (random); // runs the vector path further

        alignas (32) float targets[40];
        for (size_t t = 0; t < n; ++t)
            targets[t] = plainGroups ? 1.0f + std::uniform_real_distribution<float> (0.0f, 1.0f) (random) * (length - 1.0f)
                                     : target (random, length);
        if (plainGroups && n > 0)
            targets[n - 1] = target (random, length);

        alignas (16) std::int32_t samples[40];
        alignas (16) float fractions[40], coefficients[40];
        TypeParam::planDelays (targets, n, length, samples, fractions, coefficients);

        for (size_t t = 0; t < n; ++t)
        {
            const auto one = Ring::delayFor (targets[t], length);
            ASSERT_EQ (samples[t], one.delay.samples) << "target " << targets[t] << ", line " << length;
            ASSERT_TRUE (sameBits (fractions[t], one.delay.fraction)) << "target " << targets[t] << ", line " << length;
            ASSERT_TRUE (sameBits (coefficients[t], one.coefficient)) << "target " << targets[t] << ", line " << length;
        }
    }
}

TYPED_TEST (Planned, ReadGainsEqualTheFormulaOneAtATime)
{
    if (! TypeParam::available())
        GTEST_SKIP() << "this processor has no AVX2";

    // The gain of a moving read, sqrt |1 - v|, with v the step from one
    // planned target to the next: steps of every size and sign, a standing
    // read (v = 1 exactly: the gain is 0), long delays, ends of floats.
    std::mt19937 random (77);
    const auto unit = [&random] { return std::uniform_real_distribution<float> (0.0f, 1.0f) (random); };

    for (int round = 0; round < 4000; ++round)
    {
        const auto n = std::uniform_int_distribution<size_t> (0, 36) (random);
        alignas (16) float targets[41], gains[41];

        auto target = unit() * 40000.0f;
        for (size_t i = 0; i <= n; ++i)
        {
            switch (std::uniform_int_distribution<int> (0, 6) (random))
            {
                case 0: target += 1.0f; break;                                // standing: v = 1
                case 1: target += (unit() - 0.5f) * 6.0f; break;              // fast, either way
                case 2: target = unit() * 8388608.0f; break;                  // anywhere up to exact fractions
                case 3: target = std::numeric_limits<float>::max(); break;
                default: target += (unit() - 0.5f) * 0.01f; break;            // slow, as a chorus swings
            }
            targets[i] = target;
        }

        TypeParam::readGains (targets, n, gains);

        for (size_t i = 0; i < n; ++i)
        {
            const auto plain = std::sqrt (std::abs (1.0f - (targets[i + 1] - targets[i])));
            ASSERT_TRUE (sameBits (gains[i], plain)) << "entry " << i << " of " << n << ": " << targets[i] << " to " << targets[i + 1];
        }
    }
}

namespace
{
template <typename Lanes, TrigonometricFunctionTypes Function>
void checkPlannedOscillator (std::mt19937& random)
{
    const auto rates = std::vector<double> { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 37123.5 };
    const auto rate = rates[std::uniform_int_distribution<size_t> (0, rates.size() - 1) (random)];
    const auto unit = [&random] { return std::uniform_real_distribution<float> (0.0f, 1.0f) (random); };

    TrigonometricLfo<float, Function> planned, called;
    for (auto* lfo : { &planned, &called })
        lfo->prepare ({ rate, 512, 2 });

    // frequencies at the ends of the parameter's range and beyond, at once or gliding
    const float frequencies[] = { 0.0f, 0.01f, 10.0f, unit() * 10.0f, 5000.0f, rate > 40000.0 ? 20000.0f : 9000.0f };
    const auto hz = frequencies[std::uniform_int_distribution<int> (0, 5) (random)];
    const auto glide = std::bernoulli_distribution (0.2) (random);
    const auto depth = std::bernoulli_distribution (0.2) (random) ? 0.0f : unit() * 300.0f;
    const auto warmUp = std::uniform_int_distribution<int> (0, 301) (random); // any phase, either call of a sample
    const auto base = unit() * 7000.0f;

    for (auto* lfo : { &planned, &called })
    {
        lfo->setFrequency (hz, ! glide);
        lfo->setDepth (depth);
        for (int i = 0; i < warmUp; ++i)
            lfo->getNextLFOValue();
    }

    for (int run = 0; run < 20; ++run)
    {
        const auto n = std::uniform_int_distribution<size_t> (0, 70) (random);

        // the depth of each sample: standing, or gliding to another (0 often)
        std::vector<float> depths ((n + 7) / 8 * 8 + 8, depth);
        if (std::bernoulli_distribution (0.5) (random))
        {
            const auto target = std::bernoulli_distribution (0.3) (random) ? 0.0f : unit() * 300.0f;
            for (size_t t = 0; t < n; ++t)
                depths[t] = depth + (target - depth) * static_cast<float> (t + 1) / static_cast<float> (n);
        }

        std::vector<float> a (n + 8), b (n);
        Lanes::planOscillator (planned, base, depths.data(), a.data(), n);
        for (size_t t = 0; t < n; ++t)
        {
            called.setDepth (depths[t]);
            called.getNextLFOValue();
            b[t] = base + called.getNextLFOValue();
        }

        for (size_t t = 0; t < n; ++t)
            ASSERT_TRUE (sameBits (a[t], b[t])) << "sample " << t << " of " << n << ", " << hz << " Hz at " << rate << " Hz, depth " << depth
                                                << (glide ? ", gliding" : "") << ", depth here " << depths[t] << ": " << a[t] << " against " << b[t];

        // and both are left alike: the next values agree too
        ASSERT_TRUE (sameBits (planned.currentValue, called.currentValue));
        ASSERT_EQ (planned.countdown, called.countdown);
    }
}
} // namespace

TYPED_TEST (Planned, OscillatorEqualsTwoCallsASample)
{
    if (! TypeParam::available())
        GTEST_SKIP() << "this processor has no AVX2";

    std::mt19937 random (1213);
    for (int round = 0; round < 300; ++round)
    {
        checkPlannedOscillator<TypeParam, TrigonometricFunctionTypes::sine> (random);
        checkPlannedOscillator<TypeParam, TrigonometricFunctionTypes::cosine> (random);
    }
}
