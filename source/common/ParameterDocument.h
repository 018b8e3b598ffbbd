#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace marlune
{

/** A parameter document read from outside: a preset file, or the text inside
    a host's saved state. */
struct ParameterDocument
{
    std::unique_ptr<juce::XmlElement> xml; // empty when the bytes were refused
    juce::String error;                    // why they were refused, for tools that report it
};

/** Reads the bytes of one whole XML document whose root is rootTag (compared
    without regard to case).

    Accepted: anything well formed, as other tools and older versions write
    it: a UTF-8 byte-order mark, an XML declaration, comments, processing
    instructions and white space before or after the root, white space inside
    tags. The bytes end at the first NUL, as a C string does (a saved state
    ends with one).

    Refused, so that a damaged file or state changes nothing: text that is not
    UTF-8, a document cut anywhere (JUCE's own parser forgives a missing end),
    anything after the root element but comments and white space, nesting
    deeper than any parameter document needs (JUCE's parser recurses per
    level), and a root of another kind. */
ParameterDocument readParameterDocument (const void* bytes, size_t numBytes, const juce::String& rootTag = "Parameters");

/** Reads a saved state in the layout that juce::AudioProcessor::copyXmlToBinary
    writes: the magic number 0x21324356, the text's length, the text, a 0 byte
    (all little-endian). A stored length larger than the data reads the bytes
    that are there. */
ParameterDocument readParameterState (const void* data, size_t numBytes, const juce::String& rootTag = "Parameters");

/** Puts document bytes into that layout, unchanged. */
juce::MemoryBlock makeParameterState (const void* documentBytes, size_t numBytes);

} // namespace marlune
