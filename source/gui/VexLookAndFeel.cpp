/*
 * Draws the main panel's knobs and linear slider. The Hall subclass hands its knob colour to a
 * shared disc routine. That routine fills a body, lays the shine image over it, strokes a ring and
 * rotates a pointer bar, all in a square at the top of the slider's area. The linear slider is
 * only a triangle, placed by hand over the slider's full height. Label fonts follow a height
 * stored on the parent slider, so value text can scale with the editor.
 */
#include "VexLookAndFeel.h"

#include "BinaryData.h"
#include "KnobCells.h"

#include <cmath>

// The text box outline has zero alpha, so slider text boxes draw no border. The shine is loaded
// once here; if loading fails, knobs are drawn without it.
VexLookAndFeel::VexLookAndFeel()
{
    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00ff0000));
    setColour (juce::TextButton::buttonColourId, generalColors["idleButton"]);
    knobShine = juce::ImageCache::getFromMemory (BinaryData::KnobShine_png, BinaryData::KnobShine_pngSize);
}

juce::Font VexLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only a label whose parent is a slider carrying the value-text height property takes that
    // height; every other label keeps its own font.
    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
        if (const auto* height = slider->getProperties().getVarPointer (VexButtonComponent::valueTextHeightProperty))
            return label.getFont().withHeight (static_cast<float> (*height));

    return label.getFont();
}

void VexLookAndFeel::drawRotarySliderWithColor (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                                juce::Slider&, juce::Colour bodyColour, juce::Colour lineColour)
{
    // The disc fits the smaller half side, shrunk to 95%. For example, a 100 x 80 area gives half
    // 40, radius 38 and a ring 0.76 px wide.
    const auto half = static_cast<float> (std::min (width / 2, height / 2));
    const auto radius = 0.95f * half;
    const auto lineWidth = 0.02f * radius;

    // the knob square: horizontally centred, at the top of the area
    const auto left = static_cast<float> (x) + 0.5f * static_cast<float> (width) - radius;
    const auto top = static_cast<float> (y);
    // Insetting the body by half the ring width keeps the stroked ring inside the 2 x radius
    // square.
    const juce::Rectangle<float> body (left + lineWidth / 2, top + lineWidth / 2, 2 * radius - lineWidth, 2 * radius - lineWidth);

    g.setColour (bodyColour);
    g.fillEllipse (body);

    if (knobShine.isValid())
    {
        constexpr int usedSide = 212; // the image is 215 x 215; its top-left 212 x 212 is the shine
        g.setColour (juce::Colours::white);
        // The shine is stretched over the whole 2 x radius square, not just the inset body.
        g.drawImage (knobShine,
                     static_cast<int> (left), static_cast<int> (top), static_cast<int> (2 * radius), static_cast<int> (2 * radius),
                     0, 0, usedSide, usedSide);
    }

    g.setColour (lineColour);
    g.drawEllipse (body, lineWidth);

    // pointer: a bar hanging 2 px below the disc's top, square outside, rounded inside
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto pointerLength = 0.9f * radius;
    const auto pointerThickness = 4.0f * lineWidth;
    const auto centreX = static_cast<float> (x + width / 2);

    juce::Path pointer;
    // The plain rectangle overlaps only the outer half of the rounded one, so only the outer
    // corners of the combined bar turn square.
    pointer.addRectangle (centreX - pointerThickness / 2, top + 2.0f, pointerThickness, pointerLength / 2);
    pointer.addRoundedRectangle (centreX - pointerThickness / 2, top + 2.0f, pointerThickness, pointerLength, 3.0f);
    // The bar is built upright and then turned about the disc centre, which is at height top +
    // radius.
    pointer.applyTransform (juce::AffineTransform::rotation (angle, centreX, top + radius));

    g.setColour (lineColour);
    g.fillPath (pointer);
}

void VexLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int y, int width, int height,
                                       float sliderPos, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The toolkit insets a vertical slider's track by the same amount at top
    // and bottom; the pointer travels over the slider's full height minus its own.
    const auto fullHeight = static_cast<float> (height + 2 * y);
    const auto halfPointer = (0.15f * fullHeight) * 0.5f;
    // Worked example: y 10 and height 180 give fullHeight 200 and halfPointer 15. With sliderPos
    // at 10 the tip sits at 15, and with sliderPos at 190 it sits at 185, so the triangle just
    // touches the top and the bottom.
    const auto pointerY = halfPointer + (sliderPos - static_cast<float> (y)) * (fullHeight - 2 * halfPointer) / static_cast<float> (height);

    juce::Path triangle;
    // The tip is at the right edge and the base on the left edge. The x argument is ignored, so
    // the triangle spans 0 to width.
    triangle.startNewSubPath (static_cast<float> (width), pointerY);
    triangle.lineTo (0.0f, pointerY + halfPointer);
    triangle.lineTo (0.0f, pointerY - halfPointer);
    triangle.lineTo (static_cast<float> (width), pointerY);

    auto colour = generalColors["sliderCarColor"];
    // While the mouse is over the slider, the pointer is drawn in a brighter shade.
    if (slider.isMouseOver())
        colour = colour.brighter (0.4f);

    g.setColour (colour);
    g.fillPath (triangle);
}

// Left empty, so nothing is drawn behind the pointer.
void VexLookAndFeel::drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float, float,
                                                 juce::Slider::SliderStyle, juce::Slider&)
{
}

void HallLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The knob colour is read from this object's own palette copy on every draw.
    drawRotarySliderWithColor (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider,
                               hallColors["knobs"], juce::Colours::whitesmoke);
}
