#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

/** Filter updates that write new coefficient values into an existing,
    shared coefficient object: every filter using it sees them at once and
    keeps its state, and nothing is allocated on the audio thread. */
namespace filterDesign
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;
using Design = juce::dsp::IIR::ArrayCoefficients<float>;

/** A cutoff the bilinear designs can take at this sample rate. Above
    Nyquist they turn unstable, which a 22 kHz setting at a 22.05 or 32 kHz
    session would otherwise reach. */
inline float playableCutoff (float frequencyHz, double sampleRate) noexcept
{
    constexpr double highestShareOfRate = 0.49;
    return std::clamp (frequencyHz, 1.0f, static_cast<float> (sampleRate * highestShareOfRate));
}

inline void setFirstOrderLowPass (Coefficients& target, double sampleRate, float frequencyHz) noexcept
{
    target = Design::makeFirstOrderLowPass (sampleRate, playableCutoff (frequencyHz, sampleRate));
}

inline void setFirstOrderHighPass (Coefficients& target, double sampleRate, float frequencyHz) noexcept
{
    target = Design::makeFirstOrderHighPass (sampleRate, playableCutoff (frequencyHz, sampleRate));
}

/** Identity coefficients of a given order, so that filters can be prepared
    before their first real design. */
inline Coefficients::Ptr makeFirstOrderPassThrough() { return new Coefficients (1.0f, 0.0f, 1.0f, 0.0f); }
inline Coefficients::Ptr makeBiquadPassThrough() { return new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f); }
} // namespace filterDesign
