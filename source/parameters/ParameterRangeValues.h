#pragma once

#include <string>
#include <unordered_map>

/** Tuning numbers of the four reverbs of the family, one named set each.

    Units: decayTime_* in seconds, idbv_* (line delays) and ddrs_* (diffusion
    spreads) in milliseconds, size_* in the size units shown to the user; the
    rest are plain factors. Readers copy a set or own their copy, and look keys
    up with operator[], so a missing key reads as 0.
*/
class ParameterRangeValues
{
public:
    using ValueSet = std::unordered_map<std::string, float>;

    ParameterRangeValues();

    ValueSet hallValues;
    ValueSet roomValues;
    ValueSet ambienceValues;
    ValueSet plateValues;
};
