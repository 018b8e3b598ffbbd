#pragma once

#include <juce_core/juce_core.h>

/** A preset root in the temporary folder, so that a processor built by a
    test never touches the machine-wide preset folders. One per process,
    removed when the process ends. */
inline const juce::File& testPresetRoot()
{
    struct Root
    {
        juce::File folder = juce::File::createTempFile ("marlune-test-presets");
        Root() { folder.createDirectory(); }
        ~Root() { folder.deleteRecursively(); }
    };

    static const Root root;
    return root.folder;
}

/** A fresh preset root of its own, for tests that lay out folders. */
class TemporaryPresetRoot
{
public:
    TemporaryPresetRoot() { root.createDirectory(); }
    ~TemporaryPresetRoot() { root.deleteRecursively(); }

    const juce::File& get() const noexcept { return root; }
    juce::File user() const { return root.getChildFile ("User Presets"); }
    juce::File factory (const juce::String& category) const { return root.getChildFile ("Factory Presets").getChildFile (category); }

private:
    juce::File root = juce::File::createTempFile ("marlune-presets");
};
