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

    /** The four stages' coefficients as the chain reads them (b0, b1, b2,
        a1, a2 for a shelf; b0, b1, a1 for a cut), a set of another order
        than its stage needs read as a pass-through. */
    struct Values
    {
        std::array<float, 5> lowShelf, highShelf;
        std::array<float, 3> highCut, lowCut;
    };

    static Values valuesOf (const Coefficients& lowShelf, const Coefficients& highShelf,
                            const Coefficients& highCut, const Coefficients& lowCut) noexcept
    {
        return { valuesOf<5> (lowShelf), valuesOf<5> (highShelf), valuesOf<3> (highCut), valuesOf<3> (lowCut) };
    }

    void reset() noexcept { *this = ToneChain(); }

    /** Filters one or two channels of n samples in place. */
    void process (float* left, float* right, size_t n,
                  const Coefficients& lowShelf, const Coefficients& highShelf,
                  const Coefficients& highCut, const Coefficients& lowCut) noexcept
    {
        const auto v = valuesOf (lowShelf, highShelf, highCut, lowCut);
        run<false> (left, right, n, [&v] (size_t, Lanes& c) { c.set (v); });
    }

    /** The same while the coefficients glide from one set to another: at
        sample i (from 0) each is from + (to - from) / n * (i + 1), so the
        last sample plays the new set. */
    void process (float* left, float* right, size_t n, const Values& from, const Values& to) noexcept
    {
        const auto count = static_cast<float> (n);
        Values step;
        const auto stepOf = [count] (const auto& a, const auto& b, auto& out)
        {
            for (size_t k = 0; k < a.size(); ++k)
                out[k] = (b[k] - a[k]) / count;
        };
        stepOf (from.lowShelf, to.lowShelf, step.lowShelf);
        stepOf (from.highShelf, to.highShelf, step.highShelf);
        stepOf (from.highCut, to.highCut, step.highCut);
        stepOf (from.lowCut, to.lowCut, step.lowCut);

        run<true> (left, right, n, [&from, &step] (size_t i, Lanes& c)
        {
            const auto at = static_cast<float> (i + 1);
            const auto moved = [at] (const auto& a, const auto& d)
            {
                auto out = a;
                for (size_t k = 0; k < a.size(); ++k)
                    out[k] = a[k] + d[k] * at;
                return out;
            };
            c.set ({ moved (from.lowShelf, step.lowShelf), moved (from.highShelf, step.highShelf),
                     moved (from.highCut, step.highCut), moved (from.lowCut, step.lowCut) });
        });
    }

private:
    /** The coefficients of one sample, one vector each (both lanes alike). */
    struct Lanes
    {
        frameMath::Vec4 ls0, ls1, ls2, ls3, ls4, hs0, hs1, hs2, hs3, hs4, hc0, hc1, hc2, lc0, lc1, lc2;

        void set (const Values& v) noexcept
        {
            using frameMath::broadcast;
            ls0 = broadcast (v.lowShelf[0]); ls1 = broadcast (v.lowShelf[1]); ls2 = broadcast (v.lowShelf[2]); ls3 = broadcast (v.lowShelf[3]); ls4 = broadcast (v.lowShelf[4]);
            hs0 = broadcast (v.highShelf[0]); hs1 = broadcast (v.highShelf[1]); hs2 = broadcast (v.highShelf[2]); hs3 = broadcast (v.highShelf[3]); hs4 = broadcast (v.highShelf[4]);
            hc0 = broadcast (v.highCut[0]); hc1 = broadcast (v.highCut[1]); hc2 = broadcast (v.highCut[2]);
            lc0 = broadcast (v.lowCut[0]); lc1 = broadcast (v.lowCut[1]); lc2 = broadcast (v.lowCut[2]);
        }
    };

    /** The chain over n samples; coefficientsAt (i, lanes) gives sample i's
        coefficients, at every sample while they glide, else once. */
    template <bool gliding, typename CoefficientsAt>
    MARLUNE_ALWAYS_INLINE void run (float* left, float* right, size_t n, CoefficientsAt&& coefficientsAt) noexcept
    {
        using frameMath::Vec4;
        Lanes c {};
        coefficientsAt (0, c);

        auto l1 = lowShelfState1, l2 = lowShelfState2, h1 = highShelfState1, h2 = highShelfState2;
        auto c1 = highCutState, d1 = lowCutState;
        auto* second = right != nullptr ? right : left;

        for (size_t i = 0; i < n; ++i)
        {
            if constexpr (gliding)
                coefficientsAt (i, c);

            const Vec4 input { left[i], second[i], 0.0f, 0.0f };

            // low shelf
            const auto a = (input * c.ls0) + l1;
            l1 = (input * c.ls1) - (a * c.ls3) + l2;
            l2 = (input * c.ls2) - (a * c.ls4);

            // high shelf
            const auto b = (a * c.hs0) + h1;
            h1 = (a * c.hs1) - (b * c.hs3) + h2;
            h2 = (a * c.hs2) - (b * c.hs4);

            // high cut
            const auto cut = b * c.hc0 + c1;
            c1 = (b * c.hc1) - (cut * c.hc2);

            // low cut
            const auto d = cut * c.lc0 + d1;
            d1 = (cut * c.lc1) - (d * c.lc2);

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

    /** A filter's coefficients as the chain reads them, or a pass-through
        when the set is of another order than the stage needs. */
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
