#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A short dry phrase for the demo render: plucked notes, a snare-like hit
    and a final chord, then silence for the reverb to ring out into.
    Deterministic, so every demo render is the same. */
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate, int channels);
