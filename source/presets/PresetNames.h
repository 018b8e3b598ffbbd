#pragma once

#include <juce_core/juce_core.h>

namespace Service
{

/** A name in canonical composition, the one form in which names are
    compared: "Café" typed here and the same name in a file copied from a
    machine that writes file names decomposed ("Cafe" + U+0301) are equal.
    Names are stored and shown as they are; only comparisons use this form. */
juce::String composedName (const juce::String& name);

/** The order of the preset lists: by the composed, case-folded name; names
    that fold alike by their composed form, then as stored, so the order is
    total. Code points are compared, not the letters of a language, so the
    order is the same on every machine and in every locale: "Glacier" comes
    before "hall", "Éclair" next to "éclair" (and after "Zenith"). */
bool isListedBefore (const juce::String& a, const juce::String& b);

} // namespace Service
