/*
 * Opens the plug-in editor through the harness on a processor with a test preset root, then checks
 * its behaviour. It checks how it resizes, both by bounds and by a corner drag through its
 * constrainer, and the order of its children. It also checks help mode and tooltips, that knobs
 * and parameters follow each other, that a non-finite host value leaves controls alone, and what
 * the meters read. Further tests cover the one shared look that lives only while an editor is
 * open, a real click on the threshold slider, and opening and closing many times. Tests that move
 * the pointer first switch to a display of their own.
 */
#include "core/PluginProcessor.h"
#include "gui/PluginEditor.h"
#include "support/EditorHarness.h"
#include "support/PrivateDisplay.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

#include <limits>

// Xlib's macros (None, Bool, ...) last, after every header that may use those words.
#include "support/RealPointer.h"

namespace
{
// One resize request and the size the editor is expected to settle on.
struct ResizeRow
{
    int requestedWidth;
    int width, height;
};

class EditorResize : public testing::TestWithParam<ResizeRow> {};
} // namespace

TEST_P (EditorResize, KeepsTheProportionWithinTheLimits)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 920);
    EXPECT_EQ (editor->getHeight(), 420);
    EXPECT_TRUE (editor->isResizable());

    const auto row = GetParam();
    // The height asked for keeps the default 920:420 proportion with integer division, e.g. 300
    // gives 136, so only the limits change the result.
    editor->setBoundsConstrained ({ 0, 0, row.requestedWidth, row.requestedWidth * 420 / 920 });
    EXPECT_EQ (editor->getWidth(), row.width) << row.requestedWidth;
    EXPECT_EQ (editor->getHeight(), row.height) << row.requestedWidth;
}

// Below the minimum, 300 goes up to 694 × 316. Above the maximum, 1840 × 840 comes down to 1500 ×
// 684. 694 and 1500 lie on the limits and stay as they are.
INSTANTIATE_TEST_SUITE_P (Table, EditorResize, testing::Values (
    ResizeRow { 300, 694, 316 },
    ResizeRow { 694, 694, 316 },
    ResizeRow { 920, 920, 420 },
    ResizeRow { 1840, 1500, 684 },
    ResizeRow { 1500, 1500, 684 }),
    [] (const auto& p) { return std::to_string (p.param.requestedWidth); });

namespace
{
struct CornerDragRow
{
    const char* label;
    juce::Rectangle<int> start;
    // Each request is a whole size measured from the drag's start, not a step added to the last
    // result.
    std::vector<juce::Point<int>> requests; // sizes the corner asks for, one per step of the drag
    int width, height;

    // Lets a failing row print as its label rather than as raw bytes.
    friend void PrintTo (const CornerDragRow& row, std::ostream* os) { *os << row.label; }
};

class CornerDrag : public testing::TestWithParam<CornerDragRow> {};
} // namespace

TEST_P (CornerDrag, FollowsTheSideTheDragChangedMore)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    const auto& row = GetParam();
    editor->setBounds (row.start);
    ASSERT_EQ (editor->getBounds(), row.start);

    // What the bottom-right corner does: the size at the start of the drag
    // plus the distance dragged, each step fitted by the constrainer.
    auto* constrainer = editor->getConstrainer();
    // Bracketing the requests with resizeStart and resizeEnd, as a drag does, lets the constrainer
    // compare each request with the size the drag began at.
    constrainer->resizeStart();
    for (const auto& size : row.requests)
        constrainer->setBoundsForComponent (editor.get(), row.start.withSize (size.x, size.y), false, false, true, true);
    constrainer->resizeEnd();

    EXPECT_EQ (editor->getWidth(), row.width) << row.label;
    EXPECT_EQ (editor->getHeight(), row.height) << row.label;
    EXPECT_EQ (editor->getPosition(), row.start.getPosition()) << "the top left stays";
}

namespace
{
// Builds one request per pixel of height between from and to, always at the start width of 920.
// For example, stepsDown (420, 520) gives 100 requests, with heights 421 to 520.
std::vector<juce::Point<int>> stepsDown (int from, int to)
{
    std::vector<juce::Point<int>> steps;
    // The step's sign comes from the direction, so the loop also counts down. With from equal to
    // to it builds no request.
    for (int h = from; h != to; h += from < to ? 1 : -1)
        steps.push_back ({ 920, h + (from < to ? 1 : -1) });
    return steps;
}
} // namespace

// Whichever side moved more sets the other through the 920:420 ratio. Down by 100 gives 520 × 920
// / 420 ≈ 1139.05, which the table expects as 1140. Right by 200 gives 1120 × 420 / 920 ≈ 511.3,
// so 511. The pixel-steps row must land where the single step does, with no drift from rounding
// each step. Requests past a limit, even negative sizes, end at 694 × 316 or 1500 × 684.
INSTANTIATE_TEST_SUITE_P (Table, CornerDrag, testing::Values (
    CornerDragRow { "straight down", { 0, 0, 920, 420 }, { { 920, 520 } }, 1140, 520 },
    CornerDragRow { "down in one-pixel steps", { 0, 0, 920, 420 }, stepsDown (420, 520), 1140, 520 },
    CornerDragRow { "more down than right", { 0, 0, 920, 420 }, { { 1020, 600 } }, 1315, 600 },
    CornerDragRow { "straight right", { 0, 0, 920, 420 }, { { 1120, 420 } }, 1120, 511 },
    CornerDragRow { "straight left", { 0, 0, 920, 420 }, { { 820, 420 } }, 820, 374 },
    CornerDragRow { "straight up, back to the default", { 30, 40, 1140, 520 }, { { 1140, 420 } }, 920, 420 },
    CornerDragRow { "down to the largest height", { 0, 0, 920, 420 }, { { 920, 684 } }, 1499, 684 },
    CornerDragRow { "far down and right", { 0, 0, 920, 420 }, { { 1820, 1020 } }, 1500, 684 },
    CornerDragRow { "far up and left", { 0, 0, 1500, 684 }, { { 600, 84 } }, 694, 316 },
    CornerDragRow { "beyond the top left", { 0, 0, 920, 420 }, { { -30, -80 } }, 694, 316 }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST (Editor, ResizeLimitsAndRatio)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // A fixed ratio of 920:420, with minimum and maximum that both stay close to it (694 / 316 and
    // 1500 / 684).
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 920.0 / 420.0, 1e-9);
    EXPECT_EQ (constrainer->getMinimumWidth(), 694);
    EXPECT_EQ (constrainer->getMinimumHeight(), 316);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1500);
    EXPECT_EQ (constrainer->getMaximumHeight(), 684);
}

TEST (Editor, ChildrenInDrawingOrder)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);

    // Lower indices are drawn first: the hex background under everything and the help button on
    // top of the panel that fills the editor.
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->hexBackground), 0);
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->mainComponent), 1);
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->helpModeButton), 2);
    EXPECT_EQ (editor->mainComponent.getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->mainComponent.duckingMeter->getName(), "duckingMeter");
}

TEST (Editor, HelpModeSwitchesTheTooltipWindow)
{
    // Help mode moves the pointer, so it must not move the pointer of a display the tester is
    // using.
    useDisplayOfOurOwn(); // switching it on moves the pointer
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);

    EXPECT_FALSE (editor->isHelpModeOn()) << "off whenever the editor opens";
    EXPECT_EQ (editor->helpModeButton.getTooltip(), "Help mode enabled. Hover over elements for information on their use.");

    // Synchronous notification, so the button's handler has run before the next line checks the
    // editor.
    editor->helpModeButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (editor->isHelpModeOn());
    // While help mode is on, the tooltip window belongs to the editor.
    EXPECT_EQ (editor->tooltipWindow->getParentComponent(), editor.get());

    editor->helpModeButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (editor->isHelpModeOn());
}

TEST (Editor, ControlsCarryTheirHelpTexts)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    auto& main = editor->mainComponent;
    TooltipTexts table;

    // The table holds UTF-8 strings keyed by name. The size knob's text is under "sizeKnobRooms",
    // not under its own member name.
    EXPECT_EQ (main.sizeKnob->slider.getTooltip(), juce::String::fromUTF8 (table.texts["sizeKnobRooms"].c_str()));
    EXPECT_EQ (main.diffusionKnob->slider.getTooltip(), juce::String::fromUTF8 (table.texts["diffusionKnob"].c_str()));
    EXPECT_EQ (main.tiltKnob->slider.getTooltip(), juce::String::fromUTF8 (table.texts["tiltKnob"].c_str()));
    EXPECT_EQ (main.modLabel.getTooltip(), juce::String::fromUTF8 (table.texts["modLabel"].c_str()));
    EXPECT_EQ (main.duckingThresholdSlider.getTooltip(), juce::String::fromUTF8 (table.texts["duckingThresholdSlider"].c_str()));
    EXPECT_EQ (main.duckingMeter->getTooltip(), juce::String::fromUTF8 (table.texts["duckingMeter"].c_str()));
}

TEST (Editor, KnobsFollowTheirParameters)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    auto& state = processor.getValueTreeState();
    auto& main = editor->mainComponent;

    // Default values as the sliders format them, with each parameter's unit suffix.
    EXPECT_EQ (main.decayKnob->slider.getTextFromValue (main.decayKnob->slider.getValue()), "3.0 sec");
    EXPECT_EQ (main.mixKnob->slider.getTextFromValue (main.mixKnob->slider.getValue()), "33.3 %");
    EXPECT_EQ (main.sizeKnob->slider.getTextFromValue (main.sizeKnob->slider.getValue()), "30 m");

    // the editor moves a parameter, and a host's change moves the knob
    main.decayKnob->slider.setValue (1.0, juce::sendNotificationSync);
    // The slider wrote the parameter, and the raw value is in the parameter's own range, not the
    // 0-to-1 one.
    EXPECT_FLOAT_EQ (state.getRawParameterValue ("decay")->load(), 1.0f);

    // The host side speaks 0 to 1, so 120 ms is converted before it is set. The knob must then
    // show 120 itself.
    state.getParameter ("predelayMs")->setValueNotifyingHost (state.getParameter ("predelayMs")->convertTo0to1 (120.0f));
    EXPECT_DOUBLE_EQ (main.preDelayKnob->slider.getValue(), 120.0);
}

TEST (Editor, ANonFiniteValueFromAHostLeavesEveryKnobOnTheValueHeld)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    auto& state = processor.getValueTreeState();
    auto& main = editor->mainComponent;
    const std::pair<VexButtonComponent*, const char*> knobs[] = { { main.mixKnob.get(), "mix" }, { main.decayKnob.get(), "decay" },
                                                                  { main.highCutKnob.get(), "highCut" }, { main.tiltKnob.get(), "tilt" } };

    for (const auto& [knob, id] : knobs)
    {
        auto* parameter = state.getParameter (id);
        // A known normalised value first, so that whatever is held before the NaN is known.
        parameter->setValueNotifyingHost (0.25f);
        const auto held = parameter->getValue();
        const auto value = knob->slider.getValue();
        const auto text = knob->slider.getTextFromValue (value);

        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        // Lets updates posted to the message thread arrive before the checks, so a NaN passed on
        // late would still be caught.
        runMessagesFor (20);

        EXPECT_DOUBLE_EQ (knob->slider.getValue(), value) << id;
        EXPECT_EQ (knob->slider.getTextFromValue (knob->slider.getValue()), text) << id;
        // The parameter too keeps its last value: it took no NaN that a knob could read back
        // later.
        EXPECT_FLOAT_EQ (parameter->getValue(), held) << id;
    }

    // The threshold slider too; and nothing keeps passing NaN round.
    auto* threshold = state.getParameter ("duckingAmount");
    threshold->setValueNotifyingHost (0.5f);
    const auto before = main.duckingThresholdSlider.getValue();
    threshold->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    runMessagesFor (20);
    EXPECT_DOUBLE_EQ (main.duckingThresholdSlider.getValue(), before);
}

TEST (Editor, MetersShowTheLouderChannelInStereoAndChannelOneInMono)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    auto& main = editor->mainComponent;
    // The readings are read-only from outside, but the test writes them directly so that each
    // meter's choice of channel shows.
    auto& readings = const_cast<MeterReadings&> (processor.getMeterReadings());

    readings.inputLevelLeft = -40.0f;
    readings.inputLevelRight = -10.0f;
    readings.wetLevelLeft = -30.0f;
    readings.wetLevelRight = -20.0f;
    readings.duckingGainLeft = -6.0f;
    readings.duckingGainRight = -50.0f;

    readings.isStereoInput = true;
    // Called by hand rather than waiting on the timer, so the meters take these readings at once.
    main.timerCallback();
    EXPECT_FLOAT_EQ (main.inputMeter.level, -10.0f);
    EXPECT_FLOAT_EQ (main.duckingMeter->wetLevelDb, -20.0f);
    // Left is -6 dB and right -50 dB. The louder-channel rule would not pick -6, so this shows the
    // gain is taken from channel one alone.
    EXPECT_FLOAT_EQ (main.duckingMeter->gainDb, -6.0f) << "always channel one's gain";

    readings.isStereoInput = false;
    main.timerCallback();
    EXPECT_FLOAT_EQ (main.inputMeter.level, -40.0f);
    EXPECT_FLOAT_EQ (main.duckingMeter->wetLevelDb, -30.0f);
    EXPECT_TRUE (main.isTimerRunning());
    // The meters refresh every 41 ms while the editor is open.
    EXPECT_EQ (main.getTimerInterval(), 41);
}

TEST (Editor, TwoEditorsOpenClosingOneKeepsTheOthersFonts)
{
    using Look = MarluneAudioProcessorEditor::CustomFontLookAndFeel;
    MarluneAudioProcessor first { testPresetRoot() }, second { testPresetRoot() };

    auto a = openEditor (first);
    auto b = openEditor (second);
    // Two processors, but their editors share one look object.
    ASSERT_EQ (&a->customFontLookAndFeel.get(), &b->customFontLookAndFeel.get()) << "one look for the whole process";

    // Closing the second editor must not take away the default look the first is still drawing
    // with.
    b.reset();
    auto& stillDefault = juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_NE (dynamic_cast<Look*> (&stillDefault), nullptr) << "the open editor keeps drawing with the embedded fonts";
    // Asking the default look for a bold font gives the embedded bold typeface.
    EXPECT_EQ (stillDefault.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold)), Look::getCustomBoldFont());

    // it still paints, with our typeface
    juce::Image image (juce::Image::ARGB, 920, 420, true);
    juce::Graphics g (image);
    // Painting the remaining editor after the other closed must still work with the shared look.
    a->paintEntireComponent (g, true);

    a.reset();
    // With the last editor gone, the default look is no longer the custom one, so nothing is left
    // pointing at a destroyed object.
    EXPECT_EQ (dynamic_cast<Look*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr) << "no dangling default after the last one";

    // Opening again installs the look anew; it was not a one-off per process.
    auto later = openEditor (first);
    EXPECT_NE (dynamic_cast<Look*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr) << "a later window gets it again";
}

namespace
{
class ThresholdSliderAtWidth : public testing::TestWithParam<int> {};
} // namespace

TEST_P (ThresholdSliderAtWidth, HasNoValueBoxToClickInto)
{
    // The click goes through the real pointer, which needs a display of its own and the XTest
    // extension, so without either the test is skipped.
    if (! useDisplayOfOurOwn())
        GTEST_SKIP() << "needs a display: the slider is clicked with the real pointer";
    RealPointer pointer;
    if (! pointer.available())
        GTEST_SKIP() << "the display has no XTest extension";

    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    // Height from width at the default proportion, e.g. 1450 × 420 / 920 = 662.
    editor->setSize (GetParam(), GetParam() * 420 / 920);
    editor->setTopLeftPosition (10, 10);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // Lets the window be mapped and laid out before the slider's children and screen position are
    // read.
    runMessagesFor (300);

    auto& slider = editor->mainComponent.duckingThresholdSlider;
    // A child that is visible and has a size could take the click; none may have both.
    for (auto* child : slider.getChildren())
        EXPECT_FALSE (child->isVisible() && ! child->getBounds().isEmpty()) << "nothing but the slider itself, at " << GetParam();

    // Its left edge, halfway down: where a value box would begin.
    const auto value = slider.getValue();
    // One pixel in from the left edge, halfway down, given in screen coordinates for the real
    // pointer.
    const auto edge = slider.localPointToGlobal (juce::Point<int> (1, slider.getHeight() / 2));
    ASSERT_TRUE (pointer.moveOnto (slider, edge)) << "the editor never came under the pointer";
    pointer.click (edge);

    // Kept in a std::function so the lambda can call itself on each child; a plain auto lambda
    // cannot name itself.
    const std::function<bool (juce::Component&)> hasTextEditor = [&] (juce::Component& c)
    {
        if (dynamic_cast<juce::TextEditor*> (&c) != nullptr)
            return true;
        for (auto* child : c.getChildren())
            if (hasTextEditor (*child))
                return true;
        return false;
    };
    EXPECT_FALSE (hasTextEditor (*editor)) << "a click opens no text field, at " << GetParam();
    // Snapping to the mouse is off, so a click without movement must leave the value as it was.
    EXPECT_EQ (slider.getValue(), value) << "a click without a drag moves nothing";

    // Takes the window off the desktop before the editor is destroyed at the end of scope.
    editor->removeFromDesktop();
}

// Several widths, from the default up to the largest, where the slider and a value box might lay
// out differently.
INSTANTIATE_TEST_SUITE_P (Widths, ThresholdSliderAtWidth, testing::Values (920, 1387, 1390, 1450, 1500));

TEST (Editor, OpensAndClosesManyTimes)
{
    useDisplayOfOurOwn(); // help mode moves the pointer
    MarluneAudioProcessor processor { testPresetRoot() };
    // Each editor is destroyed when its unique pointer leaves the loop body, so every pass opens a
    // fresh editor on the same processor.
    for (int i = 0; i < 25; ++i)
    {
        auto editor = openEditor (processor);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        // Widths run from 694 to 1414 in steps of 30, all within the limits. The height keeps the
        // default proportion.
        editor->setSize (694 + i * 30, (694 + i * 30) * 420 / 920);
        editor->helpModeButton.setToggleState (i % 2 == 0, juce::sendNotificationSync);
        EXPECT_EQ (editor->isHelpModeOn(), i % 2 == 0);
        editor->mainComponent.timerCallback();
    }
    // The processor no longer points at any closed editor.
    EXPECT_EQ (processor.getActiveEditor(), nullptr) << "every editor went away";
}
