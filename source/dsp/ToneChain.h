#pragma once

#include "FrameMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>

/** The tone filters of the wet path, run together sample by sample on both
    channels at once (one vector lane per channel): the tilt's low shelf and
    high shelf, then the first-order high cut and low cut.

    The coefficients stay in the filters' shared coefficient objects, where
    the parameter updates write them; this chain keeps the filters' memory.
    The arithmetic is that of JUCE's IIR filters (transposed direct form II)
    processing a block: the same operations in the same order, and at the
    end of every block each memory value within 1e-8 of zero is flushed to
    zero, as they flush it. */
class ToneChain
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    void reset() noexcept { *this = ToneChain(); }

    /** Filters one or two channels of n samples in place. */
    void process (float* left, float* right, size_t n,
                  const Coefficients& lowShelf, const Coefficients& highShelf,
                  const Coefficients& highCut, const Coefficients& lowCut) noexcept
    {
        using frameMath::Vec4;
        using frameMath::broadcast;

        const auto ls = valuesOf<5> (lowShelf);
        const auto hs = valuesOf<5> (highShelf);
        const auto hc = valuesOf<3> (highCut);
        const auto lc = valuesOf<3> (lowCut);

        const Vec4 ls0 = broadcast (ls[0]), ls1 = broadcast (ls[1]), ls2 = broadcast (ls[2]), ls3 = broadcast (ls[3]), ls4 = broadcast (ls[4]);
        const Vec4 hs0 = broadcast (hs[0]), hs1 = broadcast (hs[1]), hs2 = broadcast (hs[2]), hs3 = broadcast (hs[3]), hs4 = broadcast (hs[4]);
        const Vec4 hc0 = broadcast (hc[0]), hc1 = broadcast (hc[1]), hc2 = broadcast (hc[2]);
        const Vec4 lc0 = broadcast (lc[0]), lc1 = broadcast (lc[1]), lc2 = broadcast (lc[2]);

        auto l1 = lowShelfState1, l2 = lowShelfState2, h1 = highShelfState1, h2 = highShelfState2;
        auto c1 = highCutState, d1 = lowCutState;
        auto* second = right != nullptr ? right : left;

        for (size_t i = 0; i < n; ++i)
        {
            const Vec4 input { left[i], second[i], 0.0f, 0.0f };

            // low shelf
            const auto a = (input * ls0) + l1;
            l1 = (input * ls1) - (a * ls3) + l2;
            l2 = (input * ls2) - (a * ls4);

            // high shelf
            const auto b = (a * hs0) + h1;
            h1 = (a * hs1) - (b * hs3) + h2;
            h2 = (a * hs2) - (b * hs4);

            // high cut
            const auto c = b * hc0 + c1;
            c1 = (b * hc1) - (c * hc2);

            // low cut
            const auto d = c * lc0 + d1;
            d1 = (c * lc1) - (d * lc2);

            left[i] = d[0];
            if (right != nullptr)
                right[i] = d[1];
        }

        lowShelfState1 = flushed (l1);
        lowShelfState2 = flushed (l2);
        highShelfState1 = flushed (h1);
        highShelfState2 = flushed (h2);
        highCutState = flushed (c1);
        lowCutState = flushed (d1);
    }

private:
    /** A filter's coefficients as the chain reads them (b0, b1, a1 for the
        first order; b0, b1, b2, a1, a2 for the second), or a pass-through when
        the set is of another order than the stage needs. */
    template <size_t count>
    static std::array<float, count> valuesOf (const Coefficients& c) noexcept
    {
        std::array<float, count> values {};
        values[0] = 1.0f;
        if (static_cast<size_t> (c.coefficients.size()) == count)
            std::copy_n (c.coefficients.begin(), count, values.begin());
        return values;
    }

    /** Each lane within 1e-8 of zero (or not a number) becomes 0, as JUCE's
        filters flush their memory at the end of a block. */
    static frameMath::Vec4 flushed (frameMath::Vec4 v) noexcept
    {
        constexpr float smallest = 1.0e-8f;
        const frameMath::Vec4 above { smallest, smallest, smallest, smallest };
        const auto keep = (v < -above) | (v > above);
        return reinterpret_cast<frameMath::Vec4> (reinterpret_cast<frameMath::Lanes4> (v) & keep);
    }

    frameMath::Vec4 lowShelfState1 {}, lowShelfState2 {}, highShelfState1 {}, highShelfState2 {};
    frameMath::Vec4 highCutState {}, lowCutState {};
};
