#pragma once

#include "DelayLine.h"
#include "RingState.h"
#include "DiffusorStep.h"
#include "FrameMath.h"
#include "TrigonometricLfo.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <optional>

/** The tail stage of the Hall: a feedback delay network.

    Topology, per sample: the one-sample register (last sample's output,
    scaled by the feedback and the fade), damped and blended, plus the input
    -> eight equal lines (lines 6 and 7 read between samples, their delays
    swung in quadrature by a sine and a cosine oscillator) -> diffusion step
    as the mixing matrix -> the register. The step's output is the ring's
    output.

    The eight lines run in lockstep in one buffer of frames. Lines 0 to 5
    share one whole delay; the modulated lines 6 and 7 are read with a
    first-order allpass interpolator each, at delays planned ahead for every
    sample of a run. */
template <typename SampleType, size_t Channels>
class DiffusionRing : public RingState
{
public:
    static_assert (Channels == 8);
    static constexpr size_t numModulated = 2;
    static constexpr size_t firstModulated = Channels - numModulated;
    using Frame = frameMath::Frame8;

    explicit DiffusionRing (float maximumModulationIntensityToUse)
        : maximumModulationIntensity (maximumModulationIntensityToUse)
    {
        step.offsetFactor = 0.04f;
    }

    /** Sizes the lines for the longest delay the ring can be given (the
        modulated ones for their deepest swing too), draws the step's
        patterns, prepares the oscillators and stands the fade at 1, ramping
        over fadeSeconds. */
    void prepare (const juce::dsp::ProcessSpec& spec, float longestDelaySamples, double fadeSeconds)
    {
        sampleRate = spec.sampleRate;
        step.maximumOffsetScale = static_cast<float> (static_cast<int> (longestDelaySamples) + 1);
        step.refreshMaximumDelayRangeSize();

        for (size_t i = 0; i < Channels; ++i)
        {
            const auto capacity = i >= firstModulated ? (1.0f + maximumModulationIntensity) * (longestDelaySamples + 1.0f)
                                                      : longestDelaySamples + 1.0f;
            setMaximumDelay (i, static_cast<int> (capacity));
        }

        recirculated = frameMath::broadcastFrame (0.0f);
        step.prepare (spec);
        sineLfo.prepare (spec);
        cosineLfo.prepare (spec);
        depthGlide.reset (recirculation::samplesOf (spec.sampleRate, depthGlideSeconds));

        prepareFade (spec.sampleRate, fadeSeconds);
        prepareGlides (spec.sampleRate);
    }

    /** Clears every signal the ring holds, the register and the
        interpolators' memory included; lengths, gains, the fade and the
        oscillators stay. */
    void reset() noexcept
    {
        filters.reset();
        lines.clear();
        step.reset();
        recirculated = frameMath::broadcastFrame (0.0f);
        for (auto& line : modulated)
            line.lastOutput = SampleType {};
    }

    /** The delay the eight lines are asked for, in samples, and the loop
        length it gives: the decay law counts on the new loop at once, while
        the lines (the modulated ones too) take the delay when
        updateInternalDelays applies it. */
    void setTailDelay (float delaySamples) noexcept
    {
        tailDelaySamples = delaySamples;

        // the mean of the six lines and the two bases, all of them this delay
        float sum = delaySamples + delaySamples;
        for (size_t i = 0; i < firstModulated; ++i)
            sum += delaySamples;

        averageDelaySamples = sum / static_cast<float> (Channels);
        loopLengthSamples = averageDelaySamples + halfDiffusionSamples;
    }

    /** Applies the delay asked for (setTailDelay) to every line: the step's
        offsets follow delaySamples, the lines' own delays the delay asked
        for, and the modulated lines swing about it from here on. */
    void updateInternalDelays (float delaySamples)
    {
        applyDelayToStep (delaySamples);

        lineDelay = delayMath::limited (tailDelaySamples, static_cast<float> (lineLengths[0]));
        if (maximumDelays[0] <= lineDelay.samples) // never: prepare sizes for the largest
            growLine (0, lineDelay.samples);

        modulationBaseSamples = tailDelaySamples;
        updateModulationDepths();
        setModulatedDelay (modulatedIndexA, modulationBaseSamples + sineLfo.currentValue);
        setModulatedDelay (modulatedIndexB, modulationBaseSamples + cosineLfo.currentValue);
    }

    /** The depth keeps a modulated line at least one sample long: its delay
        swings by at most +-(base * intensity - 1). A new depth is reached
        sample by sample over depthGlideSeconds, so the lines' reads slide
        rather than jump; settleModulationDepth makes it hold at once. */
    void updateModulationDepths() noexcept
    {
        depthGlide.setTargetValue (std::max (2.0f * modulationBaseSamples * modulationIntensity - 2.0f, 0.0f));
    }

    void settleModulationDepth() noexcept
    {
        depthGlide.setCurrentAndTargetValue (depthGlide.getTargetValue());
        sineLfo.setDepth (depthGlide.getTargetValue());
        cosineLfo.setDepth (depthGlide.getTargetValue());
    }

    static constexpr double depthGlideSeconds = 0.2;
    juce::SmoothedValue<float> depthGlide { 0.0f }; // the oscillators' depth, peak to peak, in samples

    /** Room for a delay of n samples on one line (the buffer is as long as the longest line). */
    void setMaximumDelay (size_t line, int n)
    {
        maximumDelays[line] = n;
        lineLengths[line] = std::max (n + 2, 3);
        lines.setMaximumDelay (*std::max_element (maximumDelays.begin(), maximumDelays.end()));
    }

    /** Runs frames[0, n) through the ring in place, n at most 32; out (t,
        input, output) receives each sample's input and output frames. */
    template <typename F = Frame, typename Out>
    MARLUNE_ALWAYS_INLINE void process (Frame* frames, size_t n, Out&& out) noexcept
    {
        glideDamping (static_cast<int> (n));
        recirculation::runChunk (*this, n, [&] (size_t begin, size_t end, const auto& gains) MARLUNE_LAMBDA_ALWAYS_INLINE
        {
            if (crossfadeRemaining > 0)
            {
                const auto last = std::min (end, begin + static_cast<size_t> (crossfadeRemaining));
                runCrossfading (frames, begin, last, gains, out);
                begin = last;
            }

            if (begin < end)
            {
                if constexpr (std::is_same_v<F, Frame>)
                    runOutOfLine (frames, begin, end, gains, out);
                else
                    run<F> (frames, begin, end, gains, out);
            }
        });
    }

    /** Where the reads fall now, for the cross-fade after the next change. */
    void rememberReads() noexcept
    {
        rememberStepReads();
        lineDelayBefore = lineDelay;
        modulationBaseBefore = modulationBaseSamples;
        modulatedBefore = modulated;
    }

    float modulationFrequencyHz = 0.0f;
    float modulationIntensity = 0.0f; // the modulated lines' swing, relative to their delay
    float maximumModulationIntensity;
    float tailDelaySamples = 0.0f;       // asked for
    float modulationBaseSamples = 0.0f;  // what the modulated lines swing about: the delay applied
    size_t modulatedIndexA = 7; // moved by the sine
    size_t modulatedIndexB = 6; // moved by the cosine
    Frame recirculated = frameMath::broadcastFrame (0.0f); // the register: last sample's output, scaled
    FrameDelayLine lines;
    DelayValue lineDelay; // of lines 0 to 5
    std::array<int, Channels> maximumDelays {};
    std::array<int, Channels> lineLengths {};
    TrigonometricLfo<SampleType, TrigonometricFunctionTypes::sine> sineLfo;
    TrigonometricLfo<SampleType, TrigonometricFunctionTypes::cosine> cosineLfo;
    float averageDelaySamples = 0.0f;
    float halfDiffusionSamples = 0.0f;
    float loopLengthSamples = 0.0f; // the average trip through the loop, for the decay law

    /** A modulated line's read: its delay as the interpolator takes it. */
    struct ModulatedLine
    {
        DelayValue delay;
        float coefficient = 0.0f;
        SampleType lastOutput {};
        float target = 0.0f; // the delay asked for, before it was limited and split
    };

    std::array<ModulatedLine, numModulated> modulated; // lines 6 and 7

    // the reads before the last change, while they cross-fade to the new ones
    DelayValue lineDelayBefore;
    float modulationBaseBefore = 0.0f;
    std::array<ModulatedLine, numModulated> modulatedBefore;

    /** The delay a modulated line is read at for a target in samples: limited
        to the line, its fraction where the interpolator is flattest. */
    static MARLUNE_ALWAYS_INLINE ModulatedLine delayFor (float samplesWithFraction, float lineLength) noexcept
    {
        const auto d = delayMath::withFlattestFraction (delayMath::limited (samplesWithFraction, lineLength));
        return { d, delayMath::allpassCoefficient (d.fraction), SampleType {}, samplesWithFraction };
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // eight-lane vectors only ever inlined
    /** delayFor over n targets, as many at a time as V has lanes (four or
        eight) where all of them are plain delays (at least a sample, inside
        the line, below 2^23): then the floor is the truncation, the limits
        change nothing, and every step is the same IEEE operation delayFor
        does. */
    template <typename V = frameMath::Vec4>
    static MARLUNE_ALWAYS_INLINE void planDelays (const float* targets, size_t n, float lineLength, std::int32_t* samplesOut, float* fractionsOut, float* coefficientsOut) noexcept
    {
        using namespace frameMath;
        using L = LanesOf<V>;
        constexpr auto width = widthOf<V>;
        const auto highest = std::min (lineLength, delayMath::exactIntegers);
        const auto one = broadcastVector<V> (1.0f);
        const auto flattest = broadcastVector<V> (delayMath::flattestFraction);

        size_t t = 0;
        for (; t + width <= n; t += width)
        {
            const auto x = loadVector<V> (targets + t);
            if (! allSet ((x >= one) & (x < broadcastVector<V> (highest))))
                break;

            const auto whole = __builtin_convertvector (x, L);
            const auto fraction = x - __builtin_convertvector (whole, V);
            const L borrow = fraction < flattest; // -1 where a whole sample is borrowed
            const auto samples = whole + borrow;
            const auto f = fraction + reinterpret_cast<V> (reinterpret_cast<L> (one) & borrow);
            const auto coefficient = (one - f) / (one + f);

            storeVector (samplesOut + t, samples);
            storeVector (fractionsOut + t, f);
            storeVector (coefficientsOut + t, coefficient);
        }

        for (; t < n; ++t)
        {
            const auto line = delayFor (targets[t], lineLength);
            samplesOut[t] = line.delay.samples;
            fractionsOut[t] = line.delay.fraction;
            coefficientsOut[t] = line.coefficient;
        }
    }

    /** A line read at a delay that moves is read faster or slower than it is
        written: where the delay grows by v samples a sample, each sample
        read carries the energy of 1 - v samples written. Scaled by
        sqrt |1 - v|, the read gives out the energy that went in, and a loop
        that holds its energy keeps holding it however fast its lines swing.
        gains[i] is the scale of the read at entry i, v the step from target
        i to target i + 1 (n + 1 targets, n gains). */
    template <typename V = frameMath::Vec4>
    static MARLUNE_ALWAYS_INLINE void readGains (const float* targets, size_t n, float* gains) noexcept
    {
        using namespace frameMath;
        constexpr auto width = widthOf<V>;
        size_t i = 0;

        // as many at a time as V has lanes: the same operations, lane by lane
        for (; i + width <= n; i += width)
        {
            const auto here = loadVector<V> (targets + i);
            const auto next = loadVector<V> (targets + i + 1);
            storeVector (gains + i, squareRoot (absolute (broadcastVector<V> (1.0f) - (next - here))));
        }

        for (; i < n; ++i)
            gains[i] = std::sqrt (std::abs (1.0f - (targets[i + 1] - targets[i])));
    }
#pragma GCC diagnostic pop

private:
    void setModulatedDelay (size_t line, float samplesWithFraction)
    {
        const auto d = delayMath::limited (samplesWithFraction, static_cast<float> (lineLengths[line]));
        if (maximumDelays[line] <= d.samples) // never: prepare sizes for the deepest swing
            growLine (line, d.samples);

        auto& m = modulated[line - firstModulated];
        m.delay = delayMath::withFlattestFraction (d);
        m.coefficient = delayMath::allpassCoefficient (m.delay.fraction);
        m.target = samplesWithFraction;
    }

    void growLine (size_t line, int samples)
    {
        maximumDelays[line] = samples + 1;
        lineLengths[line] = std::max (samples + 3, 3);
        if (lines.maximumDelay <= samples)
            lines.setMaximumDelay (samples + 1);
    }

    /** The modulated lines' delays for every sample of a run, planned ahead:
        at every sample each oscillator is stepped twice and its second value
        moves its line for the next sample. Entry t is the delay sample t
        reads at; entry n what the line is left at. */
    struct Plan
    {
        static constexpr size_t room = recirculation::largestChunk + 4;

        alignas (16) std::int32_t samples[numModulated][room + 1];
        alignas (16) float fractions[numModulated][room + 1];
        alignas (16) float coefficients[numModulated][room + 1];
        alignas (16) float swings[numModulated][room]; // the oscillators' values about the base (while reads cross-fade)
        alignas (16) float gains[numModulated][room];  // what each read is scaled by (see plan)
    };

    __attribute__ ((noinline)) void planOutOfLine (Plan& p, size_t n) noexcept { plan (p, n); }

    template <typename F = Frame>
    MARLUNE_ALWAYS_INLINE void plan (Plan& p, size_t n, bool withSwings = false) noexcept
    {
        using V = frameMath::VectorOf<F>;
        constexpr auto width = frameMath::widthOf<V>;

        // the depth of every sample while a new one is on its way, else the one that stands
        alignas (16) float depthsWhileGliding[Plan::room];
        const float* depths = nullptr;
        if (depthGlide.isSmoothing())
        {
            size_t t = 0;
            for (; t < n; ++t)
                depthsWhileGliding[t] = depthGlide.getNextValue();
            std::fill (depthsWhileGliding + t, depthsWhileGliding + (n + width - 1) / width * width, depthGlide.getTargetValue()); // the lanes past n too
            depths = depthsWhileGliding;
        }
        else
        {
            sineLfo.setDepth (depthGlide.getTargetValue());
            cosineLfo.setDepth (depthGlide.getTargetValue());
        }

        // the targets: the base plus the oscillators' swings (kept apart
        // only where a cross-fade reads about another base too), after the
        // one each line was left at
        alignas (16) float targets[numModulated][Plan::room + 1];
        auto* sineOut = withSwings ? p.swings[modulatedIndexA - firstModulated] : targets[modulatedIndexA - firstModulated] + 1;
        auto* cosineOut = withSwings ? p.swings[modulatedIndexB - firstModulated] : targets[modulatedIndexB - firstModulated] + 1;
        const auto base = withSwings ? 0.0f : modulationBaseSamples;
        sineLfo.template planTwoCallsPerSample<V> (base, depths, sineOut, n);
        cosineLfo.template planTwoCallsPerSample<V> (base, depths, cosineOut, n);

        for (size_t m = 0; m < numModulated; ++m)
        {
            auto& line = modulated[m];
            targets[m][0] = line.target;
            if (withSwings)
                for (size_t i = 0; i < n; ++i)
                    targets[m][i + 1] = modulationBaseSamples + p.swings[m][i];

            p.samples[m][0] = line.delay.samples;
            p.fractions[m][0] = line.delay.fraction;
            p.coefficients[m][0] = line.coefficient;
            planDelays<V> (targets[m] + 1, n, static_cast<float> (lineLengths[firstModulated + m]), p.samples[m] + 1, p.fractions[m] + 1, p.coefficients[m] + 1);
            readGains<V> (targets[m], n, p.gains[m]);

            line.delay = { p.samples[m][n], p.fractions[m][n] };
            line.coefficient = p.coefficients[m][n];
            line.target = targets[m][n];
        }
    }

    /** The loop of run, sample by sample, while the reads cross-fade: the
        lines (the modulated ones about both bases, with an interpolator
        each) and the step read at their delays before and after the
        change, mixed by the cross-fade's weight. */
    template <typename Gain, typename Out>
    void runCrossfading (Frame* frames, size_t begin, size_t end, const Gain& gains, Out& out) noexcept
    {
        using namespace frameMath;
        constexpr auto width = FrameDelayLine::channels;
        const auto n = end - begin;

        Plan modulation;
        plan (modulation, n, true);

        // the modulated lines' reads about the base before the change, and their scales
        std::array<std::array<ModulatedLine, Plan::room + 1>, numModulated> before;
        float beforeGains[numModulated][Plan::room];
        for (size_t m = 0; m < numModulated; ++m)
        {
            float targets[Plan::room + 1];
            before[m][0] = modulatedBefore[m];
            targets[0] = modulatedBefore[m].target;
            for (size_t i = 0; i < n; ++i)
            {
                before[m][i + 1] = delayFor (modulationBaseBefore + modulation.swings[m][i], static_cast<float> (lineLengths[firstModulated + m]));
                targets[i + 1] = before[m][i + 1].target;
            }
            readGains (targets, n, beforeGains[m]);
        }

        auto damped = filters.running<Frame> (*coefficients);
        const auto mix = broadcast (playedDampingMix);
        const auto dry = broadcast (1.0f - playedDampingMix);
        auto* samples = lines.data();
        auto r = recirculated;

        for (auto t = begin; t < end; ++t)
        {
            const auto i = t - begin;
            const auto input = frames[t];
            RingPosition position (lines.writeIndex, lines.length());
            const auto w = nextCrossfadeWeight();

            // register + damping + input -> delay
            store (samples + width * position.slot, (dry * r + mix * damped.process (r)) + input);

            // every line at its delay before and after
            alignas (16) float was[Channels], is[Channels];
            store (was, load (samples + width * position.wrapped (lineDelayBefore.samples)));
            store (is, load (samples + width * position.wrapped (lineDelay.samples)));
            for (size_t m = 0; m < numModulated; ++m)
            {
                const auto channel = firstModulated + m;
                const auto read = [&] (std::int32_t delay, float fraction, float coefficient, SampleType previous)
                {
                    const auto i0 = position.wrapped (delay);
                    const auto i1 = i0 + 1 == position.length ? 0 : i0 + 1;
                    return delayMath::allpass (samples[static_cast<size_t> (width * i0) + channel], samples[static_cast<size_t> (width * i1) + channel],
                                               fraction, coefficient, previous);
                };

                modulated[m].lastOutput = read (modulation.samples[m][i], modulation.fractions[m][i], modulation.coefficients[m][i], modulated[m].lastOutput);
                auto& old = before[m][i];
                modulatedBefore[m].lastOutput = read (old.delay.samples, old.delay.fraction, old.coefficient, modulatedBefore[m].lastOutput);
                is[channel] = modulated[m].lastOutput * modulation.gains[m][i];
                was[channel] = modulatedBefore[m].lastOutput * beforeGains[m][i];
            }

            const auto lanesBefore = load (was);
            const auto lanes = lanesBefore + broadcastFrame (w) * (load (is) - lanesBefore);
            const auto frame = step.processCrossfading (lanes, stepDelaysBefore, stepScaleBefore, w);

            r = gains.template frameAt<Frame> (t) * frame;
            position.stepInStretch();
            position.endStretch();
            lines.writeIndex = position.newest();

            frames[t] = frame;
            out (t, input, frame);
        }

        filters.keep (damped);
        recirculated = r;
        for (size_t m = 0; m < numModulated; ++m)
        {
            const auto lastOutput = modulatedBefore[m].lastOutput;
            modulatedBefore[m] = before[m][n];
            modulatedBefore[m].lastOutput = lastOutput;
        }
    }

    /** The baseline loop as a function of its own, as it was before the
        wide loops: inlined into the Hall's chunk it ran slower. */
    template <typename Gain, typename Out>
    __attribute__ ((noinline)) void runOutOfLine (Frame* frames, size_t begin, size_t end, const Gain& gains, Out& out) noexcept
    {
        run<Frame> (frames, begin, end, gains, out);
    }

    template <typename F, typename Gain, typename Out>
    MARLUNE_ALWAYS_INLINE void run (Frame* frames, size_t begin, size_t end, const Gain& gains, Out& out) noexcept
    {
        using namespace frameMath;
        constexpr auto width = FrameDelayLine::channels;

        Plan modulation;
        if constexpr (std::is_same_v<F, Frame>)
            planOutOfLine (modulation, end - begin); // the baseline loop keeps its registers for itself
        else
            plan<F> (modulation, end - begin);

        auto damped = filters.running<F> (*coefficients);
        const auto mix = broadcastAs<F> (playedDampingMix);
        const auto dry = broadcastAs<F> (1.0f - playedDampingMix);
        const auto above = lineDelay.samples; // the lines are read after they are written
        auto* samples = lines.data();
        auto* io = reinterpret_cast<float*> (frames);
        RingPosition position (lines.writeIndex, lines.length());
        typename DiffusorStep<float, 8>::template Run<F> diffusion (step);
        auto r = as<F> (recirculated);
        std::array<SampleType, numModulated> previous { modulated[0].lastOutput, modulated[1].lastOutput };

        for (auto t = begin; t < end;)
        {
            const auto stretch = std::min ({ end - t, static_cast<size_t> (position.samplesBeforeWrap (above)), static_cast<size_t> (diffusion.stretch()) });
            const auto offset = width * position.offsetInStretch (above);

            for (const auto last = t + stretch; t < last; ++t)
            {
                auto* frameAtT = io + width * t;
                const auto input = loadAs<F> (frameAtT);
                auto* slot = samples + width * position.slot;

                // register + damping + input -> delay
                store (slot, (dry * r + mix * damped.process (r)) + input);

                // lines 0 to 5 at their one delay; 6 and 7 through their interpolators
                alignas (32) float lanes[Channels];
                store (lanes, loadAs<F> (slot + offset));
                for (size_t m = 0; m < numModulated; ++m)
                {
                    const auto i = t - begin;
                    const std::ptrdiff_t i0 = position.wrapped (modulation.samples[m][i]);
                    const auto i1 = i0 + 1 == position.length ? 0 : i0 + 1;
                    const auto channel = firstModulated + m;
                    const auto* line = samples + channel;
                    previous[m] = delayMath::allpass (line[width * i0], line[width * i1],
                                                      modulation.fractions[m][i], modulation.coefficients[m][i], previous[m]);
                    lanes[channel] = previous[m] * modulation.gains[m][i];
                }

                const auto frame = diffusion.process (loadAs<F> (lanes));
                r = gains.template frameAt<F> (t) * frame;
                position.stepInStretch();

                store (frameAtT, frame);
                out (t, input, frame);
            }

            position.endStretch();
            diffusion.endStretch();
        }

        lines.writeIndex = position.newest();
        diffusion.finish();
        filters.keep (damped);
        recirculated = kept (r);
        for (size_t m = 0; m < numModulated; ++m)
            modulated[m].lastOutput = previous[m];
    }
};
