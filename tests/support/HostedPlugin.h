#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using marlune::host::Format;

/** The bundle this build produced (the host-level tests never use an installed copy). */
inline juce::File builtBundle (Format format = Format::vst3)
{
    return juce::File (format == Format::lv2 ? MARLUNE_BUILT_LV2_BUNDLE : MARLUNE_BUILT_BUNDLE);
}

/** Loads the built plug-in through the interface of the given format, as a DAW does. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (Format format, double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = marlune::host::loadPlugin (builtBundle (format), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** Loads the built plug-in through the VST3 interface. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (double sampleRate = 48000.0, int blockSize = 512)
{
    return loadBuiltPlugin (Format::vst3, sampleRate, blockSize);
}

/** The fourteen parameters a host lists, without the bypass the host or the wrapper adds. */
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter())
            own.add (parameter);
    return own;
}

/** The plug-in's own state document inside what the host saves for it. */
inline std::unique_ptr<juce::XmlElement> savedDocument (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    const auto component = marlune::host::componentStateOf (plugin, saved);
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
}

/** The value of every parameter by ID, as the plug-in's own saved document holds it. */
inline std::map<juce::String, double> savedValues (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, double> values;
    if (const auto document = savedDocument (plugin))
        for (auto* child : document->getChildIterator())
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return values;
}

/** Runs blocks of silence, as a host does while it plays. An LV2 host hands
    parameter changes to the plug-in inside its next run() (as patch:Set
    messages in the control port), so a change reaches the plug-in, and so
    its saved state, only with a block. */
inline void playSilence (juce::AudioPluginInstance& plugin, int blocks = 1, int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}

/** For tests run through both formats: the format in the test's name. */
struct FormatName
{
    std::string operator() (const testing::TestParamInfo<Format>& info) const
    {
        return marlune::host::nameOf (info.param).toStdString();
    }
};

#define MARLUNE_FOR_EACH_FORMAT(Suite) \
    INSTANTIATE_TEST_SUITE_P (Formats, Suite, testing::Values (Format::vst3, Format::lv2), FormatName())
