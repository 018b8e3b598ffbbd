/*
 * Checks the factory preset table, a text table at MARLUNE_FACTORY_TABLE read by
 * factory::readTable, from end to end. The table is written as a library into a temporary root and
 * loaded through a processor's preset manager. Each load must give the same raw parameter values
 * as a reference processor that had factory::apply called on it directly. Other tests cover
 * listing order, values shown in their own units, refusal of malformed tables, and the committed
 * measured report matching a fresh factory::measurePresets run.
 */
#include "FactoryPresetTable.h"
#include "parameters/ParameterIds.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace
{
// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void. A parse error is reported here and the caller goes on with whatever was read.
std::vector<factory::Preset> theTable()
{
    juce::String error;
    auto presets = factory::readTable (juce::File (MARLUNE_FACTORY_TABLE).loadFileAsString(), error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return presets;
}

// Values come in the order of ParameterId::all, so two processors compare element by element with
// one vector equality.
std::vector<float> rawValues (MarluneAudioProcessor& processor)
{
    std::vector<float> values;
    for (const auto* id : ParameterId::all)
        values.push_back (processor.getValueTreeState().getRawParameterValue (id)->load());
    return values;
}
} // namespace

TEST (FactoryLibrary, TableHasEnoughPresetsAndCategoriesAndEveryParameter)
{
    const auto presets = theTable();
    std::set<juce::String> categories, names;

    for (const auto& preset : presets)
    {
        categories.insert (preset.category);
        EXPECT_TRUE (names.insert (preset.name).second) << "duplicate name " << preset.name;
        // 14 values per preset, one for each parameter, so no parameter is left to its default.
        EXPECT_EQ (preset.values.size(), 14u) << preset.name;
    }

    EXPECT_GE (presets.size(), 24u);
    EXPECT_GE (categories.size(), 6u);
}

TEST (FactoryLibrary, EveryPresetLoadsThroughTheManagerWithItsValues)
{
    const auto presets = theTable();
    TemporaryPresetRoot root;
    // An empty result from writeLibrary means every file was written.
    ASSERT_EQ (factory::writeLibrary (presets, root.get()), "");

    // The reference uses testPresetRoot(), not the written library. Its values come only from
    // factory::apply, so any difference shows a loss in the file round trip.
    MarluneAudioProcessor reference { testPresetRoot() };
    MarluneAudioProcessor player { root.get() };
    auto& manager = player.getPresetManager();

    const auto listed = manager.getFactoryPresetNamesAndCategories();
    EXPECT_EQ (listed.names.size(), static_cast<int> (presets.size()));

    for (const auto& preset : presets)
    {
        EXPECT_EQ (listed.categories.at (preset.name), preset.category);

        factory::apply (reference, preset);
        // Loading by name resolves through the manager's listing of the written root, then sets
        // the player's state.
        manager.loadPreset (preset.name);

        EXPECT_EQ (manager.getCurrentPreset(), preset.name);
        EXPECT_EQ (rawValues (player), rawValues (reference)) << preset.name;
    }
}

TEST (FactoryLibrary, ListedCategoryByCategoryInAlphabeticalOrder)
{
    const auto presets = theTable();
    TemporaryPresetRoot root;
    ASSERT_EQ (factory::writeLibrary (presets, root.get()), "");

    // What a reader of the table expects to browse: categories A to Z, and
    // A to Z within each (the table's names are plain ASCII).
    const auto byName = [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; };
    // The map's comparator ignores case, so categories come out A to Z regardless of case. Two
    // categories differing only in case would share one key.
    std::map<juce::String, juce::StringArray, decltype (byName)> expected (byName);
    for (const auto& preset : presets)
    {
        // Restricting names to these characters keeps the expected order within what
        // compareIgnoreCase alone decides.
        ASSERT_TRUE ((preset.name + preset.category).containsOnly (" !&'()+,-.0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
            << preset.name;
        expected[preset.category].add (preset.name);
    }

    MarluneAudioProcessor player { root.get() };
    const auto listed = player.getPresetManager().getFactoryPresetNamesAndCategories();

    // index walks the manager's flat entry list in step with the expected categories and names.
    // ASSERT_LT keeps it from reading past the list's end.
    size_t index = 0;
    for (auto& [category, names] : expected)
    {
        std::sort (names.begin(), names.end(), byName);
        for (const auto& name : names)
        {
            ASSERT_LT (index, listed.entries.size());
            EXPECT_EQ (listed.entries[index].category, category) << index;
            EXPECT_EQ (listed.entries[index].name, name) << index;
            ++index;
        }
    }
    // Equality, not just order, means the listing holds no entry beyond the table's presets.
    EXPECT_EQ (index, listed.entries.size());
    // The table has exactly 7 categories, stricter than the at-least-6 bound in the first test.
    EXPECT_EQ (expected.size(), 7u);
}

TEST (FactoryLibrary, ValuesArriveInTheirOwnUnits)
{
    const auto presets = theTable();
    const auto glacier = std::find_if (presets.begin(), presets.end(), [] (const auto& p) { return p.name == "Glacier"; });
    ASSERT_NE (glacier, presets.end());

    MarluneAudioProcessor processor { testPresetRoot() };
    factory::apply (processor, *glacier);
    auto& state = processor.getValueTreeState();

    // Text comes from each parameter's own formatting: decay carries "sec" and one decimal, mix
    // one decimal, predelayMs and size none.
    EXPECT_EQ (state.getParameter ("decay")->getCurrentValueAsText(), "30.0 sec");
    EXPECT_EQ (state.getParameter ("mix")->getCurrentValueAsText(), "70.0");
    EXPECT_EQ (state.getParameter ("predelayMs")->getCurrentValueAsText(), "90");
    EXPECT_EQ (state.getParameter ("size")->getCurrentValueAsText(), "50");
}

struct BadTableRow
{
    const char* label;
    const char* table;
    const char* error;
};

class BadTables : public testing::TestWithParam<BadTableRow> {};

TEST_P (BadTables, AreRefusedWithAReason)
{
    juce::String error;
    // A refused table yields no presets at all, and the error text must contain the row's reason.
    EXPECT_TRUE (factory::readTable (GetParam().table, error).empty()) << GetParam().label;
    EXPECT_TRUE (error.contains (GetParam().error)) << error;
}

// Tests are named by index, since gtest parameter names may hold only letters, digits and
// underscores, and the labels have spaces.
INSTANTIATE_TEST_SUITE_P (Cases, BadTables, testing::Values (
    BadTableRow { "missing column", "| Name | Category | mix |\n|---|---|---|\n| A | B | 3 |\n", "no column for predelayMs" },
    BadTableRow { "no rows", "nothing here", "no presets" },
    BadTableRow { "wrong first columns", "| Category | Name |\n", "must start with the columns Name and Category" }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST (FactoryLibrary, TheMeasuredTableIsWhatThePluginMeasures)
{
    // A new instance draws its diffusion delays from one seed: every run
    // measures the same, and the table holds it to the hundredth of a second.
    constexpr double tolerance = 0.005 + 1.0e-9;
    const auto committed = factory::readMeasuredReport (juce::File (MARLUNE_MEASURED_TABLE).loadFileAsString());
    const auto measured = factory::measurePresets (theTable());
    // The two lists are compared by position, so the report must keep the table's preset order.
    ASSERT_EQ (committed.size(), measured.size()) << "a row for every preset of the table";

    for (size_t i = 0; i < measured.size(); ++i)
    {
        const auto& ours = committed[i];
        const auto& now = measured[i];
        EXPECT_EQ (ours.name, now.name);
        EXPECT_EQ (ours.category, now.category) << now.name;
        EXPECT_EQ (ours.decayShown, now.decayShown) << now.name;

        for (const auto& [written, measuredNow, band] : { std::tuple { ours.t30.midBand, now.t30.midBand, "at 500 Hz" },
                                                          std::tuple { ours.t30.broadband, now.t30.broadband, "broadband" } })
        {
            // A negative measured time means the preset doesn't decay, and the written value must
            // then be negative as well.
            if (measuredNow < 0)
                EXPECT_LT (written, 0) << now.name << " " << band << ": it does not decay";
            else
                EXPECT_NEAR (written, measuredNow, tolerance) << now.name << " " << band << " measures " << measuredNow << " s";
        }
    }
}

TEST (FactoryLibrary, TheMeasuredTableReadsBackAsItIsWritten)
{
    // The t30 braces list broadband first, then midBand: 2.95 reads back as broadband and 3.19 as
    // midBand. An empty t30 reads back with both times negative.
    const std::vector<factory::MeasuredPreset> rows { { "Hall A", "Concert Halls", "3.2 sec", { 2.95, 3.19 } },
                                                      { "Frozen", "Ambient", juce::String::fromUTF8 ("\xe2\x88\x9e"), {} } };
    const auto read = factory::readMeasuredReport (factory::measuredReport (rows));
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[0].name, "Hall A");
    EXPECT_EQ (read[0].decayShown, "3.2 sec");
    EXPECT_DOUBLE_EQ (read[0].t30.midBand, 3.19);
    EXPECT_DOUBLE_EQ (read[0].t30.broadband, 2.95);
    EXPECT_LT (read[1].t30.midBand, 0.0);
    EXPECT_LT (read[1].t30.broadband, 0.0);
}
