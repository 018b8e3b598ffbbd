/*
 * Lays out and paints the knob cells and the two meters, and turns SVG text into paths. A knob
 * cell sizes its title, value box and knob from its own height through three ratios. It stores its
 * value text height as a property on the slider, where the look reads it. Both meters map decibel
 * values linearly onto their heights.
 */
#include "KnobCells.h"

const juce::Identifier VexButtonComponent::valueTextHeightProperty { "valueTextHeight" };

VexButtonComponent::VexButtonComponent (std::string title, std::string valueSuffix)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setRange (0.0, 1.0, 0.01);
    slider.setTextValueSuffix (juce::String::fromUTF8 (valueSuffix.c_str()));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setText (juce::String::fromUTF8 (title.c_str()), juce::dontSendNotification);

    addAndMakeVisible (slider);
    addAndMakeVisible (titleLabel);
}

void VexButtonComponent::resized()
{
    const auto w = getWidth();
    const auto h = static_cast<float> (getHeight());

    // With a height of 100 and the default ratios, the title is 23 pixels tall in a 19.55-point
    // font and the value box is 75 by 20. The knob is min(57, width) and the slider is max(75,
    // knob) wide, centred below the title.
    const auto titleHeight = static_cast<int> (titleHeightRatio * h);
    const auto titleFont = juce::Font (static_cast<float> (titleHeight) * 0.85f, juce::Font::bold);
    if (titleLabel.getFont() != titleFont)
        titleLabel.setFont (titleFont);
    titleLabel.setBounds (0, 0, w, titleHeight);

    const auto boxWidth = static_cast<int> (textBoxWidthRatio * h);
    const auto boxHeight = static_cast<int> (textBoxHeightRatio * h);
    // The style is reapplied only when something differs, because each restyle makes a new value
    // box.
    if (slider.getTextBoxPosition() != juce::Slider::TextBoxBelow || slider.getTextBoxWidth() != boxWidth
        || slider.getTextBoxHeight() != boxHeight || slider.isTextBoxEditable() != true)
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxWidth, boxHeight);

    // The value box is made anew whenever its style or look changes; its
    // text size lives on the slider, where the look finds it.
    if (! juce::approximatelyEqual (static_cast<float> (slider.getProperties()[valueTextHeightProperty]), valueTextHeight))
    {
        slider.getProperties().set (valueTextHeightProperty, valueTextHeight);
        slider.repaint();
    }

    const auto knob = static_cast<int> (std::min ((1.0f - titleHeightRatio - textBoxHeightRatio) * h, static_cast<float> (w)));
    const auto sliderWidth = std::max (boxWidth, knob);
    slider.setBounds (static_cast<int> (static_cast<float> (w - sliderWidth) * 0.5f), titleHeight, sliderWidth, boxHeight + knob);
}

void SimpleHorizontalMeter::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setColour (juce::Colour (0x4c000000));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);

    // Example: a level of -30 in a range of -60 to 0 on a height of 200 gives a 100-pixel bar from
    // the bottom. At or below the range start nothing is drawn.
    const auto bar = (level - rangeStart) * h / (rangeEnd - rangeStart);
    if (bar > 0.0f)
    {
        g.setColour (generalColors["selectedButton"].withAlpha (static_cast<juce::uint8> (0x99)));
        g.fillRect (0.0f, h - bar, w, bar);
    }
}

void DuckingMeter::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setColour (generalColors["duckingMeterBackground"]);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);

    // gain reduction, hanging from the top
    const auto gainBar = (gainDb - gainRangeStart) * h / (gainRangeEnd - gainRangeStart);
    if (gainBar > 0.0f)
    {
        g.setColour (generalColors["duckingBarColor"]);
        g.fillRoundedRectangle (0.0f, 0.0f, w, gainBar, 2.0f);
    }

    // wet level, from the bottom, over the height left below the gain bar
    const auto wetBar = (wetLevelDb - wetRangeStart) * (h - gainBar) / (wetRangeEnd - wetRangeStart);
    if (wetBar > 0.0f)
    {
        g.setColour (accentColor);
        g.fillRoundedRectangle (0.0f, h - wetBar, w, wetBar, 2.0f);
    }
}

std::unique_ptr<juce::Path> createPathFromSVG (const char* svgText)
{
    auto path = std::make_unique<juce::Path>();

    // A null pointer, or text that fails as XML or as SVG, gives an empty path; the result is
    // never null.
    if (svgText == nullptr)
        return path;

    if (const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (svgText)))
        if (const auto drawable = juce::Drawable::createFromSVG (*xml))
            *path = drawable->getOutlineAsPath();

    return path;
}
