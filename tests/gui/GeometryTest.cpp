/*
 * Builds the editor at a given size and checks its geometry against fixed numbers. The geometry
 * covers the hexagon grid in the background, the bounds of each control in the main panel at the
 * default and smallest sizes, the threshold slider's drag scale, and how a knob cell splits its
 * area between title, knob and value box.
 */
#include "core/PluginProcessor.h"
#include "gui/PluginEditor.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

namespace
{
// Owns a processor and its editor, sized as asked. The editor is declared after the processor, so
// it is destroyed first and never outlives the processor it shows.
struct EditorAt
{
    explicit EditorAt (int width, int height)
    {
        // createEditor returns the base editor type. The cast gives access to the members the
        // tests read.
        editor.reset (dynamic_cast<MarluneAudioProcessorEditor*> (processor.createEditor()));
        editor->setSize (width, height);
    }

    MarluneAudioProcessor processor { testPresetRoot() };
    std::unique_ptr<MarluneAudioProcessorEditor> editor;
};

juce::Rectangle<int> boundsOf (const juce::Component& c) { return c.getBounds(); }

// Rectangles are compared as strings, so a failure prints both readable.
std::string describe (juce::Rectangle<int> r) { return r.toString().toStdString(); }
} // namespace

TEST (HexGeometry, AtTheDefaultSize)
{
    EditorAt at (920, 420);
    const auto& bg = at.editor->hexBackground;

    // At width 920 the numbers agree with an apothem of 920 / 18. The column step is twice the
    // apothem, the circumradius is the apothem × 2 / √3, and the row step is 1.5 circumradii.
    EXPECT_NEAR (bg.apothem, 51.111f, 1e-3f);
    EXPECT_NEAR (bg.circumradius, 59.018f, 1e-3f);
    EXPECT_NEAR (bg.rowStep, 88.527f, 1e-3f);
    EXPECT_NEAR (bg.columnStep, 102.222f, 1e-3f);
    EXPECT_NEAR (bg.xOffset, -102.222f, 1e-3f);
    EXPECT_NEAR (bg.yOffset, -44.52f, 1e-3f);

    // in even rows column 9 ends exactly at the right edge, in odd rows r further
    EXPECT_NEAR (bg.cellRectangle (9, 2).getRight(), 920.0f, 1e-3f);
    // Even rows: column 9 starts at -102.222 + 9 × 102.222 = 817.778 and ends one column step
    // later, at 920. Odd rows are shifted by one apothem.
    EXPECT_NEAR (bg.cellRectangle (9, 3).getRight(), 920.0f + bg.apothem, 1e-3f);
    // Column 0's right edge is -102.222 + 102.222 = 0, so it lies wholly left of the window.
    EXPECT_LT (bg.cellRectangle (0, 2).getRight(), 0.5f) << "column 0 lies off-screen in even rows";
}

TEST (HexGeometry, ScalesWithTheWindow)
{
    EditorAt at (694, 316);
    // 694 / 9 ≈ 77.11 columns, as 920 / 9 ≈ 102.222 at the default. The row step follows through
    // the same ratios: 38.56 apothem, 44.52 circumradius, 66.78 row step.
    EXPECT_NEAR (at.editor->hexBackground.columnStep, 77.11f, 0.01f);
    EXPECT_NEAR (at.editor->hexBackground.rowStep, 66.78f, 0.01f);
}

TEST (HexGeometry, NeighbouringHexagonsShareEdges)
{
    EditorAt at (920, 420);
    const auto& bg = at.editor->hexBackground;
    // Two neighbours in one even row, and the cell below the first in the odd row that follows.
    const auto a = bg.hexagon (3, 2).getBounds(), b = bg.hexagon (4, 2).getBounds(), below = bg.hexagon (3, 3).getBounds();

    EXPECT_NEAR (a.getRight(), b.getX(), 1e-3f);
    EXPECT_NEAR (below.getX(), a.getCentreX(), 1e-3f) << "odd rows are shifted right by half a column";
    EXPECT_NEAR (below.getY(), a.getY() + bg.rowStep, 1e-3f);
    EXPECT_NEAR (a.getHeight(), 2.0f * bg.circumradius, 1e-3f);
}

struct BoundsRow
{
    const char* label;
    std::function<const juce::Component& (MarluneAudioProcessorEditor&)> component;
    juce::Rectangle<int> expected;
};

class MainPanelLayout : public testing::TestWithParam<BoundsRow> {};

TEST_P (MainPanelLayout, AtTheDefaultSize)
{
    EditorAt at (920, 420);
    // Each row names a component through a function, so every parameter builds a fresh editor and
    // looks the component up in it.
    EXPECT_EQ (describe (boundsOf (GetParam().component (*at.editor))), describe (GetParam().expected)) << GetParam().label;
}

// For members that are components themselves.
#define MAIN(member) [] (MarluneAudioProcessorEditor& e) -> const juce::Component& { return e.mainComponent.member; }
// For members held through pointers, which must be dereferenced.
#define KNOB(member) [] (MarluneAudioProcessorEditor& e) -> const juce::Component& { return *e.mainComponent.member; }

// Section cells are 102 × 89, which agrees with the default column step of 102.222 and row step of
// 88.527 rounded. The larger mix, pre-delay and decay knobs and the meter column have sizes of
// their own.
INSTANTIATE_TEST_SUITE_P (Table, MainPanelLayout, testing::Values (
    BoundsRow { "tone label", MAIN (toneLabel), { 409, 133, 102, 89 } },
    BoundsRow { "shape label", MAIN (shapeLabel), { 511, 133, 102, 89 } },
    BoundsRow { "damping label", MAIN (dampingLabel), { 613, 133, 102, 89 } },
    BoundsRow { "mod label", MAIN (modLabel), { 716, 133, 102, 89 } },
    BoundsRow { "ducking label", MAIN (duckingLabel), { 818, 133, 102, 89 } },
    BoundsRow { "tilt", KNOB (tiltKnob), { 307, 133, 102, 89 } },
    BoundsRow { "high cut", KNOB (highCutKnob), { 358, 221, 102, 89 } },
    BoundsRow { "size", KNOB (sizeKnob), { 460, 221, 102, 89 } },
    BoundsRow { "frequency", KNOB (dampingFrequencyKnob), { 562, 221, 102, 89 } },
    BoundsRow { "depth", KNOB (modulationWidthKnob), { 664, 221, 102, 89 } },
    BoundsRow { "low cut", KNOB (lowCutKnob), { 307, 310, 102, 89 } },
    BoundsRow { "diffusion", KNOB (diffusionKnob), { 409, 310, 102, 89 } },
    BoundsRow { "intensity", KNOB (dampingIntensityKnob), { 511, 310, 102, 89 } },
    BoundsRow { "rate", KNOB (modulationFrequencyKnob), { 613, 310, 102, 89 } },
    BoundsRow { "speed", KNOB (duckingSpeedKnob), { 716, 310, 102, 89 } },
    BoundsRow { "mix", KNOB (mixKnob), { 0, 71, 143, 143 } },
    BoundsRow { "pre-delay", KNOB (preDelayKnob), { 178, 69, 105, 105 } },
    BoundsRow { "decay", KNOB (decayKnob), { 64, 176, 235, 227 } },
    BoundsRow { "ducking meter", KNOB (duckingMeter), { 869, 225, 18, 143 } },
    BoundsRow { "input meter", MAIN (inputMeter), { 849, 225, 6, 143 } },
    BoundsRow { "threshold slider", MAIN (duckingThresholdSlider), { 830, 213, 20, 169 } },
    BoundsRow { "help button", [] (MarluneAudioProcessorEditor& e) -> const juce::Component& { return e.helpModeButton; }, { 8, 370, 42, 42 } }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST (MainPanelLayout, AtTheSmallestSize)
{
    EditorAt at (694, 316);
    const auto& main = at.editor->mainComponent;
    EXPECT_EQ (describe (main.duckingMeter->getBounds()), describe ({ 655, 170, 14, 108 }));
    EXPECT_EQ (describe (main.duckingThresholdSlider.getBounds()), describe ({ 626, 161, 15, 127 }));
}

TEST (MainPanelLayout, ThresholdDragSpansTheMeterHeight)
{
    EditorAt at (920, 420);
    auto& slider = at.editor->mainComponent.duckingThresholdSlider;
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_FALSE (slider.getSliderSnapsToMousePosition());

    // a drag of 143 pixels covers the whole range: 71.5 pixels, half of it
    slider.setValue (slider.getMinimum());
    // The drag starts at the slider's centre; with snapping off, the press itself leaves the value
    // at the minimum.
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // A synthetic press with one click, delivered straight to the slider's handlers without a
    // display.
    juce::MouseEvent down (mouse, start, {}, 1.0f, 0, 0, 0, 0, &slider, &slider, juce::Time::getCurrentTime(), start, juce::Time::getCurrentTime(), 1, false);
    slider.mouseDown (down);
    // Upward, the direction a vertical slider's value rises. 71.5 pixels is half of the 143-pixel
    // ducking meter height at this size.
    const auto end = start.translated (0.0f, -71.5f);
    slider.mouseDrag (down.withNewPosition (end));
    slider.mouseUp (down.withNewPosition (end));

    // Proportion of the range covered, independent of the parameter's own units.
    const auto proportion = (slider.getValue() - slider.getMinimum()) / (slider.getMaximum() - slider.getMinimum());
    EXPECT_NEAR (proportion, 0.5, 0.01);
}

struct CellRow
{
    const char* label;
    int width, height;
    // Title and value-box sizes as fractions of the cell.
    float titleRatio, boxHeightRatio, boxWidthRatio;
    int titleHeight;
    float fontHeight;
    juce::Rectangle<int> sliderBounds;
    int boxWidth, boxHeight;
};

class KnobCellLayout : public testing::TestWithParam<CellRow> {};

TEST_P (KnobCellLayout, TitleKnobAndValueBox)
{
    const auto row = GetParam();
    juce::LookAndFeel_V4 look;
    VexButtonComponent cell ("Title", " %");
    cell.setLookAndFeel (&look);
    // The ratios are set before setSize, so the layout done on resize already uses them.
    cell.titleHeightRatio = row.titleRatio;
    cell.textBoxHeightRatio = row.boxHeightRatio;
    cell.textBoxWidthRatio = row.boxWidthRatio;
    cell.setSize (row.width, row.height);

    // Both rows truncate the cell height times the title ratio: 89 × 0.23 = 20.47 gives 20, and
    // 143 × 0.18 = 25.74 gives 25. The font is 0.85 of that height: 17 and 21.25.
    EXPECT_EQ (cell.titleLabel.getHeight(), row.titleHeight) << row.label;
    EXPECT_NEAR (cell.titleLabel.getFont().getHeight(), row.fontHeight, 1e-3f);
    EXPECT_TRUE (cell.titleLabel.getFont().isBold());
    EXPECT_EQ (describe (cell.slider.getBounds()), describe (row.sliderBounds)) << row.label;
    EXPECT_EQ (cell.slider.getTextBoxWidth(), row.boxWidth);
    // The box height is truncated the same way: 89 × 0.2 = 17.8 gives 17, and 143 × 0.15 = 21.45
    // gives 21.
    EXPECT_EQ (cell.slider.getTextBoxHeight(), row.boxHeight);
    EXPECT_EQ (cell.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (cell.slider.getTextValueSuffix(), " %");
    cell.setLookAndFeel (nullptr);
}

// A section cell of the main panel and the larger mix cell, each with its own ratios and expected
// layout.
INSTANTIATE_TEST_SUITE_P (Table, KnobCellLayout, testing::Values (
    CellRow { "section cell", 102, 89, 0.23f, 0.2f, 0.75f, 20, 17.0f, { 18, 20, 66, 67 }, 66, 17 },
    CellRow { "mix cell", 143, 143, 0.18f, 0.15f, 0.5f, 25, 21.25f, { 24, 25, 95, 116 }, 71, 21 }),
    [] (const auto& p) { return std::to_string (p.index); });
