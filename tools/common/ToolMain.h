#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>

/** Keeps a tool off every X server. JUCE opens a display as soon as anything
    asks for the desktop, in the tool and in the plug-in it loads: the one
    DISPLAY names, or ":0.0" when DISPLAY is unset, which may be a server some
    other program started. A tool draws nothing on a screen, yet it would
    then die with that server ("X connection broken"). A DISPLAY that names
    no display at all (it has no ":") makes every X connection in the
    process fail at once, without a try, and JUCE runs without one. */
inline void keepOffAnyXServer()
{
    ::setenv ("DISPLAY", "no-display-for-tools", 1);
}

/** The main() of every tool: JUCE's runtime up for the length of the run
    (plug-ins, fonts and images need it), the arguments as UTF-8 strings. */
inline int runTool (int argc, char* argv[], const std::function<int (const juce::StringArray&)>& run)
{
    keepOffAnyXServer();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
