#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** The main() of every tool: JUCE's runtime up for the length of the run
    (plug-ins, fonts and images need it), the arguments as UTF-8 strings. */
inline int runTool (int argc, char* argv[], const std::function<int (const juce::StringArray&)>& run)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
