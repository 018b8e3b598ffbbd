#pragma once

#include "FrameMath.h"
#include "parameters/MarluneParameterHandler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

/** What the engine needs of a reverb algorithm: prepare, process a block
    in place, reset. The engine hands it blocks of blockSize samples; the
    algorithm works on an internal buffer of blockSize frames of
    InternalChannels channels each, and takes a longer block in pieces. */
template <typename SampleType, size_t IOChannels, size_t InternalChannels, size_t Lines>
class AbstractAlgorithm
{
public:
    static constexpr size_t blockSize = 32;

    explicit AbstractAlgorithm (std::shared_ptr<MarluneParameterHandler> handler)
        : parameterHandler (std::move (handler))
    {
    }

    virtual ~AbstractAlgorithm() = default;

    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    virtual void process (juce::dsp::AudioBlock<SampleType>& block) = 0;
    virtual void reset() = 0;

    std::shared_ptr<MarluneParameterHandler> parameterHandler;

protected:
    /** The internal buffer: one frame of the internal channels per sample. */
    static_assert (InternalChannels == 8, "frames are eight channels wide");
    std::array<frameMath::Frame8, blockSize> frames {};

public:
    float decayCurve = 0.0f;
    float level = 0.9f;
};
