#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The parameter state as it leaves for a host's project or a preset file:
    the tree's copy, with every value a finite number (a parameter a host set
    to NaN is saved with its last finite value). */
juce::ValueTree copyParameterState (juce::AudioProcessorValueTreeState& valueTreeState);

/** Replaces the whole parameter state with a tree that came from outside (a
    host's saved project, a preset file).

    - Every child that names a parameter by its "id" counts, whatever its tag:
      the parameter tree applies any such child.
    - Values are read by the project's own number parser, never by JUCE's. A
      value that is not a finite number ("nan", "inf", "abc", "1e999")
      changes nothing of its parameter.
    - A parameter the tree does not mention keeps its current value (and gets
      its child in the new tree), as an older state must not reset it.
    Everything else is taken as it is. */
void replaceParameterState (juce::AudioProcessorValueTreeState& valueTreeState, juce::ValueTree newState);
