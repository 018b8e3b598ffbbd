// The engine's sound against reference renders recorded from the engine
// whose sound is the reference (tests/goldens, marlune-record-goldens).

#include "support/GoldenRenders.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Each instance runs one golden::Case; the name generator below turns the case's name into the
// test's name.
class GoldenRenders : public testing::TestWithParam<golden::Case> {};
} // namespace

TEST_P (GoldenRenders, SoundAsRecorded)
{
    const auto& c = GetParam();
    const auto reference = golden::readSamples (c);
    golden::Properties recorded;
    // An empty read means no reference render was found, so the test stops before comparing
    // against nothing.
    ASSERT_FALSE (reference.empty()) << "no reference render for " << c.name << " in " << golden::folder().getFullPathName();
    ASSERT_TRUE (golden::readProperties (c, recorded)) << c.name;

    const auto r = golden::render (c, golden::propertiesSeconds);
    // Only the kept samples are compared, so they must match the reference's length exactly.
    const auto kept = golden::keptSamples (c, r);
    ASSERT_EQ (kept.size(), reference.size()) << c.name;

    std::vector<float> residual (kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        residual[i] = kept[i] - reference[i];

    // Arithmetic that is only reordered stays 100 dB below the signal.
    const auto referenceRms = signals::rms (reference);
    // A silent reference would make the relative bound zero and fail every render.
    ASSERT_GT (referenceRms, 0.0) << c.name;
    EXPECT_LE (signals::rms (residual), 1e-5 * referenceRms)
        << c.name << ": residual at " << signals::gainToDb (signals::rms (residual) / referenceRms) << " dB";

    const auto p = golden::propertiesOf (c, r);
    EXPECT_EQ (p.onset, recorded.onset) << c.name;
    // Zero or less in the recorded T30 means none was measured, so the new render must show none
    // either; otherwise it must lie within 0.1 %.
    if (recorded.t30 > 0.0)
    {
        EXPECT_NEAR (p.t30, recorded.t30, 1e-3 * recorded.t30) << c.name;
    }
    else
    {
        EXPECT_LE (p.t30, 0.0) << c.name << ": no T30 recorded";
    }
    EXPECT_NEAR (p.correlation, recorded.correlation, 1e-4) << c.name;
}

// Hyphens become underscores because gtest names accept only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, GoldenRenders, testing::ValuesIn (golden::cases()),
    [] (const auto& p) { return juce::String (p.param.name).replaceCharacter ('-', '_').toStdString(); });
