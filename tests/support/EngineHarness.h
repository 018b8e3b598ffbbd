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

    explicit EngineHarness (juce::int64 seed = 1) { engine.fixRandomSeed (seed); }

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

    /** How long after prepare the fade-out/fade-in cycle that prepare starts
        in each ring (80 and 120 ms each way) has surely ended. */
    static constexpr double settleSeconds = 0.3;

    /** Processes settleSeconds of silence. */
    void settle (double sampleRate, int channels = 2, int blockSize = 512)
    {
        const auto length = static_cast<int> (std::ceil (settleSeconds * sampleRate));
        process (Channels (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length), 0.0f)), blockSize);
    }

    /** The wet response to a unit impulse on every channel, mix at 100 %,
        fed in once the start-up fades have settled: the response of the
        reverb as it stays, not as it starts. */
    Channels settledImpulseResponse (double sampleRate, int length, int channels = 2, int blockSize = 512)
    {
        set ("mix", 1.0f);
        prepare (sampleRate, blockSize, channels);
        settle (sampleRate, channels, blockSize);
        return process (Channels (static_cast<size_t> (channels), signals::impulse (length, 0)), blockSize);
    }

    /** The wet response to a unit impulse at sample 0 on every channel, mix at 100 %. */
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
