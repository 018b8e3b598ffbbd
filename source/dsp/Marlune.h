#pragma once

#include "core/SidechainCompressor.h"
#include "parameters/MarluneParameterHandler.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

/** The reverb engine around the algorithm. */
template <typename SampleType>
class Marlune
{
public:
    explicit Marlune (juce::AudioProcessor& processor)
        : parameterHandler (std::make_shared<MarluneParameterHandler> (processor))
    {
        parameterHandler->initiate();
    }

    void prepare (const juce::dsp::ProcessSpec& newSpec)
    {
        spec = newSpec;
        parameterHandler->highCutSmoother->reset (spec.sampleRate, 0.0001);
        parameterHandler->tiltSmoother->reset (spec.sampleRate, 0.001);
        parameterHandler->modulationWidthSmoother->reset (spec.sampleRate, 0.01);
        ducker.prepare (spec);
    }

    void reset() { ducker.reset(); }

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context)
    {
        auto block = context.getOutputBlock();
        ducker.process (block, block, block.getNumSamples());
    }

    std::shared_ptr<MarluneParameterHandler> parameterHandler;
    SidechainCompressor ducker;
    juce::dsp::ProcessSpec spec {};
};
