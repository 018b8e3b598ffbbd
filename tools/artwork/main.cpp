// marlune-artwork: draws the editor's artwork (logo, knob shine, threshold
// scale, help-button glow) and its single-path icons, so that anyone can
// regenerate them:
//
//     marlune-artwork resources
//
// writes resources/images/*.png and resources/icons/*.svg, using the fonts of
// resources/fonts, which are built into it.

#include "BinaryData.h"
#include "CommandLine.h"
#include "ToolMain.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
const juce::Colour white = juce::Colours::white;

// Gives a null pointer when the file cannot be read; run treats that as a missing font.
juce::Typeface::Ptr loadTypeface (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // Deleted first because JUCE's FileOutputStream writes from the end of an existing file, which
    // would append to the old image.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** A path as SVG path data, absolute commands only. */
juce::String toSvgPathData (const juce::Path& path)
{
    juce::String d;
    // Prints three decimals, then cuts off trailing zeros and a bare point: 10.500 becomes 10.5,
    // and 3.000 becomes 3.
    const auto n = [] (float v) { return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); };

    for (juce::Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: d << "M" << n (it.x1) << " " << n (it.y1) << " "; break;
            case juce::Path::Iterator::lineTo:          d << "L" << n (it.x1) << " " << n (it.y1) << " "; break;
            case juce::Path::Iterator::quadraticTo:     d << "Q" << n (it.x1) << " " << n (it.y1) << " " << n (it.x2) << " " << n (it.y2) << " "; break;
            case juce::Path::Iterator::cubicTo:         d << "C" << n (it.x1) << " " << n (it.y1) << " " << n (it.x2) << " " << n (it.y2) << " " << n (it.x3) << " " << n (it.y3) << " "; break;
            case juce::Path::Iterator::closePath:       d << "Z "; break;
        }
    }

    // trim drops the space after the last command.
    return d.trim();
}

bool writeSvg (const juce::Path& path, const juce::File& file)
{
    // The 24 by 24 view box is the space the icon paths below are drawn in, and each icon is a
    // single white path.
    const auto svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                     "<path fill=\"#ffffff\" d=\"" + toSvgPathData (path) + "\"/></svg>\n";
    return file.replaceWithText (svg);
}

/** A ring: outer circle one way round, inner the other, so that a non-zero
    fill leaves the hole open. */
void addRing (juce::Path& path, juce::Point<float> centre, float outer, float inner)
{
    path.addEllipse (centre.x - outer, centre.y - outer, 2 * outer, 2 * outer);
    juce::Path hole;
    hole.addEllipse (centre.x - inner, centre.y - inner, 2 * inner, 2 * inner);
    // verticalFlip(2 * centre.y) maps y to 2 * centre.y - y, a mirror through the centre, so the
    // inner circle keeps its place but runs the other way. With centre 12, y 2.8 goes to 21.2.
    path.addPath (hole, juce::AffineTransform::verticalFlip (2 * centre.y));
}

juce::Path glyphPath (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    // The glyphs are laid out at the origin, then scaled in proportion to fit the area and centred
    // in it.
    path.applyTransform (path.getTransformToScaleToFit (area, true));
    return path;
}

//==============================================================================
juce::Image drawLogo (const juce::Font& bold, const juce::Font& regular)
{
    // The product name, set large; the editor shows it 0.45 of its width wide.
    juce::Image image (juce::Image::ARGB, 1500, 351, true);
    juce::Graphics g (image);

    auto name = bold.withHeight (190.0f);
    name.setExtraKerningFactor (0.04f);
    auto hall = regular.withHeight (190.0f);
    hall.setExtraKerningFactor (0.12f);

    const juce::String first ("MARLUNE"), second ("HALL");
    const auto gap = 70.0f;
    const auto width = name.getStringWidthFloat (first) + gap + hall.getStringWidthFloat (second);
    // Shrinks both words only when the line at height 190 would be wider than 1440 pixels; it
    // never enlarges them.
    const auto scale = std::min (1.0f, 1440.0f / width);
    name = name.withHeight (190.0f * scale);
    hall = hall.withHeight (190.0f * scale);

    const auto firstWidth = name.getStringWidthFloat (first);
    // Right-aligns the line so that it ends 20 pixels from the right edge, at x 1480, where the
    // wave ends too. For example, a line measuring 1600 gives a scale of 0.9 and an x0 of about
    // 40.
    const auto x0 = 1500.0f - (firstWidth + gap * scale + hall.getStringWidthFloat (second)) - 20.0f;
    const auto baseline = 235.0f;

    g.setColour (white);
    g.setFont (name);
    g.drawSingleLineText (first, juce::roundToInt (x0), juce::roundToInt (baseline));

    // a thin upright between the two words
    const auto barX = x0 + firstWidth + gap * scale * 0.5f;
    // The bar sits midway through the scaled gap, and HALL starts half a gap after it, so the two
    // words stay spaced as measured.
    g.setColour (white.withAlpha (0.55f));
    // The bar is 6 pixels wide and runs from 140 above the baseline to 10 below it, both scaled.
    g.fillRect (juce::Rectangle<float> (barX - 3.0f, baseline - 140.0f * scale, 6.0f, 150.0f * scale));

    g.setColour (white.withAlpha (0.85f));
    g.setFont (hall);
    g.drawSingleLineText (second, juce::roundToInt (barX + gap * scale * 0.5f), juce::roundToInt (baseline));

    // a decaying wave under the name: a reverb tail, drawn
    juce::Path wave;
    const auto left = x0, right = 1480.0f, mid = 300.0f;
    wave.startNewSubPath (left, mid);
    for (float x = left; x <= right; x += 2.0f)
    {
        const auto t = (x - left) / (right - left);
        // The envelope exp(-3.5 t) falls to about 3% at the right end, and sin(60 t) gives about
        // 9.5 cycles over the span, sampled every 2 pixels.
        wave.lineTo (x, mid + 18.0f * std::exp (-3.5f * t) * std::sin (t * 60.0f));
    }
    // The stroke fades from 0.7 alpha at the left to transparent at the right.
    g.setGradientFill (juce::ColourGradient (white.withAlpha (0.7f), left, mid, white.withAlpha (0.0f), right, mid, false));
    g.strokePath (wave, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    return image;
}

juce::Image drawKnobShine()
{
    // Drawn over a flat knob body: light from the top left, shade at the
    // bottom right, a bright rim. Only the top-left 212 x 212 pixels are used.
    juce::Image image (juce::Image::ARGB, 215, 215, true);
    juce::Graphics g (image);
    // The disc spans pixels 1 to 211, inside the 212 that are used.
    const juce::Rectangle<float> disc (1.0f, 1.0f, 210.0f, 210.0f);

    // Radial: the light is full at 70,55 and gone about 132 pixels out, the distance to 150,160.
    juce::ColourGradient light (white.withAlpha (0.42f), 70.0f, 55.0f, white.withAlpha (0.0f), 150.0f, 160.0f, true);
    g.setGradientFill (light);
    g.fillEllipse (disc);

    // Linear along the diagonal: clear up to 90,90, darkening to 0.45 alpha at 200,200.
    juce::ColourGradient shade (juce::Colours::black.withAlpha (0.0f), 90.0f, 90.0f, juce::Colours::black.withAlpha (0.45f), 200.0f, 200.0f, false);
    g.setGradientFill (shade);
    g.fillEllipse (disc);

    juce::ColourGradient rim (white.withAlpha (0.5f), 40.0f, 30.0f, white.withAlpha (0.05f), 170.0f, 180.0f, false);
    g.setGradientFill (rim);
    // The rim is a 4 pixel stroke on a circle 3 pixels inside the disc, brighter at the top left.
    g.drawEllipse (disc.reduced (3.0f), 4.0f);

    return image;
}

juce::Image drawThresholdScale()
{
    // Ticks beside the threshold slider: one per 6 dB from 0 to -72 dB, a
    // longer one every 24 dB. Shown about 12 x 76 pixels.
    juce::Image image (juce::Image::ARGB, 68, 422, true);
    juce::Graphics g (image);
    constexpr int steps = 12;
    const auto top = 12.0f, bottom = 410.0f;

    for (int i = 0; i <= steps; ++i)
    {
        // Thirteen ticks, with i from 0 to 12, about 33.2 pixels apart. At 6 dB a step, i 0 is 0
        // dB, and i 4, 8 and 12 are -24, -48 and -72 dB.
        const auto y = top + (bottom - top) * static_cast<float> (i) / steps;
        const auto major = i % 4 == 0;
        const auto length = major ? 56.0f : 30.0f;
        g.setColour (white.withAlpha (major ? 0.85f : 0.5f));
        // Ticks are right-aligned to the image edge at x 68, each centred on its y.
        g.fillRoundedRectangle (68.0f - length, y - (major ? 5.0f : 3.5f), length, major ? 10.0f : 7.0f, 3.0f);
    }

    return image;
}

juce::Image drawCorona()
{
    // The glow behind the help button while help mode is on.
    juce::Image image (juce::Image::ARGB, 128, 128, true);
    juce::Graphics g (image);

    // Radial from the centre out to radius 62, with a stop at 0.55 of the way so the glow stays
    // brighter before it fades.
    juce::ColourGradient glow (white.withAlpha (0.5f), 64.0f, 64.0f, white.withAlpha (0.0f), 64.0f, 2.0f, true);
    glow.addColour (0.55, white.withAlpha (0.22f));
    g.setGradientFill (glow);
    g.fillEllipse (0.0f, 0.0f, 128.0f, 128.0f);
    return image;
}

//==============================================================================
juce::Path helpIcon (const juce::Font& bold)
{
    juce::Path path;
    // A ring 1.8 units thick around the whole 24 box, with a question mark fitted into a 9 by 14
    // box centred on 12,12.
    addRing (path, { 12.0f, 12.0f }, 11.0f, 9.2f);
    path.addPath (glyphPath (bold, "?", { 7.5f, 5.0f, 9.0f, 14.0f }));
    return path;
}

juce::Path plusIcon()
{
    juce::Path path;
    // Two 3-wide bars cross at 12,12. Both have the same winding, so a non-zero fill shows their
    // overlap once.
    path.addRoundedRectangle (10.5f, 3.0f, 3.0f, 18.0f, 1.2f);
    path.addRoundedRectangle (3.0f, 10.5f, 18.0f, 3.0f, 1.2f);
    return path;
}

juce::Path trashIcon()
{
    juce::Path path;
    path.addRoundedRectangle (9.0f, 2.0f, 6.0f, 2.5f, 1.0f);    // handle
    path.addRoundedRectangle (3.5f, 4.0f, 17.0f, 2.6f, 1.0f);   // lid
    // The can tapers from 13 units wide at the top to about 10 at the bottom, with rounded lower
    // corners.
    path.startNewSubPath (5.5f, 8.0f);                          // can
    path.lineTo (18.5f, 8.0f);
    path.lineTo (17.2f, 21.0f);
    path.quadraticTo (17.0f, 22.0f, 16.0f, 22.0f);
    path.lineTo (8.0f, 22.0f);
    path.quadraticTo (7.0f, 22.0f, 6.8f, 21.0f);
    path.closeSubPath();
    return path;
}

juce::Path arrowIcon (bool pointsRight)
{
    juce::Path path;
    path.addTriangle (6.0f, 3.0f, 6.0f, 21.0f, 19.0f, 12.0f);
    // The tip is at 19,12. Left arrows mirror through x 12, so the tip moves to 5.
    path = path.createPathWithRoundedCorners (1.5f);
    if (! pointsRight)
        path.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, 12.0f, 12.0f));
    return path;
}

int run (const juce::StringArray& args)
{
    commandLine::Arguments arguments;
    // read returns an exit code for help or a usage error, and it takes exactly one positional
    // argument, the resources folder.
    if (const auto exitCode = commandLine::read (args, "marlune-artwork",
                                                 "usage: marlune-artwork [--fonts FONTS_DIR] RESOURCES_DIR\n"
                                                 "Draws the logo, the knob shine, the threshold scale, the help glow and the icons into\n"
                                                 "RESOURCES_DIR/images and RESOURCES_DIR/icons (made if missing). The text is set in\n"
                                                 "Manrope, built into this tool (resources/fonts); --fonts takes ManropeBold.ttf and\n"
                                                 "ManropeRegular.ttf from FONTS_DIR instead.\n",
                                                 { commandLine::valued ("--fonts") }, 1, 1, arguments))
        return *exitCode;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative paths are taken from the working directory.
    const auto resources = cwd.getChildFile (arguments.positional[0]);
    juce::Typeface::Ptr boldFace, regularFace;

    if (arguments.has ("--fonts"))
    {
        const auto fonts = cwd.getChildFile (arguments.valueOf ("--fonts"));
        boldFace = loadTypeface (fonts.getChildFile ("ManropeBold.ttf"));
        regularFace = loadTypeface (fonts.getChildFile ("ManropeRegular.ttf"));

        // Both faces must load, and neither falls back to the built-in font.
        if (boldFace == nullptr || regularFace == nullptr)
        {
            std::cerr << "marlune-artwork: ManropeBold.ttf and ManropeRegular.ttf are not both in " << fonts.getFullPathName() << "\n";
            return 1;
        }
    }
    else
    {
        // Uses the fonts compiled into the tool, so no font files are needed at run time.
        boldFace = juce::Typeface::createSystemTypefaceFor (BinaryData::ManropeBold_ttf, BinaryData::ManropeBold_ttfSize);
        regularFace = juce::Typeface::createSystemTypefaceFor (BinaryData::ManropeRegular_ttf, BinaryData::ManropeRegular_ttfSize);
    }

    const juce::Font bold (boldFace), regular (regularFace);
    const auto images = resources.getChildFile ("images");
    const auto icons = resources.getChildFile ("icons");
    images.createDirectory();
    // Folder creation is not checked on its own; a folder that cannot be made shows up below as a
    // failed write.
    icons.createDirectory();

    // The && chain stops at the first file that cannot be written, so any later files are left as
    // they were.
    const auto ok = writePng (drawLogo (bold, regular), images.getChildFile ("marluneHallLogo.png"))
                 && writePng (drawKnobShine(), images.getChildFile ("KnobShine.png"))
                 && writePng (drawThresholdScale(), images.getChildFile ("Threshold.png"))
                 && writePng (drawCorona(), images.getChildFile ("corona.png"))
                 && writeSvg (helpIcon (bold), icons.getChildFile ("helpmode.svg"))
                 && writeSvg (plusIcon(), icons.getChildFile ("plusPres.svg"))
                 && writeSvg (trashIcon(), icons.getChildFile ("delePres.svg"))
                 && writeSvg (arrowIcon (false), icons.getChildFile ("prevPres.svg"))
                 && writeSvg (arrowIcon (true), icons.getChildFile ("nextPres.svg"));

    if (! ok)
    {
        std::cerr << "marlune-artwork: cannot write into " << resources.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "Artwork written into " << resources.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, run);
}
