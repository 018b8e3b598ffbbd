#pragma once

#include "HelpMode.h"
#include "HexBackground.h"
#include "MainComponent.h"
#include "PresetPanel.h"
#include "TooltipTexts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MarluneAudioProcessor;

namespace Service
{
class PresetManager;
}

/** The plug-in's window: the honeycomb, the controls on it, the preset strip
    with its deletion overlay, the help button; resizable at a fixed 920 : 420
    proportion. It owns everything on screen
    and keeps no state of its own. */
class MarluneAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                          private juce::Button::Listener,
                                          public TooltipTexts
{
public:
    /** Gives every text in the plug-in the embedded typefaces. One instance is
        shared by all open editors of the process and is the default look
        while any of them is open; the typefaces are created once per process. */
    class CustomFontLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

        static juce::Typeface::Ptr getCustomRegularFont();
        static juce::Typeface::Ptr getCustomBoldFont();

        /** Bold when the style holds "Bold" as a whole word, in any case. */
        static bool isBoldStyle (const juce::String& typefaceStyle);
    };

    /** Sizes follow the width: the width within its limits, the height the
        width over the aspect ratio, truncated (so the smallest window is
        694 x 316 and the largest 1500 x 684). A drag of only the top or bottom
        edge follows the height instead. */
    class ProportionalConstrainer final : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds, const juce::Rectangle<int>& limits,
                          bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override;
    };

    MarluneAudioProcessorEditor (MarluneAudioProcessor&, juce::AudioProcessorValueTreeState&, Service::PresetManager&);
    ~MarluneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isHelpModeOn() const noexcept { return tooltipWindow != nullptr; }

    ProportionalConstrainer sizeConstrainer;
    juce::SharedResourcePointer<CustomFontLookAndFeel> customFontLookAndFeel;
    MarluneAudioProcessor& audioProcessor;
    const float horizontalGridOffset = 1.0f;
    const float verticalGridOffset = -0.106f;
    const double defaultWidth = 920.0;
    const double defaultHeight = 420.0;
    const float cellSizeFactor = 1.0f / 9.0f;
    PresetDeletionOverlay presetDeletionOverlay;
    Gui::PresetPanel presetPanel;
    const double minimumWidth = 694.0;
    const double maximumWidth = 1500.0;
    vex::HexGridColorManager hexGridColorManager;
    HexBackground hexBackground;
    MainComponent mainComponent;
    juce::ToggleButton helpModeButton;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    HelpModeToggleButtonLookAndFeel helpModeButtonLookAndFeel;

private:
    void buttonClicked (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarluneAudioProcessorEditor)
};
