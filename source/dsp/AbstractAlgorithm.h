#pragma once

#include "parameters/MarluneParameterHandler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

/** What the engine needs of a reverb algorithm: prepare, process one block
    of exactly blockSize samples in place, reset. The algorithm works on an
    internal buffer of InternalChannels channels of blockSize samples. */
template <typename SampleType, size_t IOChannels, size_t InternalChannels, size_t Lines>
class AbstractAlgorithm
{
public:
    static constexpr size_t blockSize = 32;

    explicit AbstractAlgorithm (std::shared_ptr<MarluneParameterHandler> handler)
        : parameterHandler (std::move (handler))
    {
        for (size_t c = 0; c < InternalChannels; ++c)
            channelData[c] = channelStorage[c].data();

        block = juce::dsp::AudioBlock<SampleType> (channelData.data(), InternalChannels, blockSize);
    }

    virtual ~AbstractAlgorithm() = default;

    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    virtual void process (juce::dsp::AudioBlock<SampleType>& block) = 0;
    virtual void reset() = 0;

    std::shared_ptr<MarluneParameterHandler> parameterHandler;

protected:
    std::array<std::array<SampleType, blockSize>, InternalChannels> channelStorage {};
    std::array<SampleType*, InternalChannels> channelData {};

public:
    juce::dsp::AudioBlock<SampleType> block;
    float decayCurve = 0.0f;
    float level = 0.9f;
};
