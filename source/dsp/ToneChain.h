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
        process (left, right, n, valuesOf (lowShelf, highShelf, highCut, lowCut));
    }

    /** The same with the coefficients as read. */
    void process (float* left, float* right, size_t n, const Values& v) noexcept
    {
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

    /** The same as process with steady coefficients, for one eight-float
        vector: the four stages side by side in its lanes (low shelf, high
        shelf, high cut, low cut; left and right each), every stage a sample
        behind the one before it, so that one step of the vector moves each
        stage on by one sample. Every lane does the operations its stage
        does in process, in the same order; a first-order stage's second
        memory stands at -0, which added to any number leaves it as it is.
        Only ever inlined into a function built for AVX2 (toneWithWideFrames). */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // eight-lane vectors only ever inlined
    MARLUNE_ALWAYS_INLINE void processStaggered (float* left, float* right, size_t n, const Values& v) noexcept
    {
        using frameMath::Lanes8;
        using frameMath::Vec8;
        const auto b0 = perStage (v.lowShelf[0], v.highShelf[0], v.highCut[0], v.lowCut[0]);
        const auto b1 = perStage (v.lowShelf[1], v.highShelf[1], v.highCut[1], v.lowCut[1]);
        const auto b2 = perStage (v.lowShelf[2], v.highShelf[2], 0.0f, 0.0f);
        const auto a1 = perStage (v.lowShelf[3], v.highShelf[3], v.highCut[2], v.lowCut[2]);
        const auto a2 = perStage (v.lowShelf[4], v.highShelf[4], 0.0f, 0.0f);
        const Lanes8 secondOrder { -1, -1, -1, -1, 0, 0, 0, 0 };
        const auto none = perStage (-0.0f, -0.0f, -0.0f, -0.0f);

        Staggered stages;
        stages.memory1 = Vec8 { lowShelfState1[0], lowShelfState1[1], highShelfState1[0], highShelfState1[1],
                                highCutState[0], highCutState[1], lowCutState[0], lowCutState[1] };
        stages.memory2 = Vec8 { lowShelfState2[0], lowShelfState2[1], highShelfState2[0], highShelfState2[1], -0.0f, -0.0f, -0.0f, -0.0f };
        const auto* second = right != nullptr ? right : left;

        // at step t, stage k takes sample t - k: at the ends of the block
        // some stages have none, and keep their memory
        size_t t = 0;
        for (; t < std::min<size_t> (3, n); ++t)
            stages.stepAtAnEnd (t, n, left, second, right, b0, b1, b2, a1, a2, secondOrder, none);
        for (; t < n; ++t)
        {
            stages.step (stages.inputs (left[t], second[t]), b0, b1, b2, a1, a2, secondOrder, none);
            emit (left, right, t - 3, stages.out);
        }
        for (; t < n + 3; ++t)
            stages.stepAtAnEnd (t, n, left, second, right, b0, b1, b2, a1, a2, secondOrder, none);

        const auto& memory1 = stages.memory1;
        const auto& memory2 = stages.memory2;
        lowShelfState1 = flushed (frameMath::Vec4 { memory1[0], memory1[1], 0.0f, 0.0f });
        highShelfState1 = flushed (frameMath::Vec4 { memory1[2], memory1[3], 0.0f, 0.0f });
        highCutState = flushed (frameMath::Vec4 { memory1[4], memory1[5], 0.0f, 0.0f });
        lowCutState = flushed (frameMath::Vec4 { memory1[6], memory1[7], 0.0f, 0.0f });
        lowShelfState2 = flushed (frameMath::Vec4 { memory2[0], memory2[1], 0.0f, 0.0f });
        highShelfState2 = flushed (frameMath::Vec4 { memory2[2], memory2[3], 0.0f, 0.0f });
    }

private:
    /** One value a stage, in both its lanes. (A function, not a lambda: a
        lambda is a function of its own, built without AVX where nothing
        inlines it, as in a sanitizer build, and an eight-float vector
        passed between the two would not arrive.) */
    static MARLUNE_ALWAYS_INLINE frameMath::Vec8 perStage (float a, float b, float c, float d) noexcept
    {
        return frameMath::Vec8 { a, a, b, b, c, c, d, d };
    }

    /** The four stages side by side: their memories, and the outputs of
        the last step. */
    struct Staggered
    {
        frameMath::Vec8 memory1 {}, memory2 {}, out {};

        /** x: sample t into the low shelf, each other stage the output its
            predecessor gave at the step before. */
        MARLUNE_ALWAYS_INLINE frameMath::Vec8 inputs (float l, float r) const noexcept
        {
            auto x = __builtin_shufflevector (out, out, 0, 0, 0, 1, 2, 3, 4, 5);
            x[0] = l;
            x[1] = r;
            return x;
        }

        MARLUNE_ALWAYS_INLINE void step (frameMath::Vec8 x, frameMath::Vec8 b0, frameMath::Vec8 b1, frameMath::Vec8 b2,
                                         frameMath::Vec8 a1, frameMath::Vec8 a2, frameMath::Lanes8 secondOrder, frameMath::Vec8 none) noexcept
        {
            out = x * b0 + memory1;
            memory1 = (x * b1) - (out * a1) + memory2;
            memory2 = secondOrder ? (x * b2) - (out * a2) : none;
        }

        MARLUNE_ALWAYS_INLINE void stepAtAnEnd (size_t t, size_t n, float* left, const float* second, float* right,
                                                frameMath::Vec8 b0, frameMath::Vec8 b1, frameMath::Vec8 b2, frameMath::Vec8 a1,
                                                frameMath::Vec8 a2, frameMath::Lanes8 secondOrder, frameMath::Vec8 none) noexcept
        {
            const auto takes = [t, n] (size_t k) { return t >= k && t - k < n ? -1 : 0; };
            const frameMath::Lanes8 active { takes (0), takes (0), takes (1), takes (1), takes (2), takes (2), takes (3), takes (3) };
            const auto before1 = memory1, before2 = memory2;
            const auto x = t < n ? inputs (left[t], second[t]) : inputs (0.0f, 0.0f);
            step (x, b0, b1, b2, a1, a2, secondOrder, none);
            memory1 = active ? memory1 : before1;
            memory2 = active ? memory2 : before2;
            if (t >= 3 && t - 3 < n)
                emit (left, right, t - 3, out);
        }
    };

    /** The low cut's output, the chain's, for sample i. */
    static MARLUNE_ALWAYS_INLINE void emit (float* left, float* right, size_t i, frameMath::Vec8 out) noexcept
    {
        left[i] = out[6];
        if (right != nullptr)
            right[i] = out[7];
    }
#pragma GCC diagnostic pop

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

/** ToneChain::processStaggered, built for AVX2; the caller makes sure the
    processor has it (frameMath::wideFramesChosen). Elsewhere than x86-64 it
    is ToneChain::process. */
void toneWithWideFrames (ToneChain& chain, float* left, float* right, size_t n, const ToneChain::Values& values) noexcept;
