#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <unordered_map>

/** The named colours of the editor: the Hall flavour's palette and the
    general interface palette. Every drawing class carries its own copy and
    looks colours up by name when it draws; an unknown name reads as
    transparent black (and is added to that copy). */
class VexColors
{
public:
    VexColors();

    std::unordered_map<std::string, juce::Colour> hallColors;
    std::unordered_map<std::string, juce::Colour> generalColors;
};
