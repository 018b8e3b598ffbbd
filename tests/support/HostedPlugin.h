#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <memory>

/** The bundle this build produced (the host-level tests never use an installed copy). */
inline juce::File builtBundle()
{
    return juce::File (MARLUNE_BUILT_BUNDLE);
}

/** Loads the built plug-in through the VST3 interface, as a DAW does. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = marlune::host::loadPlugin (builtBundle(), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** The fourteen parameters a host lists, without the bypass the VST3 wrapper adds. */
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter())
            own.add (parameter);
    return own;
}
