#pragma once

#include "VexColors.h"
#include "VexLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A grid of colours, addressed cells[row][column]. */
struct ColorGrid
{
    ColorGrid (size_t widthToUse, size_t heightToUse, size_t flavorIndexToUse, juce::Colour fill);

    std::vector<std::vector<juce::Colour>> cells;
    size_t width;
    size_t height;
    size_t flavorIndex;
};

/** The honeycomb behind the controls: pointy-topped hexagons coloured from
    the colour grid, a soft glow from the top, the section headings, the logo
    and the threshold scale. Its hexagon geometry, recomputed on every resize,
    is the coordinate system the main panel lays its controls out in. */
class HexBackground final : public juce::Component, public VexColors
{
public:
    HexBackground (size_t columnsToUse, size_t rowsToUse, float cellSizeFactorToUse, float xOffsetFactorToUse, float yOffsetFactorToUse);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The rectangle the main panel uses for cell (column, row): the cell's
        horizontal extent and one row step of height, unrounded. */
    juce::Rectangle<float> cellRectangle (int column, int row) const noexcept;

    /** The hexagon of cell (column, row). */
    juce::Path hexagon (int column, int row) const;

    size_t columns;
    size_t rows;
    float cellSizeFactor;
    float xOffsetFactor;
    float yOffsetFactor;
    float apothem = 0.0f;
    float circumradius = 0.0f;
    float rowStep = 0.0f;
    float columnStep = 0.0f;
    float xOffset = 0.0f;
    float yOffset = 0.0f;
    ColorGrid colorGrid;
    juce::Image logo;
    juce::Colour gradientColor;
};

namespace vex
{
/** Builds the Hall flavour's colour grid for the background and owns the
    look the main panel draws with. */
class HexGridColorManager final : public VexColors
{
public:
    HexGridColorManager (size_t widthToUse, size_t heightToUse, HexBackground* backgroundToUse);

    /** Fills the grid from the palette and the section cells and hands it,
        with the glow colour, to the background. */
    void buildGrid();

    struct Section
    {
        const char* paletteKey;
        std::vector<std::pair<int, int>> cells; // (column, row); the first carries the heading
    };

    size_t width;
    size_t height;
    HexBackground* background;
    ColorGrid hallGrid;
    std::vector<Section> sections;
    HallLookAndFeel hallLook;
};
} // namespace vex
