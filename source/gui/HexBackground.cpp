/*
 * Draws the honeycomb background and holds the hexagon geometry that other components lay out
 * against. resized turns the size factors into an apothem, a circumradius and the row and column
 * steps. cellRectangle and hexagon both place cells from these values, with odd rows shifted by
 * half a column. paint fills each hexagon from the colour grid, then lays the top glow, the
 * headings, the logo and the threshold scale over it. HexGridColorManager builds a grid from its
 * section list and copies it, with the glow colour, into the background.
 */
#include "HexBackground.h"

#include "BinaryData.h"

// Holds heightToUse rows of widthToUse colours, all set to fill, so cells are indexed
// [row][column].
ColorGrid::ColorGrid (size_t widthToUse, size_t heightToUse, size_t flavorIndexToUse, juce::Colour fill)
    : cells (heightToUse, std::vector<juce::Colour> (widthToUse, fill)),
      width (widthToUse),
      height (heightToUse),
      flavorIndex (flavorIndexToUse)
{
}

HexBackground::HexBackground (size_t columnsToUse, size_t rowsToUse, float cellSizeFactorToUse, float xOffsetFactorToUse, float yOffsetFactorToUse)
    : columns (columnsToUse),
      rows (rowsToUse),
      cellSizeFactor (cellSizeFactorToUse),
      xOffsetFactor (xOffsetFactorToUse),
      yOffsetFactor (yOffsetFactorToUse),
      colorGrid (columnsToUse, rowsToUse, 0, juce::Colours::black),
      logo (juce::ImageCache::getFromMemory (BinaryData::marluneHallLogo_png, BinaryData::marluneHallLogo_pngSize)),
      gradientColor (hallColors["gradient"])
{
    // Lets every click pass through to the controls laid over the background.
    setInterceptsMouseClicks (false, false);
}

void HexBackground::resized()
{
    constexpr float halfSqrtThree = 0.8660254f; // apothem / circumradius of a hexagon
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    // Example: a width of 1000 with a factor of 0.1 gives an apothem of 50, a circumradius of
    // about 57.7, a row step of about 86.6 and a column step of 100. A row step of 1.5 circumradii
    // lets each row's points nest between those of the row above.
    apothem = cellSizeFactor * w * 0.5f;
    circumradius = apothem / halfSqrtThree;
    rowStep = 1.5f * circumradius;
    columnStep = 2.0f * apothem;
    xOffset = w * xOffsetFactor;
    yOffset = h * yOffsetFactor;
}

juce::Rectangle<float> HexBackground::cellRectangle (int column, int row) const noexcept
{
    // The x here matches the hexagon's left side. The y range spans one row step from the row's
    // top, so the hexagon's points reach a quarter circumradius above and below it, and both share
    // one centre.
    const auto x = xOffset + static_cast<float> (column) * columnStep + (row % 2 != 0 ? apothem : 0.0f);
    return { x, yOffset + static_cast<float> (row) * rowStep, 2.0f * apothem, rowStep };
}

juce::Path HexBackground::hexagon (int column, int row) const
{
    const auto r = apothem, bigR = circumradius;
    const auto px = xOffset + static_cast<float> (column) * columnStep + (row % 2 != 0 ? r : 0.0f);
    // (px, py) is the upper-left vertex, a quarter circumradius below the cell rectangle's top, so
    // the top point sits a quarter circumradius above that top.
    const auto py = yOffset + static_cast<float> (row) * rowStep + 0.25f * bigR;

    juce::Path path;
    path.startNewSubPath (px, py);
    path.lineTo (px + r, py - 0.5f * bigR);
    path.lineTo (px + 2.0f * r, py);
    path.lineTo (px + 2.0f * r, py + bigR);
    path.lineTo (px + r, py + 1.5f * bigR);
    path.lineTo (px, py + bigR);
    path.closeSubPath();
    return path;
}

void HexBackground::paint (juce::Graphics& g)
{
    // hexagons
    for (size_t row = 0; row < rows; ++row)
    {
        for (size_t column = 0; column < columns; ++column)
        {
            // Any cell outside the colour grid is painted black. This happens when the grid is
            // smaller than columns by rows.
            const auto inGrid = row < colorGrid.height && column < colorGrid.width;
            g.setColour (inGrid ? colorGrid.cells[row][column] : juce::Colours::black);
            g.fillPath (hexagon (static_cast<int> (column), static_cast<int> (row)));
        }
    }

    // glow from the top
    const auto w = getWidth(), h = getHeight();
    // The glow fades from gradientColor at the top centre to fully transparent at two fifths of
    // the height, and it is laid over the whole component.
    g.setGradientFill (juce::ColourGradient (gradientColor, static_cast<float> (w / 2), 0.0f,
                                             juce::Colour (0x00000000), static_cast<float> (w / 2), static_cast<float> (2 * h / 5), false));
    g.fillRect (0, 0, w, h);

    // headings
    g.setFont (juce::Font (0.05f * static_cast<float> (h), juce::Font::bold));
    g.setColour (generalColors["categoryLettering"]);
    const char* headings[] = { "Tone", "Shape", "Damping", "Mod", "Ducking" };
    for (int i = 0; i < 5; ++i)
        g.drawText (headings[i], cellRectangle (5 + i, 2).toNearestInt(), juce::Justification::centred, true);

    // logo, right-aligned with a margin of 0.035 H
    g.setColour (juce::Colours::white);
    if (logo.isValid())
    {
        const auto logoWidth = 0.45f * static_cast<float> (w);
        constexpr float logoAspect = 0.234f; // 351 / 1500
        // An x of 0.55w - 0.035h puts the right edge at w - 0.035h. The height follows the width
        // through the stored aspect.
        g.drawImage (logo, { 0.55f * static_cast<float> (w) - 0.035f * static_cast<float> (h), 0.033f * static_cast<float> (h),
                             logoWidth, logoAspect * logoWidth });
    }

    // threshold scale, centred on cell (8, 3)
    const auto scale = juce::ImageCache::getFromMemory (BinaryData::Threshold_png, BinaryData::Threshold_pngSize);
    if (scale.isValid())
    {
        const auto cell = cellRectangle (8, 3);
        // The centre is taken from rounded cell edges, as the controls' toNearestInt bounds are.
        // Example: a cell at x 12.4 with width 99.6 gives 12 + 100 / 2 = 62.
        const auto cx = static_cast<float> (juce::roundToInt (cell.getX()) + juce::roundToInt (cell.getWidth()) / 2);
        const auto cy = static_cast<float> (juce::roundToInt (cell.getY()) + juce::roundToInt (cell.getHeight()) / 2);
        const auto scaleHeight = 0.18f * static_cast<float> (h);
        constexpr float scaleAspect = 0.16113745f; // 68 / 422
        const auto scaleWidth = scaleAspect * scaleHeight;
        g.drawImage (scale, { cx - scaleWidth / 2, cy - scaleHeight / 2, scaleWidth, scaleHeight });
    }
}

namespace vex
{
// Each section pairs a palette key with the (column, row) cells painted in that colour. The
// constructor only stores them.
HexGridColorManager::HexGridColorManager (size_t widthToUse, size_t heightToUse, HexBackground* backgroundToUse)
    : width (widthToUse),
      height (heightToUse),
      background (backgroundToUse),
      hallGrid (widthToUse, heightToUse, 0, juce::Colours::black),
      sections {
          { "tone", { { 4, 2 }, { 5, 2 }, { 4, 3 }, { 4, 4 } } },
          { "shape", { { 6, 2 }, { 5, 3 }, { 5, 4 } } },
          { "damping", { { 7, 2 }, { 6, 3 }, { 6, 4 } } },
          { "mod", { { 8, 2 }, { 7, 3 }, { 7, 4 } } },
          { "ducking", { { 9, 2 }, { 8, 3 }, { 8, 4 }, { 9, 3 }, { 9, 4 } } },
      }
{
}

void HexGridColorManager::buildGrid()
{
    // Every cell first gets the background colour, so any cell no section lists keeps that colour.
    for (auto& row : hallGrid.cells)
        std::fill (row.begin(), row.end(), hallColors["background"]);

    for (const auto& section : sections)
        for (const auto& [column, row] : section.cells)
            if (static_cast<size_t> (column) < hallGrid.width && static_cast<size_t> (row) < hallGrid.height)
                hallGrid.cells[static_cast<size_t> (row)][static_cast<size_t> (column)] = hallColors[section.paletteKey];

    if (background != nullptr)
    {
        // The background gets a copy of the grid, so later changes to hallGrid reach it only
        // through another call to buildGrid.
        background->colorGrid = hallGrid;
        background->gradientColor = hallColors["gradient"];
    }
}
} // namespace vex
