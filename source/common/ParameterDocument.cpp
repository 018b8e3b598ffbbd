/*
 * Reads parameter documents from bytes that come from outside, in stages that can each refuse them
 * with a reason. The text is cut at its first NUL, capped in size, stripped of a byte-order mark
 * and checked as UTF-8. WellFormedness then walks it without building anything, checking tags,
 * nesting depth, the document type and every reference. Only after that is it handed to
 * juce::parseXML, and its root tag compared. readParameterState takes off the eight-byte header of
 * a saved state and sends the rest down the same path, and makeParameterState writes that header.
 */
#include "ParameterDocument.h"

#include "Utf8.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace marlune
{
namespace
{
// Written first in every state header and read back little-endian; a state that does not start
// with it is refused before its text is looked at.
constexpr juce::uint32 stateMagic = 0x21324356;
// Four bytes of magic and four of length, so the text starts at this offset.
constexpr size_t stateHeaderSize = 8;

/** Whether a character reference names a character XML allows in a document. */
bool isXmlCharacter (juce::uint32 c) noexcept
{
    // Surrogates 0xd800 to 0xdfff, 0xfffe and 0xffff fall in none of these ranges, so "&#xD800;"
    // is refused.
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

/** Checks the references in character data or an attribute value: a
    character reference must name a character XML allows (JUCE would put a
    lone surrogate such as &#xD800; into a string, which then is no longer
    UTF-8), and only the five predefined entities may be named. A parameter
    document declares no entities, and JUCE expands declared ones without
    limit: a few hundred bytes that nest them would grow to gigabytes. */
bool referencesAreAllowed (std::string_view text) noexcept
{
    for (auto amp = text.find ('&'); amp != std::string_view::npos; amp = text.find ('&', amp + 1))
    {
        // A '&' with no ';' anywhere after it is refused rather than read as plain text.
        const auto end = text.find (';', amp);
        if (end == std::string_view::npos)
            return false;

        const auto name = text.substr (amp + 1, end - amp - 1);

        if (! name.empty() && name.front() == '#')
        {
            const auto hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const auto digits = name.substr (hex ? 2 : 1);
            // Empty references such as "&#;" or "&#x;" are refused. Eight digits at most keeps the
            // sum below from wrapping: eight hex digits reach 0xffffffff, and eight decimal ones
            // reach 99,999,999.
            if (digits.empty() || digits.size() > 8)
                return false;

            juce::uint32 code = 0;
            for (const auto c : digits)
            {
                const auto value = juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (c));
                // getHexDigitValue also reads 'a' to 'f', so a decimal reference must refuse
                // values above 9 itself: "&#1a;" is refused.
                if (value < 0 || (! hex && value > 9))
                    return false;
                code = code * (hex ? 16u : 10u) + static_cast<juce::uint32> (value);
            }

            if (! isXmlCharacter (code))
                return false;

            continue;
        }

        // Each character of the name is lowered before the comparison, so "&AMP;" counts as
        // "&amp;".
        const auto isPredefined = [name] (std::string_view predefined)
        {
            return name.size() == predefined.size()
                && std::equal (name.begin(), name.end(), predefined.begin(),
                               [] (char a, char b) { return juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (a)) == b; });
        };

        if (! (isPredefined ("amp") || isPredefined ("lt") || isPredefined ("gt") || isPredefined ("quot") || isPredefined ("apos")))
            return false;
    }

    return true;
}

/** Parameter documents are two levels deep; JUCE's parser recurses once per
    level, so a hostile nesting could exhaust a host thread's stack. */
constexpr size_t deepestNesting = 64;

/** Checks the structure of an XML document without building it: one root
    element whose tags all close, in order, with nothing but comments,
    processing instructions, a document type without an internal subset
    and white space around it.
    Content and attribute values are taken as they are; JUCE reads those. */
class WellFormedness
{
public:
    // Only a view is kept, so the text must outlive the checker.
    explicit WellFormedness (std::string_view textToCheck) : s (textToCheck) {}

    bool isWholeDocument()
    {
        if (! skipMisc())
            return false;

        if (startsWith ("<!DOCTYPE"))
        {
            if (! skipDocumentType() || ! skipMisc())
                return false;
        }

        if (! startsWith ("<") || ! readRootElement())
            return false;

        return skipMisc() && atEnd();
    }

private:
    std::string_view s;
    size_t p = 0;

    bool atEnd() const noexcept { return p >= s.size(); }
    bool startsWith (std::string_view t) const noexcept { return s.substr (p, t.size()) == t; }

    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    static bool isNameStart (char c) noexcept
    {
        const auto u = static_cast<unsigned char> (c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
    }

    static bool isNameChar (char c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool skipSpace() noexcept
    {
        const auto start = p;
        while (! atEnd() && isSpace (s[p]))
            ++p;
        // True only when at least one space was skipped; readStartTag uses this to require space
        // before each attribute.
        return p > start;
    }

    // Leaves p just past the terminator. If there is none, p is unchanged and the caller treats
    // the document as cut short.
    bool skipPast (std::string_view terminator) noexcept
    {
        const auto found = s.find (terminator, p);
        if (found == std::string_view::npos)
            return false;
        p = found + terminator.size();
        return true;
    }

    std::string_view readName() noexcept
    {
        // An empty view means no name starts here, which every caller treats as failure. Bytes
        // from 0x80 up count as name characters, so UTF-8 names pass.
        if (atEnd() || ! isNameStart (s[p]))
            return {};

        const auto start = p;
        while (! atEnd() && isNameChar (s[p]))
            ++p;
        return s.substr (start, p - start);
    }

    /** White space, comments and processing instructions (the XML declaration among them). */
    bool skipMisc() noexcept
    {
        // Loops until no more space, comments or instructions follow. It returns false only when a
        // comment or instruction has no end.
        for (;;)
        {
            skipSpace();

            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool skipDocumentType() noexcept
    {
        // Steps over "<!DOCTYPE", whose nine characters isWholeDocument has already matched.
        p += 9;

        while (! atEnd())
        {
            const auto c = s[p++];

            if (c == '>')
                return true;

            // An internal subset is where entities are declared; a
            // parameter document has none, whether it uses them or not.
            if (c == '[')
                return false;

            // A quoted identifier may contain '>' or '[', so it is skipped as a whole to its
            // closing quote.
            if ((c == '"' || c == '\'') && ! skipPast (std::string_view (&s[p - 1], 1)))
                return false;
        }

        return false;
    }

    /** After '<': a name, attributes, then '>' or "/>". */
    bool readStartTag (std::string_view& name, bool& isEmpty) noexcept
    {
        // Steps over the '<' the caller found.
        ++p;
        name = readName();

        if (name.empty())
            return false;

        for (;;)
        {
            // Recorded so that an attribute glued to the tag name or to the value before it, as in
            // '<a b="1"c="2">', is refused.
            const auto hadSpace = skipSpace();

            if (atEnd())
                return false;

            if (startsWith ("/>"))
            {
                p += 2;
                isEmpty = true;
                return true;
            }

            if (s[p] == '>')
            {
                ++p;
                isEmpty = false;
                return true;
            }

            // an attribute: name = "value" or 'value'
            if (! hadSpace || readName().empty())
                return false;

            skipSpace();
            if (atEnd() || s[p] != '=')
                return false;
            ++p;
            skipSpace();

            if (atEnd() || (s[p] != '"' && s[p] != '\''))
                return false;

            const auto quote = s[p++];
            const auto valueStart = p;
            // The value runs to the next matching quote. Its references are checked because JUCE
            // expands them when it reads the attribute.
            if (! skipPast (std::string_view (&quote, 1)) || ! referencesAreAllowed (s.substr (valueStart, p - 1 - valueStart)))
                return false;
        }
    }

    bool readEndTag (std::string_view expected) noexcept
    {
        // Steps over "</". The name must equal the innermost open name exactly, case included, and
        // space may come before the '>'.
        p += 2;

        if (readName() != expected)
            return false;

        skipSpace();

        if (atEnd() || s[p] != '>')
            return false;

        ++p;
        return true;
    }

    bool readRootElement()
    {
        // Names of the open elements, innermost last; as views into s they stay valid for the
        // whole walk.
        std::vector<std::string_view> open;
        std::string_view name;
        bool isEmpty = false;

        if (! readStartTag (name, isEmpty))
            return false;

        // An empty root such as "<Parameters/>" is complete at once.
        if (isEmpty)
            return true;

        open.push_back (name);

        while (! open.empty())
        {
            // text up to the next markup
            const auto textStart = p;
            // With no '<' left, the root was never closed and the document is cut short.
            p = s.find ('<', p);
            if (p == std::string_view::npos || ! referencesAreAllowed (s.substr (textStart, p - textStart)))
                return false;

            if (startsWith ("</"))
            {
                if (! readEndTag (open.back()))
                    return false;
                open.pop_back();
            }
            else if (startsWith ("<!--") || startsWith ("<?"))
            {
                // skipMisc stops at the next markup that is neither a comment nor an instruction,
                // and the loop goes on from there.
                if (! skipMisc())
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                p += 9;
                if (! skipPast ("]]>"))
                    return false;
            }
            else
            {
                if (! readStartTag (name, isEmpty))
                    return false;

                if (! isEmpty)
                {
                    // With 64 elements open, a 65th is refused before it is pushed.
                    if (open.size() >= deepestNesting)
                        return false;
                    open.push_back (name);
                }
            }
        }

        // The root's end tag has been read; isWholeDocument checks what follows it.
        return true;
    }
};

ParameterDocument refused (const juce::String& reason)
{
    // A null xml is what callers test to tell a refusal from success.
    return { nullptr, reason };
}
} // namespace

ParameterDocument readParameterDocument (const void* bytes, size_t numBytes, const juce::String& rootTag)
{
    if (bytes == nullptr || numBytes == 0)
        return refused ("it is empty");

    std::string_view text (static_cast<const char*> (bytes), numBytes);
    // Without a NUL, find gives npos and substr keeps the whole text. The 0 byte that ends a saved
    // state is dropped here.
    text = text.substr (0, text.find ('\0'));

    // Measured after the cut at the NUL, so bytes after the first NUL do not count against the
    // limit.
    if (text.size() > largestParameterDocument)
        return refused ("it is larger than 1 MB, far more than any preset or state holds");

    constexpr std::string_view byteOrderMark ("\xef\xbb\xbf");
    // Only a mark at the very start is removed; one anywhere else is left to the UTF-8 and
    // structure checks.
    if (text.substr (0, byteOrderMark.size()) == byteOrderMark)
        text.remove_prefix (byteOrderMark.size());

    if (! isValidUtf8Text (text))
        return refused ("it is not UTF-8 text");

    if (! WellFormedness (text).isWholeDocument())
        return refused ("it is not one whole XML document (cut short or damaged?)");

    // The size fits in an int because it is at most largestParameterDocument.
    auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));

    if (xml == nullptr)
        return refused ("it is not an XML document JUCE can read");

    // Case is ignored, so "<parameters>" passes for rootTag "Parameters".
    if (! xml->getTagName().equalsIgnoreCase (rootTag))
        return refused ("its root element is <" + xml->getTagName() + ">, not <" + rootTag + ">");

    return { std::move (xml), {} };
}

ParameterDocument readParameterState (const void* data, size_t numBytes, const juce::String& rootTag)
{
    // A header with nothing after it is refused too: at least one byte must follow the eight.
    if (data == nullptr || numBytes <= stateHeaderSize)
        return refused ("it is too short to be a saved state");

    if (juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return refused ("it does not start like a saved state");

    // Read as signed, so a length of 0x80000000 or more comes out negative and the next check
    // refuses it.
    const auto storedLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (storedLength <= 0)
        return refused ("its stored length is " + juce::String (storedLength));

    // Example: with numBytes 100 and storedLength 500, the 92 bytes present are read; with
    // storedLength 50, only 50 are, and anything past them is ignored.
    const auto available = std::min (numBytes - stateHeaderSize, static_cast<size_t> (storedLength));
    return readParameterDocument (static_cast<const char*> (data) + stateHeaderSize, available, rootTag);
}

juce::MemoryBlock makeParameterState (const void* documentBytes, size_t numBytes)
{
    juce::MemoryOutputStream out (stateHeaderSize + numBytes + 1);
    // writeInt writes little-endian, the order in which readParameterState reads with
    // littleEndianInt.
    out.writeInt (static_cast<int> (stateMagic));
    // The stored length leaves out the trailing 0, which readParameterDocument cuts off in any
    // case.
    out.writeInt (static_cast<int> (numBytes));
    out.write (documentBytes, numBytes);
    out.writeByte (0);
    return out.getMemoryBlock();
}

} // namespace marlune
