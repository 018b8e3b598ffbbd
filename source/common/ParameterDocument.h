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

/** The largest parameter document read, in bytes. A whole state is about
    1 KB: fourteen PARAM elements of some 50 bytes, the version and the
    preset's name, which comes from a file name (at most 255 bytes, six times
    that with every character escaped) and the file's path below the preset
    root. Other tools may indent, wrap and comment it; 1 MB leaves them a
    thousand times the room and still parses in milliseconds, in about 10 MB
    of memory. Anything larger is not a parameter document but a damaged or
    hostile file, and JUCE's parser would hold ten times its size. */
constexpr size_t largestParameterDocument = 1024 * 1024; // 1 MB

/** Reads the bytes of one whole XML document whose root is rootTag (compared
    without regard to case).

    Accepted: anything well formed, as other tools and older versions write
    it: a UTF-8 byte-order mark, an XML declaration, comments, processing
    instructions and white space before or after the root, white space inside
    tags. The bytes end at the first NUL, as a C string does (a saved state
    ends with one).

    Refused, so that a damaged file or state changes nothing: text that is not
    UTF-8, more than largestParameterDocument bytes, a character reference to
    a character XML does not allow or a reference to an entity other than the
    five predefined ones, a document cut anywhere (JUCE's own parser forgives
    a missing end),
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
