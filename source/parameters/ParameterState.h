#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Parses text that must hold one whole XML document. JUCE's parser forgives
    a document whose final closing tag was cut off; a state or preset cut
    anywhere is refused here, so that a truncated file or blob changes nothing. */
std::unique_ptr<juce::XmlElement> parseWholeDocument (const juce::String& text);

/** Replaces the whole parameter state with a tree that came from outside (a
    host's saved project, a preset file).

    - A parameter the tree does not mention keeps its current value (and gets
      its child in the new tree), as an older state must not reset it.
    - A value that is not a finite number ("nan", "inf") is replaced by the
      parameter's current value: it would otherwise reach the audio thread.
    Everything else is taken as it is. */
void replaceParameterState (juce::AudioProcessorValueTreeState& valueTreeState, juce::ValueTree newState);
