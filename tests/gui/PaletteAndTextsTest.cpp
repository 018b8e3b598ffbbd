/*
 * Checks fixed tables the GUI reads: the two colour palettes of VexColors, the tooltip texts of
 * TooltipTexts, and the rule by which the editor's custom look-and-feel chooses its bold or
 * regular embedded typeface. Each parameterised suite holds one row per entry and names each case
 * by key or index. The size tests also show that looking up an unknown key inserts it into that
 * instance only.
 */
#include "gui/PluginEditor.h"
#include "gui/TooltipTexts.h"
#include "gui/VexColors.h"

#include <gtest/gtest.h>

struct ColourRow
{
    // When true the row is looked up in generalColors, otherwise in hallColors.
    bool general;
    const char* key;
    juce::uint32 argb;
};

class Palette : public testing::TestWithParam<ColourRow> {};

TEST_P (Palette, HoldsTheNamedColour)
{
    VexColors colors;
    // A reference, so the lookup below works on this object's own table.
    auto& table = GetParam().general ? colors.generalColors : colors.hallColors;
    // Colours are compared as packed ARGB, so alpha must match exactly as well as the colour
    // channels.
    EXPECT_EQ (table[GetParam().key].getARGB(), GetParam().argb) << GetParam().key;
}

INSTANTIATE_TEST_SUITE_P (Table, Palette, testing::Values (
    ColourRow { false, "background", 0xff0f0f0f }, ColourRow { false, "tone", 0xff260b2b },
    ColourRow { false, "shape", 0xff490455 }, ColourRow { false, "damping", 0xff6a007e },
    ColourRow { false, "mod", 0xff8c00aa }, ColourRow { false, "ducking", 0xffad00d1 },
    ColourRow { false, "knobs", 0xff5a5a5a }, ColourRow { false, "gradient", 0x2effffff },
    ColourRow { true, "categoryLettering", 0xb2ffffff }, ColourRow { true, "disabledButton", 0x7c5c5c5c },
    ColourRow { true, "idleButton", 0xff5c5c5c }, ColourRow { true, "mouseHoverButton", 0xff8f8f8f },
    ColourRow { true, "selectedButton", 0xffffffff }, ColourRow { true, "duckingMeterBackground", 0x4cffffff },
    ColourRow { true, "duckingBarColor", 0x99ffffff }, ColourRow { true, "sliderCarColor", 0xff000000 },
    ColourRow { true, "backgroundOverlay", 0x80000000 }, ColourRow { true, "textBoxColor", 0xff2b2b2b }),
    [] (const auto& p) { return std::string (p.param.key); });

TEST (Palette, SizesAndUnknownKeys)
{
    VexColors one, other;
    // Eight hall colours and ten general colours, matching the rows of the table above.
    EXPECT_EQ (one.hallColors.size(), 8u);
    EXPECT_EQ (one.generalColors.size(), 10u);

    // The lookup uses operator[]. For an absent key it inserts a default colour with ARGB 0 and
    // returns it, so this table grows by one.
    EXPECT_EQ (one.hallColors["Background"].getARGB(), 0x00000000u) << "names are case-sensitive";
    EXPECT_EQ (one.hallColors.size(), 9u) << "the lookup adds the key to that copy";
    EXPECT_EQ (other.hallColors.size(), 8u) << "other copies are unaffected";
}

struct HelpTextRow
{
    const char* key;
    // Some rows spell multi-byte characters as escaped UTF-8 bytes, which must be stored byte for
    // byte.
    const char* text; // UTF-8
};

class HelpTexts : public testing::TestWithParam<HelpTextRow> {};

TEST_P (HelpTexts, AreStoredExactly)
{
    TooltipTexts table;
    // The stored string is compared with the row's bytes directly, so spacing and punctuation must
    // match exactly.
    EXPECT_EQ (table.texts[GetParam().key], GetParam().text) << GetParam().key;
}

INSTANTIATE_TEST_SUITE_P (Table, HelpTexts, testing::Values (
    HelpTextRow { "<", "Select previous preset" },
    HelpTextRow { ">", "Select next preset" },
    HelpTextRow { "Save", "Save current settings in a new preset" },
    HelpTextRow { "Delete", "Delete current preset. Factory presets cannot be deleted." },
    HelpTextRow { "presetList", "List of user and factory presets" },
    HelpTextRow { "helpModeButton", "Help mode enabled. Hover over elements for information on their use." },
    HelpTextRow { "lowCutKnob", "A simple low cut filter to remove low frequencies." },
    HelpTextRow { "modulationWidthKnob", "Controls the depth, i.e., the intensity, of the modulation." },
    HelpTextRow { "tiltKnob", "Applies a \xe2\x80\x9ctilt\xe2\x80\x9d to the whole frequency band, boosting one side of the frequency range while attenuating the other. A convenient and easy way to shape the reverb character." },
    HelpTextRow { "duckingSpeedKnob", "Controls how fast the gain of the reverb signal is reduced as well as how fast it rises back to its normal level. Make shure to not set this to fast or slow, or else the ducking may become too apparent." }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST (HelpTexts, TypographyAndMissingKeys)
{
    TooltipTexts table, other;
    // 32 entries before any lookup. The checks at the end show that a missing key adds a 33rd.
    EXPECT_EQ (table.texts.size(), 32u);

    const auto modLabel = table.texts["modLabel"];
    // Searches for the escaped byte sequence itself, so the stored text must use that exact
    // character.
    EXPECT_NE (modLabel.find ("\xe2\x80\x93"), std::string::npos) << "an en dash";
    EXPECT_NE (modLabel.find ("them being  slightly"), std::string::npos) << "the doubled space";
    EXPECT_NE (table.texts["highCutKnob"].find ("\xe2\x80\x9c" "Damping\xe2\x80\x9d"), std::string::npos);

    // An unknown key yields an empty string and is inserted, so only this instance grows while
    // other stays at 32.
    EXPECT_EQ (table.texts["noSuchKey"], "");
    EXPECT_EQ (table.texts.size(), 33u);
    EXPECT_EQ (other.texts.size(), 32u);
}

struct StyleRow
{
    const char* style;
    bool bold;
};

class TypefaceRule : public testing::TestWithParam<StyleRow> {};

TEST_P (TypefaceRule, BoldOnlyAsAWholeWord)
{
    using Look = MarluneAudioProcessorEditor::CustomFontLookAndFeel;
    // The rule is checked on its own and then through getTypefaceForFont, so the style test and
    // the typeface actually chosen must agree.
    EXPECT_EQ (Look::isBoldStyle (GetParam().style), GetParam().bold) << GetParam().style;

    Look look;
    juce::Font font (12.0f);
    font.setTypefaceStyle (GetParam().style);
    const auto expected = GetParam().bold ? Look::getCustomBoldFont() : Look::getCustomRegularFont();
    EXPECT_EQ (look.getTypefaceForFont (font), expected);
}

// Bold counts only as a whole word, in any case. "Semi Bold" and "bold italic" qualify; "SemiBold"
// and "Bolder" do not; the empty style falls back to regular.
INSTANTIATE_TEST_SUITE_P (Table, TypefaceRule, testing::Values (
    StyleRow { "Bold", true }, StyleRow { "bold", true }, StyleRow { "Semi Bold", true },
    StyleRow { "bold italic", true }, StyleRow { "Bold Italic", true },
    StyleRow { "SemiBold", false }, StyleRow { "Bolder", false }, StyleRow { "Regular", false },
    StyleRow { "Italic", false }, StyleRow { "", false }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST (TypefaceRule, TheEmbeddedTypefacesAreOursAndSharedOnce)
{
    using Look = MarluneAudioProcessorEditor::CustomFontLookAndFeel;
    ASSERT_NE (Look::getCustomRegularFont(), nullptr);
    ASSERT_NE (Look::getCustomBoldFont(), nullptr);
    // Two calls return the same pointer, so each typeface is created once and then shared.
    EXPECT_EQ (Look::getCustomRegularFont(), Look::getCustomRegularFont());
    EXPECT_EQ (Look::getCustomBoldFont()->getName(), "Manrope");
    EXPECT_NE (Look::getCustomBoldFont(), Look::getCustomRegularFont());
}
