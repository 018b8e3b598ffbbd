#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Parses bytes from outside (a saved state, a preset file) that must hold
    one whole XML document in UTF-8. Text that is not well-formed UTF-8 is
    refused before JUCE's parser sees it, and so is a document cut anywhere
    (JUCE's parser forgives a missing final closing tag), so that a damaged
    file or blob changes nothing. */
std::unique_ptr<juce::XmlElement> parseWholeDocument (const char* utf8, size_t numBytes);

/** Replaces the whole parameter state with a tree that came from outside (a
    host's saved project, a preset file).

    - A parameter the tree does not mention keeps its current value (and gets
      its child in the new tree), as an older state must not reset it.
    - A value that is not a finite number ("nan", "inf") is replaced by the
      parameter's current value: it would otherwise reach the audio thread.
    Everything else is taken as it is. */
void replaceParameterState (juce::AudioProcessorValueTreeState& valueTreeState, juce::ValueTree newState);
