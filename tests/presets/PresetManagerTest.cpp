/*
 * Exercises Service::PresetManager on a temporary root that holds a "User Presets" folder and
 * "Factory Presets/<category>" folders, bound to a processor's parameter state. Tests write preset
 * files as the state's own XML, then check listing, loading by name or by entry, stepping with
 * wrap-around, and saving and deleting under name rules. They also cover how a restored project
 * state is matched to an entry through its presetName and presetFile properties. Damaged files,
 * entries that aren't regular files, and unsafe, overlong or slash-holding names must change
 * nothing. The fixture makes a new manager in SetUp. Tests that need other users, root or a locale
 * skip when it isn't there.
 */
#include "core/PluginProcessor.h"
#include "parameters/ParameterIds.h"
#include "support/FilePrivileges.h"
#include "support/OddEntries.h"
#include "support/ScopedLocale.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** A processor (for its parameter state) and a manager on a fresh root. */
class PresetTest : public testing::Test
{
protected:
    // root is declared first, so it is built before the manager and destroyed after it. The
    // processor uses testPresetRoot(), not root, so only the separately built manager sees these
    // files.
    TemporaryPresetRoot root;
    MarluneAudioProcessor processor { testPresetRoot() };
    std::unique_ptr<Service::PresetManager> manager;

    void SetUp() override { makeManager(); }

    void makeManager()
    {
        // The constructor prints a defaultDirectory line. It is captured so the output stays
        // quiet, and ConstantsAndTheConstructorLine checks its text.
        testing::internal::CaptureStdout();
        manager = std::make_unique<Service::PresetManager> (processor.getValueTreeState(), root.get());
        constructorOutput = testing::internal::GetCapturedStdout();
    }

    juce::AudioProcessorValueTreeState& state() { return processor.getValueTreeState(); }

    void set (const char* id, float value)
    {
        auto* p = state().getParameter (id);
        // convertTo0to1 maps a value in the parameter's own range to the normalised value
        // setValueNotifyingHost takes. So set("predelayMs", 42) means 42 ms.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The raw atomic value is in the parameter's own units, which is what set takes.
    float value (const char* id) { return state().getRawParameterValue (id)->load(); }

    /** Writes a preset file whose decay is the given value, as the plug-in itself would. */
    void writePreset (const juce::File& file, float decay)
    {
        auto tree = state().copyState();
        // Only the PARAM child whose id is "decay" gets the new value. All other parameters keep
        // the processor's current values.
        for (auto child : tree)
            if (child.getProperty ("id").toString() == "decay")
                child.setProperty ("value", decay, nullptr);
        // A name that differs from the file's, so loads can show the listed file name wins over
        // the one stored inside.
        tree.setProperty ("presetName", "written elsewhere", nullptr);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (tree.createXml()->writeTo (file));
    }

    juce::File userFile (const juce::String& name) { return root.user().getChildFile (name + ".vexpreset"); }
    juce::File factoryFile (const juce::String& category, const juce::String& name) { return root.factory (category).getChildFile (name + ".vexpreset"); }

    juce::String constructorOutput;
};

/** A list of names as one text, so that a failed comparison shows the names. */
juce::String inOrder (const juce::StringArray& names)
{
    return names.joinIntoString (" | ");
}

juce::String utf8 (const char* text)
{
    // Reads the bytes as UTF-8, so escaped multi-byte sequences become single characters.
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST_F (PresetTest, ConstantsAndTheConstructorLine)
{
    EXPECT_EQ (Service::PresetManager::extension, "vexpreset");
    EXPECT_EQ (Service::PresetManager::presetNameProperty, "presetName");
    EXPECT_EQ (Service::PresetManager::defaultDirectory.getFullPathName(), "/opt/Application Support/Quorvel Effects/Marlune Hall/Presets");
    // Exactly one line, naming the root passed in rather than defaultDirectory.
    EXPECT_EQ (constructorOutput, "defaultDirectory: " + root.get().getFullPathName() + "\n");
}

TEST_F (PresetTest, NoFoldersAtAll)
{
    EXPECT_TRUE (manager->getUserPresetNamesAndCategories().names.isEmpty());
    EXPECT_TRUE (manager->getFactoryPresetNamesAndCategories().names.isEmpty());
    // With nothing listed, stepping returns -1 in both directions and no name is set.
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
    // The user section comes first, then factory categories in order: Drums before Halls, whatever
    // order they were written in.
    EXPECT_EQ (all.names, juce::StringArray ({ "Mine", "Snare", "Big" })) << "user first, then the categories in order";
    EXPECT_EQ (all.categories.at ("Mine"), "User Presets");
    EXPECT_EQ (all.categories.at ("Big"), "Halls");
    EXPECT_EQ (all.categories.at ("Snare"), "Drums");
}

TEST_F (PresetTest, LoadSetsValuesAndTheListedName)
{
    writePreset (factoryFile ("Halls", "Big"), 0.85f);
    manager->loadPreset ("Big");

    EXPECT_NEAR (value ("decay"), 0.85f, 1e-6f);
    // The file carries presetName "written elsewhere", and the manager stores the listed name
    // instead.
    EXPECT_EQ (manager->getCurrentPreset(), "Big") << "the listed name, not the one inside the file";
    EXPECT_EQ (state().state.getProperty ("presetName").toString(), "Big");
}

TEST_F (PresetTest, NoCurrentPresetNextLoadsTheFirstPreviousTheLast)
{
    writePreset (userFile ("Mine"), 0.1f);
    writePreset (factoryFile ("Halls", "Last"), 0.9f);

    EXPECT_EQ (manager->loadNextPreset(), 0);
    EXPECT_EQ (manager->getCurrentPreset(), "Mine");

    // Clearing the name leaves no current preset again. Previous then starts from the end, which
    // is index 1 of the two entries.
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
    // From the last entry, next wraps to index 0, and previous from 0 wraps back to 2.
    manager->loadPreset (names[2]);
    EXPECT_EQ (manager->loadNextPreset(), 0);
    EXPECT_EQ (manager->getCurrentPreset(), names[0]);
    EXPECT_EQ (manager->loadPreviousPreset(), 2);
    EXPECT_EQ (manager->getCurrentPreset(), names[2]);
    EXPECT_EQ (manager->loadPreviousPreset(), 1);
}

TEST_F (PresetTest, EachEntryOfOneNameLoadsItsOwnFile)
{
    // A tweak of a factory preset saved under the same name, and one name in two categories.
    writePreset (userFile ("Glacier"), 0.1f);
    writePreset (factoryFile ("Halls", "Glacier"), 0.7f);
    writePreset (factoryFile ("Rooms", "Glacier"), 0.9f);

    const auto all = manager->getAllPresetNamesAndCategories();
    ASSERT_EQ (all.names, juce::StringArray ({ "Glacier", "Glacier", "Glacier" }));
    const float decays[] = { 0.1f, 0.7f, 0.9f };

    for (size_t i = 0; i < 3; ++i)
    {
        // The entry overload loads the very file listed, which a name alone can't pick among three
        // Glaciers.
        ASSERT_TRUE (manager->loadPreset (all.entries[i])) << i;
        EXPECT_NEAR (value ("decay"), decays[i], 1e-6f) << i;
        EXPECT_EQ (manager->indexOfCurrentPreset (manager->getAllPresetNamesAndCategories()), static_cast<int> (i)) << "the entry itself, not the first of its name";
        EXPECT_EQ (manager->getCurrentPreset(), "Glacier");
    }

    EXPECT_EQ (all.entries[1].category, "Halls");
    EXPECT_EQ (all.entries[2].category, "Rooms");

    // By name alone (a project, a tool): the first listed, the user's own.
    manager->loadPreset ("Glacier");
    EXPECT_NEAR (value ("decay"), 0.1f, 1e-6f);
}

TEST_F (PresetTest, NextAndPreviousMoveByPositionPastRepeatedNames)
{
    writePreset (userFile ("A"), 0.1f);
    writePreset (userFile ("Same"), 0.2f);
    writePreset (factoryFile ("Halls", "Same"), 0.3f);
    writePreset (factoryFile ("Halls", "Z"), 0.4f);

    // The two "Same" entries are separate steps, 1 and 2, and their decays 0.2 and 0.3 show which
    // file loaded. The fifth step wraps to 0.
    const std::pair<int, float> forward[] = { { 0, 0.1f }, { 1, 0.2f }, { 2, 0.3f }, { 3, 0.4f }, { 0, 0.1f } };
    for (const auto& [index, decay] : forward)
    {
        EXPECT_EQ (manager->loadNextPreset(), index);
        EXPECT_NEAR (value ("decay"), decay, 1e-6f) << index;
    }

    const std::pair<int, float> backward[] = { { 3, 0.4f }, { 2, 0.3f }, { 1, 0.2f }, { 0, 0.1f } };
    for (const auto& [index, decay] : backward)
    {
        EXPECT_EQ (manager->loadPreviousPreset(), index);
        EXPECT_NEAR (value ("decay"), decay, 1e-6f) << index;
    }
}

struct DamageRow
{
    const char* label;
    // Rewrites the given, already written file so it still exists and is listed but can't be
    // loaded.
    std::function<void (const juce::File&)> damage;

    friend void PrintTo (const DamageRow& row, std::ostream* os) { *os << row.label; }
};

class EntriesThatDoNotLoad : public PresetTest, public testing::WithParamInterface<DamageRow> {};

TEST_P (EntriesThatDoNotLoad, ArePassedOverByNextAndPrevious)
{
    writePreset (userFile ("A"), 0.1f);
    writePreset (userFile ("B"), 0.2f);
    writePreset (userFile ("C"), 0.3f);
    GetParam().damage (userFile ("B"));

    manager->loadPreset ("A");
    // B at index 1 stays listed but fails to load, so next from A goes on to C at 2.
    EXPECT_EQ (manager->loadNextPreset(), 2) << GetParam().label;
    EXPECT_EQ (manager->getCurrentPreset(), "C");
    EXPECT_NEAR (value ("decay"), 0.3f, 1e-6f);

    EXPECT_EQ (manager->loadPreviousPreset(), 0);
    EXPECT_EQ (manager->getCurrentPreset(), "A");

    // and the last usable one wraps to the first
    manager->loadPreset ("C");
    // C is the last usable entry, so next wraps to A at 0.
    EXPECT_EQ (manager->loadNextPreset(), 0);
}

TEST_P (EntriesThatDoNotLoad, WhenNoneLoadsNothingChanges)
{
    writePreset (userFile ("Only"), 0.5f);
    GetParam().damage (userFile ("Only"));
    set ("decay", 0.25f);
    state().state.setProperty ("presetName", "Before", nullptr);
    // The whole state as XML text, presetName included, taken to show that failed steps leave all
    // of it unchanged.
    const auto before = state().copyState().toXmlString();

    EXPECT_EQ (manager->loadNextPreset(), -1) << GetParam().label;
    EXPECT_EQ (manager->loadPreviousPreset(), -1);
    EXPECT_EQ (state().copyState().toXmlString(), before);
}

// "cut short" keeps the first 80 characters of a valid file. "another document" has a root tag
// other than Parameters.
INSTANTIATE_TEST_SUITE_P (Cases, EntriesThatDoNotLoad, testing::Values (
    DamageRow { "not XML", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("not a preset")); } },
    DamageRow { "empty", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("")); } },
    DamageRow { "cut short", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText (f.loadFileAsString().substring (0, 80))); } },
    DamageRow { "another document", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<Preset><PARAM id=\"decay\" value=\"0.9\"/></Preset>")); } }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PresetTest, NestedFactoryFileIsListedUnderItsCategoryAndLoads)
{
    // The file lies one folder deeper than its category, and is still listed under Halls.
    writePreset (root.factory ("Halls").getChildFile ("Deeper").getChildFile ("Nested.vexpreset"), 0.95f);
    set ("decay", 0.3f);

    const auto factory = manager->getFactoryPresetNamesAndCategories();
    ASSERT_EQ (factory.names, juce::StringArray ({ "Nested" }));
    EXPECT_EQ (factory.entries[0].category, "Halls");

    manager->loadPreset ("Nested");
    EXPECT_NEAR (value ("decay"), 0.95f, 1e-6f);
    EXPECT_EQ (manager->getCurrentPreset(), "Nested");
}

class SortedSections : public PresetTest, public testing::WithParamInterface<const char*> {};

TEST_P (SortedSections, ByNameIgnoringCaseAndAccentsNumbersByValueTheSameInEveryLocale)
{
    // ScopedLocale switches the process locale for this test. The expected order is the same for
    // all three locales.
    ScopedLocale locale (GetParam());
    if (! locale.ok)
        GTEST_SKIP() << GetParam() << " is not installed";

    // Written in an order of their own; the folder lists them in yet another.
    for (const auto* name : { "hall 2", "Zenith", "\xc3\x89" "clair", "alpha", "Hall 10", "beta", "\xc3\xa9" "clair", "Alpha", "Stra\xc3\x9f" "e", "STRASSE" "s",
                              "Z\xc3\xbc" "rich", "\xc3\x84" "rger", "\xc3\x85" "ngstr\xc3\xb6" "m", "O\xcc\x88" "lfass", "Hall 02" })
        writePreset (userFile (utf8 (name)), 0.5f);
    for (const auto& [category, name] : { std::pair { "Vocal Halls", "Lead" }, { "Ambient", "Wide" }, { "concert halls", "Grand" },
                                          { "Vocal Halls", "Choir" }, { "Ambient", "air" } })
        writePreset (factoryFile (category, name), 0.5f);

    // The expected order ignores case (Alpha next to alpha) and compares digit runs by value:
    // "Hall 02" and "hall 2" both come before "Hall 10".
    juce::StringArray expectedUser;
    for (const auto* name : { "Alpha", "alpha", "\xc3\x85" "ngstr\xc3\xb6" "m", "\xc3\x84" "rger", "beta", "\xc3\x89" "clair", "\xc3\xa9" "clair",
                              "Hall 02", "hall 2", "Hall 10", "O\xcc\x88" "lfass", "Stra\xc3\x9f" "e", "STRASSEs", "Zenith", "Z\xc3\xbc" "rich" })
        expectedUser.add (utf8 (name));

    EXPECT_EQ (inOrder (manager->getUserPresetNamesAndCategories().names), inOrder (expectedUser));

    const auto factory = manager->getFactoryPresetNamesAndCategories();
    // Categories sort ignoring case (Ambient, concert halls, Vocal Halls), and names within each
    // do too (air before Wide).
    EXPECT_EQ (inOrder (factory.names), "air | Wide | Grand | Choir | Lead");
    juce::StringArray categories;
    for (const auto& entry : factory.entries)
        categories.add (entry.category);
    EXPECT_EQ (inOrder (categories), "Ambient | Ambient | concert halls | Vocal Halls | Vocal Halls") << "stored names unchanged";
}

INSTANTIATE_TEST_SUITE_P (Locales, SortedSections, testing::Values ("C", "de_DE.UTF-8", "C.UTF-8"),
    [] (const auto& p) { return std::to_string (p.index); });

struct NameFormRow
{
    const char* label;
    const char* onDisk;  // the file's name
    const char* inState; // the name the state carries (a project, a save dialog)

    friend void PrintTo (const NameFormRow& row, std::ostream* os) { *os << row.label; }
};

class NamesInEitherForm : public PresetTest, public testing::WithParamInterface<NameFormRow> {};

TEST_P (NamesInEitherForm, FindLoadSaveAndDeleteTheOneFile)
{
    const auto onDisk = utf8 (GetParam().onDisk), inState = utf8 (GetParam().inState);
    writePreset (userFile (onDisk), 0.6f);
    writePreset (userFile ("Zebra"), 0.2f);

    state().state.setProperty ("presetName", inState, nullptr);
    // The state holds the other normalisation form of the file's name, and it still matches that
    // file at index 0, before Zebra.
    EXPECT_EQ (manager->indexOfCurrentPreset (manager->getAllPresetNamesAndCategories()), 0) << GetParam().label;

    EXPECT_TRUE (manager->loadPreset (inState));
    EXPECT_NEAR (value ("decay"), 0.6f, 1e-6f);

    // saved under the other form: the same preset, not a second file
    set ("decay", 0.8f);
    EXPECT_TRUE (manager->savePreset (inState).wasOk());
    juce::StringArray expected;
    expected.add (onDisk);
    expected.add ("Zebra");
    EXPECT_EQ (inOrder (manager->getUserPresetNamesAndCategories().names), inOrder (expected)) << "the stored name stays";
    EXPECT_EQ (manager->indexOfCurrentPreset (manager->getAllPresetNamesAndCategories()), 0);
    manager->loadPreset ("Zebra");
    manager->loadPreset (inState);
    EXPECT_NEAR (value ("decay"), 0.8f, 1e-6f);

    // Deleting under the other form removes the file on disk and clears the current name.
    EXPECT_TRUE (manager->deletePreset (inState));
    EXPECT_FALSE (userFile (onDisk).exists());
    EXPECT_EQ (manager->getCurrentPreset(), "");
}

INSTANTIATE_TEST_SUITE_P (Cases, NamesInEitherForm, testing::Values (
    NameFormRow { "a file from a machine that decomposes names", "Cafe\xcc\x81", "Caf\xc3\xa9" },
    NameFormRow { "a decomposed name in the state", "Caf\xc3\xa9", "Cafe\xcc\x81" },
    NameFormRow { "two marks", "Sa\xcc\xa3\xcc\x82n", "S\xe1\xba\xad" "n" }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PresetTest, UserPresetsFolderInsideFactoryContributesNothing)
{
    // A folder named "User Presets" inside the factory root, and a file directly in "Factory
    // Presets" with no category, are both left out.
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
    // The file starts with the XML declaration. With every CR LF removed, no bare LF is left.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "CR LF line ends only";

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "My Hall");
    // Saving stamps a version attribute on the root element along with presetName.
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.1.9");
    // One PARAM element per parameter, 14 in all, matching the factory table's column count.
    EXPECT_EQ (xml->getNumChildElements(), 14);

    set ("decay", 0.1f);
    manager->savePreset ("My Hall"); // over the existing file
    manager->loadPreset ("My Hall");
    EXPECT_NEAR (value ("decay"), 0.1f, 1e-6f);
    // Saving again under the same name replaces the one file rather than adding a second.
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
    // A failed save writes exactly one line to stderr, starting "Unable to save preset: ".
    EXPECT_EQ (juce::StringArray::fromLines (juce::String (errors).trim()).size(), 1);
    EXPECT_TRUE (juce::String (errors).startsWith ("Unable to save preset: "));
}

struct UnwritableRow
{
    const char* label;
    std::function<void (const juce::File& root, const juce::File& userFolder)> arrange;
    bool needsAnotherUser;
    const char* reason; // nullptr: the save succeeds

    friend void PrintTo (const UnwritableRow& row, std::ostream* os) { *os << row.label; }
};

class SavingWhereOthersOwnTheFiles : public PresetTest, public testing::WithParamInterface<UnwritableRow> {};

TEST_P (SavingWhereOthersOwnTheFiles, FailsAtOnceAndKeepsTheState)
{
    const auto& row = GetParam();
    if (row.needsAnotherUser && ! canGiveFilesAway())
        GTEST_SKIP() << "giving files to another user needs root";

    writePreset (userFile ("Before"), 0.5f);
    manager->loadPreset ("Before");
    // Arranged after Before is loaded and before decay changes, so a refused save must keep both
    // the name Before and decay 0.75.
    row.arrange (root.get(), root.user());
    set ("decay", 0.75f);
    const auto before = state().copyState().toXmlString();
    // Empty text when no Taken file exists. Otherwise the other user's content, which must survive
    // a refused save.
    const auto takenBefore = userFile ("Taken").loadFileAsString();

    juce::Result saved = juce::Result::ok();
    testing::internal::CaptureStderr();
    {
        // The save runs under an ordinary identity, so file permissions apply as they would for a
        // non-root user. The scope ends before the checks.
        AsOrdinaryUser ordinary;
        ASSERT_TRUE (ordinary.holds());
        saved = manager->savePreset ("Taken");
    }
    const juce::String errors (testing::internal::GetCapturedStderr());

    if (row.reason == nullptr)
    {
        EXPECT_TRUE (saved.wasOk()) << row.label << ": " << saved.getErrorMessage();
        EXPECT_EQ (manager->getCurrentPreset(), "Taken");
        EXPECT_TRUE (userFile ("Taken").loadFileAsString().contains ("presetName=\"Taken\""));
    }
    else
    {
        EXPECT_TRUE (saved.failed()) << row.label;
        EXPECT_EQ (saved.getErrorMessage(), row.reason);
        EXPECT_EQ (state().copyState().toXmlString(), before) << "the previous state, its name included";
        EXPECT_EQ (userFile ("Taken").loadFileAsString(), takenBefore) << "another user's preset untouched";
        EXPECT_EQ (juce::StringArray::fromLines (errors.trim()).size(), 1) << errors;
    }

    // Whether the save succeeded or failed, no file matching ".partial-*" may be left in the user
    // folder.
    juce::Array<juce::File> leftovers;
    if (root.user().isDirectory())
        root.user().findChildFiles (leftovers, juce::File::findFiles, false, ".partial-*");
    EXPECT_TRUE (leftovers.isEmpty()) << "no half-written file stays behind";
}

namespace
{
void someoneElsesPreset (const juce::File& folder)
{
    // Owned by yetAnotherUser with mode 0644. In a sticky folder the ordinary user may neither
    // replace it nor remove it.
    const auto taken = folder.getChildFile ("Taken.vexpreset");
    ASSERT_TRUE (taken.replaceWithText ("<Parameters presetName=\"Taken\"/>"));
    ASSERT_TRUE (giveAway (taken, yetAnotherUser, 0644));
}
} // namespace

// Only one row succeeds: in the shared sticky folder, a same-named file the test itself made can
// be replaced. The others fail with the given reason, and all but the last need another user.
INSTANTIATE_TEST_SUITE_P (Cases, SavingWhereOthersOwnTheFiles, testing::Values (
    UnwritableRow { "the shared folder (1777) holding another user's preset of that name",
                    [] (const juce::File&, const juce::File& user) { someoneElsesPreset (user); ASSERT_TRUE (giveAway (user, otherUser, 01777)); },
                    true, "another user's preset has this name" },
    UnwritableRow { "the shared folder (1777) holding one's own preset of that name",
                    [] (const juce::File&, const juce::File& user)
                    { ASSERT_TRUE (user.getChildFile ("Taken.vexpreset").replaceWithText ("<Parameters/>")); ASSERT_TRUE (giveAway (user, otherUser, 01777)); },
                    true, nullptr },
    UnwritableRow { "a folder of another user that only they may write",
                    [] (const juce::File&, const juce::File& user) { ASSERT_TRUE (giveAway (user, otherUser, 0755)); },
                    true, "the preset folder is not writable" },
    UnwritableRow { "no user folder, and a root that only another user may write",
                    [] (const juce::File& root, const juce::File& user) { ASSERT_TRUE (user.deleteRecursively()); ASSERT_TRUE (giveAway (root, otherUser, 0755)); },
                    true, "the preset folder cannot be created" },
    UnwritableRow { "a file where the user folder should be",
                    [] (const juce::File&, const juce::File& user) { ASSERT_TRUE (user.deleteRecursively()); ASSERT_TRUE (user.replaceWithText ("in the way")); },
                    false, "\"User Presets\" is a file, not a folder" }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PresetTest, DeleteOfTheCurrentPreset)
{
    writePreset (userFile ("Gone"), 0.5f);
    manager->loadPreset ("Gone");
    manager->deletePreset ("Gone");

    EXPECT_FALSE (userFile ("Gone").exists());
    // The file is gone and no preset is current.
    EXPECT_EQ (manager->getCurrentPreset(), "");

    manager->deletePreset ("Gone"); // again: nothing there, nothing happens
    EXPECT_EQ (manager->getCurrentPreset(), "");
}

TEST_F (PresetTest, DeleteNeverTouchesFactoryFiles)
{
    writePreset (factoryFile ("Halls", "Keep"), 0.5f);
    manager->loadPreset ("Keep");
    manager->deletePreset ("Keep");

    // A factory file stays on disk and remains the current preset.
    EXPECT_TRUE (factoryFile ("Halls", "Keep").existsAsFile());
    EXPECT_EQ (manager->getCurrentPreset(), "Keep");
}

struct BadFileRow
{
    const char* label;
    // A std::string, so rows can hold embedded zero bytes.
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

    // Each damaged file leaves the whole state unchanged, the name Previous included.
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
    // decay's NaN is skipped while mix's 0.25 still applies. Values are checked one parameter at a
    // time, not all or nothing.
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

    // Each name must load nothing, save nothing and delete nothing, not even "../outside" relative
    // to the user folder.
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
    // Only outside.vexpreset and ok.vexpreset may exist, so no name led to a write anywhere under
    // the root.
    EXPECT_EQ (everything.size(), 2) << "nothing written anywhere";
}

INSTANTIATE_TEST_SUITE_P (Names, UnsafeNames, testing::Values ("../outside", "..", ".", "a/b", "..\\outside", "/tmp/x", "sub/../../outside"),
    [] (const auto& p) { return std::to_string (p.index); });

namespace
{
struct CountingListener final : Service::PresetManager::Listener
{
    void currentPresetChanged() override { ++calls; }
    int calls = 0;
};
} // namespace

TEST_F (PresetTest, ARestoredProjectSelectsTheEntryItWasSavedWithAndIsHeard)
{
    writePreset (userFile ("Same"), 0.1f);
    writePreset (factoryFile ("Halls", "Same"), 0.7f);
    writePreset (factoryFile ("Halls", "Z"), 0.9f);
    const auto all = manager->getAllPresetNamesAndCategories();
    // Entry 1 is the factory "Same", so the state's presetFile names that file.
    ASSERT_TRUE (manager->loadPreset (all.entries[1]));
    ASSERT_EQ (manager->indexOfCurrentPreset (all), 1);

    CountingListener listener;
    manager->addListener (&listener);

    // A project saved with the factory entry loaded, restored after the
    // user's entry of the same name was loaded.
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    ASSERT_TRUE (manager->loadPreset (all.entries[0]));
    // The blob was saved with entry 1 current and is restored after entry 0 was loaded. Its
    // presetFile path, relative to the root, must select entry 1 again.
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_GE (listener.calls, 1) << "a replaced state is heard";
    EXPECT_EQ (manager->indexOfCurrentPreset (all), 1) << "the factory entry it was saved with";
    EXPECT_EQ (state().state.getProperty ("presetFile").toString(), "Factory Presets/Halls/Same.vexpreset");

    // Next from 1 gives 2 ("Z"). Had the name alone been used, the first "Same" at 0 would have
    // been current and next would give 1.
    EXPECT_EQ (manager->loadNextPreset(), 2) << "next goes on from the factory section";

    const auto heard = listener.calls;
    state().state.setProperty ("presetName", "Elsewhere", nullptr);
    EXPECT_GT (listener.calls, heard) << "so is a new name";
    // No entry has this name, so nothing is current.
    EXPECT_EQ (manager->indexOfCurrentPreset (all), -1);

    const auto quiet = listener.calls;
    set ("decay", 0.33f);
    state().getParameter ("mix")->setValueNotifyingHost (0.9f);
    // Parameter changes alone must not call currentPresetChanged.
    EXPECT_EQ (listener.calls, quiet) << "parameter changes are not preset changes";

    manager->removeListener (&listener);
}

struct RestoredRow
{
    const char* label;
    const char* attributes; // on the restored <Parameters>
    int expected;           // in: user Same, user Unique, factory Same, factory Z
};

class RestoredStates : public PresetTest, public testing::WithParamInterface<RestoredRow> {};

TEST_P (RestoredStates, SelectAnEntryOnlyWhereTheyTellWhichOne)
{
    writePreset (userFile ("Same"), 0.1f);
    writePreset (userFile ("Unique"), 0.2f);
    writePreset (factoryFile ("Halls", "Same"), 0.7f);
    writePreset (factoryFile ("Halls", "Z"), 0.9f);
    const auto all = manager->getAllPresetNamesAndCategories();
    ASSERT_EQ (inOrder (all.names), "Same | Unique | Same | Z");

    const auto text = juce::String ("<Parameters ") + GetParam().attributes + "><PARAM id=\"decay\" value=\"0.5\"/></Parameters>";
    juce::MemoryBlock blob;
    // copyXmlToBinary wraps the XML in the binary form setStateInformation reads.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), blob);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_EQ (manager->indexOfCurrentPreset (all), GetParam().expected) << GetParam().label;
}

// presetFile picks the file when both are set. A name alone counts only when one entry has it. A
// path to a missing file selects nothing, a path naming another file than presetName falls back to
// the name ("Z" gives 3), and an empty name selects nothing.
INSTANTIATE_TEST_SUITE_P (Cases, RestoredStates, testing::Values (
    RestoredRow { "saved with the factory entry", "presetName=\"Same\" presetFile=\"Factory Presets/Halls/Same.vexpreset\"", 2 },
    RestoredRow { "saved with the user entry", "presetName=\"Same\" presetFile=\"User Presets/Same.vexpreset\"", 0 },
    RestoredRow { "an earlier version's state: a name two entries share", "presetName=\"Same\"", -1 },
    RestoredRow { "an earlier version's state: a name one entry has", "presetName=\"Unique\" version=\"1.1.9\"", 1 },
    RestoredRow { "a file since deleted", "presetName=\"Same\" presetFile=\"Factory Presets/Rooms/Same.vexpreset\"", -1 },
    RestoredRow { "a path left over from before an earlier version loaded another preset",
                  "presetName=\"Z\" presetFile=\"User Presets/Same.vexpreset\"", 3 },
    RestoredRow { "no name", "presetName=\"\" presetFile=\"User Presets/Same.vexpreset\"", -1 }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PresetTest, RestoredStateRebindsTheCurrentName)
{
    juce::MemoryBlock blob;
    state().state.setProperty ("presetName", "From Project", nullptr);
    processor.getStateInformation (blob);
    state().state.setProperty ("presetName", "Something Else", nullptr);

    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    // The name comes back from the project blob, replacing the one set just before.
    EXPECT_EQ (manager->getCurrentPreset(), "From Project");

    // and the binding follows further replacements
    writePreset (userFile ("Next"), 0.5f);
    manager->loadPreset ("Next");
    // After the state tree was replaced, loading still writes the name into the live state.
    EXPECT_EQ (state().state.getProperty ("presetName").toString(), "Next");
}

struct OddEntryRow
{
    const char* label;
    // Makes the entry; returns the FIFO a stuck reader would wait on (or "").
    std::function<juce::String (const juce::File& entry, const juce::File& spareFolder)> make;

    friend void PrintTo (const OddEntryRow& row, std::ostream* os) { *os << row.label; }
};

class EntriesThatAreNoFiles : public PresetTest, public testing::WithParamInterface<OddEntryRow> {};

TEST_P (EntriesThatAreNoFiles, AreLeftOutAndNeverOpened)
{
    writePreset (userFile ("A Hall"), 0.1f);
    writePreset (userFile ("C Hall"), 0.3f);
    writePreset (factoryFile ("Halls", "Factory"), 0.7f);
    const auto spare = root.get().getChildFile ("spare");
    ASSERT_TRUE (spare.createDirectory().wasOk());

    const auto odd = userFile ("B Odd");
    // The same row makes a second odd entry one folder below a factory category. Its spare folder
    // is separate from the user entry's.
    const auto pipe = GetParam().make (odd, spare);
    // Either check passes, so links count as made.
    ASSERT_TRUE (odd.exists() || odd.isSymbolicLink()) << GetParam().label;
    const auto oddInFactory = root.factory ("Halls").getChildFile ("deeper").getChildFile ("Odd.vexpreset");
    ASSERT_TRUE (oddInFactory.getParentDirectory().createDirectory().wasOk());
    const auto factoryPipe = GetParam().make (oddInFactory, spare.getChildFile ("factory"));

    // Empty paths watch nothing. hadToFree reports whether something blocked on the FIFO had to be
    // released.
    PipeWatchdog watchdog (pipe), factoryWatchdog (factoryPipe);

    // Neither odd entry is listed, user or factory.
    EXPECT_EQ (inOrder (manager->getAllPresetNamesAndCategories().names), "A Hall | C Hall | Factory") << GetParam().label;

    ASSERT_TRUE (manager->loadPreset ("A Hall"));
    EXPECT_EQ (manager->loadNextPreset(), 1);
    EXPECT_EQ (manager->getCurrentPreset(), "C Hall");
    EXPECT_EQ (manager->loadPreviousPreset(), 0);
    EXPECT_FALSE (manager->loadPreset ("B Odd")) << "not listed, so not found";

    // Listed before it was swapped in: refused at once, nothing changes.
    set ("decay", 0.2f);
    const auto before = state().copyState().toXmlString();
    // An entry built by hand for a path that is not a regular file. The load must refuse it
    // without opening it.
    const auto loaded = manager->loadPreset (Service::PresetEntry { "B Odd", "User Presets", odd });
    EXPECT_TRUE (loaded.failed());
    EXPECT_EQ (loaded.getErrorMessage(), "it is not a file") << GetParam().label;
    EXPECT_EQ (state().copyState().toXmlString(), before);

    EXPECT_FALSE (watchdog.hadToFree()) << "a load waited on the FIFO";
    EXPECT_FALSE (factoryWatchdog.hadToFree()) << "a load waited on the factory FIFO";
}

INSTANTIATE_TEST_SUITE_P (Cases, EntriesThatAreNoFiles, testing::Values (
    OddEntryRow { "a FIFO", [] (const juce::File& f, const juce::File&) { EXPECT_TRUE (makeFifo (f)); return f.getFullPathName(); } },
    OddEntryRow { "a socket", [] (const juce::File& f, const juce::File&) { EXPECT_TRUE (makeSocket (f)); return juce::String(); } },
    OddEntryRow { "a link to a FIFO", [] (const juce::File& f, const juce::File& spare)
                  {
                      EXPECT_TRUE (spare.createDirectory().wasOk());
                      const auto fifo = spare.getNonexistentChildFile ("pipe", "");
                      EXPECT_TRUE (makeFifo (fifo));
                      EXPECT_TRUE (makeLink (f, fifo.getFullPathName().toRawUTF8()));
                      return fifo.getFullPathName();
                  } },
    OddEntryRow { "a link to /dev/zero", [] (const juce::File& f, const juce::File&) { EXPECT_TRUE (makeLink (f, "/dev/zero")); return juce::String(); } },
    OddEntryRow { "a link to a terminal device", [] (const juce::File& f, const juce::File&) { EXPECT_TRUE (makeLink (f, "/dev/tty")); return juce::String(); } },
    OddEntryRow { "a folder", [] (const juce::File& f, const juce::File&) { EXPECT_TRUE (f.createDirectory().wasOk()); return juce::String(); } }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PresetTest, AnotherUsersFifoInTheSharedFolderIsPassedOver)
{
    if (! canGiveFilesAway())
        GTEST_SKIP() << "giving files to another user needs root";

    writePreset (userFile ("A Hall"), 0.1f);
    writePreset (userFile ("C Hall"), 0.3f);
    const auto fifo = userFile ("Bob Pipe");
    ASSERT_TRUE (makeFifo (fifo));
    // The FIFO belongs to otherUser with mode 0666, in a sticky folder of yetAnotherUser.
    ASSERT_TRUE (giveAway (fifo, otherUser, 0666));
    ASSERT_TRUE (giveAway (root.user(), yetAnotherUser, 01777));
    PipeWatchdog watchdog (fifo.getFullPathName());

    AsOrdinaryUser ordinary;
    ASSERT_TRUE (ordinary.holds());
    ASSERT_TRUE (manager->loadPreset ("A Hall"));
    EXPECT_EQ (manager->loadNextPreset(), 1);
    EXPECT_EQ (manager->getCurrentPreset(), "C Hall");
    // With the FIFO left out only two entries remain, so next from C at 1 wraps to 0.
    EXPECT_EQ (manager->loadNextPreset(), 0);
    EXPECT_FALSE (watchdog.hadToFree()) << "stepping waited on another user's FIFO";
}

TEST_F (PresetTest, TwinsWhoseNamesDifferOnlyInFormStayApart)
{
    const auto composed = utf8 ("Caf\xc3\xa9 Noir"), decomposed = utf8 ("Cafe\xcc\x81 Noir");
    writePreset (userFile (composed), 0.3f);
    writePreset (userFile (decomposed), 0.7f);
    writePreset (userFile ("Zebra"), 0.5f);

    auto all = manager->getAllPresetNamesAndCategories();
    ASSERT_EQ (all.entries.size(), 3u) << "both listed";
    // Finds each twin by exact name, since the test doesn't fix which of the two sorts first.
    const auto indexOf = [&all] (const juce::String& name)
    {
        for (size_t i = 0; i < all.entries.size(); ++i)
            if (all.entries[i].name == name)
                return static_cast<int> (i);
        return -1;
    };
    const auto c = indexOf (composed), d = indexOf (decomposed);
    ASSERT_GE (c, 0);
    ASSERT_GE (d, 0);

    // Picked from the list, each is itself.
    for (const auto& [picked, decay] : { std::pair { c, 0.3f }, std::pair { d, 0.7f } })
    {
        ASSERT_TRUE (manager->loadPreset (all.entries[static_cast<size_t> (picked)]));
        EXPECT_NEAR (value ("decay"), decay, 1e-6f);
        EXPECT_EQ (manager->indexOfCurrentPreset (all), picked);
    }

    // By its very name.
    ASSERT_TRUE (manager->loadPreset (composed));
    EXPECT_NEAR (value ("decay"), 0.3f, 1e-6f);
    // With both forms present, the exact name wins over the other form's match.
    EXPECT_EQ (manager->indexOfCurrentPreset (all), c);

    // A project restored, an earlier version's state that names only the name.
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    ASSERT_TRUE (manager->loadPreset (all.entries[static_cast<size_t> (d)]));
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    // The blob's presetFile names the composed file, so restoring selects c even though d was just
    // loaded.
    EXPECT_EQ (manager->indexOfCurrentPreset (all), c) << "the project's own file";
    state().state.removeProperty ("presetFile", nullptr);
    EXPECT_EQ (manager->indexOfCurrentPreset (all), c) << "the entry of the very name";

    // Stepped from: next goes on from the composed one, not its twin.
    ASSERT_TRUE (manager->loadPreset (all.entries[static_cast<size_t> (c)]));
    // Next goes on from c's own position, modulo the three entries.
    EXPECT_EQ (manager->loadNextPreset(), (c + 1) % 3);

    // Saved under the composed name: that file, not its twin.
    ASSERT_TRUE (manager->loadPreset (all.entries[static_cast<size_t> (c)]));
    set ("decay", 0.9f);
    const auto twinBefore = userFile (decomposed).loadFileAsString();
    ASSERT_TRUE (manager->savePreset (composed).wasOk());
    EXPECT_EQ (userFile (decomposed).loadFileAsString(), twinBefore);
    // The save went to the composed file: the twin's text is unchanged and there are still three
    // entries.
    EXPECT_EQ (manager->getAllPresetNamesAndCategories().entries.size(), 3u);

    // Deleted: that file only.
    ASSERT_TRUE (manager->deletePreset (all.entries[static_cast<size_t> (c)]));
    EXPECT_FALSE (userFile (composed).exists());
    EXPECT_TRUE (userFile (decomposed).existsAsFile());
    all = manager->getAllPresetNamesAndCategories();
    // Only the decomposed twin and Zebra remain.
    EXPECT_EQ (inOrder (all.names), decomposed + " | Zebra");
}

namespace
{
/** The longest preset name the user folder's file system holds, in bytes. */
long longestNameBytes (const juce::File& anyFolder)
{
    // _PC_NAME_MAX is the most bytes one file name may have in that folder's file system. Removing
    // the 10 bytes of ".vexpreset" from a limit of 255, for example, leaves 245.
    return ::pathconf (anyFolder.getFullPathName().toRawUTF8(), _PC_NAME_MAX) - static_cast<long> (std::strlen (".vexpreset"));
}

juce::String repeated (const char* utf8Text, long times, const char* tail)
{
    juce::String text;
    for (long i = 0; i < times; ++i)
        text << juce::String (juce::CharPointer_UTF8 (utf8Text));
    return text + juce::String (juce::CharPointer_UTF8 (tail));
}
} // namespace

struct LongNameRow
{
    const char* label;
    const char* unit; // one character, in UTF-8
    int bytesPerUnit;
};

class LongNames : public PresetTest, public testing::WithParamInterface<LongNameRow> {};

TEST_P (LongNames, SaveUpToTheFileSystemsLimitAndAreRefusedBeyondIt)
{
    const auto& row = GetParam();
    ASSERT_TRUE (root.user().createDirectory().wasOk());
    const auto limit = longestNameBytes (root.user());
    // A failed pathconf returns -1, which gives a negative limit. This catches that, and any limit
    // too small to test.
    ASSERT_GT (limit, 100);

    // The longest name that fits, padded with ASCII to the exact limit.
    const auto units = limit / row.bytesPerUnit;
    const auto longest = repeated (row.unit, units, std::string (static_cast<size_t> (limit - units * row.bytesPerUnit), 'x').c_str());
    ASSERT_EQ (static_cast<long> (longest.getNumBytesAsUTF8()), limit);

    set ("decay", 0.6f);
    const auto saved = manager->savePreset (longest);
    ASSERT_TRUE (saved.wasOk()) << row.label << ": " << saved.getErrorMessage();
    EXPECT_EQ (manager->getCurrentPreset(), longest);
    set ("decay", 0.1f);
    ASSERT_TRUE (manager->loadPreset (longest));
    EXPECT_NEAR (value ("decay"), 0.6f, 1e-6f);

    // One byte more: refused before anything is written, with the limit.
    const auto tooLong = longest + "y";
    const auto before = state().copyState().toXmlString();
    testing::internal::CaptureStderr();
    const auto refused = manager->savePreset (tooLong);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE (refused.failed()) << row.label;
    // The refusal names the byte limit, such as "at most 245 bytes".
    EXPECT_TRUE (refused.getErrorMessage().contains ("at most " + juce::String (limit) + " bytes")) << refused.getErrorMessage();
    EXPECT_EQ (state().copyState().toXmlString(), before);

    juce::Array<juce::File> everything;
    root.user().findChildFiles (everything, juce::File::findFiles, false, "*");
    // The user folder holds only the name that fitted.
    EXPECT_EQ (everything.size(), 1) << "only the one that fits, no partial file";
}

INSTANTIATE_TEST_SUITE_P (Cases, LongNames, testing::Values (
    LongNameRow { "plain letters", "a", 1 },
    LongNameRow { "accented letters", "\xc3\xa9", 2 },
    LongNameRow { "CJK", "\xe9\x9f\xb3", 3 },
    LongNameRow { "beyond the basic plane", "\xf0\x9f\x8e\xb5", 4 }),
    [] (const auto& p) { return std::to_string (p.index); });

class NamesNoFileCanHold : public PresetTest, public testing::WithParamInterface<const char*> {};

TEST_P (NamesNoFileCanHold, AreRefusedNeverSavedUnderAnotherName)
{
    // An existing "DC" shows a slash name is not saved as its last part, either by overwriting
    // this file or by making a new one.
    writePreset (userFile ("DC"), 0.3f);
    const auto dcBefore = userFile ("DC").loadFileAsString();
    state().state.setProperty ("presetName", "Before", nullptr);
    const auto before = state().copyState().toXmlString();

    testing::internal::CaptureStderr();
    const auto saved = manager->savePreset (juce::String (juce::CharPointer_UTF8 (GetParam())));
    testing::internal::GetCapturedStderr();

    EXPECT_TRUE (saved.failed()) << GetParam();
    // Every name holding "/" gets this one message, wherever the slash sits.
    EXPECT_EQ (saved.getErrorMessage(), "a preset name cannot hold \"/\"");
    EXPECT_EQ (state().copyState().toXmlString(), before);
    EXPECT_EQ (userFile ("DC").loadFileAsString(), dcBefore);

    juce::Array<juce::File> everything;
    root.get().findChildFiles (everything, juce::File::findFilesAndDirectories, true, "*");
    // Recursive, files and folders: only the user folder and DC may exist.
    EXPECT_EQ (everything.size(), 2) << "the user folder and \"DC\", nothing else";
}

INSTANTIATE_TEST_SUITE_P (Names, NamesNoFileCanHold, testing::Values ("AC/DC", "AC/DC.vexpreset", "/DC", "DC/", "Caf\xc3\xa9/Noir"),
    [] (const auto& p) { return std::to_string (p.index); });
