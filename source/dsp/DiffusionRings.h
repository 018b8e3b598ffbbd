#pragma once

#include "DelayLine.h"
#include "DiffusorStep.h"
#include "FrameMath.h"
#include "TrigonometricLfo.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

/** The first-order damping low-pass of all eight lines of a ring at once:
    JUCE's transposed direct form II for order 1 (y = b0 x + s; s = b1 x - a1 y),
    with the ring's one shared coefficient set. */
struct DampingFilters
{
    using Frame = frameMath::Frame8;

    /** The coefficients as the shared set holds them now. */
    struct Gains
    {
        frameMath::Vec4 b0, b1, a1;
    };

    static Gains gainsOf (const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept
    {
        const auto* c = coefficients.coefficients.begin();
        return { frameMath::broadcast (c[0]), frameMath::broadcast (c[1]), frameMath::broadcast (c[2]) };
    }

    MARLUNE_ALWAYS_INLINE Frame process (const Frame& x, const Gains& g) noexcept
    {
        const Frame y { g.b0 * x.lo + state.lo, g.b0 * x.hi + state.hi };
        state = { g.b1 * x.lo - g.a1 * y.lo, g.b1 * x.hi - g.a1 * y.hi };
        return y;
    }

    void reset() noexcept { state = frameMath::broadcastFrame (0.0f); }

    Frame state = frameMath::broadcastFrame (0.0f);
};

/** The early-reflection stage of the Hall: eight equal-length lines whose
    damped outputs are added to the input, spread by a diffusion step and fed
    back, scaled by feedback and by the fade that empties the ring while its
    lengths change. Processing lives in the Hall. */
template <typename SampleType, size_t Channels>
class EarlyRefDiffRing
{
public:
    static_assert (Channels == 8);

    EarlyRefDiffRing() { step.offsetFactor = offsetFactor; }

    /** Applies a ring delay (in samples) to every line; the lines read whole samples. */
    void updateInternalDelays (float delayInSamples)
    {
        appliedDelay = delayInSamples;
        step.offsetScale = std::trunc (delayInSamples);
        step.refreshDelayTimes();

        lineDelay = static_cast<int> (std::floor (delayInSamples));

        // A delay beyond what prepare sized for grows the lines (an allocation); it never is.
        if (lines.maximumDelay <= lineDelay)
            lines.setMaximumDelay (lineDelay + 1);
    }

    float appliedDelay = 100.0f;
    float appliedDiffusion = 100.0f;
    float feedback = 0.0f;
    int dampingFrequency = 20000;
    float dampingMix = 1.0f;
    size_t blockSize = 32;
    float offsetFactor = 0.0354f;
    double sampleRate = 0.0;
    DampingFilters filters;
    typename juce::dsp::IIR::Coefficients<SampleType>::Ptr coefficients;
    FrameDelayLine lines;
    int lineDelay = 0; // whole samples, the same for all eight lines
    DiffusorStep<SampleType, Channels> step;
    juce::SmoothedValue<float> fade { 0.0f };
    float requestedDelay = 0.0f;
    float requestedDiffusion = 0.0f;
};

/** The tail stage of the Hall: a feedback delay network of eight equal-length
    lines (the last two modulated in quadrature), with a diffusion step as its
    mixing matrix, a one-sample recirculation register and damping.

    The eight lines run in lockstep in one buffer of frames. Lines 0 to 5 are
    read at whole samples; the modulated lines 6 and 7 between samples, with a
    first-order allpass interpolator each. */
template <typename SampleType, size_t Channels>
class DiffusionRing
{
public:
    static_assert (Channels == 8);
    static constexpr size_t numModulated = 2;

    explicit DiffusionRing (float maximumModulationIntensityToUse)
        : maximumModulationIntensity (maximumModulationIntensityToUse)
    {
        step.offsetFactor = 0.04f;
    }

    /** Room for a delay of n samples on one line (the buffer is as long as the longest line). */
    void setMaximumDelay (size_t line, int n)
    {
        maximumDelays[line] = n;
        lineLengths[line] = std::max (n + 2, 3);
        lines.setMaximumDelay (*std::max_element (maximumDelays.begin(), maximumDelays.end()));
    }

    /** Sets a line's delay in samples, as a delay does: below one sample or
        beyond the line's length it is limited to [0, length - 3], the
        fraction kept. A modulated line keeps its allpass between 0.618 and
        1.618 samples of fraction, where its phase delay is flattest, by
        borrowing a whole sample. */
    MARLUNE_ALWAYS_INLINE void setDelay (size_t line, float samplesWithFraction) noexcept
    {
        auto value = limitedDelay (samplesWithFraction, static_cast<float> (lineLengths[line]));

        if (maximumDelays[line] <= value.samples) // never: prepare sizes for the largest
        {
            maximumDelays[line] = value.samples + 1;
            lineLengths[line] = std::max (value.samples + 3, 3);
            if (lines.maximumDelay <= value.samples)
                lines.setMaximumDelay (value.samples + 1);
        }

        if (line >= Channels - numModulated)
        {
            value = withFlattestFraction (value);
            allpassCoefficients[line - (Channels - numModulated)] = allpassCoefficientFor (value.fraction);
        }

        delays[line] = value;
    }

    /** A delay in samples split as setDelay splits it, for a line of the
        given length: below one sample or beyond the length the whole part is
        limited to [0, length - 3]; a fraction that is not finite becomes 0. */
    static MARLUNE_ALWAYS_INLINE DelayValue limitedDelay (float samplesWithFraction, float length) noexcept
    {
        auto whole = floorOf (samplesWithFraction);
        const auto fraction = samplesWithFraction - whole;

        if (! (whole >= 1.0f && whole <= length)) // also catches NaN
            whole = std::max (0.0f, std::min (length - 3.0f, std::isnan (whole) ? 0.0f : whole));

        return { static_cast<std::int32_t> (whole), std::isfinite (fraction) ? fraction : 0.0f };
    }

    /** Below this fraction a modulated line borrows a whole sample. */
    static constexpr float flattestFraction = 0.618f;

    /** The same delay with its fraction between 0.618 and 1.618 samples where
        a whole sample can be borrowed. */
    static MARLUNE_ALWAYS_INLINE DelayValue withFlattestFraction (DelayValue value) noexcept
    {
        if (value.fraction < flattestFraction && value.samples > 0)
            return { value.samples - 1, value.fraction + 1.0f };
        return value;
    }

    /** The first-order allpass interpolator's coefficient for a fraction. */
    static MARLUNE_ALWAYS_INLINE float allpassCoefficientFor (float fraction) noexcept
    {
        return (1.0f - fraction) / (1.0f + fraction);
    }

    /** std::floor, without its library call for the delays a line can hold
        (the baseline instruction set has no rounding instruction). */
    static MARLUNE_ALWAYS_INLINE float floorOf (float x) noexcept
    {
        constexpr float exactIntegers = 8388608.0f; // 2^23: from here on every float is whole
        return x >= 0.0f && x < exactIntegers ? static_cast<float> (static_cast<std::int32_t> (x)) : std::floor (x);
    }

    /** Applies a ring delay (in samples) to every line and rescales the modulation depth. */
    void updateInternalDelays (float delayInSamples)
    {
        appliedDelay = delayInSamples;
        step.offsetScale = std::trunc (delayInSamples);
        step.refreshDelayTimes();

        for (size_t i = 0; i < Channels - numModulated; ++i)
            setDelay (i, lineDelays[i]);

        updateModulationDepths();

        setDelay (modulatedIndexA, modulatedBaseA + sineLfo.currentValue);
        setDelay (modulatedIndexB, modulatedBaseB + cosineLfo.currentValue);
    }

    /** The depth keeps a modulated line at least one sample long: its delay
        swings by at most +-(base * intensity - 1). */
    void updateModulationDepths() noexcept
    {
        sineLfo.setDepth (std::max (2.0f * modulatedBaseA * modulationIntensity - 2.0f, 0.0f));
        cosineLfo.setDepth (std::max (2.0f * modulatedBaseB * modulationIntensity - 2.0f, 0.0f));
    }

    /** True when the unmodulated lines share one delay, so they are read as one frame. */
    bool unmodulatedLinesShareADelay() const noexcept
    {
        for (size_t i = 1; i < Channels - numModulated; ++i)
            if (delays[i].samples != delays[0].samples)
                return false;
        return true;
    }

    /** Clears the lines and the interpolators' memory. */
    void clearLines() noexcept
    {
        lines.clear();
        allpassOutputs.fill (SampleType {});
    }

    float appliedDelay = 10.0f;
    float appliedDiffusion = 10.0f;
    float feedback = 0.0f;
    int dampingFrequency = 20000;
    float dampingMix = 1.0f;
    float modulationFrequency = 0.0f;
    float modulationIntensity = 0.0f;
    size_t blockSize = 32;
    float maximumModulationIntensity;
    float modulatedBaseA = 0.0f;
    float modulatedBaseB = 0.0f;
    size_t modulatedIndexA = 7;
    size_t modulatedIndexB = 6;
    double sampleRate = 0.0;
    std::array<SampleType, Channels> feedbackValues {};
    DampingFilters filters;
    typename juce::dsp::IIR::Coefficients<SampleType>::Ptr coefficients;
    FrameDelayLine lines;
    std::array<DelayValue, Channels> delays {};
    std::array<int, Channels> maximumDelays {};
    std::array<int, Channels> lineLengths {};
    std::array<float, numModulated> allpassCoefficients {};
    std::array<SampleType, numModulated> allpassOutputs {};
    DiffusorStep<SampleType, Channels> step;
    TrigonometricLfo<SampleType, TrigonometricFunctionTypes::sine> sineLfo;
    TrigonometricLfo<SampleType, TrigonometricFunctionTypes::cosine> cosineLfo;
    float averageDelay = 0.0f;
    float halfDiffusionRange = 0.0f;
    float loopLength = 0.0f;
    juce::SmoothedValue<float> fade { 0.0f };
    float requestedDelay = 0.0f;
    float requestedDiffusion = 0.0f;
    std::array<float, Channels> lineDelays {};
};
