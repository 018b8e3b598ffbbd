#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace Service
{

/** Preset names in the order they were found (duplicates kept), and the
    category of each distinct name. */
struct MappedStringArray
{
    juce::StringArray names;
    std::map<juce::String, juce::String> categories;
};

/** Keeps the presets as files under the machine-wide preset root:

        <root>/User Presets/<name>.vexpreset                 one file per user preset
        <root>/Factory Presets/<category>/.../<name>.vexpreset

    A preset file is the whole parameter state as XML. The current preset's
    name lives in the state itself (its presetName property), so it travels
    with the host's project; this manager only refers to it. Message thread only. */
class PresetManager final : private juce::ValueTree::Listener
{
public:
    static const juce::File defaultDirectory;
    static const juce::String extension;
    static const juce::String presetNameProperty;

    /** Uses the machine-wide preset root. */
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    /** Uses another root (tests, preset tools); the plug-in always uses the default. */
    PresetManager (juce::AudioProcessorValueTreeState& state, const juce::File& presetRoot);

    ~PresetManager() override;

    MappedStringArray getUserPresetNamesAndCategories() const;
    MappedStringArray getFactoryPresetNamesAndCategories() const;
    MappedStringArray getAllPresetNamesAndCategories() const;

    void loadPreset (const juce::String& name);
    void savePreset (const juce::String& name);
    void deletePreset (const juce::String& name);

    /** Load the preset after / before the current one, wrapping; the index
        loaded in the combined list, or -1 when there are no presets. */
    int loadNextPreset();
    int loadPreviousPreset();

    juce::String getCurrentPreset() const;

    const juce::File& getPresetRoot() const noexcept { return root; }
    juce::File getUserPresetFolder() const;
    juce::File getFactoryPresetFolder() const;

private:
    void valueTreeRedirected (juce::ValueTree& tree) override;

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Value currentPreset;
    juce::File root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace Service
