// The preset strip in a real window, clicked and typed into with the
// display's own pointer and keyboard (XTest), on preset folders of its own.

#include "core/PluginProcessor.h"
#include "gui/PluginEditor.h"
#include "support/EditorHarness.h"
#include "support/FilePrivileges.h"
#include "support/OddEntries.h"
#include "support/PrivateDisplay.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, ...) last, after every header that may use those words.
#include "support/RealPointer.h"

namespace
{
// Each test gets its own preset root and processor; the editor is opened only by tests that call
// openWindow, and the pointer only once SetUp has found a display.
class StripWithThePointer : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here ends the test before its body, so a body never reaches pointer() with
        // realPointer still empty.
        if (! useDisplayOfOurOwn())
            GTEST_SKIP() << "needs a display: the strip is clicked with the real pointer";

        // Opened only now, on the display this process chose.
        realPointer = std::make_unique<RealPointer>();
        if (! pointer().available())
            GTEST_SKIP() << "the display has no XTest extension";
    }

    void TearDown() override
    {
        // The editor's window is taken off the desktop before the editor is destroyed. The 50 ms
        // of messages then let whatever was queued for it run before the processor and the preset
        // root go.
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        runMessagesFor (50);
    }

    // Copies the processor's current state, sets the value of each child whose "id" is "decay",
    // and writes it to the user folder. If no child matches, the file holds the state unchanged.
    void writePreset (const juce::String& name, float decay)
    {
        auto tree = processor->getValueTreeState().copyState();
        for (auto child : tree)
            if (child.getProperty ("id").toString() == "decay")
                child.setProperty ("value", decay, nullptr);
        // createDirectory succeeds when the folder already exists, so a second preset can be
        // written into the same folder.
        ASSERT_TRUE (root.user().createDirectory().wasOk());
        // An ASSERT inside a void helper returns only from the helper, not from the test that
        // called it.
        ASSERT_TRUE (tree.createXml()->writeTo (userFile (name)));
    }

    // For example, "Vocal 1" becomes "Vocal 1.vexpreset" in the user folder.
    juce::File userFile (const juce::String& name) { return root.user().getChildFile (name + ".vexpreset"); }

    void openWindow()
    {
        editor = openEditor (*processor);
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (20, 20);
        // A temporary window at 20, 20, given 300 ms of messages so that it is mapped before the
        // pointer is moved onto it.
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        runMessagesFor (300);
    }

    /** Clicks the middle of a component of the editor. */
    void click (juce::Component& component)
    {
        // The centre of the component's own bounds, turned into screen coordinates, which is what
        // the pointer is moved to.
        const auto onScreen = component.localPointToGlobal (component.getLocalBounds().getCentre());
        // The click is sent only once moveOnto reports that the editor's window lies under the
        // pointer; otherwise it could land on another window.
        ASSERT_TRUE (pointer().moveOnto (*editor, onScreen)) << "the editor's window never came under the pointer";
        pointer().click (onScreen);
    }

    RealPointer& pointer() { return *realPointer; }

    Gui::PresetPanel& panel() { return editor->presetPanel; }
    float decay() { return processor->getValueTreeState().getRawParameterValue ("decay")->load(); }

    std::unique_ptr<RealPointer> realPointer;
    TemporaryPresetRoot root;
    // Declared after root, so root exists before the processor is built from root.get(). It is
    // also destroyed after the processor.
    std::unique_ptr<MarluneAudioProcessor> processor = std::make_unique<MarluneAudioProcessor> (root.get());
    OpenEditor editor;
};

/** The first component of a type below another, depth first. */
template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches = [] (Type&) { return true; })
{
    // Depth first: a match anywhere under an earlier child wins over a later sibling.
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && matches (*typed))
            return typed;
        if (auto* found = findChild<Type> (*child, matches))
            return found;
    }
    return nullptr;
}
} // namespace

TEST_F (StripWithThePointer, ReplacingAPresetIsAskedInTheStripAndNoChangesNothing)
{
    writePreset ("Vocal 1", 0.3f);
    writePreset ("Other", 0.5f);
    // "Other" is made current so the test can show that answering No does not switch to "Vocal 1".
    processor->getPresetManager().loadPreset ("Other");
    openWindow();
    const auto before = userFile ("Vocal 1").loadFileAsString();
    // Changing decay makes the state differ from the file on disk, so a replaced "Vocal 1" reads
    // differently from before.
    processor->getValueTreeState().getParameter ("decay")->setValueNotifyingHost (0.9f);

    // What the save dialog hands back when "Vocal 1" is typed.
    panel().saveChosenFile (root.user().getChildFile ("Vocal 1"));
    // Asserted because the clicks below need the question on screen.
    ASSERT_TRUE (panel().replaceQuestion.isShowing());
    click (panel().replaceQuestion.noButton);
    EXPECT_FALSE (panel().replaceQuestion.isVisible());
    EXPECT_EQ (userFile ("Vocal 1").loadFileAsString(), before) << "no changes nothing";
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "Other");

    panel().saveChosenFile (root.user().getChildFile ("Vocal 1"));
    click (panel().replaceQuestion.yesButton);
    // Polled, since the save and the switch of preset may complete only after further messages.
    EXPECT_TRUE (eventually ([&] { return processor->getPresetManager().getCurrentPreset() == "Vocal 1"; }));
    EXPECT_NE (userFile ("Vocal 1").loadFileAsString(), before) << "yes replaces it";
    EXPECT_EQ (panel().presetList.getText(), "Vocal 1");
}

TEST_F (StripWithThePointer, ANameTypedIntoTheSaveDialogIsTakenAsTyped)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop's own save dialog is installed; this types into JUCE's";

    writePreset ("Vocal 1", 0.3f);
    processor->getPresetManager().loadPreset ("Vocal 1");
    openWindow();
    const auto before = userFile ("Vocal 1").loadFileAsString();
    processor->getValueTreeState().getParameter ("decay")->setValueNotifyingHost (0.9f);

    click (panel().saveButton);

    // JUCE's own dialog: its file name box, typed into with the keyboard.
    juce::TextEditor* nameBox = nullptr;
    // Searches the desktop's top-level components for JUCE's file chooser dialog, and takes the
    // first text editor found in it as the name box. nameBox is set inside the lambda.
    ASSERT_TRUE (eventually ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
                if ((nameBox = findChild<juce::TextEditor> (*dialog)) != nullptr && nameBox->isShowing())
                    return true;
        return false;
    })) << "the save dialog did not open";

    const auto box = nameBox->localPointToGlobal (nameBox->getLocalBounds().getCentre());
    ASSERT_TRUE (pointer().moveOnto (*nameBox, box));
    pointer().click (box);
    // "Vocal 1.5" has a dot in it, and the test expects the file "Vocal 1.5.vexpreset", with the
    // name kept whole.
    pointer().type ("Vocal 1.5");
    pointer().key (XK_Return);

    EXPECT_TRUE (eventually ([&] { return userFile ("Vocal 1.5").existsAsFile(); })) << "a new preset, \"Vocal 1.5\"";
    EXPECT_EQ (userFile ("Vocal 1").loadFileAsString(), before) << "\"Vocal 1\" untouched";
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "Vocal 1.5");
    EXPECT_EQ (panel().presetList.getText(), "Vocal 1.5");
}

TEST_F (StripWithThePointer, ANameWithASlashTypedIntoTheSaveDialogIsRefusedNotSavedUnderAnother)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop's own save dialog is installed; this types into JUCE's";

    writePreset ("DC", 0.3f);
    processor->getPresetManager().loadPreset ("DC");
    openWindow();
    const auto before = userFile ("DC").loadFileAsString();
    processor->getValueTreeState().getParameter ("decay")->setValueNotifyingHost (0.9f);

    click (panel().saveButton);

    juce::TextEditor* nameBox = nullptr;
    ASSERT_TRUE (eventually ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
                if ((nameBox = findChild<juce::TextEditor> (*dialog)) != nullptr && nameBox->isShowing())
                    return true;
        return false;
    })) << "the save dialog did not open";

    const auto box = nameBox->localPointToGlobal (nameBox->getLocalBounds().getCentre());
    ASSERT_TRUE (pointer().moveOnto (*nameBox, box));
    pointer().click (box);
    pointer().type ("AC/DC");
    pointer().key (XK_Return); // the dialog takes "AC" for a folder and keeps "DC" in the box
    // The second Return submits what the first one left in the box.
    pointer().key (XK_Return);

    EXPECT_TRUE (eventually ([&] { return panel().failureMessage.isVisible(); })) << "the strip says why";
    EXPECT_EQ (panel().failureMessage.getText(), "Not saved: a preset name cannot hold \"/\"");
    EXPECT_EQ (userFile ("DC").loadFileAsString(), before) << "\"DC\" untouched";
    EXPECT_FALSE (root.user().getChildFile ("AC").exists());
    // One entry only, "DC.vexpreset": no folder "AC" and no new preset file.
    EXPECT_EQ (root.user().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (processor->getPresetManager().getCurrentPreset(), "DC");
}

// "Bob Pipe" sorts between "A Hall" and "C Hall", so Next from "A Hall" must pass the FIFO to
// reach "C Hall".
TEST_F (StripWithThePointer, AnotherUsersFifoInTheSharedFolderIsSteppedOverWithNext)
{
    if (! canGiveFilesAway())
        GTEST_SKIP() << "giving files to another user needs root";

    writePreset ("A Hall", 0.2f);
    writePreset ("C Hall", 0.6f);
    const auto fifo = userFile ("Bob Pipe");
    ASSERT_TRUE (makeFifo (fifo));
    ASSERT_TRUE (giveAway (fifo, otherUser, 0666));
    // The sticky 01777 folder belongs to a third user, so neither the FIFO nor the folder belongs
    // to the ordinary user.
    ASSERT_TRUE (giveAway (root.user(), yetAnotherUser, 01777));
    PipeWatchdog watchdog (fifo.getFullPathName());

    // The rest of the test runs under ordinary, and holds() checks that this took effect.
    AsOrdinaryUser ordinary;
    ASSERT_TRUE (ordinary.holds());
    processor->getPresetManager().loadPreset ("A Hall");
    openWindow();
    // Two items only: "A Hall" and "C Hall".
    EXPECT_EQ (panel().presetList.getNumItems(), 2) << "the FIFO is no preset";

    click (panel().nextButton);
    EXPECT_TRUE (eventually ([&] { return processor->getPresetManager().getCurrentPreset() == "C Hall"; }));
    EXPECT_NEAR (decay(), 0.6f, 1e-6f);
    EXPECT_EQ (panel().presetList.getText(), "C Hall");
    EXPECT_FALSE (watchdog.hadToFree()) << "the host waited on another user's FIFO";
}

TEST_F (StripWithThePointer, AnotherUsersPresetCannotBeDeletedWithAClick)
{
    if (! canGiveFilesAway())
        GTEST_SKIP() << "giving files to another user needs root";

    writePreset ("Theirs", 0.4f);
    // In a sticky folder, only the owner of a file or of the folder may delete the file. The
    // ordinary user owns neither, so the strip has to disable delete.
    ASSERT_TRUE (giveAway (root.user(), otherUser, 01777));
    ASSERT_TRUE (giveAway (userFile ("Theirs"), yetAnotherUser, 0644));

    AsOrdinaryUser ordinary;
    ASSERT_TRUE (ordinary.holds());
    processor->getPresetManager().loadPreset ("Theirs");
    openWindow();
    ASSERT_EQ (panel().presetList.getText(), "Theirs");
    EXPECT_FALSE (panel().deleteButton.isEnabled());

    // The click goes to the disabled button anyway, to show that it opens no question.
    click (panel().deleteButton);
    EXPECT_FALSE (editor->presetDeletionOverlay.isVisible()) << "a disabled delete asks nothing";
    EXPECT_TRUE (userFile ("Theirs").existsAsFile());
}
