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

    /** Runs frames[0, n) through the ring in place, n at most 32. */
    void process (Frame* frames, size_t n) noexcept
    {
        recirculation::runChunk (*this, n, [&] (size_t begin, size_t end, const auto& gains)
        {
            run (frames, begin, end, gains);
        });
    }

    float offsetFactor = 0.0354f;
    FrameDelayLine lines;
    int lineDelaySamples = 0; // the same for all eight lines

private:
    template <typename Gain>
    void run (Frame* frames, size_t begin, size_t end, const Gain& gains) noexcept
    {
        using namespace frameMath;

        const auto damping = DampingFilters::gainsOf (*coefficients);
        const auto mix = broadcast (dampingMix);
        const auto dry = broadcast (1.0f - dampingMix);
        const auto above = lineDelaySamples + 1; // the lines are read before they are written
        auto* samples = lines.data();
        RingPosition position (lines.writeIndex, lines.length());
        DiffusorStep<float, 8>::Run diffusion (step);
        auto damped = filters;

        for (auto t = begin; t < end;)
        {
            const auto stretch = std::min ({ end - t, static_cast<size_t> (position.samplesBeforeWrap (above)), static_cast<size_t> (diffusion.stretch()) });
            const auto offset = FrameDelayLine::channels * position.offsetInStretch (above);

            for (const auto last = t + stretch; t < last; ++t)
            {
                auto* slot = samples + FrameDelayLine::channels * position.slot;

                // damped line outputs join the input
                const auto y = load (slot + offset);
                const auto frame = diffusion.process ((frames[t] + dry * y) + mix * damped.process (y, damping));

                // recirculation, faded while lengths change
                store (slot, frame * gains.at (t));
                position.stepInStretch();
                frames[t] = frame;
            }

            position.endStretch();
            diffusion.endStretch();
        }

        lines.writeIndex = position.newest();
        diffusion.finish();
        filters = damped;
    }
};
