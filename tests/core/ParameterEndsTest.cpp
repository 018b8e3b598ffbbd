// Every pair of parameters at every combination of their ends, the rest at
// their defaults, through the processor as a host drives it: no setting may
// crash the host or put anything but a number out. Two knobs at their ends
// together is where faults hide that one knob at a time never shows.

#include "parameters/ParameterIds.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
struct SweepRow
{
    double sampleRate;
    size_t first; // the pairs (first, second) with second > first
};

class EveryPairAtItsEnds : public testing::TestWithParam<SweepRow> {};

/** An impulse, then a burst of noise above full scale (the ducker bites), then silence. */
ProcessorHarness::Channels input (double sampleRate, int length)
{
    ProcessorHarness::Channels x;
    for (std::uint32_t c = 0; c < 2; ++c)
    {
        auto channel = signals::impulse (length, 0);
        const auto noise = signals::noise (length / 3, c + 7, 2.0f);
        std::copy (noise.begin(), noise.end(), channel.begin() + static_cast<long> (0.05 * sampleRate));
        x.push_back (std::move (channel));
    }
    return x;
}
} // namespace

TEST_P (EveryPairAtItsEnds, EverySampleIsFinite)
{
    const auto row = GetParam();
    const auto length = static_cast<int> (0.3 * row.sampleRate);
    const auto& ids = ParameterId::all;

    for (auto second = row.first + 1; second < ids.size(); ++second)
        for (const auto& [a, b] : { std::pair { 0.0f, 0.0f }, std::pair { 0.0f, 1.0f }, std::pair { 1.0f, 0.0f }, std::pair { 1.0f, 1.0f } })
        {
            ProcessorHarness harness;
            harness.setNormalised (ids[row.first], a);
            harness.setNormalised (ids[second], b);
            harness.prepare (row.sampleRate, 512);

            const auto out = harness.process (input (row.sampleRate, length), 512);
            for (size_t c = 0; c < out.size(); ++c)
                ASSERT_TRUE (signals::allFinite (out[c]))
                    << ids[row.first] << " at " << a << ", " << ids[second] << " at " << b << ", " << row.sampleRate << " Hz, channel " << c;
        }
}

INSTANTIATE_TEST_SUITE_P (Rates, EveryPairAtItsEnds, testing::ValuesIn ([]
{
    std::vector<SweepRow> rows;
    for (const auto rate : { 22050.0, 48000.0, 192000.0 })
        for (size_t first = 0; first + 1 < ParameterId::all.size(); ++first)
            rows.push_back ({ rate, first });
    return rows;
}()),
    [] (const auto& p) { return std::to_string (static_cast<int> (p.param.sampleRate)) + "_" + ParameterId::all[p.param.first]; });
