#include "core/PluginProcessor.h"
#include "gui/PluginEditor.h"
#include "support/EditorHarness.h"
#include "support/PrivateDisplay.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

namespace
{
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
    editor->setBoundsConstrained ({ 0, 0, row.requestedWidth, row.requestedWidth * 420 / 920 });
    EXPECT_EQ (editor->getWidth(), row.width) << row.requestedWidth;
    EXPECT_EQ (editor->getHeight(), row.height) << row.requestedWidth;
}

INSTANTIATE_TEST_SUITE_P (Table, EditorResize, testing::Values (
    ResizeRow { 300, 694, 316 },
    ResizeRow { 694, 694, 316 },
    ResizeRow { 920, 920, 420 },
    ResizeRow { 1840, 1500, 684 },
    ResizeRow { 1500, 1500, 684 }),
    [] (const auto& p) { return std::to_string (p.param.requestedWidth); });

TEST (Editor, ResizeLimitsAndRatio)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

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

    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->hexBackground), 0);
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->mainComponent), 1);
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->helpModeButton), 2);
    EXPECT_EQ (editor->mainComponent.getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->mainComponent.duckingMeter->getName(), "duckingMeter");
}

TEST (Editor, HelpModeSwitchesTheTooltipWindow)
{
    useDisplayOfOurOwn(); // switching it on moves the pointer
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);

    EXPECT_FALSE (editor->isHelpModeOn()) << "off whenever the editor opens";
    EXPECT_EQ (editor->helpModeButton.getTooltip(), "Help mode enabled. Hover over elements for information on their use.");

    editor->helpModeButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (editor->isHelpModeOn());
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

    EXPECT_EQ (main.decayKnob->slider.getTextFromValue (main.decayKnob->slider.getValue()), "3.0 sec");
    EXPECT_EQ (main.mixKnob->slider.getTextFromValue (main.mixKnob->slider.getValue()), "33.3 %");
    EXPECT_EQ (main.sizeKnob->slider.getTextFromValue (main.sizeKnob->slider.getValue()), "30 m");

    // the editor moves a parameter, and a host's change moves the knob
    main.decayKnob->slider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (state.getRawParameterValue ("decay")->load(), 1.0f);

    state.getParameter ("predelayMs")->setValueNotifyingHost (state.getParameter ("predelayMs")->convertTo0to1 (120.0f));
    EXPECT_DOUBLE_EQ (main.preDelayKnob->slider.getValue(), 120.0);
}

TEST (Editor, MetersShowTheLouderChannelInStereoAndChannelOneInMono)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    auto editor = openEditor (processor);
    auto& main = editor->mainComponent;
    auto& readings = const_cast<MeterReadings&> (processor.getMeterReadings());

    readings.inputLevelLeft = -40.0f;
    readings.inputLevelRight = -10.0f;
    readings.wetLevelLeft = -30.0f;
    readings.wetLevelRight = -20.0f;
    readings.duckingGainLeft = -6.0f;
    readings.duckingGainRight = -50.0f;

    readings.isStereoInput = true;
    main.timerCallback();
    EXPECT_FLOAT_EQ (main.inputMeter.level, -10.0f);
    EXPECT_FLOAT_EQ (main.duckingMeter->wetLevelDb, -20.0f);
    EXPECT_FLOAT_EQ (main.duckingMeter->gainDb, -6.0f) << "always channel one's gain";

    readings.isStereoInput = false;
    main.timerCallback();
    EXPECT_FLOAT_EQ (main.inputMeter.level, -40.0f);
    EXPECT_FLOAT_EQ (main.duckingMeter->wetLevelDb, -30.0f);
    EXPECT_TRUE (main.isTimerRunning());
    EXPECT_EQ (main.getTimerInterval(), 41);
}

TEST (Editor, TwoEditorsOpenClosingOneKeepsTheOthersFonts)
{
    using Look = MarluneAudioProcessorEditor::CustomFontLookAndFeel;
    MarluneAudioProcessor first { testPresetRoot() }, second { testPresetRoot() };

    auto a = openEditor (first);
    auto b = openEditor (second);
    ASSERT_EQ (&a->customFontLookAndFeel.get(), &b->customFontLookAndFeel.get()) << "one look for the whole process";

    b.reset();
    auto& stillDefault = juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_NE (dynamic_cast<Look*> (&stillDefault), nullptr) << "the open editor keeps drawing with the embedded fonts";
    EXPECT_EQ (stillDefault.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold)), Look::getCustomBoldFont());

    // it still paints, with our typeface
    juce::Image image (juce::Image::ARGB, 920, 420, true);
    juce::Graphics g (image);
    a->paintEntireComponent (g, true);

    a.reset();
    EXPECT_EQ (dynamic_cast<Look*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr) << "no dangling default after the last one";

    auto later = openEditor (first);
    EXPECT_NE (dynamic_cast<Look*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr) << "a later window gets it again";
}

TEST (Editor, OpensAndClosesManyTimes)
{
    useDisplayOfOurOwn(); // help mode moves the pointer
    MarluneAudioProcessor processor { testPresetRoot() };
    for (int i = 0; i < 25; ++i)
    {
        auto editor = openEditor (processor);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        editor->setSize (694 + i * 30, (694 + i * 30) * 420 / 920);
        editor->helpModeButton.setToggleState (i % 2 == 0, juce::sendNotificationSync);
        EXPECT_EQ (editor->isHelpModeOn(), i % 2 == 0);
        editor->mainComponent.timerCallback();
    }
    EXPECT_EQ (processor.getActiveEditor(), nullptr) << "every editor went away";
}
