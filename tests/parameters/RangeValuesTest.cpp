#include "parameters/ParameterRangeValues.h"

#include <gtest/gtest.h>

TEST (RangeValues, DerivedDefaultsAreComputedFromTheTop)
{
    ParameterRangeValues values;
    auto& hall = values.hallValues;

    EXPECT_FLOAT_EQ (hall["decayTime_default"], 3.0f);
    EXPECT_FLOAT_EQ (hall["size_top"], 50.0f);
    EXPECT_FLOAT_EQ (hall["decay_er_default"], 0.375f);
    EXPECT_FLOAT_EQ (hall["ddrs_tl_default"], 25.25f);
    EXPECT_FLOAT_EQ (hall["idbv_er_default"], 7.2f) << "stored below its bottom, unchanged";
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

    auto hallCopy = values.hallValues;
    EXPECT_FLOAT_EQ (hallCopy["character"], 0.0f) << "a missing key reads as 0";
}

TEST (RangeValues, EverySetHasTheSameKeysApartFromCharacter)
{
    ParameterRangeValues values;

    for (const auto* set : { &values.roomValues, &values.ambienceValues, &values.plateValues })
        for (const auto& [key, value] : values.hallValues)
            EXPECT_EQ (set->count (key), 1u) << key;

    EXPECT_EQ (values.hallValues.size(), 29u);
}
