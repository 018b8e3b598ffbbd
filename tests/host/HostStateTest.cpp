// Saving and restoring through the host's VST3 state calls.

#include "support/HostedPlugin.h"

#include <random>

namespace
{
std::vector<float> normalisedValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : ownParameters (plugin))
        values.push_back (parameter->getValue());
    return values;
}

void setByText (juce::AudioPluginInstance& plugin, const char* id, const char* text)
{
    auto* parameter = marlune::host::findParameter (plugin, id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

juce::MemoryBlock hostStateWithComponentBytes (const juce::MemoryBlock& componentBytes)
{
    return marlune::host::hostStateWithComponent (componentBytes);
}

juce::MemoryBlock componentBytesOf (const juce::MemoryBlock& hostState)
{
    return marlune::host::componentStateOf (hostState);
}
} // namespace

TEST (HostState, RoundTripIntoAFreshInstance)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    setByText (*plugin, "decay", "10");
    setByText (*plugin, "predelayMs", "120");
    setByText (*plugin, "mix", "75");
    setByText (*plugin, "highCut", "6000");
    setByText (*plugin, "size", "42");

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto expected = normalisedValues (*plugin);

    auto fresh = loadBuiltPlugin();
    ASSERT_NE (fresh, nullptr);
    EXPECT_NE (normalisedValues (*fresh), expected);

    fresh->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    const auto restored = normalisedValues (*fresh);
    ASSERT_EQ (restored.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (restored[i], expected[i], 1e-6f) << ownParameters (*fresh)[static_cast<int> (i)]->getName (64);

    EXPECT_EQ (marlune::host::findParameter (*fresh, "predelayMs")->getCurrentValueAsText(), "120");
    EXPECT_EQ (marlune::host::findParameter (*fresh, "mix")->getCurrentValueAsText(), "75.0");
}

TEST (HostState, SavedComponentStateIsTheDocumentedBlob)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto component = componentBytesOf (saved);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.1.9");
    EXPECT_TRUE (xml->hasAttribute ("presetName"));
    EXPECT_EQ (xml->getNumChildElements(), 14);
}

TEST (HostState, GarbageThroughTheVst3InterfaceChangesNothing)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    setByText (*plugin, "decay", "12");
    setByText (*plugin, "lowCut", "300");
    const auto before = normalisedValues (*plugin);

    juce::MemoryBlock valid;
    plugin->getStateInformation (valid);
    const auto validComponent = componentBytesOf (valid);

    std::mt19937 random (99);
    std::uniform_int_distribution<int> byte (0, 255);

    for (int i = 0; i < 300; ++i)
    {
        juce::MemoryBlock component;

        switch (i % 3)
        {
            case 0: // noise
                component.setSize (static_cast<size_t> (random() % 400));
                for (size_t j = 0; j < component.getSize(); ++j)
                    component[j] = static_cast<char> (byte (random));
                break;

            case 1: // a valid blob cut short
                component = juce::MemoryBlock (validComponent.getData(), random() % validComponent.getSize());
                break;

            default: // a valid header over noise
                component.setSize (8 + static_cast<size_t> (random() % 200));
                for (size_t j = 0; j < component.getSize(); ++j)
                    component[j] = static_cast<char> (byte (random));
                std::memcpy (component.getData(), validComponent.getData(), 8);
                break;
        }

        const auto blob = hostStateWithComponentBytes (component);
        plugin->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        ASSERT_EQ (normalisedValues (*plugin), before) << "garbage state " << i;
    }

    plugin->setStateInformation (nullptr, 0);
    EXPECT_EQ (normalisedValues (*plugin), before);
}

TEST (HostState, APresetsNameAndValuesSurviveTheHostsProject)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    // A preset file as the plug-in writes it, loaded as the plug-in's state.
    const auto preset = juce::parseXML (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<Parameters presetName=\"Night Sky\" version=\"1.1.9\">\r\n"
        "  <PARAM id=\"decay\" value=\"0.93\"/>\r\n  <PARAM id=\"mix\" value=\"0.6\"/>\r\n"
        "  <PARAM id=\"predelayMs\" value=\"200.0\"/>\r\n  <PARAM id=\"size\" value=\"1.0\"/>\r\n"
        "  <PARAM id=\"tilt\" value=\"0.38\"/>\r\n</Parameters>\r\n");
    ASSERT_NE (preset, nullptr);
    juce::MemoryBlock presetBlob;
    juce::AudioProcessor::copyXmlToBinary (*preset, presetBlob);
    const auto loaded = hostStateWithComponentBytes (presetBlob);
    plugin->setStateInformation (loaded.getData(), static_cast<int> (loaded.getSize()));

    EXPECT_EQ (marlune::host::findParameter (*plugin, "predelayMs")->getCurrentValueAsText(), "200");

    juce::MemoryBlock project;
    plugin->getStateInformation (project);

    auto fresh = loadBuiltPlugin();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (project.getData(), static_cast<int> (project.getSize()));

    EXPECT_EQ (normalisedValues (*fresh), normalisedValues (*plugin));
    EXPECT_EQ (marlune::host::findParameter (*fresh, "decay")->getCurrentValueAsText(), "29.3 sec");
    EXPECT_EQ (marlune::host::findParameter (*fresh, "mix")->getCurrentValueAsText(), "60.0");

    juce::MemoryBlock resaved;
    fresh->getStateInformation (resaved);
    const auto component = componentBytesOf (resaved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Night Sky");
}
