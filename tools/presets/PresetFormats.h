#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The factory library in the preset formats of the hosts: LV2 presets inside
    the LV2 bundle and .vstpreset files for VST3 preset browsers. Each holds
    the plug-in's whole saved state, the blob its getStateInformation writes. */
namespace factory
{
struct SavedPreset
{
    juce::String name;      // "Lead Vocal Hall"
    juce::String category;  // "Vocal Halls"; empty for the plug-in's "Default"
    juce::MemoryBlock state;

    // Every parameter's value in the units of its LV2 control port, by ID,
    // in the parameters' order: what a host sets its ports to.
    std::vector<std::pair<juce::String, float>> portValues;
};

/** The URI of an LV2 preset: the plug-in's URI and a name made of the
    preset's name alone, so that it stays the same if the preset moves to
    another category. "Default" keeps the URI JUCE gives the plug-in's one
    program, ":preset1", which hosts may have stored in their sessions. */
juce::String lv2PresetUri (const juce::String& pluginUri, const SavedPreset& preset);

/** presets.ttl: every preset with its label ("Vocal Halls — Lead Vocal Hall"),
    its bank (the category, for hosts that group presets by bank), its
    parameters' port values (so that a host's controls follow the preset) and
    its state, the blob in the encoding JUCE's LV2 wrapper stores and restores
    (juce::MemoryBlock::toBase64Encoding, which is not RFC 4648 base64). */
juce::String lv2PresetsTurtle (const juce::String& pluginUri, const std::vector<SavedPreset>& presets);

/** manifest.ttl with the presets listed (each seeAlso presets.ttl), in place
    of the one program preset JUCE's helper writes, which restores nothing:
    the plug-in has one program and changing it does nothing. Running it
    again on its own output gives the same text. */
juce::String lv2ManifestWithPresets (const juce::String& manifest, const juce::String& pluginUri, const std::vector<SavedPreset>& presets);

/** A .vstpreset file: the header with the class ID of the plug-in's VST3
    component, the state as the component's chunk ("Comp") and the chunk
    list, all as Steinberg's preset file format lays them out. */
juce::MemoryBlock vst3PresetFile (const juce::String& componentClassId, const juce::MemoryBlock& state);

/** The class ID of the VST3 component JUCE's wrapper registers for a
    plug-in, as 32 hexadecimal digits: ABCDEF01 9182FAEB, then the four
    characters of the manufacturer code and of the plug-in code
    (JucePlugin_ManufacturerCode, JucePlugin_PluginCode). */
juce::String vst3ComponentClassId (juce::uint32 manufacturerCode, juce::uint32 pluginCode);
} // namespace factory
