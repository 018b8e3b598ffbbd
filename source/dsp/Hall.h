#pragma once

#include "AbstractAlgorithm.h"
#include "DelayLine.h"
#include "DiffusionRings.h"
#include "FilterDesign.h"
#include "common/ApproximatelyEqual.h"
#include "common/MidTravelCurve.h"
#include "parameters/ParameterIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

/** The Hall reverb.

    Topology: stereo in -> spread over eight channels (even ones left, odd
    ones right) -> early-reflection ring (eight equal lines, damping, diffusion
    step, feedback) -> tail ring (feedback delay network: eight equal lines,
    two of them modulated, a diffusion step as mixing matrix, a one-sample
    register, damping). Out: left = 0.567 * (0.972 * early 4 + tail 1), right
    the same from early 5 and tail 2, delayed by 8 ms.

    Changes of line lengths are applied only where a ring's recirculation
    fade reaches 0, so they never click. */
template <typename SampleType, size_t IOChannels, size_t InternalChannels, size_t Lines>
class Hall final : public AbstractAlgorithm<SampleType, IOChannels, InternalChannels, Lines>
{
    using Base = AbstractAlgorithm<SampleType, IOChannels, InternalChannels, Lines>;
    using Frame = std::array<SampleType, InternalChannels>;
    using ValueSet = std::unordered_map<std::string, float>;

public:
    static_assert (InternalChannels == 8);

    Hall (std::shared_ptr<MarluneParameterHandler> handler, const ValueSet& hallValues)
        : Base (std::move (handler)),
          valueSet (hallValues),
          tailRing (valueSet["maximumModulationIntensity"])
    {
        earlyRing.step.offsetFactor = earlyRing.offsetFactor;
        tailRing.step.offsetFactor = 0.04f;

        // The damping filters of a ring share one coefficient object, updated in place.
        earlyRing.coefficients = filterDesign::makeFirstOrderPassThrough();
        tailRing.coefficients = filterDesign::makeFirstOrderPassThrough();
    }

    /** Makes the random diffusion delays and flips reproducible (tests, renders). */
    void fixRandomSeed (juce::int64 seed) noexcept
    {
        earlyRing.step.random.fixSeed (seed);
        tailRing.step.random.fixSeed (seed + 1);
    }

    //==============================================================================
    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        sampleRate = static_cast<float> (spec.sampleRate);
        decayRawValue = this->parameterHandler->getValueAddress (ParameterId::decay);

        // right offset
        const auto rightDelaySamples = static_cast<float> (rightDelayMs) * sampleRate / 1000.0f;
        rightDelay.blockSize = Base::blockSize;
        rightDelay.setMaximumDelay (static_cast<int> (rightDelaySamples));
        rightDelay.setDelay (rightDelaySamples);

        earlyRing.dampingMix = 0.6f;

        // line capacities for the largest size
        const auto earlyTop = inSamples ("idbv_er_top");
        earlyRing.step.maximumOffsetScale = static_cast<float> (static_cast<int> (earlyTop) + 1);
        earlyRing.step.refreshMaximumDelayRangeSize();
        earlyRing.lines.setMaximumDelay (static_cast<int> (earlyTop + 1.0f));

        const auto tailTop = inSamples ("idbv_tl_top");
        tailRing.step.maximumOffsetScale = static_cast<float> (static_cast<int> (tailTop) + 1);
        tailRing.step.refreshMaximumDelayRangeSize();
        for (size_t i = 0; i < InternalChannels; ++i)
        {
            const auto isModulated = i >= InternalChannels - tailRing.numModulated;
            const auto capacity = isModulated ? (1.0f + tailRing.maximumModulationIntensity) * (tailTop + 1.0f)
                                              : tailTop + 1.0f;
            tailRing.setMaximumDelay (i, static_cast<int> (capacity));
        }

        // early ring
        earlyRing.sampleRate = spec.sampleRate;
        earlyRing.step.prepare (spec);
        prepareFade (earlyRing.fade, earlyFadeSeconds);

        // tail ring
        tailRing.sampleRate = spec.sampleRate;
        tailRing.feedbackValues.fill (SampleType {});
        tailRing.step.prepare (spec);

        tailRing.sineLfo.prepare (spec);
        tailRing.cosineLfo.prepare (spec);
        prepareFade (tailRing.fade, tailFadeSeconds);

        // lengths from the current size
        const auto size = rawValue (ParameterId::size);
        const auto tailDelay = inSamples (size * range ("idbv_tl") + valueSet["idbv_tl_bottom"]);
        setTailLineDelays (tailDelay);
        tailRing.updateInternalDelays (tailDelay);
        earlyRing.updateInternalDelays (inSamples (size * range ("idbv_er") + valueSet["idbv_er_bottom"]));

        // markers no request equals, so the first requests are applied at the first fade silence
        tailRing.appliedDelay = unappliedMarker;
        earlyRing.appliedDelay = unappliedMarker;

        // diffusion spreads from the current diffusion
        earlyRing.step.maximumDelayRange = static_cast<int> (inSamples ("ddrs_er_top")) + 1;
        earlyRing.step.refreshMaximumDelayRangeSize();
        tailRing.step.maximumDelayRange = static_cast<int> (inSamples ("ddrs_tl_top")) + 1;
        tailRing.step.refreshMaximumDelayRangeSize();

        const auto spread = 1.0f - rawValue (ParameterId::diffusion);
        earlyRing.step.delayRange = static_cast<int> (inSamples (spread * range ("ddrs_er") + valueSet["ddrs_er_bottom"]));
        earlyRing.step.refreshDelayTimes();
        tailRing.step.delayRange = static_cast<int> (inSamples (spread * range ("ddrs_tl") + valueSet["ddrs_tl_bottom"]));
        tailRing.step.refreshDelayTimes();

        tailRing.appliedDiffusion = unappliedMarker;
        earlyRing.appliedDiffusion = unappliedMarker;

        // Whatever the lines held was played at another rate or size: a
        // prepared Hall starts from silence.
        reset();

        registerUpdateFunctions();
    }

    //==============================================================================
    void process (juce::dsp::AudioBlock<SampleType>& io) override
    {
        const auto n = std::min (Base::blockSize, io.getNumSamples());
        const auto numChannels = io.getNumChannels();
        auto& internal = this->frames;

        // spread: even channels from the left input, odd ones from the right
        {
            const auto* left = io.getChannelPointer (0);
            const auto* right = io.getChannelPointer (numChannels - 1);

            for (size_t t = 0; t < n; ++t)
            {
                const frameMath::Vec4 pair { left[t], right[t], left[t], right[t] };
                internal[t] = { pair, pair };
            }
        }

        processEarlyStage();

        // tail, and the output sum: left = (early 4 * earlyGain + tail 1) * outputGain,
        // right the same from early 5 and tail 2
        processTailStage (io.getChannelPointer (0), numChannels > 1 ? io.getChannelPointer (1) : nullptr);

        // right offset
        if (numChannels > 1 && rightDelay.blockSize != 0)
            rightDelay.processBlock (io.getChannelPointer (1));
    }

    /** Clears every signal the Hall holds, the tail's recirculation register
        included, so that silence in gives silence out. Delays, gains, fades and
        oscillators keep their settings. */
    void reset() override
    {
        this->frames.fill (frameMath::broadcastFrame (0.0f));

        earlyRing.filters.reset();
        earlyRing.lines.clear();
        earlyRing.step.reset();

        tailRing.filters.reset();
        tailRing.clearLines();
        tailRing.step.reset();
        tailRing.feedbackValues.fill (SampleType {});

        clear (rightDelay);
    }

    /** The internal channels at sample t of the last block: the tail ring's output. */
    const frameMath::Frame8& internalFrame (size_t t) const noexcept { return this->frames[t]; }

    //==============================================================================
    float sampleRate = 0.0f;
    int rightDelayMs = 8;
    ValueSet valueSet;
    Delay<SampleType> rightDelay;
    EarlyRefDiffRing<SampleType, InternalChannels> earlyRing;
    DiffusionRing<SampleType, InternalChannels> tailRing;
    float earlyGain = Base::level * 0.9f * 1.2f;
    float outputGain = Base::level * 0.9f * 0.7f;

private:
    static constexpr float unappliedMarker = 10.0f;

    /** The decay parameter's current value, read by the size and diffusion functions. */
    std::atomic<float>* decayRawValue = nullptr;
    static constexpr double earlyFadeSeconds = 0.08;
    static constexpr double tailFadeSeconds = 0.12;

    float inSamples (float ms) const noexcept { return ms * sampleRate / 1000.0f; }
    float inSamples (const char* key) { return inSamples (valueSet[key]); }
    float range (const std::string& quantity) { return valueSet[quantity + "_top"] - valueSet[quantity + "_bottom"]; }

    float rawValue (const char* id) const { return this->parameterHandler->getCurrentValue (id); }

    void prepareFade (juce::SmoothedValue<float>& fade, double seconds)
    {
        fade.reset (static_cast<int> (std::floor (static_cast<double> (sampleRate) * seconds)));
        fade.setCurrentAndTargetValue (1.0f);
    }

    void setTailLineDelays (float tailDelay) noexcept
    {
        for (size_t i = 0; i < InternalChannels - tailRing.numModulated; ++i)
            tailRing.lineDelays[i] = tailDelay;

        tailRing.modulatedBaseA = tailDelay;
        tailRing.modulatedBaseB = tailDelay;

        float sum = tailRing.modulatedBaseA + tailRing.modulatedBaseB;
        for (size_t i = 0; i < InternalChannels - tailRing.numModulated; ++i)
            sum += tailRing.lineDelays[i];

        tailRing.averageDelay = sum / static_cast<float> (InternalChannels);
        tailRing.loopLength = tailRing.averageDelay + tailRing.halfDiffusionRange;
    }

    static void clear (Delay<SampleType>& delay) noexcept
    {
        std::fill (delay.line->buffer.begin(), delay.line->buffer.end(), SampleType {});
        delay.lastOutput = SampleType {};
    }

    /** At the sample where a ring's fade reaches 0 its pending lengths are
        applied, and the fade always ramps back: a fade left at 0 would mute the
        ring's recirculation for good. */
    template <typename Ring>
    static void applyPendingChanges (Ring& ring)
    {
        if (! marlune::approximatelyEqual (ring.appliedDelay, ring.requestedDelay))
        {
            ring.updateInternalDelays (ring.requestedDelay);
            ring.appliedDelay = ring.requestedDelay;
        }

        if (! marlune::approximatelyEqual (ring.appliedDiffusion, ring.requestedDiffusion))
        {
            ring.step.delayRange = static_cast<int> (ring.requestedDiffusion);
            ring.step.refreshDelayTimes();
            ring.appliedDiffusion = ring.requestedDiffusion;
        }

        if (ring.fade.getTargetValue() != 1.0f)
            ring.fade.setTargetValue (1.0f);
    }

    /** Whether a ring's fade stands still at a level above 0 for the rest of
        the chunk: then no length can change, and the chunk runs in one go. */
    template <typename Ring>
    static bool fadeIsSteady (const Ring& ring) noexcept
    {
        return ! ring.fade.isSmoothing() && ring.fade.getTargetValue() != 0.0f;
    }

    /** Runs a stage over the chunk: in one go while the ring's fade stands
        still; while it moves, with its value sample by sample, split where it
        reaches 0 (the pending length change is applied at that sample). */
    template <typename Ring, typename Run>
    static void runStage (Ring& ring, Run&& run) noexcept
    {
        alignas (16) float fades[Base::blockSize];

        for (size_t t = 0; t < Base::blockSize;)
        {
            if (fadeIsSteady (ring))
            {
                std::fill (fades + t, fades + Base::blockSize, ring.fade.getTargetValue());
                run (t, Base::blockSize, fades, true);
                return;
            }

            auto end = t;
            auto silent = false;
            while (end < Base::blockSize && ! silent)
            {
                fades[end] = ring.fade.getNextValue();
                silent = fades[end] == 0.0f;
                ++end;
            }

            if (silent)
            {
                if (end - 1 > t)
                    run (t, end - 1, fades, false);

                applyPendingChanges (ring);
                run (end - 1, end, fades, false);
            }
            else
            {
                run (t, end, fades, false);
            }

            t = end;
        }
    }

    void processEarlyStage() noexcept
    {
        runStage (earlyRing, [this] (size_t begin, size_t end, const float* fades, bool steady) { runEarlyRing (begin, end, fades, steady); });
    }

    void processTailStage (SampleType* left, SampleType* right) noexcept
    {
        runStage (tailRing, [this, left, right] (size_t begin, size_t end, const float* fades, bool steady)
        {
            runTailRing (begin, end, fades, steady, left, right);
        });
    }

    /** The gain of a ring's recirculation at sample t: the feedback times the
        fade, which either stands still or has a value for every sample. */
    struct RecirculationGain
    {
        RecirculationGain (float feedbackToUse, const float* fadesToUse, float steadyFade) noexcept
            : feedback (feedbackToUse), fades (fadesToUse), steady (frameMath::broadcast (feedbackToUse * steadyFade)) {}

        template <bool steadyFade>
        MARLUNE_ALWAYS_INLINE frameMath::Vec4 at (size_t t) const noexcept
        {
            if constexpr (steadyFade)
                return steady;
            else
                return frameMath::broadcast (feedback * fades[t]);
        }

        float feedback;
        const float* fades;
        frameMath::Vec4 steady;
    };

    /** A ring's lines with their position in locals for the length of a run.
        Positions count down one frame per sample. A run that no position can
        wrap in (the usual case: lines are thousands of samples long, runs at
        most 32) reads and writes without a wrap test. */
    struct LineCursor
    {
        explicit LineCursor (FrameDelayLine& line) noexcept
            : buffer (line.buffer.data()), length (line.length()), writeIndex (line.writeIndex) {}

        MARLUNE_ALWAYS_INLINE int positionOf (int d) const noexcept
        {
            const auto p = writeIndex + d;
            return p >= length ? p - length : p;
        }

        MARLUNE_ALWAYS_INLINE frameMath::Frame8 read (int d) const noexcept { return buffer[positionOf (d)]; }

        MARLUNE_ALWAYS_INLINE float read (size_t channel, int d) const noexcept
        {
            return reinterpret_cast<const float*> (buffer)[static_cast<size_t> (positionOf (d)) * InternalChannels + channel];
        }

        MARLUNE_ALWAYS_INLINE void push (const frameMath::Frame8& frame) noexcept
        {
            writeIndex = (writeIndex == 0 ? length : writeIndex) - 1;
            buffer[writeIndex] = frame;
        }

        /** For samples that read at delay d, after (push first) or before
            each push: how many samples from here on no position wraps. The
            write position is taken as a number from 1 to length (0 and length
            are the same place) and readOffset is set so that the read lies at
            writeIndex + readOffset for all those samples. */
        int settle (int d, bool pushFirst) noexcept
        {
            if (writeIndex == 0)
                writeIndex = length;

            const auto pushed = pushFirst ? 1 : 0;
            readOffset = d - (writeIndex - pushed + d >= length ? length : 0);
            return std::max (0, std::min (writeIndex, writeIndex - pushed + readOffset + 1));
        }

        MARLUNE_ALWAYS_INLINE frameMath::Frame8 readSettled() const noexcept { return buffer[writeIndex + readOffset]; }

        MARLUNE_ALWAYS_INLINE void pushSettled (const frameMath::Frame8& frame) noexcept { buffer[--writeIndex] = frame; }

        void storeTo (FrameDelayLine& line) const noexcept { line.writeIndex = writeIndex == length ? 0 : writeIndex; }

        frameMath::Frame8* buffer;
        int length;
        int writeIndex;
        int readOffset = 0;
    };

    /** A diffusion step with its lines' position, delays and signs in locals:
        the step's own processFrame, with the same arithmetic. */
    struct StepCursor
    {
        explicit StepCursor (DiffusorStep<SampleType, InternalChannels>& s) noexcept
            : samples (s.lines.data()), length (s.lines.length()), writeIndex (s.lines.writeIndex), delays (s.delays), signedScale (s.getSignedScale()), feedback (frameMath::broadcast (s.feedback)),
              withoutFeedback (s.feedback == 0.0f) {}

        /** As LineCursor::settle, for the eight delays of the step. Settled
            samples also take the lines' own feedback as 0, as the Hall always
            has it. */
        int settle() noexcept
        {
            auto& w = writeIndex;
            if (w == 0)
                w = length;

            auto horizon = withoutFeedback ? w : 0;
            for (size_t k = 0; k < InternalChannels; ++k)
            {
                const auto relative = delays[k] - (w + delays[k] >= length ? length : 0);
                offsets[k] = static_cast<int> (k) * length + relative;
                horizon = std::min (horizon, w + relative + 1);
            }
            return std::max (0, horizon);
        }

        /** Channel k of the line d samples behind the newest. */
        MARLUNE_ALWAYS_INLINE float read (size_t k, int d) const noexcept
        {
            auto p = writeIndex + d;
            p = p >= length ? p - length : p;
            return samples[k * static_cast<size_t> (length) + static_cast<size_t> (p)];
        }

        template <bool settled>
        MARLUNE_ALWAYS_INLINE frameMath::Frame8 process (const frameMath::Frame8& frame) noexcept
        {
            // delay: every line is read before it is written
            alignas (16) float y[InternalChannels];

            if constexpr (settled)
            {
                const auto* here = samples + writeIndex;
                for (size_t k = 0; k < InternalChannels; ++k)
                    y[k] = here[offsets[k]];
            }
            else
            {
                for (size_t k = 0; k < InternalChannels; ++k)
                    y[k] = read (k, delays[k]);
            }

            const auto delayed = frameMath::load (y);

            if constexpr (settled)
            {
                PlanarDelayLines::store (samples, length, --writeIndex, frame);
            }
            else
            {
                writeIndex = (writeIndex == 0 ? length : writeIndex) - 1;
                PlanarDelayLines::store (samples, length, writeIndex, frame + feedback * delayed);
            }

            // mix, scale and flip
            return frameMath::hadamard (delayed) * signedScale;
        }

        void storeTo (DiffusorStep<SampleType, InternalChannels>& s) const noexcept
        {
            s.lines.writeIndex = writeIndex == length ? 0 : writeIndex;
        }

        float* samples;
        int length;
        int writeIndex;
        std::array<int, InternalChannels> delays;
        std::array<int, InternalChannels> offsets {};
        frameMath::Frame8 signedScale;
        frameMath::Vec4 feedback;
        bool withoutFeedback;
    };

    /** Early ring, per sample: the lines (one delay for all eight) -> damping
        blended into the input -> diffusion step -> back into the lines,
        scaled by the feedback and the fade. The frames hold the input and
        receive the ring's output. */
    void runEarlyRing (size_t begin, size_t end, const float* fades, bool steady) noexcept
    {
        LineCursor lines (earlyRing.lines);
        StepCursor step (earlyRing.step);

        // In stretches that no position wraps in, and one sample at a time
        // where one does.
        for (auto t = begin; t < end;)
        {
            const auto n = std::min ({ static_cast<int> (end - t), lines.settle (earlyRing.lineDelay, false), step.settle() });

            if (n > 0)
            {
                if (steady)
                    runEarlyRing<true, true> (lines, step, t, t + static_cast<size_t> (n), fades, fades[t]);
                else
                    runEarlyRing<true, false> (lines, step, t, t + static_cast<size_t> (n), fades, fades[t]);
                t += static_cast<size_t> (n);
            }
            else
            {
                runEarlyRing<false, false> (lines, step, t, t + 1, fades, fades[t]);
                ++t;
            }
        }

        lines.storeTo (earlyRing.lines);
        step.storeTo (earlyRing.step);
    }

    template <bool settled, bool steadyFade>
    void runEarlyRing (LineCursor& lines, StepCursor& step, size_t begin, size_t end, const float* fades, float fade) noexcept
    {
        using namespace frameMath;
        auto& ring = earlyRing;
        auto* internal = this->frames.data();

        const auto damping = DampingFilters::gainsOf (*ring.coefficients);
        const auto mix = broadcast (ring.dampingMix);
        const auto dry = broadcast (1.0f - ring.dampingMix);
        const RecirculationGain gain (ring.feedback, fades, fade);
        const auto lineDelay = ring.lineDelay;
        auto filters = ring.filters;

        for (auto t = begin; t < end; ++t)
        {
            // damped line outputs join the input
            const auto y = settled ? lines.readSettled() : lines.read (lineDelay);
            const auto damped = filters.process (y, damping);
            auto frame = (internal[t] + dry * y) + mix * damped;

            frame = step.template process<settled> (frame);

            // recirculation, faded while lengths change
            if constexpr (settled)
                lines.pushSettled (frame * gain.template at<steadyFade> (t));
            else
                lines.push (frame * gain.template at<steadyFade> (t));

            internal[t] = frame;
        }

        ring.filters = filters;
    }

    /** Tail ring, per sample: the one-sample register, damped and blended,
        plus the input -> the eight lines (lines 6 and 7 read between samples
        at their modulated delays) -> diffusion step -> the register, scaled by
        the feedback and the fade. Then both oscillators move their lines. */
    void runTailRing (size_t begin, size_t end, const float* fades, bool steady, SampleType* left, SampleType* right) noexcept
    {
        LineCursor lines (tailRing.lines);
        StepCursor step (tailRing.step);
        const auto canSettle = tailRing.unmodulatedLinesShareADelay() && ModulationCursor::canRun (tailRing);

        // In stretches that no position wraps in, and one sample at a time
        // where one does.
        for (auto t = begin; t < end;)
        {
            const auto n = canSettle ? std::min ({ static_cast<int> (end - t), lines.settle (tailRing.delays[0].samples, true), step.settle() })
                                     : 0;
            ModulationCursor modulation (tailRing);

            if (n > 0)
            {
                if (steady)
                    runTailRing<true, true> (lines, step, modulation, t, t + static_cast<size_t> (n), fades, fades[t], left, right);
                else
                    runTailRing<true, false> (lines, step, modulation, t, t + static_cast<size_t> (n), fades, fades[t], left, right);
                modulation.storeTo (tailRing);
                t += static_cast<size_t> (n);
            }
            else
            {
                runTailRing<false, false> (lines, step, modulation, t, t + 1, fades, fades[t], left, right);
                ++t;
            }
        }

        lines.storeTo (tailRing.lines);
        step.storeTo (tailRing.step);
    }

    /** The two modulated lines (their allpass interpolators and delays) and
        their oscillators, in locals for a run in which the oscillators'
        frequency stands still and no delay they can reach grows a line. The
        arithmetic is that of the ring's setDelay, of readModulated and of the
        oscillators' getNextLFOValue. */
    struct ModulationCursor
    {
        using Ring = DiffusionRing<SampleType, InternalChannels>;
        static constexpr auto numModulated = Ring::numModulated;
        static constexpr auto firstModulated = InternalChannels - numModulated;

        struct Line
        {
            int samples;
            float fraction;
            float coefficient;
            SampleType lastOutput;
            float length;      // the line's own length, for the limits of setDelay
        };

        explicit ModulationCursor (Ring& ring) noexcept
            : sine (ring.sineLfo.runner()), cosine (ring.cosineLfo.runner()),
              indexA (ring.modulatedIndexA - firstModulated), indexB (ring.modulatedIndexB - firstModulated),
              baseA (ring.modulatedBaseA), baseB (ring.modulatedBaseB)
        {
            for (size_t m = 0; m < numModulated; ++m)
            {
                const auto line = firstModulated + m;
                lines[m] = { ring.delays[line].samples, ring.delays[line].fraction, ring.allpassCoefficients[m],
                             ring.allpassOutputs[m], static_cast<float> (ring.lineLengths[line]) };
            }
        }

        /** The oscillators hold still in frequency, the modulated lines are
            the last two, and the deepest swing stays inside the lines. */
        static bool canRun (const Ring& ring) noexcept
        {
            if (! ring.sineLfo.canRun() || ! ring.cosineLfo.canRun())
                return false;

            const auto a = ring.modulatedIndexA, b = ring.modulatedIndexB;
            if (a < firstModulated || b < firstModulated || a == b)
                return false;

            const auto fits = [&ring] (size_t line, float base, float depth)
            {
                return base + 0.5f * depth + 2.0f < static_cast<float> (ring.maximumDelays[line]);
            };

            return fits (a, ring.modulatedBaseA, ring.sineLfo.depth) && fits (b, ring.modulatedBaseB, ring.cosineLfo.depth);
        }

        /** DiffusionRing::setDelay for a modulated line. */
        static MARLUNE_ALWAYS_INLINE void setDelay (Line& line, float samplesWithFraction) noexcept
        {
            const auto value = Ring::withFlattestFraction (Ring::limitedDelay (samplesWithFraction, line.length));
            line.samples = value.samples;
            line.fraction = value.fraction;
            line.coefficient = Ring::allpassCoefficientFor (value.fraction);
        }

        /** readModulated for one line of the frame buffer, at the delay
            planned for sample t of the run. */
        MARLUNE_ALWAYS_INLINE SampleType read (size_t m, size_t t, const LineCursor& frames, size_t channel) noexcept
        {
            // The delay is below the length and so is the write position: a
            // subtraction wraps their sum, as the modulo of readModulated does.
            const auto w = frames.writeIndex == frames.length ? 0 : frames.writeIndex;
            auto i0 = plannedSamples[m][t] + w;
            i0 = i0 >= frames.length ? i0 - frames.length : i0;
            const auto i1 = i0 + 1 == frames.length ? 0 : i0 + 1;

            const auto* samples = reinterpret_cast<const float*> (frames.buffer);
            const auto x0 = samples[static_cast<size_t> (i0) * InternalChannels + channel];
            auto& line = lines[m];
            const auto y = plannedFractions[m][t] == 0.0f
                             ? x0
                             : samples[static_cast<size_t> (i1) * InternalChannels + channel] + plannedCoefficients[m][t] * (x0 - line.lastOutput);
            line.lastOutput = y;
            return y;
        }

        /** The modulation of a run of n samples, planned ahead: at every
            sample each oscillator is stepped twice and its second value moves
            its line (setDelay), for the next sample. Entry t of the plan is
            the delay sample t reads at; entry n what the lines are left at. */
        void plan (size_t n) noexcept
        {
            alignas (16) float targets[numModulated][planLength];

            sine.twoCallsPerSample (baseA, targets[indexA], n);
            cosine.twoCallsPerSample (baseB, targets[indexB], n);

            for (size_t m = 0; m < numModulated; ++m)
            {
                plannedSamples[m][0] = lines[m].samples;
                plannedFractions[m][0] = lines[m].fraction;
                plannedCoefficients[m][0] = lines[m].coefficient;
                planDelays (lines[m], targets[m], n, plannedSamples[m] + 1, plannedFractions[m] + 1, plannedCoefficients[m] + 1);

                lines[m].samples = plannedSamples[m][n];
                lines[m].fraction = plannedFractions[m][n];
                lines[m].coefficient = plannedCoefficients[m][n];
            }
        }

        /** setDelay for n targets, four at a time where all four are plain
            delays (at least a sample, inside the line, below 2^23): then
            the floor is the truncation, the limits change nothing, and every
            step is the same IEEE operation setDelay does. */
        static void planDelays (const Line& line, const float* targets, size_t n,
                                std::int32_t* samplesOut, float* fractionsOut, float* coefficientsOut) noexcept
        {
            using frameMath::Vec4;
            using frameMath::Lanes4;
            constexpr float exactIntegers = 8388608.0f;
            const auto highest = std::min (line.length, exactIntegers);
            const Vec4 one { 1.0f, 1.0f, 1.0f, 1.0f };
            const auto flattest = frameMath::broadcast (Ring::flattestFraction);

            size_t t = 0;
            for (; t + 4 <= n; t += 4)
            {
                Vec4 x;
                __builtin_memcpy (&x, targets + t, sizeof (x));

                const auto plain = (x >= one) & (x < Vec4 { highest, highest, highest, highest });
                if ((plain[0] & plain[1] & plain[2] & plain[3]) == 0)
                    break;

                const auto whole = __builtin_convertvector (x, Lanes4);
                const auto fraction = x - __builtin_convertvector (whole, Vec4);
                const Lanes4 borrow = fraction < flattest; // -1 where a whole sample is borrowed
                const auto samples = whole + borrow;
                const auto f = fraction + reinterpret_cast<Vec4> (reinterpret_cast<Lanes4> (one) & borrow);
                const auto coefficient = (one - f) / (one + f);

                __builtin_memcpy (samplesOut + t, &samples, sizeof (samples));
                __builtin_memcpy (fractionsOut + t, &f, sizeof (f));
                __builtin_memcpy (coefficientsOut + t, &coefficient, sizeof (coefficient));
            }

            for (; t < n; ++t)
            {
                auto copy = line;
                setDelay (copy, targets[t]);
                samplesOut[t] = copy.samples;
                fractionsOut[t] = copy.fraction;
                coefficientsOut[t] = copy.coefficient;
            }
        }

        void storeTo (Ring& ring) const noexcept
        {
            sine.storeTo (ring.sineLfo);
            cosine.storeTo (ring.cosineLfo);

            for (size_t m = 0; m < numModulated; ++m)
            {
                ring.delays[firstModulated + m] = { lines[m].samples, lines[m].fraction };
                ring.allpassCoefficients[m] = lines[m].coefficient;
                ring.allpassOutputs[m] = lines[m].lastOutput;
            }
        }

        static constexpr size_t planLength = Base::blockSize + 4;

        typename decltype (Ring::sineLfo)::Runner sine;
        typename decltype (Ring::cosineLfo)::Runner cosine;
        size_t indexA, indexB;
        float baseA, baseB;
        std::array<Line, numModulated> lines;
        // written by plan() before anything reads them
        alignas (16) std::int32_t plannedSamples[numModulated][planLength + 1];
        alignas (16) float plannedFractions[numModulated][planLength + 1];
        alignas (16) float plannedCoefficients[numModulated][planLength + 1];
    };

    template <bool settled, bool steadyFade>
    void runTailRing (LineCursor& lines, StepCursor& step, ModulationCursor& modulation, size_t begin, size_t end,
                      const float* fades, float fade, SampleType* left, SampleType* right) noexcept
    {
        using namespace frameMath;
        auto& ring = tailRing;
        auto* internal = this->frames.data();
        constexpr auto numModulated = DiffusionRing<SampleType, InternalChannels>::numModulated;
        constexpr auto firstModulated = InternalChannels - numModulated;

        const auto damping = DampingFilters::gainsOf (*ring.coefficients);
        const auto mix = broadcast (ring.dampingMix);
        const auto dry = broadcast (1.0f - ring.dampingMix);
        const RecirculationGain gain (ring.feedback, fades, fade);
        const auto earlyOutputGain = broadcast (earlyGain);
        const auto sumGain = broadcast (outputGain);
        auto recirculated = fromArray (ring.feedbackValues);
        auto filters = ring.filters;

        if constexpr (settled)
            modulation.plan (end - begin);

        for (auto t = begin; t < end; ++t)
        {
            const auto early = internal[t];

            // register + damping + input -> delay
            const auto damped = filters.process (recirculated, damping);
            const auto input = (dry * recirculated + mix * damped) + early;

            alignas (16) float lanes[InternalChannels];

            if constexpr (settled)
            {
                // lines 0 to 5 share one delay; 6 and 7 through their allpass interpolators
                lines.pushSettled (input);
                store (lanes, lines.readSettled());
                for (size_t m = 0; m < numModulated; ++m)
                    lanes[firstModulated + m] = modulation.read (m, t - begin, lines, firstModulated + m);
            }
            else
            {
                lines.push (input);
                for (size_t k = 0; k < firstModulated; ++k)
                    lanes[k] = lines.read (k, ring.delays[k].samples);
                for (size_t m = 0; m < numModulated; ++m)
                    lanes[firstModulated + m] = readModulated (lines, firstModulated + m, m);
            }

            const auto frame = step.template process<settled> (load (lanes));
            recirculated = gain.template at<steadyFade> (t) * frame;

            // modulation: each oscillator is stepped twice per sample
            if constexpr (! settled)
            {
                ring.sineLfo.getNextLFOValue();
                ring.cosineLfo.getNextLFOValue();
                ring.setDelay (ring.modulatedIndexA, ring.modulatedBaseA + ring.sineLfo.getNextLFOValue());
                ring.setDelay (ring.modulatedIndexB, ring.modulatedBaseB + ring.cosineLfo.getNextLFOValue());
            }

            internal[t] = frame;

            // out: early channels 4 and 5 with tail channels 1 and 2
            const Vec4 earlyPair = __builtin_shuffle (early.hi, Lanes4 { 0, 1, 0, 1 });
            const Vec4 tailPair = __builtin_shuffle (frame.lo, Lanes4 { 1, 2, 1, 2 });
            const auto out = (earlyPair * earlyOutputGain + tailPair) * sumGain;
            left[t] = out[0];
            if (right != nullptr)
                right[t] = out[1];
        }

        ring.feedbackValues = toArray (recirculated);
        ring.filters = filters;
    }

    /** First-order allpass interpolation between two samples of one line:
        y = x[n - D - 1] + eta (x[n - D] - y[n - 1]). */
    MARLUNE_ALWAYS_INLINE SampleType readModulated (const LineCursor& lines, size_t line, size_t m) noexcept
    {
        auto& ring = tailRing;
        const auto& delay = ring.delays[line];
        auto i0 = delay.samples + (lines.writeIndex == lines.length ? 0 : lines.writeIndex);
        auto i1 = i0 + 1;

        if (i1 >= lines.length)
        {
            i0 %= lines.length;
            i1 %= lines.length;
        }

        const auto* samples = reinterpret_cast<const float*> (lines.buffer);
        const auto x0 = samples[static_cast<size_t> (i0) * InternalChannels + line];
        const auto y = delay.fraction == 0.0f
                         ? x0
                         : samples[static_cast<size_t> (i1) * InternalChannels + line] + ring.allpassCoefficients[m] * (x0 - ring.allpassOutputs[m]);
        ring.allpassOutputs[m] = y;
        return y;
    }

    //==============================================================================
    void refreshTailFeedback (float decayTimeBottomSamples, float decayTimeRangeSamples)
    {
        if (! (decayRawValue->load (std::memory_order_relaxed) < 1.0f))
            return;

        const auto decaySamples = this->decayCurve * decayTimeRangeSamples + decayTimeBottomSamples;
        tailRing.feedback = std::clamp (std::pow (0.001f, tailRing.loopLength / decaySamples), 0.0f, 1.0f);
    }

    void registerUpdateFunctions()
    {
        auto& handler = *this->parameterHandler;

        const auto decayTimeBottom = valueSet["decayTime_bottom"] * sampleRate;
        const auto decayTimeRange = range ("decayTime") * sampleRate;

        // 1, 2: damping frequency of each ring
        handler.addUpdateFunction (ParameterId::dampingFreq, [this] (float f)
        {
            earlyRing.dampingFrequency = static_cast<int> (f);
            filterDesign::setFirstOrderLowPass (*earlyRing.coefficients, earlyRing.sampleRate, static_cast<float> (earlyRing.dampingFrequency));
        });
        handler.addUpdateFunction (ParameterId::dampingFreq, [this] (float f)
        {
            tailRing.dampingFrequency = static_cast<int> (f);
            filterDesign::setFirstOrderLowPass (*tailRing.coefficients, tailRing.sampleRate, static_cast<float> (tailRing.dampingFrequency));
        });

        // 3, 4: damping mix
        const auto p = marlune::midTravelExponent (valueSet["dampingIntensity_default"]);
        handler.addUpdateFunction (ParameterId::dampingIntensity, [this, p] (float v) { tailRing.dampingMix = marlune::midTravelCurve (v, p); });
        handler.addUpdateFunction (ParameterId::dampingIntensity, [this, p] (float v) { earlyRing.dampingMix = marlune::midTravelCurve (v, p); });

        // 5: decay
        const auto earlyBottom = valueSet["decay_er_bottom"];
        const auto earlyRange = range ("decay_er");
        const auto e = marlune::midTravelExponent ((valueSet["decayTime_default"] - valueSet["decayTime_bottom"]) / range ("decayTime"));
        handler.addUpdateFunction (ParameterId::decay, [this, earlyBottom, earlyRange, decayTimeBottom, decayTimeRange, e] (float v)
        {
            earlyRing.feedback = std::clamp (earlyBottom + v * earlyRange, 0.0f, 1.0f);

            // At the top of the range the tail never decays.
            if (marlune::approximatelyEqual (v, 1.0f))
            {
                tailRing.feedback = std::clamp (v, 0.0f, 1.0f);
                return;
            }

            this->decayCurve = marlune::midTravelCurve (v, e);
            const auto decaySamples = this->decayCurve * decayTimeRange + decayTimeBottom;

            // one pass through the loop loses 60 dB spread over the decay time
            tailRing.feedback = std::clamp (std::pow (0.001f, tailRing.loopLength / decaySamples), 0.0f, 1.0f);
        });

        // 6: size
        const auto earlyDelayBottom = valueSet["idbv_er_bottom"];
        const auto earlyDelayRange = range ("idbv_er");
        const auto tailDelayBottom = valueSet["idbv_tl_bottom"];
        const auto tailDelayRange = range ("idbv_tl");
        handler.addUpdateFunction (ParameterId::size, [=] (float s)
        {
            const auto tailDelay = inSamples (s * tailDelayRange + tailDelayBottom);
            tailRing.requestedDelay = tailDelay;
            setTailLineDelays (tailDelay);
            tailRing.fade.setTargetValue (0.0f);

            earlyRing.requestedDelay = inSamples (s * earlyDelayRange + earlyDelayBottom);
            earlyRing.fade.setTargetValue (0.0f);

            refreshTailFeedback (decayTimeBottom, decayTimeRange);
        });

        // 7: diffusion (more diffusion, shorter spread)
        const auto earlySpreadBottom = valueSet["ddrs_er_bottom"];
        const auto earlySpreadRange = range ("ddrs_er");
        const auto tailSpreadBottom = valueSet["ddrs_tl_bottom"];
        const auto tailSpreadRange = range ("ddrs_tl");
        handler.addUpdateFunction (ParameterId::diffusion, [=] (float v)
        {
            const auto u = 1.0f - v;
            earlyRing.requestedDiffusion = std::trunc (inSamples (u * earlySpreadRange + earlySpreadBottom));
            earlyRing.fade.setTargetValue (0.0f);

            tailRing.requestedDiffusion = std::trunc (inSamples (u * tailSpreadRange + tailSpreadBottom));
            tailRing.halfDiffusionRange = tailRing.requestedDiffusion * 0.5f;
            tailRing.loopLength = tailRing.halfDiffusionRange + tailRing.averageDelay;
            tailRing.fade.setTargetValue (0.0f);

            refreshTailFeedback (decayTimeBottom, decayTimeRange);
        });

        // 8: modulation rate
        handler.addUpdateFunction (ParameterId::modulationFrequency, [this] (float f)
        {
            tailRing.modulationFrequency = f;
            tailRing.sineLfo.setFrequency (f, true);
            tailRing.cosineLfo.setFrequency (f, true);
        });

        // 9: modulation depth; 0 means no modulation
        const auto q = marlune::midTravelExponent (valueSet["modulationIntensity_default"]);
        handler.addUpdateFunction (ParameterId::modulationWidth, [this, q] (float v)
        {
            const auto x = marlune::midTravelCurve (v, q);
            tailRing.modulationIntensity = x > 0.0f ? x * tailRing.maximumModulationIntensity : 0.0f;
            tailRing.updateModulationDepths();
        });
    }
};
