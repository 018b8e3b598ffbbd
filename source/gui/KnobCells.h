#pragma once

#include "VexColors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <string>

/** A slider that only ever shows a number. A host may send a parameter NaN;
    the parameter ignores it, but its attachment hands it on to the slider,
    which would then spin with the attachment, each passing NaN to the
    other. Given a value that is not a number, it keeps the last one that
    was, without telling anyone. */
class FiniteSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    void valueChanged() override
    {
        if (std::isfinite (getValue()))
            lastFiniteValue = getValue();
        else
            setValue (lastFiniteValue, juce::dontSendNotification);
    }

private:
    double lastFiniteValue = 0.0;
};

/** A knob cell: a title above a rotary knob with its value box below. */
class VexButtonComponent final : public juce::Component
{
public:
    VexButtonComponent (std::string title, std::string valueSuffix);

    void resized() override;

    FiniteSlider slider;
    juce::Label titleLabel;
    float titleHeightRatio = 0.23f;
    float textBoxHeightRatio = 0.2f;
    float textBoxWidthRatio = 0.75f;

    /** The height of the value text, which the main panel scales with the
        editor as the titles scale with the cell; the slider's look reads it
        from the slider (see valueTextHeightProperty). */
    float valueTextHeight = defaultValueTextHeight;

    /** The toolkit's label text height: the value text at the editor's default size. */
    static constexpr float defaultValueTextHeight = 15.0f;
    static const juce::Identifier valueTextHeightProperty;
};

/** The input level meter: despite its name, a bar that grows upward. */
class SimpleHorizontalMeter final : public juce::Component, public VexColors
{
public:
    void paint (juce::Graphics&) override;

    float level = -60.0f;
    float rangeStart = -60.0f;
    float rangeEnd = 0.0f;
};

/** Two bars: the wet level growing from the bottom, the ducking gain
    reduction hanging from the top. */
class DuckingMeter final : public juce::Component, public VexColors, public juce::SettableTooltipClient
{
public:
    void paint (juce::Graphics&) override;

    float wetLevelDb = 0.0f;
    float gainDb = 0.0f;
    float wetRangeStart = -60.0f;
    float wetRangeEnd = 0.0f;
    float gainRangeStart = 0.0f;
    float gainRangeEnd = -60.0f;
    juce::Colour accentColor;
};

/** SVG text to one path: the outline of everything the SVG draws. Text that
    does not parse gives an empty path. */
std::unique_ptr<juce::Path> createPathFromSVG (const char* svgText);
