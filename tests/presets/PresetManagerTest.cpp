#include "core/PluginProcessor.h"
#include "parameters/ParameterIds.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

namespace
{
/** A processor (for its parameter state) and a manager on a fresh root. */
class PresetTest : public testing::Test
{
protected:
    TemporaryPresetRoot root;
    MarluneAudioProcessor processor { testPresetRoot() };
    std::unique_ptr<Service::PresetManager> manager;

    void SetUp() override { makeManager(); }

    void makeManager()
    {
        testing::internal::CaptureStdout();
        manager = std::make_unique<Service::PresetManager> (processor.getValueTreeState(), root.get());
        constructorOutput = testing::internal::GetCapturedStdout();
    }

    juce::AudioProcessorValueTreeState& state() { return processor.getValueTreeState(); }

    void set (const char* id, float value)
    {
        auto* p = state().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float value (const char* id) { return state().getRawParameterValue (id)->load(); }

    /** Writes a preset file whose decay is the given value, as the plug-in itself would. */
    void writePreset (const juce::File& file, float decay)
    {
        auto tree = state().copyState();
        for (auto child : tree)
            if (child.getProperty ("id").toString() == "decay")
                child.setProperty ("value", decay, nullptr);
        tree.setProperty ("presetName", "written elsewhere", nullptr);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (tree.createXml()->writeTo (file));
    }

    juce::File userFile (const juce::String& name) { return root.user().getChildFile (name + ".vexpreset"); }
    juce::File factoryFile (const juce::String& category, const juce::String& name) { return root.factory (category).getChildFile (name + ".vexpreset"); }

    juce::String constructorOutput;
};

juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}
} // namespace

TEST_F (PresetTest, ConstantsAndTheConstructorLine)
{
    EXPECT_EQ (Service::PresetManager::extension, "vexpreset");
    EXPECT_EQ (Service::PresetManager::presetNameProperty, "presetName");
    EXPECT_EQ (Service::PresetManager::defaultDirectory.getFullPathName(), "/opt/Application Support/Quorvel Effects/Marlune Hall/Presets");
    EXPECT_EQ (constructorOutput, "defaultDirectory: " + root.get().getFullPathName() + "\n");
}

TEST_F (PresetTest, NoFoldersAtAll)
{
    EXPECT_TRUE (manager->getUserPresetNamesAndCategories().names.isEmpty());
    EXPECT_TRUE (manager->getFactoryPresetNamesAndCategories().names.isEmpty());
    EXPECT_EQ (manager->loadNextPreset(), -1);
    EXPECT_EQ (manager->loadPreviousPreset(), -1);
    EXPECT_EQ (manager->getCurrentPreset(), "");
}

TEST_F (PresetTest, ListsUserThenFactoryWithCategories)
{
    writePreset (userFile ("Mine"), 0.1f);
    writePreset (factoryFile ("Halls", "Big"), 0.2f);
    writePreset (factoryFile ("Drums", "Snare"), 0.3f);

    const auto all = manager->getAllPresetNamesAndCategories();
    ASSERT_EQ (all.names.size(), 3);
    EXPECT_EQ (all.names[0], "Mine");
    EXPECT_EQ (sorted ({ all.names[1], all.names[2] }), sorted ({ "Big", "Snare" }));
    EXPECT_EQ (all.categories.at ("Mine"), "User Presets");
    EXPECT_EQ (all.categories.at ("Big"), "Halls");
    EXPECT_EQ (all.categories.at ("Snare"), "Drums");
}

TEST_F (PresetTest, LoadSetsValuesAndTheListedName)
{
    writePreset (factoryFile ("Halls", "Big"), 0.85f);
    manager->loadPreset ("Big");

    EXPECT_NEAR (value ("decay"), 0.85f, 1e-6f);
    EXPECT_EQ (manager->getCurrentPreset(), "Big") << "the listed name, not the one inside the file";
    EXPECT_EQ (state().state.getProperty ("presetName").toString(), "Big");
}

TEST_F (PresetTest, NoCurrentPresetNextLoadsTheFirstPreviousTheLast)
{
    writePreset (userFile ("Mine"), 0.1f);
    writePreset (factoryFile ("Halls", "Last"), 0.9f);

    EXPECT_EQ (manager->loadNextPreset(), 0);
    EXPECT_EQ (manager->getCurrentPreset(), "Mine");

    state().state.setProperty ("presetName", "", nullptr);
    EXPECT_EQ (manager->loadPreviousPreset(), 1);
    EXPECT_EQ (manager->getCurrentPreset(), "Last");
    EXPECT_NEAR (value ("decay"), 0.9f, 1e-6f);
}

TEST_F (PresetTest, NextAndPreviousWrapAtBothEnds)
{
    for (const auto* name : { "A", "B", "C" })
        writePreset (userFile (name), 0.5f);

    const auto names = manager->getAllPresetNamesAndCategories().names;
    manager->loadPreset (names[2]);
    EXPECT_EQ (manager->loadNextPreset(), 0);
    EXPECT_EQ (manager->getCurrentPreset(), names[0]);
    EXPECT_EQ (manager->loadPreviousPreset(), 2);
    EXPECT_EQ (manager->getCurrentPreset(), names[2]);
    EXPECT_EQ (manager->loadPreviousPreset(), 1);
}

TEST_F (PresetTest, UserAndFactoryOfTheSameNameLoadTheFactoryFile)
{
    writePreset (userFile ("Same"), 0.1f);
    writePreset (factoryFile ("Halls", "Same"), 0.7f);

    const auto all = manager->getAllPresetNamesAndCategories();
    EXPECT_EQ (all.names, juce::StringArray ({ "Same", "Same" }));
    EXPECT_EQ (all.categories.at ("Same"), "Halls");

    manager->loadPreset ("Same");
    EXPECT_NEAR (value ("decay"), 0.7f, 1e-6f);
}

TEST_F (PresetTest, TwoCategoriesHoldingOneNameBothListedTheLaterWins)
{
    writePreset (factoryFile ("One", "Twin"), 0.2f);
    writePreset (factoryFile ("Two", "Twin"), 0.8f);

    const auto factory = manager->getFactoryPresetNamesAndCategories();
    EXPECT_EQ (factory.names, juce::StringArray ({ "Twin", "Twin" }));

    // The category found last wins; the listing follows the folder's own order.
    const auto folders = root.get().getChildFile ("Factory Presets").findChildFiles (juce::File::findDirectories, false);
    const auto later = folders.getLast().getFileName();
    EXPECT_EQ (factory.categories.at ("Twin"), later);

    manager->loadPreset ("Twin");
    EXPECT_NEAR (value ("decay"), later == "Two" ? 0.8f : 0.2f, 1e-6f);
}

TEST_F (PresetTest, NestedFactoryFileIsListedButDoesNotLoad)
{
    writePreset (root.factory ("Halls").getChildFile ("Deeper").getChildFile ("Nested.vexpreset"), 0.95f);
    set ("decay", 0.3f);

    EXPECT_TRUE (manager->getFactoryPresetNamesAndCategories().names.contains ("Nested"));
    manager->loadPreset ("Nested");
    EXPECT_NEAR (value ("decay"), 0.3f, 1e-6f);
    EXPECT_EQ (manager->getCurrentPreset(), "");
}

TEST_F (PresetTest, UserPresetsFolderInsideFactoryContributesNothing)
{
    writePreset (root.factory ("User Presets").getChildFile ("Hidden.vexpreset"), 0.5f);
    writePreset (root.get().getChildFile ("Factory Presets/Loose.vexpreset"), 0.5f);

    EXPECT_TRUE (manager->getFactoryPresetNamesAndCategories().names.isEmpty());
}

TEST_F (PresetTest, SaveWritesTheWholeStateAndNamesIt)
{
    set ("decay", 0.66f);
    set ("predelayMs", 42.0f);
    manager->savePreset ("My Hall");

    const auto file = userFile ("My Hall");
    ASSERT_TRUE (file.existsAsFile()) << "the user folder is created when it is missing";
    EXPECT_EQ (manager->getCurrentPreset(), "My Hall");

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "CR LF line ends only";

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "My Hall");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.1.9");
    EXPECT_EQ (xml->getNumChildElements(), 14);

    set ("decay", 0.1f);
    manager->savePreset ("My Hall"); // over the existing file
    manager->loadPreset ("My Hall");
    EXPECT_NEAR (value ("decay"), 0.1f, 1e-6f);
    EXPECT_EQ (manager->getUserPresetNamesAndCategories().names.size(), 1);
}

TEST_F (PresetTest, FailedSaveKeepsThePreviousNameAndSaysSo)
{
    writePreset (userFile ("Before"), 0.5f);
    manager->loadPreset ("Before");

    // A file where the user folder should be: nothing can be written into it.
    root.user().deleteRecursively();
    ASSERT_TRUE (root.user().replaceWithText ("in the way"));

    testing::internal::CaptureStderr();
    manager->savePreset ("After");
    const auto errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ (manager->getCurrentPreset(), "Before");
    EXPECT_EQ (juce::StringArray::fromLines (juce::String (errors).trim()).size(), 1);
    EXPECT_TRUE (juce::String (errors).startsWith ("Unable to save preset: "));
}

TEST_F (PresetTest, DeleteOfTheCurrentPreset)
{
    writePreset (userFile ("Gone"), 0.5f);
    manager->loadPreset ("Gone");
    manager->deletePreset ("Gone");

    EXPECT_FALSE (userFile ("Gone").exists());
    EXPECT_EQ (manager->getCurrentPreset(), "");

    manager->deletePreset ("Gone"); // again: nothing there, nothing happens
    EXPECT_EQ (manager->getCurrentPreset(), "");
}

TEST_F (PresetTest, DeleteNeverTouchesFactoryFiles)
{
    writePreset (factoryFile ("Halls", "Keep"), 0.5f);
    manager->loadPreset ("Keep");
    manager->deletePreset ("Keep");

    EXPECT_TRUE (factoryFile ("Halls", "Keep").existsAsFile());
    EXPECT_EQ (manager->getCurrentPreset(), "Keep");
}

struct BadFileRow
{
    const char* label;
    std::string content;
};

class DamagedPresetFiles : public PresetTest, public testing::WithParamInterface<BadFileRow> {};

TEST_P (DamagedPresetFiles, ChangeNothing)
{
    ASSERT_TRUE (userFile ("Damaged").getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (userFile ("Damaged").replaceWithData (GetParam().content.data(), GetParam().content.size()));
    set ("decay", 0.4f);
    state().state.setProperty ("presetName", "Previous", nullptr);
    const auto before = state().copyState().toXmlString();

    manager->loadPreset ("Damaged");

    EXPECT_EQ (state().copyState().toXmlString(), before) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P (Cases, DamagedPresetFiles, testing::Values (
    BadFileRow { "empty", "" },
    BadFileRow { "not XML", "just some words" },
    BadFileRow { "no document element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" },
    BadFileRow { "cut short", "<?xml version=\"1.0\"?>\r\n<Parameters presetName=\"x\">\r\n  <PARAM id=\"decay\" value=\"0.9\"/>\r\n  <PARAM id=\"mix\" va" },
    BadFileRow { "closing tag cut", "<Parameters><PARAM id=\"decay\" value=\"0.9\"/></Param" },
    BadFileRow { "another document", "<Preset><PARAM id=\"decay\" value=\"0.9\"/></Preset>" },
    BadFileRow { "invalid UTF-8", "<Parameters presetName=\"\xe2\x88\"><PARAM id=\"decay\" value=\"0.9\"/></Parameters>" }),
    [] (const auto& p) { return std::to_string (p.index); });

class WellFormedPresetFiles : public PresetTest, public testing::WithParamInterface<BadFileRow> {};

TEST_P (WellFormedPresetFiles, Load)
{
    // As other tools and older versions write them; the plug-in's state
    // reader takes the same documents.
    ASSERT_TRUE (userFile ("Written Elsewhere").getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (userFile ("Written Elsewhere").replaceWithData (GetParam().content.data(), GetParam().content.size()));
    set ("decay", 0.4f);

    manager->loadPreset ("Written Elsewhere");

    EXPECT_NEAR (value ("decay"), 0.9f, 1e-6f) << GetParam().label;
    EXPECT_EQ (manager->getCurrentPreset(), "Written Elsewhere") << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P (Cases, WellFormedPresetFiles, testing::Values (
    BadFileRow { "byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Parameters><PARAM id=\"decay\" value=\"0.9\"/></Parameters>\r\n" },
    BadFileRow { "comment after the root", "<Parameters><PARAM id=\"decay\" value=\"0.9\"/></Parameters>\n<!-- exported -->\n" },
    BadFileRow { "space in the closing tag", "<Parameters><PARAM id=\"decay\" value=\"0.9\" /></Parameters >" },
    BadFileRow { "a trailing zero byte", std::string ("<Parameters><PARAM id=\"decay\" value=\"0.9\"/></Parameters>\0", 57) }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PresetTest, NonFiniteValuesInAPresetNeverReachAParameter)
{
    ASSERT_TRUE (root.user().createDirectory().wasOk());
    ASSERT_TRUE (userFile ("Odd").replaceWithText ("<Parameters><PARAM id=\"decay\" value=\"nan\"/><PARAM id=\"mix\" value=\"0.25\"/></Parameters>"));
    set ("decay", 0.4f);

    manager->loadPreset ("Odd");
    EXPECT_NEAR (value ("decay"), 0.4f, 1e-6f);
    EXPECT_NEAR (value ("mix"), 0.25f, 1e-6f);
}

class UnsafeNames : public PresetTest, public testing::WithParamInterface<const char*> {};

TEST_P (UnsafeNames, LoadSaveAndDeleteNothing)
{
    const juce::String name (GetParam());
    const auto outside = root.get().getChildFile ("outside.vexpreset");
    writePreset (outside, 0.9f);
    writePreset (userFile ("ok"), 0.9f);
    set ("decay", 0.2f);

    manager->loadPreset (name);
    EXPECT_NEAR (value ("decay"), 0.2f, 1e-6f);

    manager->savePreset (name);
    manager->deletePreset (name);
    manager->deletePreset ("../outside");

    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (userFile ("ok").existsAsFile());
    EXPECT_EQ (manager->getCurrentPreset(), "");

    juce::Array<juce::File> everything;
    root.get().findChildFiles (everything, juce::File::findFiles, true, "*");
    EXPECT_EQ (everything.size(), 2) << "nothing written anywhere";
}

INSTANTIATE_TEST_SUITE_P (Names, UnsafeNames, testing::Values ("../outside", "..", ".", "a/b", "..\\outside", "/tmp/x", "sub/../../outside"),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PresetTest, RestoredStateRebindsTheCurrentName)
{
    juce::MemoryBlock blob;
    state().state.setProperty ("presetName", "From Project", nullptr);
    processor.getStateInformation (blob);
    state().state.setProperty ("presetName", "Something Else", nullptr);

    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (manager->getCurrentPreset(), "From Project");

    // and the binding follows further replacements
    writePreset (userFile ("Next"), 0.5f);
    manager->loadPreset ("Next");
    EXPECT_EQ (state().state.getProperty ("presetName").toString(), "Next");
}
