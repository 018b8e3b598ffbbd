#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** Loading the plug-in the way a DAW does: through the VST3 or the LV2
    interface of its bundle on disk. Shared by the host-level tests and the
    command-line tools. Call on the message thread. */
namespace marlune::host
{

enum class Format
{
    vst3,
    lv2
};

/** "VST3" or "LV2", as JUCE names the formats. */
juce::String nameOf (Format format);

/** A bundle's format, read from its name ("Marlune Hall.vst3", "Marlune Hall.lv2"). */
std::optional<Format> formatOf (const juce::File& bundle);

/** Where the set-up installs a bundle for the current user:
    ~/.vst3/Marlune Hall.vst3 or ~/.lv2/Marlune Hall.lv2. */
juce::File installedBundle (Format format = Format::vst3);

/** Describes the plug-in in a VST3 or LV2 bundle; false with a reason if there is none. */
bool describeBundle (const juce::File& bundle, juce::PluginDescription& description, juce::String& error);

/** Creates a plug-in instance from a VST3 or LV2 bundle; empty, with a reason, on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& error);

/** The state a JUCE host keeps for a plug-in of this format whose own state
    blob is the given bytes: for VST3, the component state inside JUCE's
    VST3PluginState document; for LV2, an LV2 state in Turtle whose
    ":StateString" property holds the blob in JUCE's encoding
    (juce::MemoryBlock::toBase64Encoding, not RFC 4648 base64). */
juce::MemoryBlock hostStateWithComponent (const juce::AudioPluginInstance& plugin, const juce::MemoryBlock& componentState);

/** The plug-in's own state blob inside a host-side state of its format; empty if there is none. */
juce::MemoryBlock componentStateOf (const juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState);

/** A parameter by its ID. Hosts know parameters by name; ours are named by their IDs. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& id);

} // namespace marlune::host
