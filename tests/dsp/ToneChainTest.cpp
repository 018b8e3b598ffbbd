#include "dsp/FilterDesign.h"
#include "dsp/ToneChain.h"
#include "support/ProcessorFeatures.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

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

namespace
{
/** Equal bit for bit (so -0 is not 0), or both not a number: an unstable
    draw may reach one, and which NaN an operation passes on is the
    processor's business. */
bool sameSample (float a, float b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** A number from a range's ends as often as from inside it. */
float drawn (std::mt19937& random, float inside)
{
    switch (random() % 8)
    {
        case 0: return 0.0f;
        case 1: return -0.0f;
        case 2: return 1.0f;
        case 3: return -1.0f;
        case 4: return 1.0e-9f; // flushed at a block's end when it is a memory
        default: return std::uniform_real_distribution<float> (-inside, inside) (random);
    }
}
} // namespace

TEST (ToneChainTwins, StaggeredStagesGiveTheChainsSamplesBitForBit)
{
    // The stages side by side in one eight-float vector, each a sample
    // behind the one before, against the chain as it runs sample by sample:
    // random coefficients and signals with their ends drawn often (zeros of
    // both signs, units, tiny memories that the block's end flushes), blocks
    // of 0 to 70 samples with the first and last three steps' partial
    // stages, the memory carried from block to block, one and two channels.
    if (! processorHasAvx2())
        GTEST_SKIP() << "the staggered stages run only where the processor has AVX2";

    std::mt19937 random (20261213);

    for (int trial = 0; trial < 400; ++trial)
    {
        ToneChain::Values values;
        for (auto& c : values.lowShelf)
            c = drawn (random, 2.0f);
        for (auto& c : values.highShelf)
            c = drawn (random, 2.0f);
        for (auto& c : values.highCut)
            c = drawn (random, 1.0f);
        for (auto& c : values.lowCut)
            c = drawn (random, 1.0f);

        const auto stereo = random() % 4 != 0;
        ToneChain plain, staggered;

        for (int block = 0; block < 6; ++block)
        {
            const auto n = static_cast<size_t> (random() % 3 == 0 ? random() % 5 : random() % 71);
            std::vector<float> left (n), right (n);
            for (size_t i = 0; i < n; ++i)
            {
                left[i] = drawn (random, 1.0f);
                right[i] = drawn (random, 1.0f);
            }
            auto left2 = left, right2 = right;

            plain.process (left.data(), stereo ? right.data() : nullptr, n, values);
            toneWithWideFrames (staggered, left2.data(), stereo ? right2.data() : nullptr, n, values);

            for (size_t i = 0; i < n; ++i)
            {
                ASSERT_TRUE (sameSample (left[i], left2[i])) << "trial " << trial << ", block " << block << " of " << n << ", left sample " << i << ": " << left[i] << " against " << left2[i];
                ASSERT_TRUE (sameSample (right[i], right2[i])) << "trial " << trial << ", block " << block << " of " << n << ", right sample " << i << ": " << right[i] << " against " << right2[i];
            }
        }

        // what the two kept: the same next block from the same memory
        std::vector<float> a (9, 0.0f), b (9, 0.0f);
        a[0] = b[0] = 1.0f;
        auto a2 = a, b2 = b;
        plain.process (a.data(), a2.data(), 9, values);
        staggered.process (b.data(), b2.data(), 9, values);
        for (size_t i = 0; i < 9; ++i)
            ASSERT_TRUE (sameSample (a[i], b[i]) && sameSample (a2[i], b2[i])) << "trial " << trial << ": the memories differ, sample " << i;
    }
}
