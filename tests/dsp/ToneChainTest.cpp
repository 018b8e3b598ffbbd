#include "dsp/FilterDesign.h"
#include "dsp/ToneChain.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

/** Noise through the chain, left and right. */
std::vector<float> run (const Coefficients& lowShelf, const Coefficients& highShelf, const Coefficients& highCut, const Coefficients& lowCut)
{
    auto left = signals::noise (2048, 1, 0.5f);
    auto right = signals::noise (2048, 2, 0.5f);
    ToneChain chain;
    for (size_t start = 0; start < left.size(); start += 256)
        chain.process (left.data() + start, right.data() + start, 256, lowShelf, highShelf, highCut, lowCut);
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

struct WrongOrderRow
{
    const char* label;
    int slot; // 0 low shelf, 1 high shelf, 2 high cut, 3 low cut
};

class ToneChainStage : public testing::TestWithParam<WrongOrderRow> {};
} // namespace

TEST_P (ToneChainStage, ASetOfAnotherOrderPassesTheSignalThrough)
{
    // A shelf reads five coefficients and a cut three: a set of the other
    // order must not be read past its end (or half read), it passes the
    // signal through as that stage's own pass-through would.
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const Coefficients::Ptr shelves[] = { new Coefficients (Design::makeLowShelf (48000.0, 1000.0f, 0.7f, 2.0f)),
                                          new Coefficients (Design::makeHighShelf (48000.0, 1000.0f, 0.7f, 0.5f)) };
    const Coefficients::Ptr cuts[] = { new Coefficients (Design::makeFirstOrderLowPass (48000.0, 5000.0f)),
                                       new Coefficients (Design::makeFirstOrderHighPass (48000.0, 200.0f)) };
    const auto firstOrder = filterDesign::makeFirstOrderPassThrough();
    const auto secondOrder = filterDesign::makeBiquadPassThrough();

    std::array<Coefficients::Ptr, 4> wrong { shelves[0], shelves[1], cuts[0], cuts[1] };
    std::array<Coefficients::Ptr, 4> passing = wrong;
    const auto slot = static_cast<size_t> (GetParam().slot);
    wrong[slot] = slot < 2 ? firstOrder : secondOrder;
    passing[slot] = slot < 2 ? secondOrder : firstOrder;

    const auto a = run (*wrong[0], *wrong[1], *wrong[2], *wrong[3]);
    const auto b = run (*passing[0], *passing[1], *passing[2], *passing[3]);
    EXPECT_EQ (a, b) << GetParam().label;
    EXPECT_NE (b, run (*shelves[0], *shelves[1], *cuts[0], *cuts[1])) << GetParam().label << ": the stage did filter before";
}

INSTANTIATE_TEST_SUITE_P (Stages, ToneChainStage, testing::Values (
    WrongOrderRow { "low shelf given a first-order set", 0 },
    WrongOrderRow { "high shelf given a first-order set", 1 },
    WrongOrderRow { "high cut given a biquad", 2 },
    WrongOrderRow { "low cut given a biquad", 3 }),
    [] (const auto& p) { return std::to_string (p.index); });
