#pragma once

#include "DelayLine.h"
#include "RingState.h"
#include "DiffusorStep.h"
#include "FrameMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <optional>

/** The early-reflection stage of the Hall.

    Topology, per sample: eight equal lines (one whole delay for all) ->
    damping low-pass, blended into the line outputs -> plus the input ->
    diffusion step -> back into the lines, scaled by the feedback and the
    fade that empties the ring while its lengths change. The step's output
    is the ring's output. */
template <typename SampleType, size_t Channels>
class EarlyRefDiffRing : public RingState
{
public:
    static_assert (Channels == 8);
    using Frame = frameMath::Frame8;

    EarlyRefDiffRing() { step.offsetFactor = offsetFactor; }

    /** Sizes the lines for the longest delay the ring can be given, draws the
        step's patterns and stands the fade at 1, ramping over fadeSeconds. */
    void prepare (const juce::dsp::ProcessSpec& spec, float longestDelaySamples, double fadeSeconds)
    {
        sampleRate = spec.sampleRate;
        step.maximumOffsetScale = static_cast<float> (static_cast<int> (longestDelaySamples) + 1);
        step.refreshMaximumDelayRangeSize();
        lines.setMaximumDelay (static_cast<int> (longestDelaySamples + 1.0f));

        step.prepare (spec);
        prepareFade (spec.sampleRate, fadeSeconds);
        prepareGlides (spec.sampleRate);
    }

    /** Clears every signal the ring holds; lengths, gains and the fade stay. */
    void reset() noexcept
    {
        filters.reset();
        lines.clear();
        step.reset();
    }

    /** Applies a ring delay (in samples) to every line; the lines read whole samples. */
    void updateInternalDelays (float delaySamples)
    {
        applyDelayToStep (delaySamples);
        lineDelaySamples = static_cast<int> (std::floor (delaySamples));

        // A delay beyond what prepare sized for grows the lines (an allocation); it never is.
        if (lines.maximumDelay <= lineDelaySamples)
            lines.setMaximumDelay (lineDelaySamples + 1);
    }

    /** Runs frames[0, n) through the ring in place, n at most 32; its
        loop works on frames of type F (frameMath::Frame8 or Wide8). */
    template <typename F = Frame>
    MARLUNE_ALWAYS_INLINE void process (Frame* frames, size_t n) noexcept
    {
        glideDamping (static_cast<int> (n));
        recirculation::runChunk (*this, n, [&] (size_t begin, size_t end, const auto& gains) MARLUNE_LAMBDA_ALWAYS_INLINE
        {
            if (crossfadeRemaining > 0)
            {
                const auto last = std::min (end, begin + static_cast<size_t> (crossfadeRemaining));
                runCrossfading (frames, begin, last, gains);
                begin = last;
            }

            if (begin < end)
            {
                if constexpr (std::is_same_v<F, Frame>)
                    runOutOfLine (frames, begin, end, gains);
                else
                    run<F> (frames, begin, end, gains);
            }
        });
    }

    /** Where the reads fall now, for the cross-fade after the next change. */
    void rememberReads() noexcept
    {
        rememberStepReads();
        lineDelayBefore = lineDelaySamples;
    }

    float offsetFactor = 0.0354f;
    FrameDelayLine lines;
    int lineDelaySamples = 0; // the same for all eight lines
    int lineDelayBefore = 0;  // before the last change, while the reads cross-fade

private:
    /** The loop of run, sample by sample, while the reads cross-fade: the
        lines and the step each read at their delays before and after the
        change, mixed by the cross-fade's weight. */
    template <typename Gain>
    void runCrossfading (Frame* frames, size_t begin, size_t end, const Gain& gains) noexcept
    {
        using namespace frameMath;
        auto damped = filters.running<Frame> (*coefficients);
        const auto mix = broadcast (playedDampingMix);
        const auto dry = broadcast (1.0f - playedDampingMix);
        auto* samples = lines.data();

        for (auto t = begin; t < end; ++t)
        {
            RingPosition position (lines.writeIndex, lines.length());
            const auto w = nextCrossfadeWeight();

            // the lines read before they are written, at both delays
            const auto before = load (samples + FrameDelayLine::channels * position.wrapped (lineDelayBefore + 1));
            const auto now = load (samples + FrameDelayLine::channels * position.wrapped (lineDelaySamples + 1));
            const auto y = before + broadcastFrame (w) * (now - before);

            const auto frame = step.processCrossfading ((frames[t] + dry * y) + mix * damped.process (y), stepDelaysBefore, stepScaleBefore, w);

            store (samples + FrameDelayLine::channels * position.slot, frame * gains.template frameAt<Frame> (t));
            position.stepInStretch();
            position.endStretch();
            lines.writeIndex = position.newest();
            frames[t] = frame;
        }

        filters.keep (damped);
    }

    /** The baseline loop as a function of its own, as it was before the
        wide loops: inlined into the Hall's chunk it ran slower. */
    template <typename Gain>
    __attribute__ ((noinline)) void runOutOfLine (Frame* frames, size_t begin, size_t end, const Gain& gains) noexcept
    {
        run<Frame> (frames, begin, end, gains);
    }

    template <typename F, typename Gain>
    MARLUNE_ALWAYS_INLINE void run (Frame* frames, size_t begin, size_t end, const Gain& gains) noexcept
    {
        using namespace frameMath;

        auto damped = filters.running<F> (*coefficients);
        const auto mix = broadcastAs<F> (playedDampingMix);
        const auto dry = broadcastAs<F> (1.0f - playedDampingMix);
        const auto above = lineDelaySamples + 1; // the lines are read before they are written
        auto* samples = lines.data();
        auto* io = reinterpret_cast<float*> (frames);
        RingPosition position (lines.writeIndex, lines.length());
        typename DiffusorStep<float, 8>::template Run<F> diffusion (step);

        for (auto t = begin; t < end;)
        {
            const auto stretch = std::min ({ end - t, static_cast<size_t> (position.samplesBeforeWrap (above)), static_cast<size_t> (diffusion.stretch()) });
            const auto offset = FrameDelayLine::channels * position.offsetInStretch (above);

            for (const auto last = t + stretch; t < last; ++t)
            {
                auto* slot = samples + FrameDelayLine::channels * position.slot;
                auto* frameAtT = io + FrameDelayLine::channels * t;

                // damped line outputs join the input
                const auto y = loadAs<F> (slot + offset);
                const auto frame = diffusion.process ((loadAs<F> (frameAtT) + dry * y) + mix * damped.process (y));

                // recirculation, faded while lengths change
                store (slot, frame * gains.template frameAt<F> (t));
                position.stepInStretch();
                store (frameAtT, frame);
            }

            position.endStretch();
            diffusion.endStretch();
        }

        lines.writeIndex = position.newest();
        diffusion.finish();
        filters.keep (damped);
    }
};
