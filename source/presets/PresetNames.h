#pragma once

#include <juce_core/juce_core.h>

namespace Service
{

/** A name in canonical composition, the one form in which names are
    compared: "Café" typed here and the same name in a file copied from a
    machine that writes file names decomposed ("Cafe" + U+0301) are equal.
    Names are stored and shown as they are; only comparisons use this form. */
juce::String composedName (const juce::String& name);

/** The order of the preset lists, as people read it, and the same on every
    machine and in every locale (it never asks the C library or the system
    how to collate):

    1. first by the name case-folded, with accents left out ("Ångström"
       reads "angstrom"), where runs of digits compare by their value
       ("Hall 2" before "Hall 10");
    2. names equal so far by the composed, case-folded name, code point by
       code point ("Eclair" before "Éclair", "Hall 02" before "Hall 2");
    3. then by the composed form, then as stored, so the order is total.

    Letters Unicode does not compose from a base and a mark ("ß", "Ø") are
    compared by their code point (full case folding makes "ß" "ss"). */
bool isListedBefore (const juce::String& a, const juce::String& b);

} // namespace Service
