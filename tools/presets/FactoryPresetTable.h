#pragma once

#include "core/PluginProcessor.h"

#include <vector>

/** The factory library's table (presets/factory-presets.md) and how its rows
    become preset files through the plug-in's own save path. */
namespace factory
{
struct Preset
{
    juce::String name;
    juce::String category;
    std::vector<std::pair<juce::String, juce::String>> values; // parameter ID, typed text
};

/** Reads the table's rows. Every row must name all fourteen parameters;
    on failure the result is empty and error says why. */
std::vector<Preset> readTable (const juce::String& markdown, juce::String& error);

/** Sets a processor's parameters from a row, each through its own text parse. */
void apply (MarluneAudioProcessor& processor, const Preset& preset);

/** Writes <root>/Factory Presets/<category>/<name>.vexpreset for every row;
    returns an error message, or an empty string on success. */
juce::String writeLibrary (const std::vector<Preset>& presets, const juce::File& root);

/** T30 in seconds of the processor's impulse response at its settings, over
    the whole band and in the octave around 500 Hz (where damping barely acts,
    so it is the decay the decay knob sets). Negative when the response does
    not fall by 35 dB (infinite decay). */
struct DecayTimes
{
    double broadband = -1.0;
    double midBand = -1.0;
};

DecayTimes measureT30 (MarluneAudioProcessor& processor, double sampleRate, double seconds);

/** One row of the measured table (docs/factory-presets-measured.md). */
struct MeasuredPreset
{
    juce::String name;
    juce::String category;
    juce::String decayShown; // the decay's text as the plug-in shows it
    DecayTimes t30;          // negative: the preset does not decay
};

/** Each preset's decay as shown and its T30 at 48 kHz, measured through a
    processor of its own. */
std::vector<MeasuredPreset> measurePresets (const std::vector<Preset>& presets);

/** The measured table as the document holds it. */
juce::String measuredReport (const std::vector<MeasuredPreset>& rows);

/** The rows of a measured table as the document holds them ("does not
    decay" reads as a negative time); empty when it has none. */
std::vector<MeasuredPreset> readMeasuredReport (const juce::String& markdown);
} // namespace factory
