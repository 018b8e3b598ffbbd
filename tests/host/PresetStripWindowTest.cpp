// The preset strip clicked with a real pointer (XTest), in the editor of the
// plug-in loaded through VST3, checked against the files in the machine-wide
// preset folder the plug-in uses and the presetName in the host's saved state.

#include "support/HostedPlugin.h"
#include "support/PrivateDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace
{
const juce::File presetRoot ("/opt/Application Support/Quorvel Effects/Marlune Hall/Presets");
const juce::String ours[] = { "zz Host Test One", "zz Host Test Two" };

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

class PluginWindow final : public juce::DocumentWindow
{
public:
    explicit PluginWindow (juce::AudioProcessorEditor* editor)
        : DocumentWindow ("Marlune Hall", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (editor, true);
        setTopLeftPosition (60, 60);
        setVisible (true);
    }

    ~PluginWindow() override { clearContentComponent(); }
};

/** Moves the real pointer to a point of the editor and clicks there. */
void clickAt (juce::Component& editor, juce::Point<int> inEditor)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto onScreen = editor.localPointToGlobal (inEditor);
    XTestFakeMotionEvent (display, -1, onScreen.x, onScreen.y, CurrentTime);
    XFlush (display);
    pumpMessages (80);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    pumpMessages (60);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
    XCloseDisplay (display);
    pumpMessages (150);
}

/** Waits, pumping messages, until the condition holds or a few seconds have passed. */
bool eventually (const std::function<bool()>& condition)
{
    for (int attempt = 0; attempt < 60; ++attempt)
    {
        if (condition())
            return true;
        pumpMessages (50);
    }
    return condition();
}

juce::String presetNameInTheHostsState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto component = marlune::host::componentStateOf (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    return xml != nullptr ? xml->getStringAttribute ("presetName") : "<no state>";
}

/** The combined list the plug-in builds: user presets, then factory ones, in folder order. */
juce::StringArray combinedList()
{
    juce::StringArray names;
    for (const auto& f : presetRoot.getChildFile ("User Presets").findChildFiles (juce::File::findFiles, false, "*.vexpreset"))
        names.add (f.getFileNameWithoutExtension());
    for (const auto& category : presetRoot.getChildFile ("Factory Presets").findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (category.isDirectory() && category.getFileName() != "User Presets")
            for (const auto& f : category.findChildFiles (juce::File::findFilesAndDirectories, true, "*.vexpreset"))
                names.add (f.getFileNameWithoutExtension());
    return names;
}

juce::MemoryBlock stateNaming (const juce::String& presetName)
{
    juce::XmlElement parameters ("Parameters");
    parameters.setAttribute ("presetName", presetName);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (parameters, blob);
    return marlune::host::hostStateWithComponent (blob);
}

class PresetStripWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! useDisplayOfOurOwn())
            GTEST_SKIP() << "no display";

        int event = 0, error = 0, major = 0, minor = 0;
        auto* display = XOpenDisplay (nullptr);
        const auto hasXTest = display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
        if (display != nullptr)
            XCloseDisplay (display);
        if (! hasXTest)
            GTEST_SKIP() << "the display has no XTest extension";

        const auto userFolder = presetRoot.getChildFile ("User Presets");
        if (! userFolder.createDirectory().wasOk() || ! userFolder.hasWriteAccess())
            GTEST_SKIP() << "the machine-wide preset folder is not writable here";

        for (const auto& name : ours)
        {
            juce::XmlElement preset ("Parameters");
            preset.setAttribute ("presetName", name);
            auto* decay = preset.createNewChildElement ("PARAM");
            decay->setAttribute ("id", "decay");
            decay->setAttribute ("value", 0.25);
            ASSERT_TRUE (preset.writeTo (userFolder.getChildFile (name + ".vexpreset")));
        }
    }

    void TearDown() override
    {
        for (const auto& name : ours)
            presetRoot.getChildFile ("User Presets").getChildFile (name + ".vexpreset").deleteFile();
    }
};

// Where the strip's controls are at the default size: the panel sits at
// (15, 15); next at (29, 0, 23, 38), previous at (0, 0, 23, 38) and delete at
// (319, 0, 38, 38) inside it; the overlay's OK at (478, 238, 127, 28).
const juce::Point<int> nextButton { 15 + 40, 15 + 19 };
const juce::Point<int> previousButton { 15 + 11, 15 + 19 };
const juce::Point<int> deleteButton { 15 + 338, 15 + 19 };
const juce::Point<int> okButton { 478 + 63, 238 + 14 };
} // namespace

TEST_F (PresetStripWindow, NextPreviousAndDeleteWithTheMouse)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto list = combinedList();
    ASSERT_GE (list.size(), 2);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        auto window = std::make_unique<PluginWindow> (editor.get());
        pumpMessages (400);

        clickAt (*editor, nextButton);
        EXPECT_TRUE (eventually ([&] { return presetNameInTheHostsState (*plugin) == list[0]; }))
            << "no current preset: next loads the first entry, " << list[0] << ", not " << presetNameInTheHostsState (*plugin);

        clickAt (*editor, previousButton);
        EXPECT_TRUE (eventually ([&] { return presetNameInTheHostsState (*plugin) == list[list.size() - 1]; }))
            << "previous from the first wraps to the last, " << list[list.size() - 1] << ", not " << presetNameInTheHostsState (*plugin);

        window.reset();
    }

    // The host restores a project naming one of ours; the next opening selects it.
    const auto restored = stateNaming (ours[1]);
    plugin->setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
    ASSERT_EQ (presetNameInTheHostsState (*plugin), ours[1]);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    auto window = std::make_unique<PluginWindow> (editor.get());
    pumpMessages (400);

    const auto file = presetRoot.getChildFile ("User Presets").getChildFile (ours[1] + ".vexpreset");
    ASSERT_TRUE (file.existsAsFile());

    clickAt (*editor, deleteButton);
    EXPECT_TRUE (file.existsAsFile()) << "nothing is deleted before the answer";
    clickAt (*editor, okButton);

    EXPECT_TRUE (eventually ([&] { return ! file.exists(); })) << "OK deletes the user preset";
    EXPECT_EQ (presetNameInTheHostsState (*plugin), "") << "and the state names no preset";
    EXPECT_TRUE (presetRoot.getChildFile ("User Presets").getChildFile (ours[0] + ".vexpreset").existsAsFile());

    window.reset();
    editor.reset();
    pumpMessages (100);
}
