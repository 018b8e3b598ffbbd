/*
 * Checks the four value sets held by ParameterRangeValues (hall, room, plate, ambience) and the
 * copies the parameter handler's getRangeValueSet returns for a float index. The first tests read
 * the maps directly: derived defaults, the shared key set and the plate-only "character" key. The
 * last test walks one table of every key and value against each set the handler returns. In that
 * table NaN marks a key the set must not have, and a count check rules out extra keys.
 */
#include "parameters/MarluneParameterHandler.h"
#include "parameters/ParameterRangeValues.h"
#include "support/NullProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

TEST (RangeValues, DerivedDefaultsAreComputedFromTheTop)
{
    ParameterRangeValues values;
    // hall is a reference into values. Every key read through it below already exists, so these
    // reads leave the map as it is.
    auto& hall = values.hallValues;

    EXPECT_FLOAT_EQ (hall["decayTime_default"], 3.0f);
    EXPECT_FLOAT_EQ (hall["size_top"], 50.0f);
    // Worked numbers for the "top x k" rule: hall decay_er_top 0.75 x 0.5 gives 0.375, and hall
    // ddrs_tl_top 101 x 0.25 gives 25.25.
    EXPECT_FLOAT_EQ (hall["decay_er_default"], 0.375f);
    EXPECT_FLOAT_EQ (hall["ddrs_tl_default"], 25.25f);
    // 7.2 is hall idbv_er_top 24 x 0.3, which lies under idbv_er_bottom 8. No clamping to the
    // bottom is expected.
    EXPECT_FLOAT_EQ (hall["idbv_er_default"], 7.2f) << "stored below its bottom, unchanged";
    // Room idbv_tl_top 58 x 0.15 gives 8.7, and ambience ddrs_tl_top 45 x 0.25 gives 11.25.
    EXPECT_FLOAT_EQ (values.roomValues["idbv_tl_default"], 8.7f);
    EXPECT_FLOAT_EQ (values.ambienceValues["ddrs_tl_default"], 11.25f);
}

TEST (RangeValues, OnlyThePlateHasCharacter)
{
    ParameterRangeValues values;

    EXPECT_FLOAT_EQ (values.plateValues.at ("idbv_er_default"), 0.3f);
    EXPECT_FLOAT_EQ (values.plateValues.at ("character"), 0.35f);

    for (const auto* set : { &values.hallValues, &values.roomValues, &values.ambienceValues })
        EXPECT_EQ (set->count ("character"), 0u);

    // operator[] on a missing key inserts it with value 0. Reading from a copy keeps hallValues
    // itself free of "character".
    auto hallCopy = values.hallValues;
    EXPECT_FLOAT_EQ (hallCopy["character"], 0.0f) << "a missing key reads as 0";
}

TEST (RangeValues, EverySetHasTheSameKeysApartFromCharacter)
{
    ParameterRangeValues values;

    for (const auto* set : { &values.roomValues, &values.ambienceValues, &values.plateValues })
        for (const auto& [key, value] : values.hallValues)
            EXPECT_EQ (set->count (key), 1u) << key;

    // The table below has 30 rows, and "character" is the one key the hall set lacks, so hall
    // holds 29.
    EXPECT_EQ (values.hallValues.size(), 29u);
}

namespace
{
// NaN marks a key the set must lack. It is tested with std::isnan, because NaN compares unequal
// even to itself.
constexpr auto absent = std::numeric_limits<float>::quiet_NaN();

/** One key across the four sets, in the order of getRangeValueSet's indices. */
struct RangeValueRow
{
    const char* key;
    float hall, room, plate, ambience; // absent: the set has no such key
};

// Derived defaults ("top x k") are written out as the numbers they give.
const RangeValueRow rangeValueTable[] {
    { "decay_er_bottom", 0.36f, 0.2f, 0.1f, 0.14f },
    { "decay_er_top", 0.75f, 0.6f, 0.8f, 0.64f },
    { "decay_er_default", 0.375f, 0.24f, 0.32f, 0.256f },
    { "decay_er_incr", 0.001f, 0.001f, 0.001f, 0.001f },
    { "decayTime_bottom", 1.2f, 0.5f, 0.8f, 0.2f },
    { "decayTime_top", 40.0f, 2.5f, 40.0f, 0.8f },
    { "decayTime_default", 3.0f, 1.0f, 2.5f, 0.3f },
    { "idbv_er_bottom", 8.0f, 4.0f, 14.0f, 3.0f },
    { "idbv_er_top", 24.0f, 18.0f, 27.0f, 11.0f },
    { "idbv_er_default", 7.2f, 5.4f, 0.3f, 3.3f },
    { "idbv_er_incr", 1.0f, 1.0f, 1.0f, 1.0f },
    { "idbv_tl_bottom", 29.0f, 6.0f, 50.0f, 9.0f },
    { "idbv_tl_top", 146.0f, 58.0f, 65.0f, 23.0f },
    { "idbv_tl_default", 21.9f, 8.7f, 8.0f, 3.45f },
    { "idbv_tl_incr", 1.0f, 1.0f, 1.0f, 1.0f },
    { "size_bottom", 10.0f, 2.0f, 1.0f, 3.0f },
    { "size_top", 50.0f, 20.0f, 3.0f, 8.0f },
    { "ddrs_er_bottom", 8.0f, 8.0f, 14.0f, 8.0f },
    { "ddrs_er_top", 18.0f, 22.0f, 27.0f, 23.0f },
    { "ddrs_er_default", 5.4f, 6.6f, 8.1f, 6.9f },
    { "ddrs_er_incr", 1.0f, 1.0f, 1.0f, 1.0f },
    { "ddrs_tl_bottom", 37.0f, 30.0f, 40.0f, 10.0f },
    { "ddrs_tl_top", 101.0f, 80.0f, 80.0f, 45.0f },
    { "ddrs_tl_default", 25.25f, 20.0f, 23.476f, 11.25f },
    { "ddrs_tl_incr", 1.0f, 1.0f, 1.0f, 1.0f },
    { "tilt_default", 0.45f, 0.56f, 0.6f, 0.5f },
    { "dampingIntensity_default", 0.6f, 0.6f, 0.7f, 0.6f },
    { "modulationIntensity_default", 0.1f, 0.1f, 0.1f, 0.33f },
    { "maximumModulationIntensity", 0.02f, 0.02f, 0.01f, 0.1f },
    { "character", absent, absent, 0.35f, absent },
};
} // namespace

TEST (RangeValues, TheFourAlgorithmsValueSetsByIndex)
{
    NullProcessor processor;
    const MarluneParameterHandler handler (processor);

    const std::array<const char*, 4> names { "Hall", "Room", "Plate", "Ambience" };

    for (size_t index = 0; index < names.size(); ++index)
    {
        // Index 0 gives Hall, 1 Room, 2 Plate and 3 Ambience, matching the names array and the
        // column order of RangeValueRow.
        const auto set = handler.getRangeValueSet (static_cast<float> (index));
        size_t expectedKeys = 0;

        for (const auto& row : rangeValueTable)
        {
            // Builds the row's four columns as an array and picks the column for this index.
            const auto expected = std::array<float, 4> { row.hall, row.room, row.plate, row.ambience }[index];
            const auto found = set.find (row.key);

            if (std::isnan (expected))
            {
                EXPECT_TRUE (found == set.end()) << names[index] << " has " << row.key;
                continue;
            }

            ++expectedKeys;
            // ASSERT, not EXPECT, so found->second is never read through end().
            ASSERT_TRUE (found != set.end()) << names[index] << " lacks " << row.key;
            EXPECT_FLOAT_EQ (found->second, expected) << names[index] << ", " << row.key;
        }

        // The expected count is 30 for Plate and 29 for the other three sets, so any key the table
        // doesn't list makes this fail.
        EXPECT_EQ (set.size(), expectedKeys) << names[index] << " has keys beyond the table";
    }

    // Index 4 lies past the four sets and must give an empty set.
    EXPECT_TRUE (handler.getRangeValueSet (4.0f).empty()) << "no fifth algorithm";
}
