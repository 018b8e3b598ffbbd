// The preset strip clicked with a real pointer (XTest), in the editor of the
// plug-in loaded through VST3, checked against the files in the machine-wide
// preset folder the plug-in uses and the presetName in the host's saved state.

#include "support/FilePrivileges.h"
#include "support/HostedPlugin.h"
#include "support/PrivateDisplay.h"

#include <sys/stat.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Xlib's macros (None, Bool, ...) last, after every header that may use those words.
#include "support/RealPointer.h"

namespace
{
// The machine-wide preset root that the plug-in reads. The tests write only under its "User
// Presets" and "Factory Presets" folders, and TearDown removes by name only what they may have
// made.
const juce::File presetRoot ("/opt/Application Support/Quorvel Effects/Marlune Hall/Presets");
// The two user presets that SetUp writes for every test. Their shared prefix, like that of
// damaged, glacier and theirs below, keeps them together in the case-ignoring order, so the
// damaged file sorts directly before "One" and "Two".
const juce::String ours[] = { "zz Host Test One", "zz Host Test Two" };

// Runs the JUCE message loop instead of sleeping, so the window gets mapped and painted and the
// plug-in's asynchronous updates reach the editor while the test waits.
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A top-level window with a native title bar that shows an editor it does not own. The test keeps
// the editor in a unique_ptr and must reset the window first.
class PluginWindow final : public juce::DocumentWindow
{
public:
    explicit PluginWindow (juce::AudioProcessorEditor* editor)
        : DocumentWindow ("Marlune Hall", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
        // The second argument resizes the window to the editor, so the editor keeps its default
        // size and the control points at the end of the namespace stay valid.
        setContentNonOwned (editor, true);
        setTopLeftPosition (60, 60);
        setVisible (true);
    }

    // Detaches the editor before the window is destroyed, so the window never deletes or touches
    // an editor it does not own.
    ~PluginWindow() override { clearContentComponent(); }
};

/** Moves the real pointer to a point of the editor and clicks there. */
void clickAt (juce::Component& editor, juce::Point<int> inEditor)
{
    // A pointer driven through XTest. The fixture has already skipped when it is unavailable, so
    // this assertion only guards the helper.
    RealPointer pointer;
    ASSERT_TRUE (pointer.available());
    // Editor coordinates become screen coordinates here, so the window's position on screen does
    // not change where the click lands.
    const auto onScreen = editor.localPointToGlobal (inEditor);
    ASSERT_TRUE (pointer.moveOnto (editor, onScreen)) << "the editor's window never came under the pointer";
    pointer.click (onScreen);
}

// The presetName attribute of the host's saved document. When there is no document it returns "<no
// state>", which never equals a preset name or the empty name expected after a delete.
juce::String presetNameInTheHostsState (juce::AudioPluginInstance& plugin)
{
    const auto xml = savedDocument (plugin);
    return xml != nullptr ? xml->getStringAttribute ("presetName") : "<no state>";
}

/** The order of a section: by name ignoring case, then as stored. The
    plug-in folds case by Unicode's rules, leaves accents out and compares
    runs of digits by value; for the ASCII names of the installed presets and
    of these tests (no digits but at the end), ignoring case is the same. */
void sortByName (juce::StringArray& names)
{
    // A strict weak order: names that differ ignoring case sort that way, and only equal ones fall
    // back to the exact compare. For example, "zz Host" and "zz host" tie ignoring case, then 'H'
    // (0x48) sorts before 'h' (0x68).
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
    {
        const auto ignoringCase = a.compareIgnoreCase (b);
        return ignoringCase != 0 ? ignoringCase < 0 : a.compare (b) < 0;
    });
}

/** The combined list the plug-in shows: user presets by name, then the
    factory categories by name, each with its presets by name. */
juce::StringArray combinedList()
{
    // User presets come only from the top level of "User Presets" (no recursion), listed by file
    // name without the extension.
    juce::StringArray names;
    for (const auto& f : presetRoot.getChildFile ("User Presets").findChildFiles (juce::File::findFiles, false, "*.vexpreset"))
        names.add (f.getFileNameWithoutExtension());
    sortByName (names);

    // Categories are the direct subfolders of "Factory Presets". A folder there named "User
    // Presets" is left out of them.
    juce::StringArray categories;
    for (const auto& category : presetRoot.getChildFile ("Factory Presets").findChildFiles (juce::File::findDirectories, false, "*"))
        if (category.getFileName() != "User Presets")
            categories.add (category.getFileName());
    sortByName (categories);

    for (const auto& category : categories)
    {
        juce::StringArray inCategory;
        // Within a category the search recurses, so presets in its subfolders join the category
        // and are sorted with it.
        for (const auto& f : presetRoot.getChildFile ("Factory Presets").getChildFile (category).findChildFiles (juce::File::findFiles, true, "*.vexpreset"))
            inCategory.add (f.getFileNameWithoutExtension());
        sortByName (inCategory);
        names.addArray (inCategory);
    }
    // For example, user files Two and One and a category Halls holding B and A give One, Two, A,
    // B.
    return names;
}

// Packs a "Parameters" element as the plug-in's component state and wraps it into the host-level
// blob that setStateInformation takes. presetFile, a path under the preset root, is written only
// when it is not empty.
juce::MemoryBlock stateNaming (const juce::AudioPluginInstance& plugin, const juce::String& presetName, const juce::String& presetFile = {})
{
    juce::XmlElement parameters ("Parameters");
    parameters.setAttribute ("presetName", presetName);
    if (presetFile.isNotEmpty())
        parameters.setAttribute ("presetFile", presetFile);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (parameters, blob);
    return marlune::host::hostStateWithComponent (plugin, blob);
}

// Skips without a private display, without XTest, or when the shared user folder cannot be
// written. Otherwise it writes the two presets in ours, each with decay 0.25.
class PresetStripWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! useDisplayOfOurOwn())
            GTEST_SKIP() << "no display";

        if (! RealPointer().available())
            GTEST_SKIP() << "the display has no XTest extension";

        const auto userFolder = presetRoot.getChildFile ("User Presets");
        // createDirectory succeeds when the folder already exists, so the write-access check is
        // what decides between skipping and going on.
        if (! userFolder.createDirectory().wasOk() || ! userFolder.hasWriteAccess())
            GTEST_SKIP() << "the machine-wide preset folder is not writable here";

        for (const auto& name : ours)
        {
            juce::XmlElement preset ("Parameters");
            preset.setAttribute ("presetName", name);
            auto* decay = preset.createNewChildElement ("PARAM");
            decay->setAttribute ("id", "decay");
            decay->setAttribute ("value", 0.25);
            // A failed write in SetUp aborts the test before any window opens.
            ASSERT_TRUE (preset.writeTo (userFolder.getChildFile (name + ".vexpreset")));
        }
    }

    // Deletes every file name any test may create, whether that test ran or not. Nothing else in
    // the shared folders is touched.
    void TearDown() override
    {
        for (const auto& name : ours)
            userFile (name).deleteFile();
        userFile (damaged).deleteFile();
        userFile (glacier).deleteFile();
        userFile (theirs).deleteFile();
        ourCategory().deleteRecursively();
        // madeFactoryFolder is true only when makeOurCategory found "Factory Presets" missing, so
        // a folder that existed before is kept.
        if (madeFactoryFolder)
            presetRoot.getChildFile ("Factory Presets").deleteFile(); // only if still empty
    }

    /** A factory category of our own, with two presets. */
    void makeOurCategory()
    {
        const auto factory = presetRoot.getChildFile ("Factory Presets");
        // Must be read before createDirectory below, which creates the missing parent too.
        madeFactoryFolder = ! factory.exists();
        ASSERT_TRUE (ourCategory().createDirectory().wasOk());
        // The two names sort next to each other, so next from the first lands on the second. Their
        // decay values differ so the two files are not identical.
        for (const auto& [name, decay] : { std::pair { glacier, 0.6 }, { glacier + " 2", 0.8 } })
        {
            // These files carry no presetName; combinedList takes the names from the file names.
            juce::XmlElement preset ("Parameters");
            auto* child = preset.createNewChildElement ("PARAM");
            child->setAttribute ("id", "decay");
            child->setAttribute ("value", decay);
            ASSERT_TRUE (preset.writeTo (ourCategory().getChildFile (name + ".vexpreset")));
        }
    }

    static juce::File ourCategory() { return presetRoot.getChildFile ("Factory Presets/zz Host Test Halls"); }

    static juce::File userFile (const juce::String& name) { return presetRoot.getChildFile ("User Presets").getChildFile (name + ".vexpreset"); }

    const juce::String damaged { "zz Host Test Damaged" };
    const juce::String glacier { "zz Host Test Glacier" };
    const juce::String theirs { "zz Host Test Theirs" };
    bool madeFactoryFolder = false;
};

/** Gives a folder to another user for a while, and back. */
class FolderOfAnotherUser
{
public:
    // Records the folder's owner, group and mode with stat, then gives it to otherUser with the
    // requested mode. ok holds only when both steps worked.
    FolderOfAnotherUser (const juce::File& folderToLend, mode_t mode)
        : folder (folderToLend)
    {
        known = ::stat (folder.getFullPathName().toRawUTF8(), &before) == 0;
        ok = known && giveAway (folder, otherUser, mode);
    }

    ~FolderOfAnotherUser()
    {
        // If stat failed, nothing was given away, so there is nothing to restore.
        if (! known)
            return;

        // The mask 07777 keeps the permission bits together with setuid, setgid and sticky, and
        // drops the file-type bits that st_mode also holds.
        const auto path = folder.getFullPathName();
        ::chown (path.toRawUTF8(), before.st_uid, before.st_gid);
        ::chmod (path.toRawUTF8(), before.st_mode & 07777);
    }

    bool ok = false;

private:
    juce::File folder;
    struct stat before {};
    bool known = false;
};

// Where the strip's controls are at the default size: the panel sits at
// (15, 15); next at (29, 0, 23, 38), previous at (0, 0, 23, 38) and delete at
// (319, 0, 38, 38) inside it; the overlay's OK at (478, 238, 127, 28).
const juce::Point<int> nextButton { 15 + 40, 15 + 19 };
// Each point is the middle of its control. For next, that is 15 + 29 + 23/2 ≈ 55 across and 15 +
// 38/2 = 34 down. For OK, it is 478 + 127/2 ≈ 541 and 238 + 28/2 = 252.
const juce::Point<int> previousButton { 15 + 11, 15 + 19 };
const juce::Point<int> deleteButton { 15 + 338, 15 + 19 };
const juce::Point<int> okButton { 478 + 63, 238 + 14 };
} // namespace

TEST_F (PresetStripWindow, NextPreviousAndDeleteWithTheMouse)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto list = combinedList();
    // At least two entries are needed, so that the first and the last differ and the wrap is
    // visible.
    ASSERT_GE (list.size(), 2);

    {
        // The first editor lives only in this block, so the restore below happens with no editor
        // open.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        auto window = std::make_unique<PluginWindow> (editor.get());
        pumpMessages (400);

        clickAt (*editor, nextButton);
        // The selection reaches the host's state asynchronously, so it is polled rather than read
        // once.
        EXPECT_TRUE (eventually ([&] { return presetNameInTheHostsState (*plugin) == list[0]; }))
            << "no current preset: next loads the first entry, " << list[0] << ", not " << presetNameInTheHostsState (*plugin);

        clickAt (*editor, previousButton);
        EXPECT_TRUE (eventually ([&] { return presetNameInTheHostsState (*plugin) == list[list.size() - 1]; }))
            << "previous from the first wraps to the last, " << list[list.size() - 1] << ", not " << presetNameInTheHostsState (*plugin);

        // The window goes before the editor leaves the block, so clearContentComponent runs while
        // the editor still exists.
        window.reset();
    }

    // The host restores a project naming one of ours; the next opening selects it.
    const auto restored = stateNaming (*plugin, ours[1]);
    plugin->setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
    // The restore is synchronous: the saved state names ours[1] at once, before any editor opens.
    ASSERT_EQ (presetNameInTheHostsState (*plugin), ours[1]);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    auto window = std::make_unique<PluginWindow> (editor.get());
    pumpMessages (400);

    const auto file = presetRoot.getChildFile ("User Presets").getChildFile (ours[1] + ".vexpreset");
    ASSERT_TRUE (file.existsAsFile());

    clickAt (*editor, deleteButton);
    // The first click only opens the confirmation overlay. The file must still be there until OK
    // is clicked.
    EXPECT_TRUE (file.existsAsFile()) << "nothing is deleted before the answer";
    clickAt (*editor, okButton);

    EXPECT_TRUE (eventually ([&] { return ! file.exists(); })) << "OK deletes the user preset";
    EXPECT_EQ (presetNameInTheHostsState (*plugin), "") << "and the state names no preset";
    // Only the named preset goes; the other user preset is untouched.
    EXPECT_TRUE (presetRoot.getChildFile ("User Presets").getChildFile (ours[0] + ".vexpreset").existsAsFile());

    window.reset();
    editor.reset();
    // The window goes first, then the editor, and the loop drains pending messages before the
    // plug-in is destroyed.
    pumpMessages (100);
}

TEST_F (PresetStripWindow, FollowsAProjectTheHostRestoresWhileItIsOpen)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    auto window = std::make_unique<PluginWindow> (editor.get());
    pumpMessages (400);

    // The strip opened on no preset, delete disabled; the host now restores
    // a project that names one of ours, with the window open.
    const auto restored = stateNaming (*plugin, ours[0]);
    plugin->setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
    // The editor is already open, so it must learn of the new state from the plug-in. The pause
    // lets that update arrive before the clicks.
    pumpMessages (200);

    clickAt (*editor, deleteButton);
    clickAt (*editor, okButton);
    // Only the file of the restored preset disappearing shows that delete acted on it and not on
    // the empty selection the strip opened with.
    EXPECT_TRUE (eventually ([&] { return ! userFile (ours[0]).exists(); })) << "delete follows the restored preset";
    EXPECT_TRUE (userFile (ours[1]).existsAsFile());
    EXPECT_EQ (presetNameInTheHostsState (*plugin), "");

    window.reset();
    editor.reset();
    pumpMessages (100);
}

TEST_F (PresetStripWindow, NextAndPreviousPassOverADamagedFile)
{
    // Sorted by name: ... | Damaged | One | Two | ...
    ASSERT_TRUE (userFile (damaged).replaceWithText ("<Parameters presetName="));
    const auto list = combinedList();
    // For example, with user presets Damaged, One and Two and nothing sorting before them, one is
    // 1, Damaged is at 0 and Two is at 2.
    const auto one = list.indexOf (ours[0]);
    ASSERT_EQ (list[one - 1], damaged);
    ASSERT_EQ (list[one + 1], ours[1]);
    // The entry two before "One", wrapping. With one = 1 and n entries, (1 - 2 + n) % n = n - 1,
    // the last entry of the list.
    const auto beforeDamaged = list[(one - 2 + list.size()) % list.size()];

    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto restored = stateNaming (*plugin, ours[1]);
    // Restored before the editor opens, so the strip starts on "Two".
    plugin->setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    auto window = std::make_unique<PluginWindow> (editor.get());
    pumpMessages (400);

    clickAt (*editor, previousButton);
    EXPECT_TRUE (eventually ([&] { return presetNameInTheHostsState (*plugin) == ours[0]; })) << presetNameInTheHostsState (*plugin);
    // From "One", previous must skip the unreadable entry and land on the one before it.
    clickAt (*editor, previousButton);
    EXPECT_TRUE (eventually ([&] { return presetNameInTheHostsState (*plugin) == beforeDamaged; }))
        << "past the damaged file to " << beforeDamaged << ", not " << presetNameInTheHostsState (*plugin);
    // Next from there must skip the damaged file again and return to "One".
    clickAt (*editor, nextButton);
    EXPECT_TRUE (eventually ([&] { return presetNameInTheHostsState (*plugin) == ours[0]; }))
        << "and forward past it again, not " << presetNameInTheHostsState (*plugin);

    window.reset();
    editor.reset();
    pumpMessages (100);
}

TEST_F (PresetStripWindow, ARestoredProjectKeepsToTheFactoryEntryItWasSavedWith)
{
    // A factory preset and the user's own of the same name; the project was
    // saved with the factory one loaded.
    makeOurCategory();
    {
        juce::XmlElement preset ("Parameters");
        // An empty Parameters element is enough for a user file to be listed under the same name
        // as the factory preset.
        ASSERT_TRUE (preset.writeTo (userFile (glacier)));
    }
    const auto list = combinedList();
    // User presets come first in the list, so the search for the factory copy starts one past the
    // first occurrence. indexOf returns -1 when there is no second one, which fails the next
    // assertion.
    const auto factoryIndex = list.indexOf (glacier, false, list.indexOf (glacier) + 1);
    ASSERT_GT (factoryIndex, list.indexOf (glacier)) << "listed twice";
    ASSERT_EQ (list[factoryIndex + 1], glacier + " 2");

    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    auto window = std::make_unique<PluginWindow> (editor.get());
    pumpMessages (400);

    // Restored with the editor open.
    const auto project = stateNaming (*plugin, glacier, "Factory Presets/zz Host Test Halls/" + glacier + ".vexpreset");
    plugin->setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    pumpMessages (200);

    clickAt (*editor, deleteButton);
    clickAt (*editor, okButton);
    pumpMessages (200);
    // Both clicks are made; the user file surviving shows that the selection stayed on the factory
    // entry.
    EXPECT_TRUE (userFile (glacier).existsAsFile()) << "delete is not offered for the factory entry, and OK removes nothing of the user's";
    EXPECT_TRUE (ourCategory().getChildFile (glacier + ".vexpreset").existsAsFile());

    // Next from the factory entry is glacier + " 2". Going on from the user entry would land
    // elsewhere.
    clickAt (*editor, nextButton);
    EXPECT_TRUE (eventually ([&] { return presetNameInTheHostsState (*plugin) == glacier + " 2"; }))
        << "next goes on from the factory entry, not " << presetNameInTheHostsState (*plugin);

    window.reset();
    editor.reset();
    pumpMessages (100);
}

TEST_F (PresetStripWindow, AnotherUsersPresetInTheSharedFolderIsNotOfferedForDeletion)
{
    if (! canGiveFilesAway())
        GTEST_SKIP() << "giving files to another user needs root";

    {
        juce::XmlElement preset ("Parameters");
        ASSERT_TRUE (preset.writeTo (userFile (theirs)));
    }
    // Mode 0644 makes the file readable by everyone but writable only by its new owner.
    ASSERT_TRUE (giveAway (userFile (theirs), yetAnotherUser, 0644));
    // 01777 makes the folder world-writable with the sticky bit. Under POSIX, only a file's owner,
    // the folder's owner or root may then remove a file in it.
    FolderOfAnotherUser shared (presetRoot.getChildFile ("User Presets"), 01777);
    ASSERT_TRUE (shared.ok);

    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto project = stateNaming (*plugin, theirs, "User Presets/" + theirs + ".vexpreset");
    plugin->setStateInformation (project.getData(), static_cast<int> (project.getSize()));

    // Declared after shared, so it is destroyed first and privileges come back before the folder's
    // owner is restored. TearDown runs later still, so it can delete the file.
    AsOrdinaryUser ordinary;
    ASSERT_TRUE (ordinary.holds());
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    auto window = std::make_unique<PluginWindow> (editor.get());
    pumpMessages (400);

    clickAt (*editor, deleteButton);
    clickAt (*editor, okButton);
    pumpMessages (200);
    EXPECT_TRUE (userFile (theirs).existsAsFile()) << "another user's preset stays";
    // The refused delete also leaves the selection, and so the saved presetName, unchanged.
    EXPECT_EQ (presetNameInTheHostsState (*plugin), theirs) << "and stays the current preset";

    window.reset();
    editor.reset();
    pumpMessages (100);
}
