#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

/** The factory library as the set-up writes it: marlune-factory-presets run
    on presets/factory-presets.md, into a temporary folder once per process,
    with the .vexpreset files and the .vstpreset files for VST3 hosts. */
namespace factoryLibrary
{
using Values = std::map<juce::String, double>; // by parameter ID

/** What a parameter document holds: its preset name and its values. */
struct Document
{
    juce::String presetName;
    Values values;
};

inline Document documentOf (const juce::XmlElement& xml)
{
    Document document { xml.getStringAttribute ("presetName"), {} };
    for (auto* child : xml.getChildIterator())
        if (child->hasAttribute ("id"))
            document.values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return document;
}

struct Entry
{
    juce::String name;
    juce::String category;
    juce::File vexpreset;
    juce::File vstpreset;
    Document document; // of the .vexpreset
};

struct Library
{
    juce::File root = juce::File::createTempFile ("marlune-factory-library");
    juce::String toolOutput;
    std::vector<Entry> entries;

    Library()
    {
        juce::ChildProcess tool;
        if (tool.start (juce::StringArray { MARLUNE_FACTORY_PRESETS_TOOL, MARLUNE_FACTORY_TABLE, root.getFullPathName(),
                                            "--vst3-presets", root.getChildFile ("VST3 Presets").getFullPathName() }))
        {
            toolOutput = tool.readAllProcessOutput();
            tool.waitForProcessToFinish (60000);
        }

        for (const auto& folder : root.getChildFile ("Factory Presets").findChildFiles (juce::File::findDirectories, false))
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.vexpreset"))
            {
                Entry entry { file.getFileNameWithoutExtension(), folder.getFileName(), file,
                              root.getChildFile ("VST3 Presets").getChildFile (folder.getFileName())
                                  .getChildFile (file.getFileNameWithoutExtension() + ".vstpreset"),
                              {} };
                if (const auto xml = juce::XmlDocument::parse (file))
                    entry.document = documentOf (*xml);
                entries.push_back (entry);
            }

        std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.category + a.name < b.category + b.name; });
    }

    ~Library() { root.deleteRecursively(); }
};

/** The library, written on first use. */
inline const Library& get()
{
    static const Library library;
    return library;
}

/** The plug-in's state blob holding a preset file's document, as a host hands it over. */
inline juce::MemoryBlock stateOf (const juce::File& vexpreset)
{
    juce::MemoryBlock state;
    if (const auto xml = juce::XmlDocument::parse (vexpreset))
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
    return state;
}

/** Every value of one document equals the other's, each within float precision. */
inline void expectSameValues (const Values& actual, const Values& expected, const juce::String& what)
{
    EXPECT_EQ (actual.size(), expected.size()) << what;
    for (const auto& [id, value] : expected)
    {
        const auto found = actual.find (id);
        ASSERT_NE (found, actual.end()) << what << ": no " << id;
        EXPECT_NEAR (found->second, value, 1e-6 * std::max (1.0, std::abs (value))) << what << ": " << id;
    }
}
} // namespace factoryLibrary
