#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The parameter state as it leaves for a host's project or a preset file:
    the tree's copy, with every value a finite number (a parameter a host set
    to NaN is saved with its last finite value) written as text by the
    project's own formatter, so that the host's C++ locale never changes it. */
juce::ValueTree copyParameterState (juce::AudioProcessorValueTreeState& valueTreeState);

/** Replaces the whole parameter state with a tree that came from outside (a
    host's saved project, a preset file).

    - The first child that names a parameter by its "id" counts, whatever its
      tag (the parameter tree would apply any such child); it is kept as a
      PARAM child. Other children, and later ones naming the same parameter,
      are dropped.
    - Values are read by the project's own number parser, never by JUCE's,
      and must be one whole number; a comma may stand for the decimal mark
      and the other sign for groups of thousands, as versions that wrote
      through the host's locale stored them. A value that is not a finite
      number ("nan", "inf", "abc", "0.5dB", "1e999") changes nothing of its
      parameter.
    - A parameter the tree does not mention keeps its current value (and gets
      its child in the new tree), as an older state must not reset it.
    Everything else is taken as it is. */
void replaceParameterState (juce::AudioProcessorValueTreeState& valueTreeState, juce::ValueTree newState);
