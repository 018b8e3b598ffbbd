/*
 * Drives one MarluneAudioProcessor, built on the test preset root, the way a host would: the tests
 * set the bus layout and parameters, then prepare, then feed audio either one buffer at a time
 * through processBlock or as whole channels through process, which cuts them into host-sized
 * blocks.
 */
#pragma once

#include "core/PluginProcessor.h"
#include "support/TestPresetRoot.h"

#include <vector>

/** The plug-in's processor driven as a host drives it: layout, prepare,
    parameters set through their host interface, blocks through processBlock. */
class ProcessorHarness
{
public:
    using Channels = std::vector<std::vector<float>>;

    void setStereo (bool stereo)
    {
        /* The same channel set goes to the single input bus and the single output bus, so mono
           means one channel in and one out. */
        const auto set = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
    }

    void prepare (double sampleRate, int blockSize)
    {
        /* The rate and block size are stored on the processor before prepareToPlay runs, so
           anything read from them during preparation already has the new values. */
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void set (const char* id, float valueInItsUnits)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        /* Takes the value in the parameter's own units and maps it through the parameter's range
           to 0..1, the form setValueNotifyingHost expects. */
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (valueInItsUnits));
    }

    void setNormalised (const char* id, float normalised)
    {
        processor.getValueTreeState().getParameter (id)->setValueNotifyingHost (normalised);
    }

    void processBlock (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    /** Runs the channels through processBlock in blocks of the given size. */
    Channels process (Channels input, int blockSize)
    {
        /* Every channel is taken to be as long as the first, and the last block is shorter when
           the length is not a multiple: 1000 samples in blocks of 256 go as 256, 256, 256 and 232. */
        const auto length = static_cast<int> (input.front().size());
        std::vector<float*> pointers;
        for (auto& channel : input)
            pointers.push_back (channel.data());

        for (int start = 0; start < length; start += blockSize)
        {
            const auto n = std::min (blockSize, length - start);
            std::vector<float*> offset;
            for (auto* p : pointers)
                offset.push_back (p + start);
            /* The buffer borrows the vectors' memory, so processing overwrites input in place and
               the returned vectors hold the output. */
            juce::AudioBuffer<float> buffer (offset.data(), static_cast<int> (offset.size()), n);
            processBlock (buffer);
        }

        return input;
    }

    MarluneAudioProcessor processor { testPresetRoot() };
};
