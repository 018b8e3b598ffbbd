// The editor in a real window, as a DAW opens it: the built bundle loaded
// through VST3 or LV2, its view embedded in a desktop window (through LV2,
// the plug-in's X11 UI in a window of the host's). Needs a display: the test
// main starts Xvfb, and a test without one fails.

#include "support/HostedPlugin.h"
#include "support/PrivateDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Xlib's macros (None, Bool, ...) last, after every header that may use those words.
#include "support/RealPointer.h"

namespace
{
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A desktop window holding a hosted editor, as a host shows it. */
class PluginWindow final : public juce::DocumentWindow
{
public:
    explicit PluginWindow (juce::AudioProcessorEditor* editorToShow)
        : DocumentWindow ("Marlune Hall", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (editorToShow, true);
        setResizable (true, false);
        setTopLeftPosition (40, 40);
        setVisible (true);
    }

    ~PluginWindow() override { clearContentComponent(); }
};

bool haveDisplay()
{
    return useDisplayOfOurOwn();
}

class EditorWindow : public testing::TestWithParam<Format>
{
protected:
    Format format = GetParam();
};
} // namespace

TEST_P (EditorWindow, OpensResizesWithinItsLimitsAndCloses)
{
    ASSERT_TRUE (haveDisplay()) << "no display: Xvfb did not start";

    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<PluginWindow> (editor.get());
    pumpMessages (300);

    EXPECT_EQ (editor->getWidth(), 920);
    EXPECT_EQ (editor->getHeight(), 420);
    EXPECT_TRUE (editor->isShowing());

    if (format == Format::lv2)
    {
        // An LV2 host cannot learn a view's limits: JUCE's LV2 host gives the
        // view whatever size it is asked for, and the plug-in's editor inside
        // keeps to its own limits and ratio (JUCE's LV2 wrapper constrains it
        // within the view). That the plug-in's editor follows the real
        // pointer inside the view, and asks the host to fit it, the corner
        // drag below shows.
        for (const auto& [w, h] : { std::pair { 1800, 900 }, std::pair { 300, 100 }, std::pair { 920, 420 } })
        {
            editor->setSize (w, h);
            pumpMessages (150);
            EXPECT_EQ (editor->getWidth(), w);
            EXPECT_EQ (editor->getHeight(), h);
            EXPECT_TRUE (editor->isShowing());
        }
    }
    else
    {
        // The VST3 wrapper fits a host's request to the editor's limits and ratio
        // itself and rounds up to whole pixels, so sizes may differ by one pixel
        // from the editor's own constrainer (694 x 316, 1500 x 684).
        const std::tuple<int, int, int, int> requests[] = {
            { 300, 100, 694, 316 }, { 1200, 548, 1200, 547 }, { 2400, 1100, 1500, 684 }, { 920, 420, 920, 420 }
        };
        for (const auto& [w, h, expectedW, expectedH] : requests)
        {
            editor->setSize (w, h);
            pumpMessages (150);
            const auto width = editor->getWidth(), height = editor->getHeight();
            EXPECT_NEAR (width, expectedW, 1) << "asked for " << w << " x " << h;
            EXPECT_NEAR (height, expectedH, 1) << "asked for " << w << " x " << h;
            EXPECT_NEAR (height, width * 420.0 / 920.0, 1.0) << "the 920 : 420 proportion holds";
        }
    }

    window.reset();
    editor.reset();
    pumpMessages (100);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}

TEST_P (EditorWindow, OpenedAndClosedManyTimes)
{
    ASSERT_TRUE (haveDisplay()) << "no display: Xvfb did not start";

    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);

    for (int i = 0; i < 12; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "opening " << i;
        auto window = std::make_unique<PluginWindow> (editor.get());
        pumpMessages (60);
        EXPECT_TRUE (editor->isShowing());
        window.reset();
        editor.reset();
        pumpMessages (20);
    }

    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}

TEST_P (EditorWindow, TwoInstancesOpenClosingOneLeavesTheOtherWorking)
{
    ASSERT_TRUE (haveDisplay()) << "no display: Xvfb did not start";

    auto first = loadBuiltPlugin (format);
    auto second = loadBuiltPlugin (format);
    ASSERT_TRUE (first != nullptr && second != nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> firstEditor (first->createEditorIfNeeded());
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second->createEditorIfNeeded());
    auto firstWindow = std::make_unique<PluginWindow> (firstEditor.get());
    auto secondWindow = std::make_unique<PluginWindow> (secondEditor.get());
    pumpMessages (300);

    secondWindow.reset();
    secondEditor.reset();
    pumpMessages (100);

    // the remaining editor is resized, repaints and keeps answering
    firstEditor->setSize (1100, 502);
    pumpMessages (200);
    EXPECT_TRUE (firstEditor->isShowing());
    EXPECT_EQ (firstEditor->getWidth(), 1100);

    // and a later window of the closed instance opens again
    secondEditor.reset (second->createEditorIfNeeded());
    ASSERT_NE (secondEditor, nullptr);
    secondWindow = std::make_unique<PluginWindow> (secondEditor.get());
    pumpMessages (200);
    EXPECT_TRUE (secondEditor->isShowing());

    secondWindow.reset();
    secondEditor.reset();
    firstWindow.reset();
    firstEditor.reset();
    pumpMessages (100);
}

TEST_P (EditorWindow, TheCornerFollowsTheSideTheRealPointerDragsMore)
{
    ASSERT_TRUE (haveDisplay()) << "no display: Xvfb did not start";
    RealPointer pointer;
    ASSERT_TRUE (pointer.available()) << "the display has no XTest extension";

    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    auto window = std::make_unique<PluginWindow> (editor.get());
    pumpMessages (300);
    ASSERT_EQ (editor->getBounds().getBottomRight(), juce::Point<int> (920, 420));

    // One drag after another, each from where the last one left the corner.
    struct Drag
    {
        const char* label;
        int dx, dy;
        int width, height;
    };
    const Drag drags[] = { { "straight down", 0, 100, 1140, 520 },
                           { "straight up", 0, -100, 920, 420 },
                           { "more down than right", 100, 180, 1315, 600 },
                           { "far beyond the largest size", 900, 600, 1500, 684 },
                           { "far back up and left", -900, -600, 694, 316 },
                           { "straight right", 226, 0, 920, 420 } };

    for (const auto& drag : drags)
    {
        // a few pixels inside the corner's triangle
        const auto corner = editor->localPointToGlobal (juce::Point<int> (editor->getWidth() - 4, editor->getHeight() - 4));
        ASSERT_TRUE (pointer.moveOnto (*editor, corner)) << drag.label << ": the window never came under the pointer";
        pointer.drag (corner, corner.translated (drag.dx, drag.dy));
        EXPECT_TRUE (eventually ([&] { return editor->getWidth() == drag.width && editor->getHeight() == drag.height; }))
            << drag.label << ": " << editor->getWidth() << " x " << editor->getHeight() << ", expected " << drag.width << " x " << drag.height;
    }

    window.reset();
    editor.reset();
    pumpMessages (100);
}

MARLUNE_FOR_EACH_FORMAT (EditorWindow);
