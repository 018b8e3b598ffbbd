// The engine against the plain reference engine (tests/reference), sample
// for sample, on random renders drawn from a seed. A longer run of the same
// comparison: marlune-reference-soak.

#include "support/ReferenceScenario.h"

#include <gtest/gtest.h>

namespace
{
/** Under the sanitizers every sample costs ten times more: fewer, shorter renders there. */
#if defined(__SANITIZE_ADDRESS__)
constexpr int seeds = 40;
constexpr double longestSeconds = 2.0;
#else
constexpr int seeds = 160;
constexpr double longestSeconds = 4.0;
#endif

class EngineMatchesReference : public testing::TestWithParam<int> {};
} // namespace

TEST_P (EngineMatchesReference, SampleForSample)
{
    const auto seed = static_cast<std::uint64_t> (GetParam());
    const auto scenario = referenceScenario::draw (seed, longestSeconds);
    SCOPED_TRACE (scenario.describe() + "\n  replay: marlune-reference-soak --seed " + std::to_string (seed)
                  + " --seconds " + std::to_string (longestSeconds));

    const auto outcome = referenceScenario::run (scenario);
    EXPECT_TRUE (outcome.matched) << outcome.firstDifference;
    EXPECT_TRUE (outcome.finite);
    EXPECT_EQ (outcome.samplesCompared, scenario.length);
}

INSTANTIATE_TEST_SUITE_P (Seeds, EngineMatchesReference, testing::Range (1, seeds + 1));
