#pragma once

#include "dsp/Marlune.h"
#include "support/NullProcessor.h"
#include "support/Signals.h"

#include <cmath>
#include <vector>

/** The reverb engine on its own, with a fixed random seed so that what it
    renders is reproducible. Parameters are set as a host sets them. */
class EngineHarness
{
public:
    using Channels = std::vector<std::vector<float>>;

    explicit EngineHarness (juce::int64 seed = 1) { engine.setRandomSeed (seed); }

    void set (const char* id, float valueInItsUnits)
    {
        auto* parameter = engine.parameterHandler->apvts->getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (valueInItsUnits));
    }

    float raw (const char* id) const { return engine.parameterHandler->apvts->getRawParameterValue (id)->load(); }

    void prepare (double sampleRate, int maximumBlockSize, int channels = 2)
    {
        preparedBlockSize = maximumBlockSize;
        engine.prepare ({ sampleRate, static_cast<juce::uint32> (maximumBlockSize), static_cast<juce::uint32> (channels) });
    }

    /** The poll a host block of the prepared size starts with. */
    void poll() { engine.parameterHandler->updateParameters (preparedBlockSize); }

    /** Runs the input through in blocks of the given size; no polling. */
    Channels process (Channels input, int blockSize)
    {
        const auto length = static_cast<int> (input.front().size());
        std::vector<float*> pointers;
        for (auto& channel : input)
            pointers.push_back (channel.data());

        for (int start = 0; start < length; start += blockSize)
        {
            const auto n = std::min (blockSize, length - start);
            juce::dsp::AudioBlock<float> block (pointers.data(), pointers.size(), static_cast<size_t> (start), static_cast<size_t> (n));
            engine.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        return input;
    }

    /** The wet response to a unit impulse at sample 0 on every channel, mix
        at 100 %: the reverb sounds from the first sample as it goes on to. */
    Channels impulseResponse (double sampleRate, int length, int channels = 2, int blockSize = 512)
    {
        set ("mix", 1.0f);
        prepare (sampleRate, blockSize, channels);
        return process (Channels (static_cast<size_t> (channels), signals::impulse (length, 0)), blockSize);
    }

    int preparedBlockSize = 512;
    NullProcessor processor;
    Marlune<float> engine { processor };
};
