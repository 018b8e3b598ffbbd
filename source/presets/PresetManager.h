#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>
#include <vector>

namespace Service
{

/** One entry of a preset list: the name it is listed under, its category
    ("User Presets" or the factory category folder) and the file it loads. */
struct PresetEntry
{
    juce::String name;
    juce::String category;
    juce::File file;
};

/** A preset list. names[i] is the name of entries[i]; the same name may be
    listed more than once (a user preset saved under a factory name), and
    each entry keeps its own file. categories maps each distinct name to the
    category of its last entry. */
struct MappedStringArray
{
    juce::StringArray names;
    std::map<juce::String, juce::String> categories;
    std::vector<PresetEntry> entries;
};

/** Keeps the presets as files under the machine-wide preset root:

        <root>/User Presets/<name>.vexpreset                 one file per user preset
        <root>/Factory Presets/<category>/.../<name>.vexpreset

    A preset file is the whole parameter state as XML. The current preset
    lives in the state itself, so it travels with the host's project: its
    name (presetName) and, beside it, the path of its file below the preset
    root (presetFile), so that two entries of one name stay apart after a
    project is restored. Versions that know only the name ignore the path;
    a state they saved names no file, and its name then stands for a preset
    only where exactly one entry has that name. Names are compared in
    composed form (see composedName).

    Runs on the message thread. A host restoring its project may replace the
    state on another thread; listeners hear of it on that thread. */
class PresetManager final : private juce::ValueTree::Listener
{
public:
    static const juce::File defaultDirectory;
    static const juce::String extension;
    static const juce::String presetNameProperty;
    static const juce::String presetFileProperty;

    /** Uses the machine-wide preset root. */
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    /** Uses another root (tests, preset tools); the plug-in always uses the default. */
    PresetManager (juce::AudioProcessorValueTreeState& state, const juce::File& presetRoot);

    ~PresetManager() override;

    /** User presets sorted by name (isListedBefore). */
    MappedStringArray getUserPresetNamesAndCategories() const;
    /** Factory presets by category, categories and the names within each sorted by name. */
    MappedStringArray getFactoryPresetNamesAndCategories() const;
    /** The user list followed by the factory list. */
    MappedStringArray getAllPresetNamesAndCategories() const;

    /** Loads the entry's own file into the state, which then carries the
        entry's name and path. A file that is missing, cannot be read or is
        not a whole parameter document changes nothing and says why. */
    juce::Result loadPreset (const PresetEntry& entry);

    /** Loads the first listed entry of this name (user presets come first). */
    juce::Result loadPreset (const juce::String& name);

    /** Writes the current state as the user preset `name` (over the user
        preset of that name if there is one). Only a preset that is really
        on disk renames the state; a failure leaves the state as it was and
        says why, and never waits for the file system to change its mind. */
    juce::Result savePreset (const juce::String& name);

    /** Deletes a user preset's file; when it was the current preset the
        state names no preset any more. Factory entries are never deleted. A
        deletion that fails changes nothing and says why. */
    juce::Result deletePreset (const PresetEntry& entry);

    /** Deletes the user preset of this name. */
    juce::Result deletePreset (const juce::String& name);

    /** Whether this process may delete the entry's file: a user preset that
        is there, in a folder it may write, and, in the shared folder (sticky,
        as /tmp), one of its own. */
    bool mayDelete (const PresetEntry& entry) const;

    /** The user preset a save under this name would replace, if there is one
        (names compared in composed form). */
    std::optional<PresetEntry> findUserPreset (const juce::String& name) const;

    /** Load the entry after / before the current one in the combined list,
        wrapping, passing over entries that do not load. The index loaded,
        or -1 when no entry loads (the state is then unchanged). */
    int loadNextPreset();
    int loadPreviousPreset();

    /** The position of the current preset in a list: the entry whose file
        the state names, or, for a state that names no file (saved by an
        earlier version), the one entry of the current name; -1 when there is
        none, or when the name alone cannot tell two entries apart. */
    int indexOfCurrentPreset (const MappedStringArray& list) const;

    juce::String getCurrentPreset() const;

    /** True for an entry of the user folder (the only ones that can be deleted). */
    bool isUserPreset (const PresetEntry& entry) const;

    const juce::File& getPresetRoot() const noexcept { return root; }
    juce::File getUserPresetFolder() const;
    juce::File getFactoryPresetFolder() const;

    /** Told whenever the current preset may have changed: a preset loaded,
        saved or deleted, the state's name set, or the whole state replaced
        (possibly on a host's thread other than the message thread). */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void currentPresetChanged() = 0;
    };

    void addListener (Listener*);
    void removeListener (Listener*);

private:
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    int loadNeighbour (int direction);

    /** The file's path below the preset root, as the state stores it. */
    juce::String pathBelowRoot (const juce::File& file) const;
    void setCurrentPreset (const juce::String& name, const juce::File& file);

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Value currentPreset;
    juce::File root;

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace Service
