#pragma once

#include "ParameterHandler.h"
#include "ParameterRangeValues.h"

/** The plug-in's fourteen automatable parameters: ranges, defaults, smoothers
    and the texts the host and the editor show. */
class MarluneParameterHandler : public ParameterHandler
{
public:
    explicit MarluneParameterHandler (juce::AudioProcessor& processorToUse);

    /** Registers the parameter table, builds the tree of type "Parameters" and binds the raw values. */
    void initiate();

    /** A copy of the value set for an algorithm index (0 Hall, 1 Room, 2 Plate,
        3 Ambience); any other index gives an empty set. */
    std::unordered_map<std::string, float> getRangeValueSet (float index) const;

    /** Reads typed text as a number, in any locale (a single comma may be the
        decimal mark). Text that is no number writes one "Invalid input: "
        line to standard error and reads as 0; numbers beyond the float range
        are limited to it. Never throws. */
    static float stringToFloat (const juce::String& text);

    /** The same reading, silent: text that is no number reads as 0. */
    static float textToPlainNumber (const juce::String& text);

    /** A time in milliseconds, typed as "50", "50 ms" or "0.05 s"; silent,
        text that is no number reads as 0. */
    static float textToMilliseconds (const juce::String& text);

    std::shared_ptr<Smoother> highCutSmoother;
    std::shared_ptr<Smoother> tiltSmoother;
    std::shared_ptr<Smoother> modulationWidthSmoother;
    ParameterRangeValues rangeValues;
    float algorithmIndex = 0.0f;

    // Text conversions, exposed so that tests and tools can call them directly.
    juce::String decayToText (float value) const;
    float textToDecay (const juce::String& text) const;
    juce::String sizeToText (float value) const;
    float textToSize (const juce::String& text) const;
    static juce::String percentToText (float value);
    static float textToPercent (const juce::String& text);
    static juce::String tiltToText (float value);
    static float textToTilt (const juce::String& text);
};
