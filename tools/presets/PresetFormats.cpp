/*
 * Writes saved preset states in the formats LV2 and VST3 hosts read. LV2 presets get URIs made
 * from the plug-in URI and a slug of the name. presets.ttl carries banks, labels, port values and
 * each state in MemoryBlock's own encoding. The existing manifest.ttl is cut at a marker line,
 * stripped of its program-preset blocks and given a short listing after the marker, so a rerun
 * rebuilds it from the same text. For VST3 a .vstpreset byte image is assembled: a little-endian
 * header, the state chunk and a one-entry chunk list, under a component class ID built from the
 * two codes.
 */
#include "PresetFormats.h"

#include <charconv>
#include <iterator>

namespace factory
{
namespace
{
// What JUCE's LV2 wrapper derives from the plug-in's URI: the property its
// state is stored under, and the URI of the preset of program 0.
const juce::String stateProperty = ":StateString";
const juce::String firstProgramPreset = ":preset1";

// lv2ManifestWithPresets keeps only the text above this line, so changing it would let an older
// listing survive a rerun.
const juce::String manifestMarker = "# The presets, listed by marlune-factory-presets (presets.ttl holds their states).";

/** Lower-case letters and digits, every other run of characters one "-". */
juce::String uriNameOf (const juce::String& text)
{
    // Example: "Lead Vocal Hall" becomes "lead-vocal-hall". No dash is added to an empty name,
    // which drops leading separators, and the trim drops a trailing one. Non-ASCII letters count
    // as separators, so a name made only of them gives an empty slug.
    juce::String name;
    for (const auto c : text.toLowerCase())
    {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name << juce::String::charToString (c);
        else if (name.isNotEmpty() && ! name.endsWithChar ('-'))
            name << "-";
    }
    return name.trimCharactersAtEnd ("-");
}

juce::String turtleString (const juce::String& text)
{
    // Backslashes are escaped before quotes; in the other order, the backslashes added for quotes
    // would be doubled.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String labelOf (const SavedPreset& preset)
{
    // A preset without a category, the defaults, is labelled by its name alone.
    return preset.category.isEmpty() ? preset.name
                                     : preset.category + juce::String::fromUTF8 (" \xe2\x80\x94 ") + preset.name;
}

juce::String bankUri (const juce::String& pluginUri, const juce::String& category)
{
    return pluginUri + ":bank-" + uriNameOf (category);
}

/** A port value as a Turtle decimal, which lilv reads as a float: the
    shortest text that reads back as the same float, never in exponent form. */
juce::String turtleDecimal (float value)
{
    char text[64] {};
    // Fixed format with no precision gives the shortest text that reads back to the same float,
    // never in exponent form.
    const auto written = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed);
    std::string decimal (text, written.ptr);
    // Whole values such as 1.0f come out as "1"; adding ".0" keeps them Turtle decimals rather
    // than integers.
    if (decimal.find ('.') == std::string::npos)
        decimal += ".0";
    return decimal;
}

void writeLittleEndian (juce::MemoryOutputStream& out, juce::int64 value, int bytes)
{
    // The lowest byte comes first: 1 in 4 bytes is written as 01 00 00 00.
    for (int i = 0; i < bytes; ++i)
        out.writeByte (static_cast<char> ((value >> (8 * i)) & 0xff));
}
} // namespace

juce::String lv2PresetUri (const juce::String& pluginUri, const SavedPreset& preset)
{
    // Every preset without a category maps to the same URI, and names that slug alike collide.
    // writeLv2Presets rejects such duplicates before writing.
    return preset.category.isEmpty() ? pluginUri + firstProgramPreset : pluginUri + ":preset-" + uriNameOf (preset.name);
}

juce::String lv2PresetsTurtle (const juce::String& pluginUri, const std::vector<SavedPreset>& presets)
{
    juce::String ttl;
    ttl << "# Marlune Hall's presets: the factory library and the default settings, each\n"
        << "# the plug-in's whole state as its LV2 state interface restores it. Written by\n"
        << "# marlune-factory-presets from presets/factory-presets.md at every build.\n\n"
        << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    juce::StringArray banks;
    // Each category becomes one bank, written once, in the order it first appears.
    for (const auto& preset : presets)
        if (preset.category.isNotEmpty() && ! banks.contains (preset.category))
        {
            banks.add (preset.category);
            ttl << "\n<" << bankUri (pluginUri, preset.category) << ">\n"
                << "\ta pset:Bank ;\n"
                << "\trdfs:label " << turtleString (preset.category) << " .\n";
        }

    for (const auto& preset : presets)
    {
        ttl << "\n<" << lv2PresetUri (pluginUri, preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (labelOf (preset)) << " ;\n";

        if (preset.category.isNotEmpty())
            ttl << "\tpset:bank <" << bankUri (pluginUri, preset.category) << "> ;\n";

        if (! preset.portValues.empty())
        {
            ttl << "\tlv2:port ";
            // Port entries are joined as "[ … ] , [ … ]" and closed with " ;", which makes them
            // one lv2:port object list.
            for (size_t i = 0; i < preset.portValues.size(); ++i)
                ttl << (i == 0 ? "[\n" : " , [\n")
                    << "\t\tlv2:symbol " << turtleString (preset.portValues[i].first) << " ;\n"
                    << "\t\tpset:value " << turtleDecimal (preset.portValues[i].second) << "\n"
                    << "\t]";
            ttl << " ;\n";
        }

        // The state sits under the property formed by the plug-in URI plus stateProperty, the name
        // JUCE's wrapper restores from.
        ttl << "\tstate:state [\n"
            << "\t\t<" << pluginUri << stateProperty << "> " << turtleString (preset.state.toBase64Encoding()) << "\n"
            << "\t] .\n";
    }

    return ttl;
}

juce::String lv2ManifestWithPresets (const juce::String& manifest, const juce::String& pluginUri, const std::vector<SavedPreset>& presets)
{
    // What JUCE's helper wrote, without the program presets it lists.
    juce::StringArray kept;
    bool inProgramPreset = false, droppedOne = false;

    // Cutting at the marker removes any listing a previous run appended.
    for (const auto& line : juce::StringArray::fromLines (manifest.upToFirstOccurrenceOf (manifestMarker, false, false)))
    {
        // A block opens at a line naming a ":preset" URI of this plug-in and lasts up to the line
        // ending in " .". Bank URIs (":bank-") do not match.
        if (line.startsWith ("<" + pluginUri + ":preset"))
            inProgramPreset = true;

        if (inProgramPreset)
        {
            inProgramPreset = ! line.trimEnd().endsWith (" .");
            droppedOne = ! inProgramPreset;
            continue;
        }

        // The blank line that directly follows a dropped block goes with it.
        if (droppedOne && line.trim().isEmpty())
        {
            droppedOne = false;
            continue;
        }

        droppedOne = false;
        // Runs of blank lines collapse to one, so dropping blocks leaves no gaps.
        if (! (line.trim().isEmpty() && kept.size() > 0 && kept[kept.size() - 1].trim().isEmpty()))
            kept.add (line);
    }

    // Trailing blanks are removed so the marker always follows exactly one blank line; a rerun on
    // this output gives the same text.
    while (kept.size() > 0 && kept[kept.size() - 1].trim().isEmpty())
        kept.remove (kept.size() - 1);

    juce::String text = kept.joinIntoString ("\n") + "\n\n" + manifestMarker + "\n";

    for (const auto& preset : presets)
        text << "\n<" << lv2PresetUri (pluginUri, preset) << ">\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
             << "\trdfs:label " << turtleString (labelOf (preset)) << " ;\n"
             << "\trdfs:seeAlso <presets.ttl> .\n";

    return text;
}

// The header is 48 bytes, so the state starts at offset 48 and the chunk list follows it. Example:
// a 1000-byte state puts the list at 1048, and the 28-byte list ends the file at 1076.
juce::MemoryBlock vst3PresetFile (const juce::String& componentClassId, const juce::MemoryBlock& state)
{
    // Header: "VST3", version 1, the class ID in ASCII, the chunk list's offset.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    jassert (componentClassId.length() == 32);

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    writeLittleEndian (out, 1, 4);
    out.write (componentClassId.toRawUTF8(), 32);
    writeLittleEndian (out, headerSize + static_cast<juce::int64> (state.getSize()), 8);

    // The component's state, then the list of chunks: one entry, id, offset, size.
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    writeLittleEndian (out, 1, 4);
    out.write ("Comp", 4);
    writeLittleEndian (out, headerSize, 8);
    writeLittleEndian (out, static_cast<juce::int64> (state.getSize()), 8);

    return out.getMemoryBlock();
}

juce::String vst3ComponentClassId (juce::uint32 manufacturerCode, juce::uint32 pluginCode)
{
    // The fixed 16-digit prefix is followed by each code as 8 upper-case hex digits, zero-padded,
    // for 32 digits in all. Example: 0x1A2B gives "00001A2B".
    juce::String id ("ABCDEF019182FAEB");
    for (const auto code : { manufacturerCode, pluginCode })
        id << juce::String::toHexString (static_cast<juce::int64> (code)).paddedLeft ('0', 8).toUpperCase();
    return id;
}
} // namespace factory
