/*
 * Drives the editor's preset strip through the entry points its widgets call: buttonClicked,
 * comboBoxChanged and saveChosenFile. Each test then checks the list, the selection, the delete
 * button, the inline question and message, and the preset files on disk. The PanelTest fixture
 * gives each test a processor on a fresh temporary preset root with user and factory folders.
 * Tests write presets first and then call open, so the editor reads them. Helpers turn the popup
 * menu, items and shown text into comparable values and imitate a host restoring state. Some tests
 * change file ownership or permissions and are skipped when files cannot be given to another user.
 */
#include "core/PluginProcessor.h"
#include "gui/PluginEditor.h"
#include "support/EditorHarness.h"
#include "support/FilePrivileges.h"
#include "support/OddEntries.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
/** An editor on a processor whose presets live in a fresh temporary root. */
class PanelTest : public testing::Test
{
protected:
    // Starts from the processor's current state so the preset holds every parameter, then
    // overrides only the decay child's value. Tests later tell presets apart by that decay. The
    // parent folder is created first, because a fresh root has no user or category folders yet.
    void writePreset (const juce::File& file, float decay)
    {
        auto tree = processorState().copyState();
        // A ValueTree copy refers to the same node, so setProperty on child changes the copied
        // tree that is written below.
        for (auto child : tree)
            if (child.getProperty ("id").toString() == "decay")
                child.setProperty ("value", decay, nullptr);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (tree.createXml()->writeTo (file));
    }

    // Both helpers map a name to <name>.vexpreset. Factory presets sit one level deeper, inside a
    // category folder.
    juce::File userFile (const juce::String& name) { return root.user().getChildFile (name + ".vexpreset"); }
    juce::File factoryFile (const juce::String& category, const juce::String& name) { return root.factory (category).getChildFile (name + ".vexpreset"); }

    juce::AudioProcessorValueTreeState& processorState() { return processor->getValueTreeState(); }

    void open()
    {
        // Opening reads the preset folders, so files written after this are not listed until the
        // list is rebuilt.
        editor = openEditor (*processor);
        ASSERT_NE (editor, nullptr);
    }

    Gui::PresetPanel& panel() { return editor->presetPanel; }
    PresetDeletionOverlay& overlay() { return editor->presetDeletionOverlay; }

    /** The items of the list with their ids, in order. */
    std::vector<std::pair<juce::String, int>> items()
    {
        std::vector<std::pair<juce::String, int>> result;
        for (int i = 0; i < panel().presetList.getNumItems(); ++i)
            result.emplace_back (panel().presetList.getItemText (i), panel().presetList.getItemId (i));
        return result;
    }

    /** What a click on the overlay's OK delivers: the overlay hides, the panel deletes. */
    void confirmDeletion()
    {
        overlay().buttonClicked (&overlay().okButton);
        panel().buttonClicked (&overlay().okButton);
    }

    /** The popup's rows as the user reads them: headings in brackets, a separator as "--". */
    juce::String menuRows()
    {
        juce::StringArray rows;
        // Walks the root menu's rows in order and joins them with spaces, for example "[USER
        // PRESETS] Mine -- [FACTORY PRESETS] [Halls] Big Hall".
        for (juce::PopupMenu::MenuItemIterator it (*panel().presetList.getRootMenu()); it.next();)
        {
            const auto& item = it.getItem();
            rows.add (item.isSeparator ? juce::String ("--") : item.isSectionHeader ? "[" + item.text + "]" : item.text);
        }
        return rows.joinIntoString (" ");
    }

    /** Picks the item with this id as the user does in the popup. */
    void pick (int id)
    {
        // dontSendNotification suppresses the combo box's own change callback, and comboBoxChanged
        // is then called directly. The pick is therefore handled once, synchronously, before the
        // next check.
        panel().presetList.setSelectedId (id, juce::dontSendNotification);
        panel().comboBoxChanged (&panel().presetList);
    }

    float decay() { return processorState().getRawParameterValue ("decay")->load(); }

    /** What the strip's box shows: the selected item, or its text for nothing selected. */
    juce::String shown()
    {
        auto& list = panel().presetList;
        // Id 0 means nothing is selected. The box then shows its nothing-selected text, which is
        // "None" or a restored name that has no entry.
        return list.getSelectedId() != 0 ? list.getText() : list.getTextWhenNothingSelected();
    }

    /** What a host does when it restores a project whose state names this preset. */
    void hostRestoresProjectNaming (const juce::String& name)
    {
        juce::MemoryBlock blob;
        // The name is set before getStateInformation so it ends up in the blob. It is then
        // replaced, so the restore below is a real change the editor must follow.
        processorState().state.setProperty ("presetName", name, nullptr);
        processor->getStateInformation (blob);
        processorState().state.setProperty ("presetName", "something in between", nullptr);
        processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        // Lets queued messages run, so the updates the restore triggers reach the editor before
        // the checks.
        deliverPendingMessages();
    }

    juce::StringArray userNamesOnDisk()
    {
        juce::StringArray names;
        // Not recursive and filtered on the preset extension, so only preset files directly in the
        // user folder count.
        for (const auto& f : root.user().findChildFiles (juce::File::findFiles, false, "*.vexpreset"))
            names.add (f.getFileNameWithoutExtension());
        return names;
    }

    // Declared before processor, whose initialiser uses root.get(); members are initialised in
    // declaration order. editor is declared last, so it is destroyed before the processor it
    // shows, and the root goes only after both.
    TemporaryPresetRoot root;
    std::unique_ptr<MarluneAudioProcessor> processor = std::make_unique<MarluneAudioProcessor> (root.get());
    OpenEditor editor;
};
} // namespace

TEST_F (PanelTest, NoPresetsAtAll)
{
    open();
    auto& list = panel().presetList;

    EXPECT_EQ (list.getNumItems(), 0);
    int headings = 0, separators = 0;
    for (juce::PopupMenu::MenuItemIterator it (*list.getRootMenu()); it.next();)
    {
        headings += it.getItem().isSectionHeader ? 1 : 0;
        separators += it.getItem().isSeparator ? 1 : 0;
    }
    // Even with no presets, the menu keeps both section headings and the separator between them.
    EXPECT_EQ (headings, 2);
    EXPECT_EQ (separators, 1);
    EXPECT_EQ (list.getSelectedId(), 0);
    EXPECT_EQ (list.getTextWhenNothingSelected(), "None");
    EXPECT_FALSE (panel().deleteButton.isEnabled());

    // Next and previous with nothing to choose leave the selection at 0.
    panel().buttonClicked (&panel().nextButton);
    EXPECT_EQ (list.getSelectedId(), 0);
    panel().buttonClicked (&panel().previousButton);
    EXPECT_EQ (list.getSelectedId(), 0);
}

TEST_F (PanelTest, ListsUserThenFactoryWithConsecutiveIds)
{
    writePreset (userFile ("Mine"), 0.2f);
    writePreset (factoryFile ("Halls", "Big Hall"), 0.6f);
    open();

    const auto listed = items();
    ASSERT_EQ (listed.size(), 2u);
    // User presets come first, so the user entry gets id 1 and the factory entry id 2.
    EXPECT_EQ (listed[0], std::pair (juce::String ("Mine"), 1));
    EXPECT_EQ (listed[1], std::pair (juce::String ("Big Hall"), 2));

    EXPECT_EQ (menuRows(), "[USER PRESETS] Mine -- [FACTORY PRESETS] [Halls] Big Hall");
}

TEST_F (PanelTest, FactoryCategoriesAreHeadingsAndEverySectionIsSorted)
{
    for (const auto* name : { "zeta", "Alpha", "mid" })
        writePreset (userFile (name), 0.2f);
    writePreset (factoryFile ("Vocal Halls", "Lead"), 0.2f);
    writePreset (factoryFile ("Vocal Halls", "choir"), 0.2f);
    writePreset (factoryFile ("Ambient", "Wide"), 0.2f);
    writePreset (factoryFile ("Ambient", "air"), 0.2f);
    open();

    // Sorting ignores case, giving Alpha, mid, zeta. Factory categories become headings sorted by
    // name, each followed by its presets sorted the same way.
    EXPECT_EQ (menuRows(), "[USER PRESETS] Alpha mid zeta -- [FACTORY PRESETS] [Ambient] air Wide [Vocal Halls] choir Lead");

    juce::String ids;
    for (const auto& [text, id] : items())
        ids << id << " ";
    // Ids follow display order across both sections, and headings and separators take none.
    EXPECT_EQ (ids.trim(), "1 2 3 4 5 6 7") << "ids count the items without a gap";
}

TEST_F (PanelTest, EitherEntryOfOneNameCanBePickedAndStaysSelected)
{
    writePreset (userFile ("Glacier"), 0.1f);
    writePreset (factoryFile ("Halls", "Glacier"), 0.7f);
    open();

    // Id 2 is the factory Glacier with decay 0.7. The selection stays on the id picked, not on the
    // first entry that bears the name.
    pick (2);
    EXPECT_NEAR (decay(), 0.7f, 1e-6f) << "the factory file";
    EXPECT_EQ (panel().presetList.getSelectedId(), 2);
    EXPECT_FALSE (panel().deleteButton.isEnabled());

    pick (1);
    EXPECT_NEAR (decay(), 0.1f, 1e-6f) << "the user's own file, saved under the same name";
    EXPECT_EQ (panel().presetList.getSelectedId(), 1);
    EXPECT_TRUE (panel().deleteButton.isEnabled());
}

TEST_F (PanelTest, NextReachesEveryEntryPastRepeatedNamesAndDamagedFiles)
{
    writePreset (userFile ("A"), 0.1f);
    writePreset (userFile ("Same"), 0.2f);
    writePreset (factoryFile ("Halls", "Broken"), 0.3f);
    // Overwrites Broken with an unterminated tag so it cannot be parsed, while it is still listed
    // by name.
    ASSERT_TRUE (factoryFile ("Halls", "Broken").replaceWithText ("<Parameters"));
    writePreset (factoryFile ("Halls", "Same"), 0.4f);
    writePreset (factoryFile ("Halls", "Z"), 0.5f);
    open();
    ASSERT_EQ (menuRows(), "[USER PRESETS] A Same -- [FACTORY PRESETS] [Halls] Broken Same Z");

    // From nothing selected, next goes to 1, then 2, skips 3 (the broken file) to reach 4, then 5,
    // and wraps to 1. Each step's decay shows which file was loaded.
    const std::pair<int, float> steps[] = { { 1, 0.1f }, { 2, 0.2f }, { 4, 0.4f }, { 5, 0.5f }, { 1, 0.1f } };
    for (const auto& [id, expectedDecay] : steps)
    {
        panel().buttonClicked (&panel().nextButton);
        EXPECT_EQ (panel().presetList.getSelectedId(), id);
        EXPECT_NEAR (decay(), expectedDecay, 1e-6f) << "the strip shows what is loaded";
    }

    // Previous from 1 wraps to 5 and then moves to 4.
    panel().buttonClicked (&panel().previousButton);
    panel().buttonClicked (&panel().previousButton);
    EXPECT_EQ (panel().presetList.getSelectedId(), 4) << "back past the broken one";

    // Picking the broken one loads nothing, and the strip stays on what is loaded.
    pick (3);
    // The failed load returns the selection to 4, the entry that is still loaded.
    EXPECT_EQ (panel().presetList.getSelectedId(), 4);
    EXPECT_NEAR (decay(), 0.4f, 1e-6f);
}

TEST_F (PanelTest, CurrentFactoryPresetIsSelectedAndCannotBeDeleted)
{
    writePreset (factoryFile ("Halls", "Big Hall"), 0.6f);
    // Loaded before open, so the editor starts with the current preset selected.
    processor->getPresetManager().loadPreset ("Big Hall");
    open();

    EXPECT_EQ (panel().presetList.getText(), "Big Hall");
    EXPECT_FALSE (panel().deleteButton.isEnabled());

    // OK on a factory preset: one line, nothing changes
    panel().buttonClicked (&panel().deleteButton);
    EXPECT_TRUE (overlay().isVisible());
    // stdout is captured to check the single line printed when deleting a factory preset is
    // refused.
    testing::internal::CaptureStdout();
    confirmDeletion();
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "Unable to delete factory preset.\n");
    EXPECT_TRUE (factoryFile ("Halls", "Big Hall").existsAsFile());
    EXPECT_EQ (panel().presetList.getText(), "Big Hall");
    EXPECT_FALSE (overlay().isVisible());
}

TEST_F (PanelTest, ANameInBothSectionsSelectsTheUserEntry)
{
    writePreset (userFile ("Same"), 0.1f);
    writePreset (factoryFile ("Halls", "Same"), 0.7f);
    processor->getPresetManager().loadPreset ("Same");
    open();

    EXPECT_EQ (items().size(), 2u);
    // A name present in both sections and loaded by name alone selects the user entry, id 1, which
    // may be deleted.
    EXPECT_EQ (panel().presetList.getSelectedId(), 1);
    EXPECT_TRUE (panel().deleteButton.isEnabled());
}

TEST_F (PanelTest, SaveUnderAnotherExtensionInAnotherFolder)
{
    open();
    // A folder the user went to in the dialog: it is there.
    const juce::TemporaryFile somewhere;
    // TemporaryFile only gives a unique path; createDirectory turns it into a real folder that the
    // chosen file sits in.
    ASSERT_TRUE (somewhere.getFile().createDirectory().wasOk());
    const auto elsewhere = somewhere.getFile().getChildFile ("My Space.wav");
    // Only the file name is taken. .wav is not the preset extension, so the preset is named "My
    // Space.wav" and written to the user folder, while the chosen folder receives nothing.
    panel().saveChosenFile (elsewhere);

    EXPECT_TRUE (userFile ("My Space.wav").existsAsFile()) << "always the user folder and the preset extension, the name as typed";
    EXPECT_FALSE (elsewhere.exists());
    EXPECT_EQ (panel().presetList.getText(), "My Space.wav");
    EXPECT_TRUE (panel().deleteButton.isEnabled());
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "My Space.wav");
}

struct TypedNameRow
{
    const char* typed;    // the file name the save dialog gives back
    const char* saved;    // the preset it becomes
};

class TypedNames : public PanelTest, public testing::WithParamInterface<TypedNameRow> {};

TEST_P (TypedNames, AreTakenAsTypedAndNeverOverwriteAnotherPreset)
{
    writePreset (userFile ("Vocal 1"), 0.3f);
    processor->getPresetManager().loadPreset ("Vocal 1");
    open();
    const auto before = userFile ("Vocal 1").loadFileAsString();

    // A changed parameter makes any write distinguishable from the content "Vocal 1" already
    // holds.
    processorState().getParameter ("decay")->setValueNotifyingHost (0.8f);
    // The typed name is placed in the user folder, as the save dialog would return it.
    panel().saveChosenFile (root.user().getChildFile (GetParam().typed));

    EXPECT_FALSE (panel().replaceQuestion.isVisible()) << GetParam().typed << ": nothing to replace, nothing asked";
    EXPECT_TRUE (userFile (GetParam().saved).existsAsFile()) << GetParam().typed;
    EXPECT_EQ (userFile ("Vocal 1").loadFileAsString(), before) << "\"Vocal 1\" untouched";
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), GetParam().saved);
    EXPECT_EQ (panel().presetList.getText(), GetParam().saved) << "the new preset is selected";
    // Two files: "Vocal 1" and the newly saved preset.
    EXPECT_EQ (userNamesOnDisk().size(), 2);
}

// Only a final .vexpreset is removed, in any case. Other dots stay, so "Vocal 1.vexpreset.bak" and
// "Vocal 1." remain distinct names and never resolve to the existing "Vocal 1".
INSTANTIATE_TEST_SUITE_P (Cases, TypedNames, testing::Values (
    TypedNameRow { "Vocal 1.5", "Vocal 1.5" },
    TypedNameRow { "Vocal 1.5.vexpreset", "Vocal 1.5" },
    TypedNameRow { "Vocal 1.5.VEXPRESET", "Vocal 1.5" },
    TypedNameRow { "Vocal 1.vexpreset.bak", "Vocal 1.vexpreset.bak" },
    TypedNameRow { "v1.2.3", "v1.2.3" },
    TypedNameRow { "Vocal 1.", "Vocal 1." }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PanelTest, SavingUnderAnExistingUserPresetsNameAsksFirstAndNoChangesNothing)
{
    writePreset (userFile ("Vocal 1"), 0.3f);
    writePreset (userFile ("Other"), 0.5f);
    processor->getPresetManager().loadPreset ("Other");
    open();
    const auto before = userFile ("Vocal 1").loadFileAsString();
    // Counted before the save, so the question can be shown not to open a window of its own.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();

    processorState().getParameter ("decay")->setValueNotifyingHost (0.8f);

    // Both the bare name and the name with the extension resolve to the existing "Vocal 1", so
    // each must ask first.
    for (const auto* typed : { "Vocal 1", "Vocal 1.vexpreset" })
    {
        panel().saveChosenFile (root.user().getChildFile (typed));
        ASSERT_TRUE (panel().replaceQuestion.isVisible()) << typed;
        EXPECT_EQ (panel().replaceQuestion.question.getText(), "Replace \"Vocal 1\"?");
        EXPECT_EQ (panel().replaceQuestion.getBounds(), panel().presetList.getBounds()) << "in the strip, over the list";
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no dialog";
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore) << "no window of its own";
        EXPECT_EQ (userFile ("Vocal 1").loadFileAsString(), before) << "nothing written before the answer";

        // No leaves the file, the current preset and the shown entry as they were.
        panel().buttonClicked (&panel().replaceQuestion.noButton);
        EXPECT_FALSE (panel().replaceQuestion.isVisible());
        EXPECT_EQ (userFile ("Vocal 1").loadFileAsString(), before) << "no changes nothing";
        EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "Other");
        EXPECT_EQ (panel().presetList.getText(), "Other");
    }

    // Another action on the strip while it asks counts as no.
    panel().saveChosenFile (root.user().getChildFile ("Vocal 1"));
    // Next dismisses the pending question without writing. It also loads the next preset in the
    // list, which changes decay.
    panel().buttonClicked (&panel().nextButton);
    EXPECT_FALSE (panel().replaceQuestion.isVisible());
    EXPECT_EQ (userFile ("Vocal 1").loadFileAsString(), before);

    // Set to 0.8 again because next loaded another preset; the saved value proves the yes below
    // wrote the current state.
    processorState().getParameter ("decay")->setValueNotifyingHost (0.8f);
    panel().saveChosenFile (root.user().getChildFile ("Vocal 1"));
    panel().buttonClicked (&panel().replaceQuestion.yesButton);
    EXPECT_FALSE (panel().replaceQuestion.isVisible());
    // Parses the written XML and finds the decay child by id. A value of 0.8 shows the file was
    // replaced.
    EXPECT_NEAR (juce::parseXML (userFile ("Vocal 1"))->getChildByAttribute ("id", "decay")->getDoubleAttribute ("value"), 0.8, 1e-6)
        << "yes replaces it";
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "Vocal 1");
    EXPECT_EQ (panel().presetList.getText(), "Vocal 1");
    // Still two files, because yes replaced the existing preset rather than adding one.
    EXPECT_EQ (userNamesOnDisk().size(), 2);
}

TEST_F (PanelTest, APresetSavedUnderAStrictUmaskIsReadableByEveryone)
{
    // No user folder yet: the first save makes it, as the installation
    // would have, shared by all (1777).
    open();
    // A 077 mask would normally leave new files at 0600 and folders at 0700. The previous mask is
    // restored right after the save, so later tests run under it.
    const auto previous = ::umask (077);
    panel().saveChosenFile (root.user().getChildFile ("Private Habits"));
    ::umask (previous);

    struct stat info {};
    ASSERT_EQ (::stat (userFile ("Private Habits").getFullPathName().toRawUTF8(), &info), 0);
    // Only the permission bits are compared: 0644 for the file and 01777, writable by all and
    // sticky, for the folder the save created.
    EXPECT_EQ (info.st_mode & 07777, 0644u);
    ASSERT_EQ (::stat (root.user().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 01777u);

    if (canGiveFilesAway())
    {
        EXPECT_TRUE (anotherUserCanRead (userFile ("Private Habits")));
    }
}

TEST_F (PanelTest, DeleteIsOfferedOnlyForFilesThisUserMayDelete)
{
    if (! canGiveFilesAway())
        GTEST_SKIP() << "giving files to another user needs root";

    // The shared folder (1777): one preset of ours, one of another user.
    writePreset (userFile ("Mine"), 0.2f);
    writePreset (userFile ("Theirs"), 0.4f);
    // With the sticky bit, anyone may create files in the folder, but a file may be removed only
    // by its owner, the folder's owner or root.
    ASSERT_TRUE (giveAway (root.user(), otherUser, 01777));
    ASSERT_TRUE (giveAway (userFile ("Theirs"), yetAnotherUser, 0644));

    {
        AsOrdinaryUser ordinary;
        ASSERT_TRUE (ordinary.holds());
        open();

        // Id 2 is Theirs, which sorts after Mine.
        pick (2);
        EXPECT_EQ (panel().presetList.getText(), "Theirs");
        EXPECT_FALSE (panel().deleteButton.isEnabled()) << "another user's preset";

        // Pressed anyway (a host's accessibility call, say): asked, OK, and said.
        panel().buttonClicked (&panel().deleteButton);
        // OK is given anyway. The file survives and the strip shows why.
        confirmDeletion();
        EXPECT_TRUE (userFile ("Theirs").existsAsFile());
        EXPECT_TRUE (panel().failureMessage.isVisible());
        EXPECT_EQ (panel().failureMessage.getText(), "Not deleted: it is another user's preset");

        pick (1);
        EXPECT_EQ (panel().presetList.getText(), "Mine");
        EXPECT_TRUE (panel().deleteButton.isEnabled()) << "one's own";
        EXPECT_FALSE (panel().failureMessage.isVisible()) << "the next action takes the message away";
    }

    // A folder only another user may write: nothing in it can be deleted.
    ASSERT_TRUE (giveAway (root.user(), otherUser, 0755));
    {
        AsOrdinaryUser ordinary;
        // The list is read again so deletability is worked out anew for the changed folder.
        panel().loadPresetList();
        EXPECT_FALSE (panel().deleteButton.isEnabled()) << "a folder this user may not write";

        panel().buttonClicked (&panel().deleteButton);
        confirmDeletion();
        EXPECT_TRUE (userFile ("Mine").existsAsFile());
        EXPECT_EQ (panel().failureMessage.getText(), "Not deleted: the preset folder is not writable");
    }
}

TEST_F (PanelTest, AnEntryGoneSinceTheListWasReadSaysSo)
{
    writePreset (userFile ("Loaded"), 0.2f);
    writePreset (userFile ("Vanishing"), 0.9f);
    processor->getPresetManager().loadPreset ("Loaded");
    open();

    ASSERT_TRUE (userFile ("Vanishing").deleteFile()); // another program, another host
    // Id 2 is Vanishing, which is gone since the list was read. The load fails with a message and
    // the list is rebuilt.
    pick (2);
    EXPECT_EQ (panel().failureMessage.getText(), "Not loaded: it is no longer there");
    EXPECT_EQ (items().size(), 1u) << "and the list shows what is there";
}

// label names the case, spoil damages the written file, needsAnotherUser marks cases that need
// ownership changes, and message is the expected strip text.
struct UnloadableRow
{
    const char* label;
    std::function<void (const juce::File&)> spoil;
    bool needsAnotherUser;
    const char* message;
};

class UnloadableEntries : public PanelTest, public testing::WithParamInterface<UnloadableRow> {};

TEST_P (UnloadableEntries, SayWhyInTheStrip)
{
    const auto& row = GetParam();
    if (row.needsAnotherUser && ! canGiveFilesAway())
        GTEST_SKIP() << "giving files to another user needs root";

    writePreset (userFile ("Loaded"), 0.2f);
    writePreset (userFile ("Spoilt"), 0.9f);
    row.spoil (userFile ("Spoilt"));
    processor->getPresetManager().loadPreset ("Loaded");

    AsOrdinaryUser ordinary;
    // The pick below happens inside the AsOrdinaryUser scope, and holds() must confirm that scope
    // took effect.
    ASSERT_TRUE (ordinary.holds());
    open();

    pick (2);
    EXPECT_EQ (panel().presetList.getText(), "Loaded") << row.label << ": the strip stays on what is loaded";
    EXPECT_NEAR (decay(), 0.2f, 1e-6f);
    EXPECT_TRUE (panel().failureMessage.isVisible()) << row.label;
    EXPECT_EQ (panel().failureMessage.getText(), row.message) << row.label;
}

INSTANTIATE_TEST_SUITE_P (Cases, UnloadableEntries, testing::Values (
    UnloadableRow { "another user's preset saved under umask 077", [] (const juce::File& f) { ASSERT_TRUE (giveAway (f, yetAnotherUser, 0600)); },
                    true, "Not loaded: only its owner may read it" },
    UnloadableRow { "damaged", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<Parameters><PARAM id=\"decay\"")); },
                    false, "Not loaded: it is not one whole XML document (cut short or damaged?)" },
    UnloadableRow { "far too large", [] (const juce::File& f) {
                        // A FileOutputStream on an existing file starts at its end, so the
                        // position is reset and the file truncated before writing. The body is
                        // 40000 elements of 29 bytes each, 1,160,000 bytes, which is above the 1
                        // MB the message names.
                        juce::FileOutputStream out (f);
                        ASSERT_TRUE (out.openedOk());
                        out.setPosition (0);
                        out.truncate();
                        out << "<Parameters>";
                        for (int i = 0; i < 40000; ++i)
                            out << "<PARAM id=\"mix\" value=\"0.5\"/>";
                        out << "</Parameters>"; },
                    false, "Not loaded: it is larger than 1 MB, far more than any preset holds" }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PanelTest, CancelledSaveDialogSavesNothingButRebuildsTheList)
{
    open();
    writePreset (userFile ("Appeared"), 0.3f); // written behind the panel's back
    // An empty File is what a cancelled dialog returns. Nothing is saved, but the list is read
    // again and now shows the file written after open.
    panel().saveChosenFile (juce::File());

    EXPECT_EQ (userNamesOnDisk(), juce::StringArray ({ "Appeared" }));
    EXPECT_EQ (items().size(), 1u);
}

TEST_F (PanelTest, DeleteTheSelectedUserPreset)
{
    writePreset (userFile ("Doomed"), 0.3f);
    writePreset (userFile ("Kept"), 0.4f);
    processor->getPresetManager().loadPreset ("Doomed");
    open();
    ASSERT_TRUE (panel().deleteButton.isEnabled());

    panel().buttonClicked (&panel().deleteButton);
    EXPECT_TRUE (overlay().isVisible());
    EXPECT_EQ (overlay().message(), "Are you sure you want to delete the preset \"Doomed\"?");

    confirmDeletion();
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_FALSE (userFile ("Doomed").exists());
    // After the deletion nothing is selected, delete is disabled, the remaining preset is
    // renumbered to id 1 and the current preset name is cleared.
    EXPECT_EQ (panel().presetList.getSelectedId(), 0) << "nothing selected: the list shows None";
    EXPECT_FALSE (panel().deleteButton.isEnabled());
    EXPECT_EQ (items(), (std::vector<std::pair<juce::String, int>> { { "Kept", 1 } }));
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "");
}

TEST_F (PanelTest, CancelChangesNothing)
{
    writePreset (userFile ("Safe"), 0.3f);
    processor->getPresetManager().loadPreset ("Safe");
    open();

    panel().buttonClicked (&panel().deleteButton);
    overlay().buttonClicked (&overlay().cancelButton); // only the overlay listens to Cancel

    EXPECT_FALSE (overlay().isVisible());
    EXPECT_TRUE (userFile ("Safe").existsAsFile());
    EXPECT_EQ (panel().presetList.getText(), "Safe");
    EXPECT_TRUE (panel().deleteButton.isEnabled());
}

TEST_F (PanelTest, PreviousAndNextSelectTheMatchingItem)
{
    writePreset (userFile ("U"), 0.1f);
    writePreset (factoryFile ("Halls", "F"), 0.9f);
    open();
    const auto listed = items();

    // From nothing selected, next picks the first entry, a user preset. The second next reaches
    // the factory entry and loads its decay of 0.9.
    panel().buttonClicked (&panel().nextButton);
    EXPECT_EQ (panel().presetList.getText(), listed[0].first);
    EXPECT_TRUE (panel().deleteButton.isEnabled()) << "a user preset";

    panel().buttonClicked (&panel().nextButton);
    EXPECT_EQ (panel().presetList.getText(), listed[1].first);
    EXPECT_FALSE (panel().deleteButton.isEnabled()) << "a factory preset";
    EXPECT_NEAR (processorState().getRawParameterValue ("decay")->load(), 0.9f, 1e-6f);

    // With two entries, next from the last wraps to the first, and previous from the first wraps
    // to the last.
    panel().buttonClicked (&panel().nextButton);
    EXPECT_EQ (panel().presetList.getText(), listed[0].first) << "wraps";
    panel().buttonClicked (&panel().previousButton);
    EXPECT_EQ (panel().presetList.getText(), listed[1].first);
}

TEST_F (PanelTest, PickingAnEntryLoadsIt)
{
    writePreset (userFile ("Picked"), 0.77f);
    open();

    // The same two steps as pick, spelled out.
    panel().presetList.setSelectedId (1, juce::dontSendNotification);
    panel().comboBoxChanged (&panel().presetList);
    EXPECT_NEAR (processorState().getRawParameterValue ("decay")->load(), 0.77f, 1e-6f);
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "Picked");
    EXPECT_TRUE (panel().deleteButton.isEnabled());
}

TEST_F (PanelTest, FollowsTheStateAHostRestoresWhileItIsOpen)
{
    writePreset (userFile ("Mine"), 0.1f);
    writePreset (userFile ("Yours"), 0.2f);
    writePreset (factoryFile ("Halls", "Big Hall"), 0.6f);
    processor->getPresetManager().loadPreset ("Mine");
    open();
    ASSERT_TRUE (panel().deleteButton.isEnabled());

    // Each step holds the preset name the restored state carries, the text expected in the box,
    // the expected id, and whether delete should be enabled.
    struct Step
    {
        const char* restored;
        const char* shown;
        int id;
        bool deletable;
    };
    // Big Hall is id 3, after the two user presets. A name with no entry is shown as text with id
    // 0. An empty name shows "None".
    const Step steps[] = { { "Big Hall", "Big Hall", 3, false },
                           { "Yours", "Yours", 2, true },
                           { "From Another Machine", "From Another Machine", 0, false },
                           { "", "", 0, false },
                           { "Mine", "Mine", 1, true } };

    for (const auto& step : steps)
    {
        hostRestoresProjectNaming (step.restored);
        // An empty expected text stands for the nothing-selected text "None".
        EXPECT_EQ (shown(), step.shown[0] != 0 ? juce::String (step.shown) : juce::String ("None")) << step.restored;
        EXPECT_EQ (panel().presetList.getSelectedId(), step.id) << step.restored;
        EXPECT_EQ (panel().deleteButton.isEnabled(), step.deletable) << step.restored;
    }

    // The question names the restored preset, and OK deletes exactly that one.
    hostRestoresProjectNaming ("Yours");
    panel().buttonClicked (&panel().deleteButton);
    EXPECT_EQ (overlay().message(), "Are you sure you want to delete the preset \"Yours\"?");

    // Even if the state changes again while the question is open.
    hostRestoresProjectNaming ("Mine");
    // The deletion targets the name taken when the question opened, Yours, not the restored Mine.
    confirmDeletion();
    EXPECT_FALSE (userFile ("Yours").exists());
    EXPECT_TRUE (userFile ("Mine").existsAsFile());
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "Mine") << "not the deleted one: nothing to clear";
    EXPECT_EQ (panel().presetList.getText(), "Mine");
}

TEST_F (PanelTest, ANameFromAnotherMachineInDecomposedFormSelectsAndDeletes)
{
    // The decomposed spelling of the name, as it may arrive from another machine.
    const juce::String decomposed (juce::CharPointer_UTF8 ("Cafe\xcc\x81"));
    writePreset (userFile (decomposed), 0.3f);
    writePreset (userFile ("Zebra"), 0.4f);
    processor->getPresetManager().loadPreset (decomposed);
    open();

    EXPECT_EQ (panel().presetList.getSelectedId(), 1);
    EXPECT_TRUE (panel().deleteButton.isEnabled());

    // Saved again under its composed spelling (as a save dialog may give it): still one preset.
    panel().saveChosenFile (root.user().getChildFile (juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9.vexpreset"))));
    // Saving under the composed spelling reuses the existing entry: there are still two items and
    // id 1 stays selected.
    EXPECT_EQ (items().size(), 2u);
    EXPECT_EQ (panel().presetList.getSelectedId(), 1);
    EXPECT_TRUE (panel().deleteButton.isEnabled());

    panel().buttonClicked (&panel().deleteButton);
    confirmDeletion();
    // The deletion removes the file under its stored decomposed name.
    EXPECT_FALSE (userFile (decomposed).exists());
    EXPECT_EQ (userNamesOnDisk(), juce::StringArray ({ "Zebra" }));
}

TEST_F (PanelTest, AFailedSaveSaysSoInTheStripAndKeepsThePreviousPreset)
{
    writePreset (userFile ("Before"), 0.5f);
    processor->getPresetManager().loadPreset ("Before");
    open();
    auto& message = panel().failureMessage;
    EXPECT_FALSE (message.isVisible());

    // A file where the user folder should be: nothing can be written into it.
    ASSERT_TRUE (root.user().deleteRecursively());
    ASSERT_TRUE (root.user().replaceWithText ("in the way"));
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();

    // Whatever the failed save writes to stderr is captured and dropped, keeping it out of the
    // test output.
    testing::internal::CaptureStderr();
    panel().saveChosenFile (root.user().getChildFile ("After.vexpreset"));
    testing::internal::GetCapturedStderr();

    EXPECT_TRUE (message.isVisible());
    EXPECT_EQ (message.getText(), "Not saved: \"User Presets\" is a file, not a folder");
    // The message takes the list's bounds in the strip.
    EXPECT_EQ (message.getBounds(), panel().presetList.getBounds()) << "over the list, in the strip";
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no dialog";
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore) << "no window of its own";
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "Before");

    // the next action on the strip takes it away
    panel().buttonClicked (&panel().nextButton);
    EXPECT_FALSE (message.isVisible());
}

TEST_F (PanelTest, ASaveRefusedInTheSharedFolderIsShownNotSelected)
{
    if (! canGiveFilesAway())
        GTEST_SKIP() << "giving files to another user needs root";

    // The shared folder (1777) holds another user's preset of the name chosen.
    writePreset (userFile ("Before"), 0.5f);
    writePreset (userFile ("Taken"), 0.9f);
    ASSERT_TRUE (giveAway (root.user(), otherUser, 01777));
    // Taken belongs to a third user, is 0644 and sits in a sticky shared folder, so this user can
    // neither remove it nor overwrite it.
    ASSERT_TRUE (giveAway (userFile ("Taken"), yetAnotherUser, 0644));
    processor->getPresetManager().loadPreset ("Before");
    open();

    testing::internal::CaptureStderr();
    {
        AsOrdinaryUser ordinary;
        ASSERT_TRUE (ordinary.holds());
        panel().saveChosenFile (userFile ("Taken"));
    }
    testing::internal::GetCapturedStderr();

    EXPECT_TRUE (panel().failureMessage.isVisible());
    EXPECT_EQ (panel().failureMessage.getText(), "Not saved: another user's preset has this name");
    EXPECT_EQ (panel().presetList.getText(), "Before") << "not the name that was refused";
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "Before");
    // Taken still holds decay 0.9, so the refused save left it untouched.
    EXPECT_NEAR (juce::parseXML (userFile ("Taken"))->getChildByAttribute ("id", "decay")->getDoubleAttribute ("value"), 0.9, 1e-6);
}

TEST_F (PanelTest, DecomposedCurrentNameMatchesItsComposedEntry)
{
    writePreset (userFile (juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9"))), 0.3f);
    // The current name is set directly in the state, decomposed, while the file on disk uses the
    // composed spelling. The entry must still match and be selected.
    processorState().state.setProperty ("presetName", juce::String (juce::CharPointer_UTF8 ("Cafe\xcc\x81")), nullptr);
    open();

    EXPECT_EQ (panel().presetList.getSelectedId(), 1);
    EXPECT_TRUE (panel().deleteButton.isEnabled());
}

struct PanelBoundsRow
{
    const char* label;
    // A function from the editor to the component whose bounds are checked, because members can be
    // reached only once an editor exists.
    std::function<juce::Component& (MarluneAudioProcessorEditor&)> component;
    juce::Rectangle<int> expected;
};

class PanelLayout : public testing::TestWithParam<PanelBoundsRow> {};

TEST_P (PanelLayout, AtTheDefaultSize)
{
    TemporaryPresetRoot root;
    MarluneAudioProcessor processor (root.get());
    auto editor = openEditor (processor);
    // Bounds are compared as strings, so a failure prints both rectangles.
    EXPECT_EQ (GetParam().component (*editor).getBounds().toString(), GetParam().expected.toString()) << GetParam().label;
}

// Each macro builds a lambda that returns the named member of the preset panel or of the deletion
// overlay as a Component reference.
#define PANEL(member) [] (MarluneAudioProcessorEditor& e) -> juce::Component& { return e.presetPanel.member; }
#define OVERLAY(member) [] (MarluneAudioProcessorEditor& e) -> juce::Component& { return e.presetDeletionOverlay.member; }

// Panel children are in the panel's own coordinates. The panel and the overlay are in the editor's
// default 920×420 area.
INSTANTIATE_TEST_SUITE_P (Table, PanelLayout, testing::Values (
    PanelBoundsRow { "panel", [] (MarluneAudioProcessorEditor& e) -> juce::Component& { return e.presetPanel; }, { 15, 15, 368, 38 } },
    PanelBoundsRow { "previous", PANEL (previousButton), { 0, 0, 23, 38 } },
    PanelBoundsRow { "next", PANEL (nextButton), { 29, 0, 23, 38 } },
    PanelBoundsRow { "list", PANEL (presetList), { 59, 4, 226, 30 } },
    PanelBoundsRow { "save", PANEL (saveButton), { 288, 0, 38, 38 } },
    PanelBoundsRow { "delete", PANEL (deleteButton), { 319, 0, 38, 38 } },
    PanelBoundsRow { "overlay", [] (MarluneAudioProcessorEditor& e) -> juce::Component& { return e.presetDeletionOverlay; }, { 0, 0, 920, 420 } },
    PanelBoundsRow { "cancel", OVERLAY (cancelButton), { 314, 238, 127, 28 } },
    PanelBoundsRow { "ok", OVERLAY (okButton), { 478, 238, 127, 28 } }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (PanelLayout, OverlayTextBox)
{
    TemporaryPresetRoot root;
    MarluneAudioProcessor processor (root.get());
    auto editor = openEditor (processor);
    // The text box is centred in the 920×420 editor: 278 + 364 / 2 = 460 and 140 + 140 / 2 = 210.
    EXPECT_EQ (editor->presetDeletionOverlay.textBox, juce::Rectangle<float> (278.0f, 140.0f, 364.0f, 140.0f));
    EXPECT_FALSE (editor->presetDeletionOverlay.isVisible()) << "hidden until delete is pressed";

    editor->presetPanel.buttonClicked (&editor->presetPanel.deleteButton);
    EXPECT_TRUE (editor->presetDeletionOverlay.isVisible());
    // The overlay must be the last child so that it paints over every sibling.
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->presetDeletionOverlay), editor->getNumChildComponents() - 1)
        << "on top of everything, the resize corner included";
}

TEST (PanelLayout, IconAreasInsideTheButtons)
{
    TemporaryPresetRoot root;
    MarluneAudioProcessor processor (root.get());
    auto editor = openEditor (processor);
    auto& panel = editor->presetPanel;
    auto& look = panel.panelButtonsLookAndFeel;

    EXPECT_EQ (look.iconArea (panel.saveButton).toString(), juce::Rectangle<int> (7, 7, 24, 24).toString());     // (int) (0.2 * 38) = 7
    EXPECT_EQ (look.iconArea (panel.deleteButton).toString(), juce::Rectangle<int> (11, 11, 16, 16).toString()); // (int) (0.29 * 38) = 11
    EXPECT_EQ (look.iconArea (panel.nextButton).toString(), juce::Rectangle<int> (4, 6, 15, 26).toString());     // 4 across, 6 down
}

namespace
{
/** The editor drawn as it is on screen. */
juce::Image renderEditor (MarluneAudioProcessorEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
    return image;
}

/** How far the brightest pixel inside a button stands out from the
    background at its corner, in grey levels. */
int iconContrast (const juce::Image& image, juce::Rectangle<int> button)
{
    // Perceived brightness is scaled to 0..255 and rounded, so results are in grey levels.
    const auto brightness = [&image] (int x, int y) { return juce::roundToInt (255.0f * image.getPixelAt (x, y).getPerceivedBrightness()); };
    // The pixel one step in from the top-left corner stands for the button's background.
    const auto background = brightness (button.getX() + 1, button.getY() + 1);
    auto brightest = background;
    for (int y = button.getY(); y < button.getBottom(); ++y)
        for (int x = button.getX(); x < button.getRight(); ++x)
            brightest = std::max (brightest, brightness (x, y));
    // Never negative, because brightest starts at the background value.
    return brightest - background;
}
} // namespace

TEST_F (PanelTest, ADisabledDeleteButtonLooksUnavailable)
{
    writePreset (userFile ("Mine"), 0.2f);
    processor->getPresetManager().loadPreset ("Mine");
    open();
    auto& button = panel().deleteButton;
    // The button's bounds are relative to the panel. Adding the panel's position gives editor
    // coordinates, which match the rendered image.
    const auto area = button.getBoundsInParent() + panel().getPosition();

    ASSERT_TRUE (button.isEnabled());
    const auto enabled = iconContrast (renderEditor (*editor), area);
    button.setEnabled (false);
    const auto disabled = iconContrast (renderEditor (*editor), area);

    // The idle grey (92) stands about 40 levels above the strip's
    // background; the disabled grey drawn whole (70 over it) stood half as
    // far. Now it is barely there.
    EXPECT_GE (enabled, 30) << "enabled " << enabled << ", disabled " << disabled;
    // Disabled contrast may be at most a third of the enabled one. With enabled at 40, disabled
    // may reach 13.
    EXPECT_LE (disabled * 3, enabled) << "enabled " << enabled << ", disabled " << disabled;
    std::cout << "delete icon contrast: enabled " << enabled << ", disabled " << disabled << std::endl;

    // And it never lights up under the pointer.
    auto& look = panel().panelButtonsLookAndFeel;
    // The two calls differ only in their second flag, and they must give the same colour for the
    // disabled button.
    EXPECT_EQ (look.iconColour (button, true, false), look.iconColour (button, false, false));
}

class TextSizes : public testing::TestWithParam<int> {};

TEST_P (TextSizes, ScaleWithTheEditor)
{
    TemporaryPresetRoot root;
    MarluneAudioProcessor processor (root.get());
    auto editor = openEditor (processor);

    const auto measure = [&] (int width)
    {
        // Keeps the 920:420 aspect with integer division; width 694 gives 316 rows.
        editor->setSize (width, width * 420 / 920);
        auto& knob = *editor->mainComponent.highCutKnob;
        // The slider's first child is taken as its value label. A null result fails the check, and
        // that size then measures 0.
        auto* valueBox = dynamic_cast<juce::Label*> (knob.slider.getChildComponent (0));
        EXPECT_NE (valueBox, nullptr);
        auto& panel = editor->presetPanel;
        return std::array<float, 4> { valueBox != nullptr ? knob.getLookAndFeel().getLabelFont (*valueBox).getHeight() : 0.0f,
                                      knob.titleLabel.getFont().getHeight(),
                                      panel.panelButtonsLookAndFeel.getComboBoxFont (panel.presetList).getHeight(),
                                      panel.panelButtonsLookAndFeel.getPopupMenuFont().getHeight() };
    };

    const auto atDefault = measure (920);
    EXPECT_FLOAT_EQ (atDefault[0], 15.0f) << "the value text of the default size";
    EXPECT_FLOAT_EQ (atDefault[2], 16.0f) << "the list's text of the default size";

    const auto scaled = measure (GetParam());
    const auto scale = static_cast<float> (GetParam()) / 920.0f;
    const char* names[] = { "value text", "title", "list text", "menu text" };
    for (size_t i = 0; i < scaled.size(); ++i)
        EXPECT_NEAR (scaled[i] / atDefault[i], scale, 0.06f * scale) << names[i] << " at " << GetParam();

    // The title-to-value ratio must stay within 0.1 of its value at the default size.
    EXPECT_NEAR (scaled[1] / scaled[0], atDefault[1] / atDefault[0], 0.1f) << "titles and values keep their proportion";
}

INSTANTIATE_TEST_SUITE_P (Widths, TextSizes, testing::Values (694, 1200, 1500));

TEST_F (PanelTest, ARestoredProjectSelectsTheEntryItWasSavedWith)
{
    writePreset (userFile ("Glacier"), 0.1f);
    writePreset (factoryFile ("Halls", "Glacier"), 0.7f);
    writePreset (factoryFile ("Halls", "Tundra"), 0.9f);
    open();
    ASSERT_EQ (menuRows(), "[USER PRESETS] Glacier -- [FACTORY PRESETS] [Halls] Glacier Tundra");

    // The project is saved with the factory Glacier loaded; the user's own
    // Glacier is loaded afterwards, and the project restored with the editor open.
    pick (2);
    juce::MemoryBlock project;
    processor->getStateInformation (project);
    pick (1);
    ASSERT_TRUE (panel().deleteButton.isEnabled());

    processor->setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    deliverPendingMessages();
    // Restoring selects id 2, so the saved state tells the two Glacier entries apart, not just
    // their shared name.
    EXPECT_EQ (panel().presetList.getSelectedId(), 2) << "the factory entry";
    EXPECT_FALSE (panel().deleteButton.isEnabled());

    // OK on delete, pressed anyway, removes nothing of the user's.
    panel().buttonClicked (&panel().deleteButton);
    // The refusal line is captured and dropped. The user's file of the same name must survive.
    testing::internal::CaptureStdout();
    confirmDeletion();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE (userFile ("Glacier").existsAsFile());

    panel().buttonClicked (&panel().nextButton);
    // Next from id 2 reaches Tundra, id 3, and loads its decay of 0.9.
    EXPECT_EQ (panel().presetList.getSelectedId(), 3) << "next goes on from the factory section";
    EXPECT_NEAR (decay(), 0.9f, 1e-6f);

    // A project an earlier version saved names only "Glacier": it cannot
    // tell which, so nothing is selected and nothing can be deleted.
    const auto old = juce::parseXML ("<Parameters presetName=\"Glacier\" version=\"1.1.9\"><PARAM id=\"decay\" value=\"0.5\"/></Parameters>");
    juce::MemoryBlock oldProject;
    // Converts the XML into the binary state form, so setStateInformation receives it like a saved
    // project.
    juce::AudioProcessor::copyXmlToBinary (*old, oldProject);
    processor->setStateInformation (oldProject.getData(), static_cast<int> (oldProject.getSize()));
    deliverPendingMessages();
    EXPECT_EQ (panel().presetList.getSelectedId(), 0);
    EXPECT_EQ (shown(), "Glacier") << "the name is still shown";
    EXPECT_FALSE (panel().deleteButton.isEnabled());

    panel().buttonClicked (&panel().nextButton);
    // With nothing selected, next goes to id 1.
    EXPECT_EQ (panel().presetList.getSelectedId(), 1) << "next starts at the first entry";
}

TEST_F (PanelTest, NamesAreShownComposedAndStoredAsTheyAre)
{
    const juce::String decomposed (juce::CharPointer_UTF8 ("Cafe\xcc\x81")), composed (juce::CharPointer_UTF8 ("Caf\xc3\xa9"));
    writePreset (userFile (decomposed), 0.3f);
    // A factory category whose folder name is decomposed, to check that its heading is shown
    // composed as well.
    writePreset (root.factory (juce::String (juce::CharPointer_UTF8 ("Ha\xcc\x88llen"))).getChildFile ("Big.vexpreset"), 0.5f);
    processor->getPresetManager().loadPreset (decomposed);
    open();

    EXPECT_EQ (items()[0].first, composed) << "in the list";
    EXPECT_EQ (panel().presetList.getText(), composed) << "in the strip";
    EXPECT_TRUE (menuRows().contains (juce::String (juce::CharPointer_UTF8 ("[H\xc3\xa4llen]")))) << menuRows();

    panel().buttonClicked (&panel().deleteButton);
    EXPECT_EQ (overlay().message(), "Are you sure you want to delete the preset \"" + composed + "\"?") << "in the question";
    overlay().buttonClicked (&overlay().cancelButton);

    // Display is composed, but the stored current name keeps its decomposed form and the file
    // stays.
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), decomposed) << "the stored name stays as it is";
    EXPECT_TRUE (userFile (decomposed).existsAsFile());

    // Drawn exactly as the same name spelled composed: no lone accent beside an "e".
    TemporaryPresetRoot otherRoot;
    MarluneAudioProcessor other (otherRoot.get());
    // A second processor and editor on their own root, with the same name saved composed. Its
    // strip is the reference image.
    ASSERT_TRUE (other.getPresetManager().savePreset (composed).wasOk());
    auto otherEditor = openEditor (other);
    const auto strip = panel().getBoundsInParent();
    // The clipped strip must have pixel data, so the comparison below is not between two empty
    // images.
    EXPECT_TRUE (renderEditor (*editor).getClippedImage (strip).getPixelData() != nullptr);
    const auto a = renderEditor (*editor).getClippedImage (strip);
    const auto b = renderEditor (*otherEditor).getClippedImage (strip);
    auto differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0) << "pixels of the strip that differ";
}

struct SlashRow
{
    const char* label;
    std::function<juce::File (const juce::File& userFolder)> chosen; // what the save dialog hands back
};

class NamesTypedWithASlash : public PanelTest, public testing::WithParamInterface<SlashRow> {};

TEST_P (NamesTypedWithASlash, AreRefusedInTheStripAndNothingIsWritten)
{
    writePreset (userFile ("DC"), 0.3f);
    processor->getPresetManager().loadPreset ("DC");
    open();
    const auto before = userFile ("DC").loadFileAsString();
    processorState().getParameter ("decay")->setValueNotifyingHost (0.8f);

    testing::internal::CaptureStderr();
    panel().saveChosenFile (GetParam().chosen (root.user()));
    testing::internal::GetCapturedStderr();

    // No replace question opens even though "DC" exists, because the slash is refused before any
    // name match.
    EXPECT_FALSE (panel().replaceQuestion.isVisible()) << GetParam().label << ": \"DC\" is not what was typed";
    EXPECT_TRUE (panel().failureMessage.isVisible()) << GetParam().label;
    EXPECT_EQ (panel().failureMessage.getText(), "Not saved: a preset name cannot hold \"/\"");
    EXPECT_EQ (userFile ("DC").loadFileAsString(), before);
    EXPECT_EQ (userNamesOnDisk(), juce::StringArray ({ "DC" }));
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "DC");
}

// Four ways the dialog can return a name containing a slash: in the user folder, with the
// extension, below an existing subfolder, and under another folder.
INSTANTIATE_TEST_SUITE_P (Cases, NamesTypedWithASlash, testing::Values (
    SlashRow { "\"AC/DC\" typed in the user folder", [] (const juce::File& user) { return user.getChildFile ("AC").getChildFile ("DC"); } },
    SlashRow { "with the extension", [] (const juce::File& user) { return user.getChildFile ("AC").getChildFile ("DC.vexpreset"); } },
    SlashRow { "below a folder of the user folder that is there", [] (const juce::File& user)
               {
                   EXPECT_TRUE (user.getChildFile ("AC").createDirectory().wasOk());
                   return user.getChildFile ("AC").getChildFile ("DC");
               } },
    SlashRow { "typed in another folder", [] (const juce::File& user)
               { return user.getParentDirectory().getChildFile ("AC").getChildFile ("DC"); } }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (PanelTest, TwinsWhoseNamesDifferOnlyInFormAreListedApartAndEachIsTheOnePicked)
{
    const juce::String composed (juce::CharPointer_UTF8 ("Caf\xc3\xa9 Noir")), decomposed (juce::CharPointer_UTF8 ("Cafe\xcc\x81 Noir"));
    writePreset (userFile (composed), 0.3f);
    writePreset (userFile (decomposed), 0.7f);
    writePreset (userFile ("Zebra"), 0.5f);
    open();

    // decomposed first: "e" before "é" in the stored names
    const std::vector<std::pair<juce::String, int>> expected { { composed + " (decomposed)", 1 }, { composed, 2 }, { "Zebra", 3 } };
    // The decomposed twin sorts first and is shown in composed form with the mark " (decomposed)",
    // so the two entries stay distinguishable.
    ASSERT_EQ (items(), expected);

    pick (2);
    EXPECT_NEAR (decay(), 0.3f, 1e-6f);
    // Id 2, the composed file with decay 0.3, stays selected rather than the first entry that
    // shows the same name.
    EXPECT_EQ (panel().presetList.getSelectedId(), 2) << "the composed entry, the one picked";
    EXPECT_EQ (shown(), composed);

    panel().buttonClicked (&panel().nextButton);
    // Next and previous step from the entry picked, id 2, not from its twin.
    EXPECT_EQ (panel().presetList.getSelectedId(), 3) << "next from the one picked";
    panel().buttonClicked (&panel().previousButton);
    EXPECT_EQ (panel().presetList.getSelectedId(), 2);

    pick (1);
    EXPECT_NEAR (decay(), 0.7f, 1e-6f);
    EXPECT_EQ (panel().presetList.getSelectedId(), 1);
    EXPECT_EQ (shown(), composed + " (decomposed)");

    // the composed one picked and deleted: its twin stays
    pick (2);
    panel().buttonClicked (&panel().deleteButton);
    // The overlay holds the composed name, so the deletion below removes that file and not its
    // twin.
    EXPECT_EQ (overlay().presetName, composed);
    confirmDeletion();
    EXPECT_FALSE (userFile (composed).exists());
    EXPECT_TRUE (userFile (decomposed).existsAsFile());
    // With its twin gone, the remaining entry is shown without the mark.
    EXPECT_EQ (items().front().first, composed) << "alone, it needs no mark";
}

TEST_F (PanelTest, AnEntrySwappedForAFifoSinceTheListWasReadSaysSo)
{
    writePreset (userFile ("Loaded"), 0.2f);
    writePreset (userFile ("Swapped"), 0.9f);
    processor->getPresetManager().loadPreset ("Loaded");
    open();

    ASSERT_TRUE (userFile ("Swapped").deleteFile());
    // A FIFO now sits where the preset file was.
    ASSERT_TRUE (makeFifo (userFile ("Swapped")));
    // Opening a FIFO for reading blocks until a writer appears. hadToFree must stay false, meaning
    // the pick never waited on the pipe.
    PipeWatchdog watchdog (userFile ("Swapped").getFullPathName());

    pick (2);
    EXPECT_FALSE (watchdog.hadToFree()) << "the pick waited on the FIFO";
    EXPECT_EQ (panel().failureMessage.getText(), "Not loaded: it is not a file");
    EXPECT_NEAR (decay(), 0.2f, 1e-6f);
    // The list is rebuilt and leaves the FIFO out, because it is not a regular file.
    EXPECT_EQ (items().size(), 1u) << "and the list leaves it out";
}
