#pragma once

#include "HelpMode.h"
#include "HexBackground.h"
#include "MainComponent.h"
#include "PresetPanel.h"
#include "TooltipTexts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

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

    /** Keeps the window at the 920 : 420 proportion within its limits. The
        size follows one side: the width for a drag of the left or right edge
        (and for a size set by code), the height for a drag of the top or
        bottom edge, and for a corner whichever side the drag has changed
        more, relative to its size when the drag began. The height is always
        the width over the aspect ratio, truncated, and a height is reached
        by the narrowest width that gives it, so the sizes are the same
        whichever side leads: 694 x 316 at the smallest, 920 x 420 by
        default, 1500 x 684 at the largest. */
    class ProportionalConstrainer final : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds, const juce::Rectangle<int>& limits,
                          bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override;
        void resizeStart() override;
        void resizeEnd() override;

    private:
        // A corner drag asks for the size at its start plus the distance
        // dragged, so the leading side is judged against that start.
        bool dragStarting = false;
        std::optional<juce::Rectangle<int>> dragStart;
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
