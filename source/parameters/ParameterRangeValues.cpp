/*
 * Fills the four named tuning sets once, at construction. Each set first gets the same five shared
 * entries, then its own bottoms, tops and defaults. Several defaults are computed from tops stored
 * just before them.
 */
#include "ParameterRangeValues.h"

namespace
{
// The four sets share their layout; where a default is a share of the top of
// its range it is computed from the stored top, in single precision.
void fillCommon (ParameterRangeValues::ValueSet& set)
{
    // These five keys hold equal values in all four sets, and no set's own block writes to the
    // same names, so they keep these values.
    set["decay_er_incr"] = 0.001f;
    set["idbv_er_incr"] = 1.0f;
    set["idbv_tl_incr"] = 1.0f;
    set["ddrs_er_incr"] = 1.0f;
    set["ddrs_tl_incr"] = 1.0f;
}
} // namespace

ParameterRangeValues::ParameterRangeValues()
{
    {
        // A default that is a share of its top must come after that top is stored: operator[] on
        // an absent key would insert 0 and make the default 0.
        auto& v = hallValues;
        fillCommon (v);
        v["decay_er_bottom"] = 0.36f;
        v["decay_er_top"] = 0.75f;
        // Example: 0.75f × 0.5f = 0.375, which lies inside 0.36 to 0.75.
        v["decay_er_default"] = v["decay_er_top"] * 0.5f;
        v["decayTime_bottom"] = 1.2f;
        v["decayTime_top"] = 40.0f;
        // decayTime_default is a literal, not a share of the top.
        v["decayTime_default"] = 3.0f;
        v["idbv_er_bottom"] = 8.0f;
        v["idbv_er_top"] = 24.0f;
        v["idbv_er_default"] = v["idbv_er_top"] * 0.3f;
        v["idbv_tl_bottom"] = 29.0f;
        v["idbv_tl_top"] = 146.0f;
        v["idbv_tl_default"] = v["idbv_tl_top"] * 0.15f;
        v["size_bottom"] = 10.0f;
        v["size_top"] = 50.0f;
        v["ddrs_er_bottom"] = 8.0f;
        v["ddrs_er_top"] = 18.0f;
        v["ddrs_er_default"] = v["ddrs_er_top"] * 0.3f;
        v["ddrs_tl_bottom"] = 37.0f;
        v["ddrs_tl_top"] = 101.0f;
        v["ddrs_tl_default"] = v["ddrs_tl_top"] * 0.25f;
        // The last four keys of each set are plain literals, not tied to any range.
        v["tilt_default"] = 0.45f;
        v["dampingIntensity_default"] = 0.6f;
        v["modulationIntensity_default"] = 0.1f;
        v["maximumModulationIntensity"] = 0.02f;
    }
    {
        auto& v = roomValues;
        fillCommon (v);
        v["decay_er_bottom"] = 0.2f;
        v["decay_er_top"] = 0.6f;
        // Room: 0.6 × 0.4 = 0.24, which lies inside 0.2 to 0.6.
        v["decay_er_default"] = v["decay_er_top"] * 0.4f;
        v["decayTime_bottom"] = 0.5f;
        v["decayTime_top"] = 2.5f;
        v["decayTime_default"] = 1.0f;
        v["idbv_er_bottom"] = 4.0f;
        v["idbv_er_top"] = 18.0f;
        v["idbv_er_default"] = v["idbv_er_top"] * 0.3f;
        v["idbv_tl_bottom"] = 6.0f;
        v["idbv_tl_top"] = 58.0f;
        v["idbv_tl_default"] = v["idbv_tl_top"] * 0.15f;
        v["size_bottom"] = 2.0f;
        v["size_top"] = 20.0f;
        v["ddrs_er_bottom"] = 8.0f;
        v["ddrs_er_top"] = 22.0f;
        v["ddrs_er_default"] = v["ddrs_er_top"] * 0.3f;
        v["ddrs_tl_bottom"] = 30.0f;
        v["ddrs_tl_top"] = 80.0f;
        v["ddrs_tl_default"] = v["ddrs_tl_top"] * 0.25f;
        v["tilt_default"] = 0.56f;
        v["dampingIntensity_default"] = 0.6f;
        v["modulationIntensity_default"] = 0.1f;
        v["maximumModulationIntensity"] = 0.02f;
    }
    {
        auto& v = ambienceValues;
        fillCommon (v);
        v["decay_er_bottom"] = 0.14f;
        v["decay_er_top"] = 0.64f;
        // Ambience: 0.64 × 0.4 ≈ 0.256, which lies inside 0.14 to 0.64.
        v["decay_er_default"] = v["decay_er_top"] * 0.4f;
        v["decayTime_bottom"] = 0.2f;
        v["decayTime_top"] = 0.8f;
        v["decayTime_default"] = 0.3f;
        v["idbv_er_bottom"] = 3.0f;
        v["idbv_er_top"] = 11.0f;
        v["idbv_er_default"] = v["idbv_er_top"] * 0.3f;
        v["idbv_tl_bottom"] = 9.0f;
        v["idbv_tl_top"] = 23.0f;
        v["idbv_tl_default"] = v["idbv_tl_top"] * 0.15f;
        v["size_bottom"] = 3.0f;
        v["size_top"] = 8.0f;
        v["ddrs_er_bottom"] = 8.0f;
        v["ddrs_er_top"] = 23.0f;
        v["ddrs_er_default"] = v["ddrs_er_top"] * 0.3f;
        v["ddrs_tl_bottom"] = 10.0f;
        v["ddrs_tl_top"] = 45.0f;
        v["ddrs_tl_default"] = v["ddrs_tl_top"] * 0.25f;
        v["tilt_default"] = 0.5f;
        v["dampingIntensity_default"] = 0.6f;
        v["modulationIntensity_default"] = 0.33f;
        v["maximumModulationIntensity"] = 0.1f;
    }
    {
        auto& v = plateValues;
        fillCommon (v);
        v["decay_er_bottom"] = 0.1f;
        v["decay_er_top"] = 0.8f;
        v["decay_er_default"] = v["decay_er_top"] * 0.4f;
        v["decayTime_bottom"] = 0.8f;
        v["decayTime_top"] = 40.0f;
        v["decayTime_default"] = 2.5f;
        v["idbv_er_bottom"] = 14.0f;
        v["idbv_er_top"] = 27.0f;
        // In this set, some defaults are literals rather than shares of their tops.
        v["idbv_er_default"] = 0.3f;
        v["idbv_tl_bottom"] = 50.0f;
        v["idbv_tl_top"] = 65.0f;
        v["idbv_tl_default"] = 8.0f;
        v["size_bottom"] = 1.0f;
        v["size_top"] = 3.0f;
        v["ddrs_er_bottom"] = 14.0f;
        v["ddrs_er_top"] = 27.0f;
        v["ddrs_er_default"] = v["ddrs_er_top"] * 0.3f;
        v["ddrs_tl_bottom"] = 40.0f;
        v["ddrs_tl_top"] = 80.0f;
        v["ddrs_tl_default"] = 23.476f;
        v["tilt_default"] = 0.6f;
        v["dampingIntensity_default"] = 0.7f;
        v["modulationIntensity_default"] = 0.1f;
        v["maximumModulationIntensity"] = 0.01f;
        // character exists only in the plate set; the other three sets have no such key.
        v["character"] = 0.35f;
    }
}
