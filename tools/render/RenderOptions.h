#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What marlune-render was asked to do. */
struct RenderOptions
{
    struct Setting
    {
        juce::String id;
        juce::String text;  // in the parameter's own units, as the plug-in reads typed text
        bool normalised = false;
    };

    juce::File bundle;
    juce::File input;           // empty with impulse or demo input
    juce::File output;
    juce::File stateFile;       // the plug-in's own state blob
    juce::File presetFile;      // a preset file (XML)
    std::vector<Setting> settings;
    int blockSize = 512;
    bool floatOutput = false;
    std::optional<double> tailSeconds;       // empty: until the tail falls below -90 dB
    std::optional<double> impulseSeconds;    // impulse-response mode
    bool demoInput = false;                  // a built-in dry phrase instead of a file
    double sampleRate = 48000.0;             // for impulse and demo input
    int channels = 2;                        // for impulse and demo input
    bool quiet = false;
    bool stats = false;                      // print the CPU time spent inside the plug-in
    bool listParameters = false;
};

/** Reads the command line through the tools' shared reader; returns the exit
    code when the tool should stop at once (after --help, or after a usage
    error on standard error). */
std::optional<int> parseRenderOptions (const juce::StringArray& args, RenderOptions& options);

juce::String renderUsage();
