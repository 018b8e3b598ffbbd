/*
 * Renders GUI components and look-and-feel drawing calls into offscreen ARGB images, then checks
 * single pixels against expected colours. The anonymous helpers do the shared work. render paints
 * a whole component into a transparent image. overBlack composites a pixel onto black, so
 * half-transparent drawing compares as one solid colour. near compares RGB channels within a
 * tolerance. Each meter, knob and threshold test takes its sample points from geometry worked out
 * in its own comments. The hover test needs a real desktop window and is skipped without one.
 */
#include "gui/HexBackground.h"
#include "gui/KnobCells.h"
#include "gui/VexLookAndFeel.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::Image render (juce::Component& component)
{
    // The final true clears the image to transparent, so a pixel the component never touches keeps
    // alpha 0 and reads as black through overBlack.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // The true argument ignores the component's own alpha level, so pixels come out exactly as
    // drawn.
    component.paintEntireComponent (g, true);
    return image;
}

/** The colour a pixel shows over opaque black. */
juce::Colour overBlack (const juce::Image& image, int x, int y)
{
    return juce::Colours::black.overlaidWith (image.getPixelAt (x, y));
}

// Alpha is not compared, because callers pass colours already flattened by overBlack. The default
// tolerance of 3 per channel absorbs rounding from compositing and antialiasing.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (Meters, InputBarHeightFollowsTheLevel)
{
    SimpleHorizontalMeter meter;
    meter.setSize (6, 143);
    meter.level = -30.0f; // half the range: 71.5 pixels from the bottom, y 71.5 to 143

    const auto image = render (meter);
    // The expected bar is built in drawing order: black first, then the translucent dark
    // background, then the translucent white bar.
    const auto bar = juce::Colours::black.overlaidWith (juce::Colour (0x4c000000)).overlaidWith (juce::Colour (0x99ffffff));

    // Rows 100 and 75 lie inside the filled span 71.5..143, and row 60 lies above it.
    EXPECT_TRUE (near (overBlack (image, 3, 100), bar)) << overBlack (image, 3, 100).toDisplayString (true);
    EXPECT_TRUE (near (overBlack (image, 3, 75), bar));
    EXPECT_TRUE (near (overBlack (image, 3, 60), juce::Colours::black)) << "above the bar only the dark background";

    meter.level = -70.0f; // below the range: nothing is filled
    // The meter is rendered again because image still holds the earlier frame. Row 140, at the
    // bottom of the meter, must show nothing filled.
    EXPECT_TRUE (near (overBlack (render (meter), 3, 140), juce::Colours::black));
}

TEST (Meters, DuckingMeterHasAGainBarAboveAWetBar)
{
    DuckingMeter meter;
    meter.setSize (18, 143);
    meter.accentColor = juce::Colour (0xff490455);
    meter.gainDb = -12.0f;    // 28.6 pixels from the top
    meter.wetLevelDb = -6.0f; // (54 / 60) * 114.4 = 102.96 pixels from the bottom, from y 40.04

    const auto image = render (meter);
    const auto background = juce::Colours::black.overlaidWith (juce::Colour (0x4cffffff));
    const auto gainBar = background.overlaidWith (juce::Colour (0x99ffffff));

    // With 143 rows, the gain bar at -12 dB covers rows 0..28.6. The 114.4 rows the wet bar scales
    // over are what is left below that: 143 - 28.6. The wet bar therefore starts at 143 - 102.96 =
    // 40.04. Row 10 falls in the gain bar, row 34 in the gap that shows only the background, and
    // row 100 in the opaque accent-coloured wet bar.
    EXPECT_TRUE (near (overBlack (image, 9, 10), gainBar)) << overBlack (image, 9, 10).toDisplayString (true);
    EXPECT_TRUE (near (overBlack (image, 9, 34), background)) << "between the bars";
    EXPECT_TRUE (near (overBlack (image, 9, 100), juce::Colour (0xff490455))) << overBlack (image, 9, 100).toDisplayString (true);

    meter.gainDb = 0.0f;
    meter.wetLevelDb = 0.0f;
    const auto full = render (meter);
    // At 0 dB the gain bar gets no height and the wet bar spans the full level, so row 5 near the
    // top shows the accent colour.
    EXPECT_TRUE (near (overBlack (full, 9, 5), juce::Colour (0xff490455))) << "no ducking, full level: the wet bar fills it";
}

// Each row holds a normalised slider position and the angle the knob pointer must show for it.
struct KnobAngleRow
{
    float sliderPos;
    float expectedAngle; // radians, clockwise from twelve o'clock
};

class KnobPointer : public testing::TestWithParam<KnobAngleRow> {};

TEST_P (KnobPointer, PointsAtTheValuesAngle)
{
    HallLookAndFeel look;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 100, 60, true);
    {
        juce::Graphics g (image);
        // Start 1.2π and end 2.8π bound the sweep, so the angle is 1.2π + sliderPos × 1.6π.
        // Position 0 gives 1.2π, 0.5 gives 2π (twelve o'clock) and 1 gives 2.8π, matching the
        // table.
        look.drawRotarySlider (g, 0, 0, 100, 60, GetParam().sliderPos,
                               juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, slider);
    }

    // radius 28.5 about (50, 28.5): the pointer is bright along its angle, the
    // body is grey on the opposite side
    const auto angle = GetParam().expectedAngle;
    // Screen y grows downward, so the point at distance d along angle a, measured clockwise from
    // twelve o'clock, is (cx + d sin a, cy − d cos a). For a = 2π and d = 20 that is (50, 8.5),
    // truncated to (50, 8).
    const auto along = [angle] (float distance) { return juce::Point<float> (50.0f + distance * std::sin (angle), 28.5f - distance * std::cos (angle)); };
    const auto tip = along (20.0f).toInt();
    // This is the mirror of the tip through the centre. For a = 2π it is (50, 48.5), on the grey
    // body below the centre.
    const auto opposite = juce::Point<float> (50.0f - 20.0f * std::sin (angle), 28.5f + 20.0f * std::cos (angle)).toInt();

    EXPECT_GT (overBlack (image, tip.x, tip.y).getBrightness(), 0.85f) << "pointer at " << tip.toString();
    EXPECT_LT (overBlack (image, opposite.x, opposite.y).getBrightness(), 0.75f);
    EXPECT_GT (image.getPixelAt (50, 28).getAlpha(), 250) << "the disc is opaque at its centre";
    // x = 15 lies left of 50 − 28.5 = 21.5, outside the disc's bounding square, so it must stay
    // fully transparent.
    EXPECT_EQ (image.getPixelAt (15, 28).getAlpha(), 0) << "nothing left of the square 21.5 .. 78.5";
}

INSTANTIATE_TEST_SUITE_P (Table, KnobPointer, testing::Values (
    KnobAngleRow { 0.0f, juce::MathConstants<float>::pi * 1.2f },
    KnobAngleRow { 0.5f, juce::MathConstants<float>::pi * 2.0f },
    KnobAngleRow { 1.0f, juce::MathConstants<float>::pi * 2.8f }),
    [] (const auto& p) { return std::to_string (p.index); });

// A 1×1 area leaves no room for a knob, so every pixel of the 10×10 image must stay transparent.
// ASSERT stops at the first painted pixel instead of reporting up to 100 failures.
TEST (KnobPointer, TooSmallAnAreaDrawsNothing)
{
    HallLookAndFeel look;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, 1, 1, 0.5f, 0.0f, 1.0f, slider);
    }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

struct ThresholdRow
{
    float sliderPos;
    int top, bottom; // rows the triangle spans
};

class ThresholdPointer : public testing::TestWithParam<ThresholdRow> {};

TEST_P (ThresholdPointer, TriangleTravelsTheFullHeight)
{
    VexLookAndFeel look;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    juce::Image image (juce::Image::ARGB, 20, 100, true);
    {
        juce::Graphics g (image);
        // The track starts at y 10 and is 80 rows tall, and sliderPos is given in pixels, so 10 is
        // the track's top and 90 its bottom.
        look.drawLinearSlider (g, 0, 10, 20, 80, GetParam().sliderPos, 0.0f, 0.0f, juce::Slider::LinearVertical, slider);
    }

    const auto row = GetParam();
    // For the first row this is (0 + 15) / 2 = 7, a row inside the triangle's body.
    const auto middle = (row.top + row.bottom) / 2;
    EXPECT_EQ (image.getPixelAt (1, middle).getARGB(), 0xff000000u) << "black pointer, no hover";
    EXPECT_EQ (image.getPixelAt (10, middle).getARGB(), 0xff000000u);
    EXPECT_GT (image.getPixelAt (19, middle).getAlpha(), 0) << "the tip reaches the right edge";
    // Two rows beyond each end of the triangle must be empty. When that row would fall outside the
    // 100-row image (top 0 or bottom 100), the check moves to the other side: for row 0 it tests
    // 15 + 2 = 17.
    EXPECT_EQ (image.getPixelAt (1, row.top - 2 < 0 ? row.bottom + 2 : row.top - 2).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (1, row.bottom + 2 > 99 ? row.top - 2 : row.bottom + 2).getAlpha(), 0);
}

// The 15-row triangle's top moves from 0 to 85 while the position moves over the track 10..90, so
// top = (pos − 10) × 85 / 80. Position 50 gives 42.5, which the table takes as rows 42 to 57.
INSTANTIATE_TEST_SUITE_P (Table, ThresholdPointer, testing::Values (
    ThresholdRow { 10.0f, 0, 15 },   // track top: the triangle spans y 0 to 15
    ThresholdRow { 90.0f, 85, 100 }, // track bottom: 85 to 100
    ThresholdRow { 50.0f, 42, 57 }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST (HexBackgroundPainting, SectionColoursGlowAndHeadings)
{
    HexBackground background (10, 6, 1.0f / 9.0f, -1.0f / 9.0f, -0.106f);
    vex::HexGridColorManager manager (10, 6, &background);
    // buildGrid runs before setSize and render, so the painted image reflects the built grid.
    manager.buildGrid();
    background.setSize (920, 420);

    const auto image = render (background);
    // The centre of each hexagon's bounding box is used as a sample point well inside the cell,
    // clear of edges and antialiasing.
    const auto centreOf = [&] (int column, int row) { return background.hexagon (column, row).getBounds().getCentre().toInt(); };

    // These expected colours equal entries of the hall palette checked in PaletteAndTextsTest,
    // with 0xff0f0f0f as its background.
    const std::tuple<int, int, juce::uint32> cells[] = {
        { 4, 3, 0xff260b2b }, { 4, 4, 0xff260b2b }, { 5, 3, 0xff490455 }, { 6, 4, 0xff6a007e },
        { 7, 3, 0xff8c00aa }, { 9, 4, 0xffad00d1 }, { 1, 3, 0xff0f0f0f }, { 3, 4, 0xff0f0f0f }
    };
    for (const auto& [column, row, argb] : cells)
    {
        const auto p = centreOf (column, row);
        EXPECT_TRUE (near (overBlack (image, p.x, p.y), juce::Colour (argb), 2))
            << "cell " << column << "," << row << ": " << overBlack (image, p.x, p.y).toDisplayString (true);
    }

    // the glow lightens the top and is gone by 2H/5
    const auto topOfRowZero = overBlack (image, 150, 2);
    EXPECT_GT (topOfRowZero.getBrightness(), juce::Colour (0xff0f0f0f).getBrightness() + 0.05f);
    // Row 200 lies below 2 × 420 / 5 = 168, where the glow has ended. x = 10 may land on a cell or
    // between cells, so either the background or plain black passes.
    EXPECT_TRUE (near (overBlack (image, 10, 200), juce::Colour (0xff0f0f0f), 2) || near (overBlack (image, 10, 200), juce::Colours::black, 2));

    // a heading's lettering shows in its cell (409, 133, 102, 89)
    int lettering = 0;
    // Scans the heading cell's rectangle 409..511 × 133..222 and counts pixels brighter than 0.5
    // over black. More than 30 shows that lettering is drawn there, whatever the exact glyph
    // shapes.
    for (int y = 133; y < 222; ++y)
        for (int x = 409; x < 511; ++x)
            lettering += overBlack (image, x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT (lettering, 30) << "\"Tone\"";
}

TEST (ThresholdPointer, LightensWhileTheMouseIsOverIt)
{
    if (! useDisplayOfOurOwn())
        GTEST_SKIP() << "needs a display: the mouse is over a component only on screen";

    VexLookAndFeel look;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setBounds (100, 100, 20, 100);
    slider.addToDesktop (0);
    slider.setVisible (true);
    auto* peer = slider.getPeer();
    ASSERT_NE (peer, nullptr);

    // Draws into a fresh image on each call, with the slider as context, so the colour follows the
    // slider's current hover state. Pixel (5, 50) lies inside the triangle for position 50, which
    // spans rows 42..57.
    const auto pointerColour = [&]
    {
        juce::Image image (juce::Image::ARGB, 20, 100, true);
        juce::Graphics g (image);
        look.drawLinearSlider (g, 0, 10, 20, 80, 50.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, slider);
        return image.getPixelAt (5, 50).getARGB();
    };

    const auto moveMouse = [&] (juce::Point<float> local)
    {
        // the pointer itself, and the event the window would get for it
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (slider.localPointToGlobal (local));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };

    moveMouse ({ 10.0f, 50.0f });
    // ASSERT ends the test here if the move did not register, since the colour check after it
    // would then mean nothing.
    ASSERT_TRUE (slider.isMouseOver());
    EXPECT_EQ (pointerColour(), 0xff484848u) << "black brightened by 0.4";

    // (500, 500) in local coordinates is far outside the slider's 20×100 bounds, so the mouse
    // leaves it.
    moveMouse ({ 500.0f, 500.0f });
    EXPECT_FALSE (slider.isMouseOver());
    EXPECT_EQ (pointerColour(), 0xff000000u);

    // The window is taken off the desktop and the look-and-feel reference cleared before the
    // locals go out of scope.
    slider.removeFromDesktop();
    slider.setLookAndFeel (nullptr);
}
