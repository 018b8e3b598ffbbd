#pragma once

#include "AbstractAlgorithm.h"
#include "DelayLine.h"
#include "DiffusionRing.h"
#include "EarlyRefDiffRing.h"
#include "FilterDesign.h"
#include "common/ApproximatelyEqual.h"
#include "common/MidTravelCurve.h"
#include "parameters/ParameterIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <type_traits>
#include <unordered_map>

template <typename SampleType, size_t IOChannels, size_t InternalChannels, size_t Lines>
class Hall;

/** The Hall's process with the rings' loops on Wide8 frames, built for
    AVX2 (WideFrames.cpp). Called only where frameMath::wideFramesChosen()
    said yes when the Hall prepared; it gives the samples process gives
    on Frame8 frames. */
void processWithWideFrames (Hall<float, 2, 8, 8>& hall, juce::dsp::AudioBlock<float>& io) noexcept;

/** The Hall reverb.

    Topology: stereo in -> spread over eight channels (even ones left, odd
    ones right) -> early-reflection ring (EarlyRefDiffRing) -> tail ring, a
    feedback delay network (DiffusionRing). Out: left = 0.567 * (0.972 *
    early 4 + tail 1), right the same from early 5 and tail 2, delayed by
    8 ms.

    The rings do the signal work; the Hall wires them and maps the
    parameters onto them. Changes of line lengths are applied only where a
    ring's recirculation fade reaches 0, so they never click; the lengths a
    project starts with are applied at once, while the lines are empty.

    The tuning values of the value set, in milliseconds unless said, each
    from its _bottom to its _top:
      idbv_er, idbv_tl   the line delay ("internal delay base value") of the
                         early and the tail ring, from size 0 to size 1;
      ddrs_er, ddrs_tl   the spread of the early and the tail diffusion
                         step's delays ("diffusion delay range size"), from
                         diffusion 1 to diffusion 0;
      decay_er           the early ring's feedback (a gain), from decay 0 to 1;
      decayTime          the tail's decay time in seconds, from decay 0 to
                         just below 1 (1 holds the tail for ever). */
template <typename SampleType, size_t IOChannels, size_t InternalChannels, size_t Lines>
class Hall final : public AbstractAlgorithm<SampleType, IOChannels, InternalChannels, Lines>
{
    using Base = AbstractAlgorithm<SampleType, IOChannels, InternalChannels, Lines>;
    using ValueSet = std::unordered_map<std::string, float>;

public:
    static_assert (InternalChannels == 8);
    static_assert (Base::blockSize <= recirculation::largestChunk, "the rings take at most this many samples at a time");

    Hall (std::shared_ptr<MarluneParameterHandler> handler, const ValueSet& hallValues)
        : Base (std::move (handler)),
          valueSet (hallValues),
          tailRing (valueSet["maximumModulationIntensity"])
    {
        // The damping filters of a ring share one coefficient object, updated in place.
        earlyRing.coefficients = filterDesign::makeFirstOrderPassThrough();
        tailRing.coefficients = filterDesign::makeFirstOrderPassThrough();
    }

    /** The seed both rings draw their diffusion delays and flips from (each
        ring its own stream of it). Taken at once while the Hall has not
        sounded since it was prepared or reset (the lines are empty);
        otherwise where the rings' fades reach silence, as a new size is. */
    void setRandomSeed (juce::int64 seed, bool atOnce)
    {
        earlyRing.pendingSeed = earlySeed (seed);
        tailRing.pendingSeed = tailSeed (seed);

        if (atOnce)
        {
            earlyRing.applySeed();
            tailRing.applySeed();
            return;
        }

        earlyRing.fade.setTargetValue (0.0f);
        tailRing.fade.setTargetValue (0.0f);
    }

    /** The seed the next prepare draws from; nothing is drawn now. */
    void setRandomSeedForPrepare (juce::int64 seed) noexcept
    {
        earlyRing.pendingSeed.reset();
        tailRing.pendingSeed.reset();
        earlyRing.step.random.setSeed (earlySeed (seed));
        tailRing.step.random.setSeed (tailSeed (seed));
    }

    //==============================================================================
    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        sampleRate = static_cast<float> (spec.sampleRate);
        wideFrames = frameMath::wideFramesChosen();
        decayRawValue = this->parameterHandler->getValueAddress (ParameterId::decay);
        readValueSet();

        // right offset
        const auto rightDelaySamples = static_cast<float> (rightDelayMs) * sampleRate / 1000.0f;
        rightDelay.blockSize = Base::blockSize;
        rightDelay.setMaximumDelay (static_cast<int> (rightDelaySamples));
        rightDelay.setDelay (rightDelaySamples);

        // the rings, with room for the largest size
        earlyRing.dampingMix = 0.6f;
        earlyRing.prepare (spec, inSamples ("idbv_er_top"), earlyFadeSeconds);
        tailRing.prepare (spec, inSamples ("idbv_tl_top"), tailFadeSeconds);

        // lengths and spreads from the current size and diffusion, at once
        const auto size = rawValue (ParameterId::size);
        tailRing.setTailDelay (tailDelayFor (size));
        tailRing.updateInternalDelays (tailDelayFor (size));
        tailRing.settleModulationDepth();
        earlyRing.updateInternalDelays (earlyDelayFor (size));

        const auto diffusion = rawValue (ParameterId::diffusion);
        earlyRing.prepareDiffusion (inSamples ("ddrs_er_top"), earlySpreadFor (diffusion));
        tailRing.prepareDiffusion (inSamples ("ddrs_tl_top"), tailSpreadFor (diffusion));

        earlyRing.holdWhatIsApplied();
        tailRing.holdWhatIsApplied();

        // Whatever the lines held was played at another rate or size: a
        // prepared Hall starts from silence.
        reset();

        registerUpdateFunctions();
    }

    //==============================================================================
    /** Replaces one or two channels by the wet signal, 32 samples at a time
        (a block of whole chunks: the engine's chunk ring hands out no other). */
    void process (juce::dsp::AudioBlock<SampleType>& io) override
    {
        if constexpr (std::is_same_v<Hall, Hall<float, 2, 8, 8>>)
        {
            if (wideFrames)
            {
                processWithWideFrames (*this, io);
                return;
            }
        }

        processAs<frameMath::Frame8> (io);
    }

    /** process, with the rings' loops on frames of type F. The block is
        taken in whole chunks of blockSize samples: the engine's chunk ring
        hands the Hall nothing else. */
    template <typename F>
    MARLUNE_ALWAYS_INLINE void processAs (juce::dsp::AudioBlock<SampleType>& io) noexcept
    {
        const auto numChannels = io.getNumChannels();
        auto* left = io.getChannelPointer (0);
        auto* right = numChannels > 1 ? io.getChannelPointer (1) : nullptr;
        const auto* input = io.getChannelPointer (numChannels - 1); // odd channels' input
        jassert (io.getNumSamples() % Base::blockSize == 0);

        for (size_t start = 0; start + Base::blockSize <= io.getNumSamples(); start += Base::blockSize)
            processChunk<F> (left + start, right != nullptr ? right + start : nullptr, input + start, Base::blockSize);
    }

    /** Whether process runs the rings' loops on Wide8 frames: chosen when the Hall prepares. */
    bool wideFrames = false;

    /** Clears every signal the Hall holds, the tail's recirculation register
        included, so that silence in gives silence out. Delays, gains, fades and
        oscillators keep their settings. */
    void reset() override
    {
        this->frames.fill (frameMath::broadcastFrame (0.0f));
        earlyRing.reset();
        tailRing.reset();
        std::fill (rightDelay.line->buffer.begin(), rightDelay.line->buffer.end(), SampleType {});
        rightDelay.lastOutput = SampleType {};
    }

    /** The internal channels at sample t of the last chunk: the tail ring's output. */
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
    /** The decay parameter's current value, read by the size and diffusion functions. */
    std::atomic<float>* decayRawValue = nullptr;
    static constexpr double earlyFadeSeconds = 0.04;
    static constexpr double tailFadeSeconds = 0.06;

    /** The value set's numbers the parameters are mapped through, read once
        a prepare (the maps' lookups allocate); the decay times in samples
        of the current rate. */
    struct Mapping
    {
        float earlyDelayBottomMs = 0, earlyDelayRangeMs = 0, tailDelayBottomMs = 0, tailDelayRangeMs = 0;
        float earlySpreadBottomMs = 0, earlySpreadRangeMs = 0, tailSpreadBottomMs = 0, tailSpreadRangeMs = 0;
        float earlyFeedbackBottom = 0, earlyFeedbackRange = 0;
        float decayTimeBottomSamples = 0, decayTimeRangeSamples = 0;
        float decayExponent = 1, dampingExponent = 1, modulationExponent = 1;
    } mapping;

    void readValueSet()
    {
        auto& m = mapping;
        m.earlyDelayBottomMs = valueSet["idbv_er_bottom"];
        m.earlyDelayRangeMs = range ("idbv_er");
        m.tailDelayBottomMs = valueSet["idbv_tl_bottom"];
        m.tailDelayRangeMs = range ("idbv_tl");
        m.earlySpreadBottomMs = valueSet["ddrs_er_bottom"];
        m.earlySpreadRangeMs = range ("ddrs_er");
        m.tailSpreadBottomMs = valueSet["ddrs_tl_bottom"];
        m.tailSpreadRangeMs = range ("ddrs_tl");
        m.earlyFeedbackBottom = valueSet["decay_er_bottom"];
        m.earlyFeedbackRange = range ("decay_er");
        m.decayTimeBottomSamples = valueSet["decayTime_bottom"] * sampleRate;
        m.decayTimeRangeSamples = range ("decayTime") * sampleRate;
        m.decayExponent = marlune::midTravelExponent ((valueSet["decayTime_default"] - valueSet["decayTime_bottom"]) / range ("decayTime"));
        m.dampingExponent = marlune::midTravelExponent (valueSet["dampingIntensity_default"]);
        m.modulationExponent = marlune::midTravelExponent (valueSet["modulationIntensity_default"]);
    }

    // each ring its own stream of the seed
    static juce::int64 earlySeed (juce::int64 seed) noexcept { return static_cast<juce::int64> (static_cast<std::uint64_t> (seed) * 2u); }
    static juce::int64 tailSeed (juce::int64 seed) noexcept { return earlySeed (seed) + 1; }

    float inSamples (float ms) const noexcept { return ms * sampleRate / 1000.0f; }
    float inSamples (const char* key) { return inSamples (valueSet[key]); }
    float range (const std::string& quantity) { return valueSet[quantity + "_top"] - valueSet[quantity + "_bottom"]; }
    float rawValue (const char* id) const { return this->parameterHandler->getCurrentValue (id); }

    // A size or a diffusion, in the samples a ring takes. More diffusion, shorter spread.
    float tailDelayFor (float size) const noexcept { return inSamples (size * mapping.tailDelayRangeMs + mapping.tailDelayBottomMs); }
    float earlyDelayFor (float size) const noexcept { return inSamples (size * mapping.earlyDelayRangeMs + mapping.earlyDelayBottomMs); }
    float earlySpreadFor (float diffusion) const noexcept { return std::trunc (inSamples ((1.0f - diffusion) * mapping.earlySpreadRangeMs + mapping.earlySpreadBottomMs)); }
    float tailSpreadFor (float diffusion) const noexcept { return std::trunc (inSamples ((1.0f - diffusion) * mapping.tailSpreadRangeMs + mapping.tailSpreadBottomMs)); }

    /** At the top of its range the decay holds the tail for ever. */
    static bool holdsForEver (float decay) noexcept { return ! (decay < 1.0f) || marlune::approximatelyEqual (decay, 1.0f); }

    /** The tail's loop gain for the decay curve: one pass through the loop
        loses 60 dB spread over the decay time. */
    float tailFeedback() const noexcept
    {
        const auto decaySamples = this->decayCurve * mapping.decayTimeRangeSamples + mapping.decayTimeBottomSamples;
        return std::clamp (std::pow (0.001f, tailRing.loopLengthSamples / decaySamples), 0.0f, 1.0f);
    }

    template <typename F>
    MARLUNE_ALWAYS_INLINE void processChunk (SampleType* left, SampleType* right, const SampleType* odd, size_t n) noexcept
    {
        using namespace frameMath;
        auto* internal = this->frames.data();

        // spread: even channels from the left input, odd ones from the right
        for (size_t t = 0; t < n; ++t)
        {
            const Vec4 pair { left[t], odd[t], left[t], odd[t] };
            internal[t] = { pair, pair };
        }

        earlyRing.template process<F> (internal, n);

        // tail, and the output sum: left = (early 4 * earlyGain + tail 1) * outputGain,
        // right the same from early 5 and tail 2
        const auto earlyLevel = broadcast (earlyGain);
        const auto outputLevel = broadcast (outputGain);
        tailRing.template process<F> (internal, n, [=] (size_t t, const auto& earlyFrame, const auto& tailFrame) MARLUNE_LAMBDA_ALWAYS_INLINE
        {
            const auto early = kept (earlyFrame);
            const auto tail = kept (tailFrame);
            const auto out = (shuffle<0, 1, 0, 1> (early.hi) * earlyLevel + shuffle<1, 2, 1, 2> (tail.lo)) * outputLevel;
            left[t] = out[0];
            if (right != nullptr)
                right[t] = out[1];
        });

        // right offset
        if (right != nullptr && rightDelay.blockSize != 0)
            rightDelay.process (right, n);
    }

    //==============================================================================
    /** After a change of the loop's length: the same decay time over the new loop. */
    void refreshTailFeedback()
    {
        if (! holdsForEver (decayRawValue->load (std::memory_order_relaxed)))
            tailRing.setFeedback (tailFeedback(), startsTheSound());
    }

    /** Values delivered while nothing has sounded yet apply at once; later
        ones glide. */
    bool startsTheSound() const noexcept { return this->parameterHandler->isDeliveringStartingValues(); }

    void registerUpdateFunctions()
    {
        attachDampingFrequency();
        attachDampingIntensity();
        attachDecay();
        attachSize();
        attachDiffusion();
        attachModulationRate();
        attachModulationDepth();
    }

    /** Each ring's damping low-pass at a whole frequency, gliding there. */
    void attachDampingFrequency()
    {
        auto& handler = *this->parameterHandler;
        handler.addUpdateFunction (ParameterId::dampingFreq, [this] (float hz) { earlyRing.setDampingFrequency (static_cast<int> (hz), startsTheSound()); });
        handler.addUpdateFunction (ParameterId::dampingFreq, [this] (float hz) { tailRing.setDampingFrequency (static_cast<int> (hz), startsTheSound()); });
    }

    /** The low-passed share of each ring's damped signal; mid travel gives the value set's default. */
    void attachDampingIntensity()
    {
        auto& handler = *this->parameterHandler;
        handler.addUpdateFunction (ParameterId::dampingIntensity, [this] (float v) { tailRing.setDampingMix (marlune::midTravelCurve (v, mapping.dampingExponent), startsTheSound()); });
        handler.addUpdateFunction (ParameterId::dampingIntensity, [this] (float v) { earlyRing.setDampingMix (marlune::midTravelCurve (v, mapping.dampingExponent), startsTheSound()); });
    }

    /** The early ring's feedback, and the tail's loop gain from the decay time. */
    void attachDecay()
    {
        this->parameterHandler->addUpdateFunction (ParameterId::decay, [this] (float v)
        {
            earlyRing.setFeedback (std::clamp (mapping.earlyFeedbackBottom + v * mapping.earlyFeedbackRange, 0.0f, 1.0f), startsTheSound());

            if (holdsForEver (v))
            {
                tailRing.setFeedback (std::clamp (v, 0.0f, 1.0f), startsTheSound());
                return;
            }

            this->decayCurve = marlune::midTravelCurve (v, mapping.decayExponent);
            tailRing.setFeedback (tailFeedback(), startsTheSound());
        });
    }

    /** Requested lengths reach the rings where their fades reach 0. The
        values a project or a bounce starts with arrive while the lines are
        still empty (the Hall was just prepared): they are applied at once,
        so the first sound is as full as every later one. */
    void applyLengths()
    {
        if (this->parameterHandler->isDeliveringStartingValues())
        {
            recirculation::applyPendingChanges (earlyRing);
            recirculation::applyPendingChanges (tailRing);
            tailRing.settleModulationDepth();
            return;
        }

        earlyRing.fade.setTargetValue (0.0f);
        tailRing.fade.setTargetValue (0.0f);
    }

    /** Both rings' line delays. */
    void attachSize()
    {
        this->parameterHandler->addUpdateFunction (ParameterId::size, [this] (float s)
        {
            tailRing.requestedDelaySamples = tailDelayFor (s);
            tailRing.setTailDelay (tailRing.requestedDelaySamples);
            earlyRing.requestedDelaySamples = earlyDelayFor (s);
            applyLengths();
            refreshTailFeedback();
        });
    }

    /** Both diffusion steps' spreads, applied as the lengths are. */
    void attachDiffusion()
    {
        this->parameterHandler->addUpdateFunction (ParameterId::diffusion, [this] (float v)
        {
            earlyRing.requestedDiffusionSamples = earlySpreadFor (v);
            tailRing.requestedDiffusionSamples = tailSpreadFor (v);
            tailRing.halfDiffusionSamples = tailRing.requestedDiffusionSamples * 0.5f;
            tailRing.loopLengthSamples = tailRing.halfDiffusionSamples + tailRing.averageDelaySamples;
            applyLengths();
            refreshTailFeedback();
        });
    }

    /** The oscillators' rate, at once. */
    void attachModulationRate()
    {
        this->parameterHandler->addUpdateFunction (ParameterId::modulationFrequency, [this] (float hz)
        {
            tailRing.modulationFrequencyHz = hz;
            tailRing.sineLfo.setFrequency (hz, true);
            tailRing.cosineLfo.setFrequency (hz, true);
        });
    }

    /** The modulated lines' swing; 0 means no modulation. */
    void attachModulationDepth()
    {
        this->parameterHandler->addUpdateFunction (ParameterId::modulationWidth, [this] (float v)
        {
            const auto x = marlune::midTravelCurve (v, mapping.modulationExponent);
            tailRing.modulationIntensity = x > 0.0f ? x * tailRing.maximumModulationIntensity : 0.0f;
            tailRing.updateModulationDepths();
            if (startsTheSound())
                tailRing.settleModulationDepth();
        });
    }
};
