#pragma once

#include "DelayLine.h"
#include "DiffusorStep.h"
#include "TrigonometricLfo.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <memory>

/** The early-reflection stage of the Hall: eight equal-length lines whose
    damped outputs are added to the input, spread by a diffusion step and fed
    back, scaled by feedback and by the fade that empties the ring while its
    lengths change. Processing lives in the Hall. */
template <typename SampleType, size_t Channels>
class EarlyRefDiffRing
{
public:
    EarlyRefDiffRing()
    {
        for (auto& line : lines)
            line = std::make_unique<DelayLine<SampleType>>();

        step.offsetFactor = offsetFactor;
    }

    /** Applies a ring delay (in samples) to every line; the lines read whole samples. */
    void updateInternalDelays (float delayInSamples)
    {
        appliedDelay = delayInSamples;
        step.offsetScale = std::trunc (delayInSamples);
        step.refreshDelayTimes();

        const auto whole = std::floor (delayInSamples);
        for (auto& line : lines)
            line->setDelay ({ static_cast<std::int32_t> (whole), delayInSamples - whole });
    }

    float appliedDelay = 100.0f;
    float appliedDiffusion = 100.0f;
    float feedback = 0.0f;
    int dampingFrequency = 20000;
    float dampingMix = 1.0f;
    size_t blockSize = 32;
    float offsetFactor = 0.0354f;
    double sampleRate = 0.0;
    std::array<juce::dsp::IIR::Filter<SampleType>, Channels> filters;
    typename juce::dsp::IIR::Coefficients<SampleType>::Ptr coefficients;
    std::array<std::unique_ptr<DelayLine<SampleType>>, Channels> lines;
    DiffusorStep<SampleType, Channels> step;
    juce::SmoothedValue<float> fade { 0.0f };
    float requestedDelay = 0.0f;
    float requestedDiffusion = 0.0f;
};

/** The tail stage of the Hall: a feedback delay network of eight equal-length
    lines (the last two modulated in quadrature), with a diffusion step as its
    mixing matrix, a one-sample recirculation register and damping. */
template <typename SampleType, size_t Channels>
class DiffusionRing
{
public:
    static constexpr size_t numModulated = 2;

    explicit DiffusionRing (float maximumModulationIntensityToUse)
        : maximumModulationIntensity (maximumModulationIntensityToUse)
    {
        for (size_t i = 0; i < Channels; ++i)
        {
            if (i < Channels - numModulated)
                delays[i] = std::make_unique<Delay<SampleType>>();
            else
                delays[i] = std::make_unique<FractionalDelay<SampleType>>();
        }

        step.offsetFactor = 0.04f;
    }

    /** Applies a ring delay (in samples) to every line and rescales the modulation depth. */
    void updateInternalDelays (float delayInSamples)
    {
        appliedDelay = delayInSamples;
        step.offsetScale = std::trunc (delayInSamples);
        step.refreshDelayTimes();

        for (size_t i = 0; i < Channels - numModulated; ++i)
            delays[i]->setDelay (lineDelays[i]);

        updateModulationDepths();

        delays[modulatedIndexA]->setDelay (modulatedBaseA + sineLfo.currentValue);
        delays[modulatedIndexB]->setDelay (modulatedBaseB + cosineLfo.currentValue);
    }

    /** The depth keeps a modulated line at least one sample long: its delay
        swings by at most +-(base * intensity - 1). */
    void updateModulationDepths() noexcept
    {
        sineLfo.setDepth (std::max (2.0f * modulatedBaseA * modulationIntensity - 2.0f, 0.0f));
        cosineLfo.setDepth (std::max (2.0f * modulatedBaseB * modulationIntensity - 2.0f, 0.0f));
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
    std::array<juce::dsp::IIR::Filter<SampleType>, Channels> filters;
    typename juce::dsp::IIR::Coefficients<SampleType>::Ptr coefficients;
    std::array<std::unique_ptr<AbstractDelay<SampleType>>, Channels> delays;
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
