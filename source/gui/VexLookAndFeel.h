#pragma once

#include "VexColors.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** How the main panel's knobs and its threshold slider look: a flat disc
    under a shine image with a thin ring and a pointer bar; the linear slider
    is a bare triangular pointer with no track. */
class VexLookAndFeel : public juce::LookAndFeel_V4, public VexColors
{
public:
    VexLookAndFeel();

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     juce::Slider::SliderStyle, juce::Slider&) override;

    /** A knob's value text at the height its cell gives it (it scales with
        the editor); other labels as they are. */
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySliderWithColor (juce::Graphics&, int x, int y, int width, int height,
                                    float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                    juce::Slider&, juce::Colour bodyColour, juce::Colour lineColour);

    juce::Image knobShine;
};

/** The Hall flavour: grey knobs with white-smoke lines. */
class HallLookAndFeel final : public VexLookAndFeel
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};
