#pragma once

#include "DiffusorStep.h"
#include "FilterDesign.h"
#include "FrameMath.h"
#include "common/ApproximatelyEqual.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <optional>

/** What the Hall's two rings share: the damping low-pass of their eight
    lines, their diffusion step, and the fade of their recirculation that
    lets a ring's lengths change without a click. */

/** The first-order damping low-pass of all eight lines of a ring at once:
    JUCE's transposed direct form II for order 1 (y = b0 x + s; s = b1 x - a1 y),
    with the ring's one shared coefficient set. */
struct DampingFilters
{
    using Frame = frameMath::Frame8;

    void reset() noexcept { state = frameMath::broadcastFrame (0.0f); }

    /** The filters for the length of a loop: the coefficients as the shared
        set holds them now and the state, in the loop's frame type; keep
        stores the state back. */
    template <typename F>
    struct Running
    {
        F b0, b1, a1, state;

        MARLUNE_ALWAYS_INLINE F process (const F& x) noexcept
        {
            const auto y = b0 * x + state;
            state = b1 * x - a1 * y;
            return y;
        }
    };

    /** A set that is not of first order (three values) passes the signal through. */
    template <typename F>
    MARLUNE_ALWAYS_INLINE Running<F> running (const juce::dsp::IIR::Coefficients<float>& coefficients) const noexcept
    {
        using frameMath::broadcastAs;
        if (coefficients.coefficients.size() != 3)
            return { broadcastAs<F> (1.0f), broadcastAs<F> (0.0f), broadcastAs<F> (0.0f), frameMath::as<F> (state) };

        const auto* c = coefficients.coefficients.begin();
        return { broadcastAs<F> (c[0]), broadcastAs<F> (c[1]), broadcastAs<F> (c[2]), frameMath::as<F> (state) };
    }

    template <typename F>
    MARLUNE_ALWAYS_INLINE void keep (const Running<F>& r) noexcept { state = frameMath::kept (r.state); }

    Frame state = frameMath::broadcastFrame (0.0f);
};

namespace recirculation
{
/** The weight of the new read in a cross-fade of `length` samples with
    `left` to go (length at its first sample): a raised cosine from 0 to
    1, whose ends are as smooth as its middle, so that a run of cross-fades
    one after the other leaves no corners in the sound. */
inline float crossfadeWeight (int left, int length) noexcept
{
    const auto x = 1.0f - static_cast<float> (left) / static_cast<float> (length);
    return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * x);
}

/** A length in whole samples of the rate as the Hall holds it (single
    precision), as every fade, glide and cross-fade of the rings counts it. */
inline int samplesOf (double rate, double seconds) noexcept
{
    return static_cast<int> (std::floor (static_cast<double> (static_cast<float> (rate)) * seconds));
}
} // namespace recirculation

/** What both rings hold alike: the recirculation's gain and fade, the
    lengths asked for and those applied, the damping and the diffusion step. */
struct RingState
{
    std::optional<float> appliedDelaySamples;     // none until the first is applied
    std::optional<float> appliedDiffusionSamples; // the step's delay range last applied
    float requestedDelaySamples = 0.0f;
    float requestedDiffusionSamples = 0.0f;
    std::optional<juce::int64> pendingSeed;      // a seed whose patterns wait for the fade's silence
    float feedback = 0.0f;                    // the loop gain the decay asks for
    juce::SmoothedValue<float> fade { 0.0f }; // of the recirculation, while lengths change
    int dampingFrequencyHz = 20000;           // asked for
    float dampingMix = 1.0f;                  // the low-passed share of the damped signal, asked for
    DampingFilters filters;
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients; // shared by the eight filters
    double sampleRate = 0.0;
    DiffusorStep<float, 8> step;

    /** What the loop plays while the settings above move: the feedback
        glides sample by sample, the damping's blend and frequency a chunk
        at a time (the coefficients designed anew in place), so that no
        gain or filter steps in the signal. */
    juce::SmoothedValue<float> feedbackGlide { 0.0f };
    juce::SmoothedValue<float> dampingMixGlide { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> dampingFrequencyGlide { 20000.0f };
    float playedDampingMix = 1.0f;

    static constexpr double feedbackGlideSeconds = 0.02;
    static constexpr double dampingGlideSeconds = 0.05;

    /** The glides' lengths for the rate; every glide stands at its setting. */
    void prepareGlides (double rate)
    {
        feedbackGlide.reset (recirculation::samplesOf (rate, feedbackGlideSeconds));
        dampingMixGlide.reset (recirculation::samplesOf (rate, dampingGlideSeconds));
        dampingFrequencyGlide.reset (recirculation::samplesOf (rate, dampingGlideSeconds));
        setFeedback (feedback, true);
        setDampingMix (dampingMix, true);
        setDampingFrequency (dampingFrequencyHz, true);
    }

    void setFeedback (float gain, bool atOnce) noexcept
    {
        feedback = gain;
        if (atOnce)
            feedbackGlide.setCurrentAndTargetValue (gain);
        else
            feedbackGlide.setTargetValue (gain);
    }

    void setDampingMix (float mix, bool atOnce) noexcept
    {
        dampingMix = mix;
        if (atOnce)
        {
            dampingMixGlide.setCurrentAndTargetValue (mix);
            playedDampingMix = mix;
        }
        else
        {
            dampingMixGlide.setTargetValue (mix);
        }
    }

    /** A whole frequency; the filters reach it over the glide. */
    void setDampingFrequency (int hz, bool atOnce) noexcept
    {
        dampingFrequencyHz = hz;
        const auto target = static_cast<float> (hz);

        if (! atOnce && dampingFrequencyGlide.getCurrentValue() > 0.0f && target > 0.0f)
        {
            dampingFrequencyGlide.setTargetValue (target);
            return;
        }

        // a glide needs two positive ends
        dampingFrequencyGlide.setCurrentAndTargetValue (std::max (target, 1.0f));
        designDamping (target);
    }

    /** The damping's glides, n samples on, before a chunk of n. */
    void glideDamping (int n) noexcept
    {
        if (dampingMixGlide.isSmoothing())
            playedDampingMix = dampingMixGlide.skip (n);

        if (dampingFrequencyGlide.isSmoothing())
        {
            const auto hz = dampingFrequencyGlide.skip (n);
            designDamping (dampingFrequencyGlide.isSmoothing() ? hz : static_cast<float> (dampingFrequencyHz));
        }
    }

    /** The damping low-pass at a frequency, written into the shared coefficients. */
    void designDamping (float hz) noexcept
    {
        if (coefficients != nullptr && sampleRate > 0.0)
            filterDesign::setFirstOrderLowPass (*coefficients, sampleRate, hz);
    }

    /** The fade stands at 1; asked to move, it ramps over the given time
        (worked out from the rate in single precision, as the Hall holds it).
        No cross-fade runs. */
    void prepareFade (double rate, double seconds)
    {
        fade.reset (recirculation::samplesOf (rate, seconds));
        fade.setCurrentAndTargetValue (1.0f);
        crossfadeSamples = std::max (1, recirculation::samplesOf (rate, crossfadeSeconds));
        crossfadeRemaining = 0;
    }

    /** Where new lengths apply, the recirculation is silent but the input
        still runs through the lines and the step: their reads cross-fade
        from where they fell before to where they fall now, so nothing
        jumps. The step's part is kept here, each ring keeps its lines'. */
    static constexpr double crossfadeSeconds = 0.02;
    int crossfadeSamples = 1;
    int crossfadeRemaining = 0;
    std::array<int, 8> stepDelaysBefore {};
    frameMath::Frame8 stepScaleBefore = frameMath::broadcastFrame (0.0f);

    void rememberStepReads() noexcept
    {
        stepDelaysBefore = step.delays;
        stepScaleBefore = step.getSignedScale();
    }

    /** The weight of the new reads at this sample of a cross-fade, and one sample on. */
    float nextCrossfadeWeight() noexcept
    {
        const auto w = recirculation::crossfadeWeight (crossfadeRemaining, crossfadeSamples);
        --crossfadeRemaining;
        return w;
    }

    /** Sizes the step for the largest spread and gives it a spread at once. */
    void prepareDiffusion (float largestSpreadSamples, float spreadSamples)
    {
        step.maximumDelayRange = static_cast<int> (largestSpreadSamples) + 1;
        step.refreshMaximumDelayRangeSize();
        applyDiffusion (spreadSamples);
    }

    /** A new spread of the step's delays, drawn anew. */
    void applyDiffusion (float spreadSamples)
    {
        step.delayRange = static_cast<int> (spreadSamples);
        step.refreshDelayTimes();
        appliedDiffusionSamples = spreadSamples;
    }

    /** The part of a ring delay the step follows: its progressive offsets, drawn anew. */
    void applyDelayToStep (float delaySamples)
    {
        appliedDelaySamples = delaySamples;
        step.offsetScale = std::trunc (delaySamples);
        step.refreshDelayTimes();
    }

    /** A new seed for the step's patterns: its delays and flips drawn from it. */
    void applySeed()
    {
        if (! pendingSeed)
            return;

        step.random.setSeed (*pendingSeed);
        pendingSeed.reset();
        step.refreshDelayTimes();
        step.drawFlips();
    }

    /** What was just applied is what is asked for: nothing waits. */
    void holdWhatIsApplied()
    {
        requestedDelaySamples = appliedDelaySamples.value_or (requestedDelaySamples);
        requestedDiffusionSamples = appliedDiffusionSamples.value_or (requestedDiffusionSamples);
    }
};

/** The recirculation of a ring: what goes back into its lines is scaled by
    its feedback and by a fade. A change of the ring's lengths is requested,
    the fade falls to 0 (the ring empties), the lengths are applied at the
    sample where it reaches 0, and it rises again. */
namespace recirculation
{
/** The most samples runChunk takes at once. */
constexpr size_t largestChunk = 32;

/** The recirculation gain of every sample of a piece of a chunk, while the
    fade stands still: one value for all. */
class SteadyGain
{
public:
    explicit SteadyGain (float gainToUse) noexcept : value (gainToUse) {}

    /** The gain of sample t, as a loop's frame type. */
    template <typename F>
    MARLUNE_ALWAYS_INLINE F frameAt (size_t) const noexcept { return frameMath::broadcastAs<F> (value); }

private:
    float value;
};

/** The same while the fade moves: one value each, from a table with an
    entry for every sample of the piece. */
class MovingGain
{
public:
    explicit MovingGain (const float* gainsToUse) noexcept : gains (gainsToUse) {}

    template <typename F>
    MARLUNE_ALWAYS_INLINE F frameAt (size_t t) const noexcept { return frameMath::broadcastAs<F> (gains[t]); }

private:
    const float* gains;
};

/** Applies what a ring was asked for and has not applied yet, and brings
    its fade back up: a fade left at 0 would mute the ring for good. */
template <typename Ring>
void applyPendingChanges (Ring& ring)
{
    if (! ring.appliedDelaySamples || ! marlune::approximatelyEqual (*ring.appliedDelaySamples, ring.requestedDelaySamples))
        ring.updateInternalDelays (ring.requestedDelaySamples);

    if (! ring.appliedDiffusionSamples || ! marlune::approximatelyEqual (*ring.appliedDiffusionSamples, ring.requestedDiffusionSamples))
        ring.applyDiffusion (ring.requestedDiffusionSamples);

    ring.applySeed();

    if (ring.fade.getTargetValue() != 1.0f)
        ring.fade.setTargetValue (1.0f);
}

/** Runs n samples (at most largestChunk) through a ring: works out the
    recirculation gain of every sample, the ring's loop gain (its gliding
    feedback) times its fade,
    and hands the samples to run (begin, end, gains) in pieces, split at the
    sample where the fade reaches 0; the pending lengths are applied before
    that sample runs (or, while the last change's cross-fade still runs, at
    the first silent sample after it), and the ring's reads cross-fade from
    there. gains is
    a SteadyGain while the fade stands still above 0 (no length can change then) and the feedback does not glide, a
    MovingGain while either moves. */
template <typename Ring, typename Run>
MARLUNE_ALWAYS_INLINE void runChunk (Ring& ring, size_t n, Run&& run) noexcept
{
    assert (n <= largestChunk);
    alignas (16) float gains[largestChunk];

    auto& feedback = ring.feedbackGlide;

    for (size_t begin = 0; begin < n;)
    {
        if (! ring.fade.isSmoothing() && ring.fade.getTargetValue() != 0.0f && ! feedback.isSmoothing())
        {
            run (begin, n, SteadyGain (feedback.getTargetValue() * ring.fade.getTargetValue()));
            return;
        }

        auto end = begin;
        auto silent = false;
        while (end < n && ! silent)
        {
            const auto fade = ring.fade.getNextValue();
            gains[end++] = feedback.getNextValue() * fade;
            silent = fade == 0.0f;
        }

        if (! silent)
        {
            run (begin, end, MovingGain (gains));
        }
        else if (ring.crossfadeRemaining > 0)
        {
            // the last change's cross-fade still runs: the ring stays silent
            // until it is over, and the new lengths apply then
            run (begin, end, MovingGain (gains));
        }
        else
        {
            if (end - 1 > begin)
                run (begin, end - 1, MovingGain (gains));
            ring.rememberReads();
            applyPendingChanges (ring);
            ring.crossfadeRemaining = ring.crossfadeSamples;
            run (end - 1, end, MovingGain (gains));
        }

        begin = end;
    }
}
} // namespace recirculation
