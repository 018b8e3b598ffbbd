/*
 * Draws the help-mode toggle as an SVG outline filled in a palette colour. While the button is
 * held down or toggled on, the corona image is drawn first, stretched over the whole button, and
 * the icon is drawn over it in the selected colour. The icon is parsed again from its SVG text on
 * every paint and fitted into the middle two thirds of the button.
 */
#include "HelpMode.h"

#include "BinaryData.h"
#include "KnobCells.h"

HelpModeToggleButtonLookAndFeel::HelpModeToggleButtonLookAndFeel()
    : glowImage (juce::ImageCache::getFromMemory (BinaryData::corona_png, BinaryData::corona_pngSize))
{
}

void HelpModeToggleButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());

    // the icon, stretched onto the bounds less a sixth of each side
    auto icon = createPathFromSVG (BinaryData::helpmode_svg);
    // For a 60 by 30 button the icon fits into (10, 5, 40, 20), a sixth in from each side. An
    // empty path or an empty area skips the fit, and the icon is drawn as parsed.
    const juce::Rectangle<float> area (w / 6.0f, h / 6.0f, std::max (0.0f, 2.0f * w / 3.0f), std::max (0.0f, 2.0f * h / 3.0f));
    if (! icon->isEmpty() && ! area.isEmpty())
        icon->applyTransform (icon->getTransformToScaleToFit (area, false));

    juce::Colour colour;

    if (shouldDrawButtonAsDown || button.getToggleState())
    {
        colour = generalColors["selectedButton"];

        if (glowImage.isValid())
        {
            const auto iw = static_cast<float> (glowImage.getWidth());
            const auto ih = static_cast<float> (glowImage.getHeight());
            // Scaling by w / iw and h / ih stretches the glow to the button exactly, without
            // keeping its aspect. An image with a zero side keeps the identity transform.
            const auto transform = iw > 0.0f && ih > 0.0f ? juce::AffineTransform::scale (w / iw, h / ih) : juce::AffineTransform();
            g.setOpacity (1.0f);
            g.drawImageTransformed (glowImage, transform);
        }
    }
    else
    {
        colour = generalColors[shouldDrawButtonAsHighlighted ? "mouseHoverButton" : "idleButton"];
    }

    g.setColour (colour);
    g.fillPath (*icon);
}
