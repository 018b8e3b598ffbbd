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
#include <unordered_map>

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

        // the rings, with room for the largest size
        earlyRing.dampingMix = 0.6f;
        earlyRing.prepare (spec, inSamples ("idbv_er_top"), earlyFadeSeconds);
        tailRing.prepare (spec, inSamples ("idbv_tl_top"), tailFadeSeconds);

        // lengths from the current size
        const auto size = rawValue (ParameterId::size);
        const auto tailDelaySamples = inSamples (size * range ("idbv_tl") + valueSet["idbv_tl_bottom"]);
        tailRing.setTailDelay (tailDelaySamples);
        tailRing.updateInternalDelays (tailDelaySamples);
        earlyRing.updateInternalDelays (inSamples (size * range ("idbv_er") + valueSet["idbv_er_bottom"]));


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
        earlyRing.appliedDiffusionSamples = static_cast<float> (earlyRing.step.delayRange);
        tailRing.appliedDiffusionSamples = static_cast<float> (tailRing.step.delayRange);

        // Nothing waits to be applied: the rings hold what they are asked for.
        earlyRing.requestedDelaySamples = *earlyRing.appliedDelaySamples;
        tailRing.requestedDelaySamples = *tailRing.appliedDelaySamples;
        earlyRing.requestedDiffusionSamples = *earlyRing.appliedDiffusionSamples;
        tailRing.requestedDiffusionSamples = *tailRing.appliedDiffusionSamples;

        // Whatever the lines held was played at another rate or size: a
        // prepared Hall starts from silence.
        reset();

        registerUpdateFunctions();
    }

    //==============================================================================
    /** Replaces one or two channels by the wet signal, 32 samples at a time. */
    void process (juce::dsp::AudioBlock<SampleType>& io) override
    {
        const auto numChannels = io.getNumChannels();
        auto* left = io.getChannelPointer (0);
        auto* right = numChannels > 1 ? io.getChannelPointer (1) : nullptr;
        const auto* input = io.getChannelPointer (numChannels - 1); // odd channels' input

        for (size_t start = 0; start < io.getNumSamples(); start += Base::blockSize)
        {
            const auto n = std::min (Base::blockSize, io.getNumSamples() - start);
            processChunk (left + start, right != nullptr ? right + start : nullptr, input + start, n);
        }
    }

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
    static constexpr double earlyFadeSeconds = 0.08;
    static constexpr double tailFadeSeconds = 0.12;

    float inSamples (float ms) const noexcept { return ms * sampleRate / 1000.0f; }
    float inSamples (const char* key) { return inSamples (valueSet[key]); }
    float range (const std::string& quantity) { return valueSet[quantity + "_top"] - valueSet[quantity + "_bottom"]; }
    float rawValue (const char* id) const { return this->parameterHandler->getCurrentValue (id); }

    void processChunk (SampleType* left, SampleType* right, const SampleType* odd, size_t n) noexcept
    {
        using namespace frameMath;
        auto* internal = this->frames.data();

        // spread: even channels from the left input, odd ones from the right
        for (size_t t = 0; t < n; ++t)
        {
            const Vec4 pair { left[t], odd[t], left[t], odd[t] };
            internal[t] = { pair, pair };
        }

        earlyRing.process (internal, n);

        // tail, and the output sum: left = (early 4 * earlyGain + tail 1) * outputGain,
        // right the same from early 5 and tail 2
        const auto earlyLevel = broadcast (earlyGain);
        const auto outputLevel = broadcast (outputGain);
        tailRing.process (internal, n, [=] (size_t t, const Frame8& early, const Frame8& tail)
        {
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
    void refreshTailFeedback (float decayTimeBottomSamples, float decayTimeRangeSamples)
    {
        if (! (decayRawValue->load (std::memory_order_relaxed) < 1.0f))
            return;

        const auto decaySamples = this->decayCurve * decayTimeRangeSamples + decayTimeBottomSamples;
        tailRing.feedback = std::clamp (std::pow (0.001f, tailRing.loopLengthSamples / decaySamples), 0.0f, 1.0f);
    }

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

    /** Each ring's damping low-pass at a whole frequency. */
    void attachDampingFrequency()
    {
        auto& handler = *this->parameterHandler;

        handler.addUpdateFunction (ParameterId::dampingFreq, [this] (float hz)
        {
            earlyRing.dampingFrequencyHz = static_cast<int> (hz);
            filterDesign::setFirstOrderLowPass (*earlyRing.coefficients, earlyRing.sampleRate, static_cast<float> (earlyRing.dampingFrequencyHz));
        });
        handler.addUpdateFunction (ParameterId::dampingFreq, [this] (float hz)
        {
            tailRing.dampingFrequencyHz = static_cast<int> (hz);
            filterDesign::setFirstOrderLowPass (*tailRing.coefficients, tailRing.sampleRate, static_cast<float> (tailRing.dampingFrequencyHz));
        });
    }

    /** The low-passed share of each ring's damped signal; mid travel gives the value set's default. */
    void attachDampingIntensity()
    {
        auto& handler = *this->parameterHandler;
        const auto p = marlune::midTravelExponent (valueSet["dampingIntensity_default"]);

        handler.addUpdateFunction (ParameterId::dampingIntensity, [this, p] (float v) { tailRing.dampingMix = marlune::midTravelCurve (v, p); });
        handler.addUpdateFunction (ParameterId::dampingIntensity, [this, p] (float v) { earlyRing.dampingMix = marlune::midTravelCurve (v, p); });
    }

    /** The early ring's feedback, and the tail's loop gain from the decay time. */
    void attachDecay()
    {
        const auto earlyBottom = valueSet["decay_er_bottom"];
        const auto earlyRange = range ("decay_er");
        const auto decayTimeBottomSamples = valueSet["decayTime_bottom"] * sampleRate;
        const auto decayTimeRangeSamples = range ("decayTime") * sampleRate;
        const auto e = marlune::midTravelExponent ((valueSet["decayTime_default"] - valueSet["decayTime_bottom"]) / range ("decayTime"));

        this->parameterHandler->addUpdateFunction (ParameterId::decay, [=] (float v)
        {
            earlyRing.feedback = std::clamp (earlyBottom + v * earlyRange, 0.0f, 1.0f);

            // At the top of the range the tail never decays.
            if (marlune::approximatelyEqual (v, 1.0f))
            {
                tailRing.feedback = std::clamp (v, 0.0f, 1.0f);
                return;
            }

            this->decayCurve = marlune::midTravelCurve (v, e);
            const auto decaySamples = this->decayCurve * decayTimeRangeSamples + decayTimeBottomSamples;

            // one pass through the loop loses 60 dB spread over the decay time
            tailRing.feedback = std::clamp (std::pow (0.001f, tailRing.loopLengthSamples / decaySamples), 0.0f, 1.0f);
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
            return;
        }

        earlyRing.fade.setTargetValue (0.0f);
        tailRing.fade.setTargetValue (0.0f);
    }

    /** Both rings' line delays. */
    void attachSize()
    {
        const auto earlyDelayBottom = valueSet["idbv_er_bottom"];
        const auto earlyDelayRange = range ("idbv_er");
        const auto tailDelayBottom = valueSet["idbv_tl_bottom"];
        const auto tailDelayRange = range ("idbv_tl");
        const auto decayTimeBottomSamples = valueSet["decayTime_bottom"] * sampleRate;
        const auto decayTimeRangeSamples = range ("decayTime") * sampleRate;

        this->parameterHandler->addUpdateFunction (ParameterId::size, [=] (float s)
        {
            const auto tailDelaySamples = inSamples (s * tailDelayRange + tailDelayBottom);
            tailRing.requestedDelaySamples = tailDelaySamples;
            tailRing.setTailDelay (tailDelaySamples);
            earlyRing.requestedDelaySamples = inSamples (s * earlyDelayRange + earlyDelayBottom);
            applyLengths();

            refreshTailFeedback (decayTimeBottomSamples, decayTimeRangeSamples);
        });
    }

    /** Both diffusion steps' spreads (more diffusion, shorter spread), applied as the sizes are. */
    void attachDiffusion()
    {
        const auto earlySpreadBottom = valueSet["ddrs_er_bottom"];
        const auto earlySpreadRange = range ("ddrs_er");
        const auto tailSpreadBottom = valueSet["ddrs_tl_bottom"];
        const auto tailSpreadRange = range ("ddrs_tl");
        const auto decayTimeBottomSamples = valueSet["decayTime_bottom"] * sampleRate;
        const auto decayTimeRangeSamples = range ("decayTime") * sampleRate;

        this->parameterHandler->addUpdateFunction (ParameterId::diffusion, [=] (float v)
        {
            const auto u = 1.0f - v;
            earlyRing.requestedDiffusionSamples = std::trunc (inSamples (u * earlySpreadRange + earlySpreadBottom));
            tailRing.requestedDiffusionSamples = std::trunc (inSamples (u * tailSpreadRange + tailSpreadBottom));
            tailRing.halfDiffusionSamples = tailRing.requestedDiffusionSamples * 0.5f;
            tailRing.loopLengthSamples = tailRing.halfDiffusionSamples + tailRing.averageDelaySamples;
            applyLengths();

            refreshTailFeedback (decayTimeBottomSamples, decayTimeRangeSamples);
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
        const auto q = marlune::midTravelExponent (valueSet["modulationIntensity_default"]);

        this->parameterHandler->addUpdateFunction (ParameterId::modulationWidth, [this, q] (float v)
        {
            const auto x = marlune::midTravelCurve (v, q);
            tailRing.modulationIntensity = x > 0.0f ? x * tailRing.maximumModulationIntensity : 0.0f;
            tailRing.updateModulationDepths();
        });
    }
};
