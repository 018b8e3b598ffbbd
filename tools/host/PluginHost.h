#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading the plug-in the way a DAW does: through the VST3 interface of its
    bundle on disk. Shared by the host-level tests and the command-line tools.
    Call on the message thread. */
namespace marlune::host
{

/** Where the set-up installs the bundle for the current user: ~/.vst3/Marlune Hall.vst3. */
juce::File installedBundle();

/** Describes the first plug-in in a VST3 bundle; false with a reason if there is none. */
bool describeBundle (const juce::File& bundle, juce::PluginDescription& description, juce::String& error);

/** Creates a plug-in instance from a VST3 bundle; empty, with a reason, on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& error);

/** The state a JUCE VST3 host keeps for a plug-in, whose component part is
    the given bytes (the plug-in's own state blob). */
juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& componentState);

/** The plug-in's own state blob inside a host-side state; empty if there is none. */
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState);

/** A parameter by its ID. Hosts know parameters by name; ours are named by their IDs. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& id);

} // namespace marlune::host
