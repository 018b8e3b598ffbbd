/*
 * Checks how the processor's state is saved to and restored from a binary block, and that the
 * processor ignores blocks it cannot read. Each test reads the processor's plain parameter values
 * and its tree's preset name and version properties, then saves state, restores it, or both.
 * Blocks come from three helpers. saveState takes the processor's own output. blobFromText
 * re-serialises parsed text through JUCE. blobFromBytes wraps text byte for byte. Parameterised
 * tables cover child elements, accepted documents, rejected blocks and host locales. A seeded fuzz
 * loop requires that any block JUCE's reader would not accept as a "Parameters" document leaves
 * the Snapshot of values and tree text unchanged.
 */
#include "common/NumberParsing.h"
#include "common/ParameterDocument.h"
#include "common/Utf8.h"
#include "core/PluginProcessor.h"
#include "support/ScopedLocale.h"
#include "support/TestPresetRoot.h"
#include "parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Reads the plain, not normalised, value of every parameter in ParameterId::all order, so vectors
// from two processors compare entry by entry.
std::vector<float> parameterValues (MarluneAudioProcessor& processor)
{
    std::vector<float> values;
    for (const auto* id : ParameterId::all)
        values.push_back (processor.getValueTreeState().getRawParameterValue (id)->load());
    return values;
}

void setParameter (MarluneAudioProcessor& processor, const char* id, float value)
{
    // Takes a plain value, such as 120 ms or 3000 Hz, and converts it to the 0..1 range before
    // setting it, so the host is notified as if a user had moved the control.
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::MemoryBlock saveState (MarluneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock blobFromText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // Parses the text and lets JUCE write it again, so comments, a byte-order mark or odd spacing
    // in the text do not survive; the text must parse, since the result is dereferenced.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

juce::String presetNameOf (MarluneAudioProcessor& processor)
{
    return processor.getValueTreeState().state.getProperty ("presetName").toString();
}

/** Everything a restore could change: the values and the tree's text. */
struct Snapshot
{
    std::vector<float> values;
    juce::String xml;

    // Captures both the values and the full tree text, so a restore that changed only a property
    // such as presetName still breaks equality.
    explicit Snapshot (MarluneAudioProcessor& p)
        : values (parameterValues (p)),
          xml (p.getValueTreeState().copyState().toXmlString())
    {
    }

    bool operator== (const Snapshot& other) const { return values == other.values && xml == other.xml; }
};

class StateTest : public testing::Test
{
protected:
    MarluneAudioProcessor processor { testPresetRoot() };
};
} // namespace

TEST_F (StateTest, BlobLayoutOfAFreshInstance)
{
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    const auto size = blob.getSize();

    // The header is 8 bytes and the text ends in a zero byte, so any real document needs more than
    // 9.
    ASSERT_GT (size, 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);

    // The length is stored little-endian in bytes 4 to 7; a 100-byte block stores 91, leaving out
    // the 8 header bytes and the final zero.
    const auto storedLength = static_cast<size_t> (bytes[4]) | static_cast<size_t> (bytes[5]) << 8
                            | static_cast<size_t> (bytes[6]) << 16 | static_cast<size_t> (bytes[7]) << 24;
    EXPECT_EQ (storedLength, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    // Builds the text from exactly storedLength bytes after the header, so the trailing zero is
    // not part of it.
    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), storedLength);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n')) << "single-line text";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_TRUE (xml->hasAttribute ("presetName"));
    // A fresh instance writes the presetName attribute even though it is empty.
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.1.9");
    EXPECT_EQ (xml->getNumChildElements(), 14);

    juce::StringArray ids;
    for (auto* param : xml->getChildIterator())
    {
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_TRUE (param->hasAttribute ("value"));
        ids.add (param->getStringAttribute ("id"));
    }

    // Sorting both lists turns the comparison into a multiset check, so a missing, extra or
    // repeated id all fail.
    ids.sort (false);
    juce::StringArray expected;
    for (const auto* id : ParameterId::all)
        expected.add (id);
    expected.sort (false);
    EXPECT_EQ (ids, expected) << "each parameter exactly once";
}

TEST_F (StateTest, RoundTripRestoresValuesAndPresetName)
{
    setParameter (processor, "decay", 0.8f);
    setParameter (processor, "predelayMs", 120.0f);
    setParameter (processor, "highCut", 3000.0f);
    processor.getValueTreeState().state.setProperty ("presetName", "Big Hall", nullptr);
    const auto saved = saveState (processor);
    const auto savedValues = parameterValues (processor);

    // Changes some saved values and the name, so the restore below has something to undo;
    // predelayMs is left as saved.
    setParameter (processor, "decay", 0.1f);
    setParameter (processor, "highCut", 20000.0f);
    processor.getValueTreeState().state.setProperty ("presetName", "Other", nullptr);

    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    EXPECT_EQ (parameterValues (processor), savedValues);
    EXPECT_EQ (presetNameOf (processor), "Big Hall");

    // Restoring into a separate instance shows the block carries the whole state on its own.
    MarluneAudioProcessor fresh { testPresetRoot() };
    fresh.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (parameterValues (fresh), savedValues);
    EXPECT_EQ (presetNameOf (fresh), "Big Hall");
}

TEST_F (StateTest, TagIsComparedWithoutCase)
{
    const auto lower = blobFromText ("<parameters presetName=\"low\"><PARAM id=\"mix\" value=\"0.75\"/></parameters>");
    processor.setStateInformation (lower.getData(), static_cast<int> (lower.getSize()));
    // The lower-case root tag "parameters" is still accepted.
    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("mix")->load(), 0.75f);
    EXPECT_EQ (presetNameOf (processor), "low");

    // A root with another name is ignored as a whole, so mix keeps the 0.75 from the first
    // restore.
    const auto other = blobFromText ("<Preset presetName=\"x\"><PARAM id=\"mix\" value=\"0.1\"/></Preset>");
    processor.setStateInformation (other.getData(), static_cast<int> (other.getSize()));
    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("mix")->load(), 0.75f);
}

TEST_F (StateTest, OlderStateLackingAParameterKeepsItsValue)
{
    // size is absent from the old document, so its 0.8 must survive; retiredParameter names no
    // parameter and must be dropped.
    setParameter (processor, "size", 0.8f);
    const auto old = blobFromText ("<Parameters presetName=\"\"><PARAM id=\"mix\" value=\"1\"/>"
                                   "<PARAM id=\"retiredParameter\" value=\"5\"/></Parameters>");
    processor.setStateInformation (old.getData(), static_cast<int> (old.getSize()));

    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("mix")->load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("size")->load(), 0.8f);
    // The tree is replaced by the restored one, not merged, so the version property is gone.
    EXPECT_FALSE (processor.getValueTreeState().state.hasProperty ("version")) << "the restored state had none";

    const auto resaved = juce::AudioProcessor::getXmlFromBinary (saveState (processor).getData(),
                                                                static_cast<int> (saveState (processor).getSize()));
    ASSERT_NE (resaved, nullptr);
    EXPECT_EQ (resaved->getNumChildElements(), 14) << "the fourteen parameters; the unknown child is not carried along";
    EXPECT_EQ (resaved->getChildByAttribute ("id", "retiredParameter"), nullptr);
}

namespace
{
/** A blob around raw document bytes, exactly as given. */
juce::MemoryBlock blobFromBytes (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

struct ChildRow
{
    const char* label;
    const char* child;   // one element inside <Parameters>
    const char* id;
    // The row's parameter is first set to 0.3; a NAN here means the test expects that value to
    // remain.
    float expected;      // NAN: the parameter keeps its value
};

class StateChildren : public StateTest, public testing::WithParamInterface<ChildRow> {};
} // namespace

TEST_P (StateChildren, EveryElementNamingAParameterIsReadAlike)
{
    // JUCE's parameter tree applies any child that carries an "id", whatever
    // its tag, so every such child goes through the same reading: a finite
    // number is applied, anything else changes nothing of that parameter.
    const auto row = GetParam();
    // The value is read back instead of assuming 0.3, so the comparison holds whatever the
    // parameter's range does to it.
    setParameter (processor, row.id, 0.3f);
    const auto kept = processor.getValueTreeState().getRawParameterValue (row.id)->load();

    // The row's child comes before a valid size child, so the test also shows that one unreadable
    // child does not stop the rest from applying.
    const auto restored = blobFromBytes (std::string ("<Parameters>") + row.child + "<PARAM id=\"size\" value=\"0.25\"/></Parameters>");
    processor.setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));

    for (const auto value : parameterValues (processor))
        EXPECT_TRUE (std::isfinite (value)) << row.label;

    const auto value = processor.getValueTreeState().getRawParameterValue (row.id)->load();
    EXPECT_FLOAT_EQ (value, std::isnan (row.expected) ? kept : row.expected) << row.label;
    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("size")->load(), 0.25f) << "the rest applies: " << row.label;

    const auto blob = saveState (processor);
    const auto saved = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    ASSERT_NE (saved, nullptr);
    // The saved state must not carry a non-finite value even after a bad child was read.
    for (auto* child : saved->getChildIterator())
    {
        if (child->hasAttribute ("value"))
        {
            EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << row.label << ": " << child->toString();
        }
    }
}

// Rows with NAN expect the earlier value to stay; the others give the number the row's text must
// yield, for example "18.950,0" giving 18950 and "0,4170000255107880" giving 0.417. Text with
// trailing units, two numbers, a comma after a point, or point-separated groups that are not three
// digits is expected to leave the value unchanged.
INSTANTIATE_TEST_SUITE_P (Table, StateChildren, testing::Values (
    ChildRow { "PARAM nan", "<PARAM id=\"decay\" value=\"nan\"/>", "decay", NAN },
    ChildRow { "lower-case tag nan", "<param id=\"decay\" value=\"nan\"/>", "decay", NAN },
    ChildRow { "other tag inf", "<X id=\"mix\" value=\"inf\"/>", "mix", NAN },
    ChildRow { "PARAM -inf", "<PARAM id=\"mix\" value=\"-inf\"/>", "mix", NAN },
    ChildRow { "huge exponent", "<PARAM id=\"decay\" value=\"1e99999999999999999999\"/>", "decay", NAN },
    ChildRow { "huge exponent, other tag", "<Y id=\"decay\" value=\"0.5e2147483648\"/>", "decay", NAN },
    ChildRow { "text that is no number", "<PARAM id=\"predelayMs\" value=\"abc\"/>", "predelayMs", NAN },
    ChildRow { "empty value", "<PARAM id=\"tilt\" value=\"\"/>", "tilt", NAN },
    ChildRow { "other tag, finite", "<X id=\"tilt\" value=\"0.75\"/>", "tilt", 0.75f },
    ChildRow { "PARAM, finite", "<PARAM id=\"diffusion\" value=\"0.125\"/>", "diffusion", 0.125f },
    ChildRow { "a comma for the decimal mark", "<PARAM id=\"mix\" value=\"0,4170000255107880\"/>", "mix", 0.417f },
    ChildRow { "German groups of thousands", "<PARAM id=\"highCut\" value=\"18.950,0\"/>", "highCut", 18950.0f },
    ChildRow { "English groups of thousands", "<PARAM id=\"dampingFreq_hall\" value=\"12,340.0\"/>", "dampingFreq_hall", 12340.0f },
    ChildRow { "a comma and an exponent", "<PARAM id=\"decay\" value=\"1,5e-01\"/>", "decay", 0.15f },
    ChildRow { "white space around it", "<PARAM id=\"diffusion\" value=\" 0.625 \"/>", "diffusion", 0.625f },
    ChildRow { "text after the number", "<PARAM id=\"mix\" value=\"0.5dB\"/>", "mix", NAN },
    ChildRow { "two numbers", "<PARAM id=\"mix\" value=\"0.5 0.6\"/>", "mix", NAN },
    ChildRow { "a comma after a point", "<PARAM id=\"mix\" value=\"0.5,6\"/>", "mix", NAN },
    ChildRow { "groups that are not thousands", "<PARAM id=\"highCut\" value=\"1.89.50,0\"/>", "highCut", NAN }),
    [] (const auto& p) {
        // Test names may hold only letters, digits and underscores, so "PARAM nan" becomes
        // "PARAM_nan".
        auto name = std::string (p.param.label);
        for (auto& c : name) if (! std::isalnum (static_cast<unsigned char> (c))) c = '_';
        return name; });

struct AcceptedRow
{
    const char* label;
    std::function<juce::MemoryBlock()> make;
};

class AcceptedDocuments : public StateTest, public testing::WithParamInterface<AcceptedRow> {};

TEST_P (AcceptedDocuments, AreRead)
{
    // Well-formed documents as other tools and older versions write them.
    setParameter (processor, "decay", 0.9f);
    // Each row builds its block afresh; every block holds decay 0.25 and presetName "Read", so
    // both asserts below prove the document was read over decay 0.9.
    const auto blob = GetParam().make();
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("decay")->load(), 0.25f) << GetParam().label;
    EXPECT_EQ (presetNameOf (processor), "Read") << GetParam().label;
}

namespace
{
// The smallest document every accepted row builds on: root, preset name and one parameter child.
const std::string body = "<Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.25\"/></Parameters>";

juce::MemoryBlock withStoredLength (juce::MemoryBlock blob, juce::uint32 length)
{
    auto* bytes = static_cast<unsigned char*> (blob.getData());
    // Overwrites header bytes 4 to 7 little-endian; 100000, hex 186A0, becomes A0 86 01 00.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<unsigned char> (length >> (8 * i));
    return blob;
}
} // namespace

// The last two rows show the stored length need not match the data: a length far beyond the block,
// or one that counts the final zero, still lets the document be read.
INSTANTIATE_TEST_SUITE_P (Cases, AcceptedDocuments, testing::Values (
    AcceptedRow { "plain", [] { return blobFromBytes (body); } },
    AcceptedRow { "character references XML allows", [] {
        // The character references stand in for letters and a digit, so the attribute still reads
        // "Read" and the value 0.25.
        return blobFromBytes ("<Parameters presetName=\"&#x52;e&#97;d\"><PARAM id=\"decay\" value=\"&#48;.25\"/></Parameters>"); } },
    AcceptedRow { "byte-order mark", [] { return blobFromBytes ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body); } },
    AcceptedRow { "comment after the root", [] { return blobFromBytes (body + "<!-- saved by another tool -->"); } },
    AcceptedRow { "white space after the root", [] { return blobFromBytes (body + "\r\n\r\n  "); } },
    AcceptedRow { "processing instruction after the root", [] { return blobFromBytes (body + "<?tool done?>\n"); } },
    AcceptedRow { "space before the end of the closing tag", [] {
        return blobFromBytes ("<Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.25\" /></Parameters >"); } },
    AcceptedRow { "comment and document type before the root", [] {
        return blobFromBytes ("<?xml version=\"1.0\"?>\n<!-- x -->\n<!DOCTYPE Parameters>\n" + body); } },
    AcceptedRow { "single quotes and line breaks", [] {
        return blobFromBytes ("<Parameters\r\n  presetName='Read'>\r\n  <PARAM id='decay' value='0.25'/>\r\n</Parameters>\r\n"); } },
    AcceptedRow { "stored length larger than the data", [] { return withStoredLength (blobFromBytes (body), 100000); } },
    AcceptedRow { "stored length counting the final zero", [] { return withStoredLength (blobFromBytes (body), static_cast<juce::uint32> (body.size() + 1)); } }),
    [] (const auto& p) {
        auto name = std::string (p.param.label);
        for (auto& c : name) if (! std::isalnum (static_cast<unsigned char> (c))) c = '_';
        return name; });

struct BadBlob
{
    const char* label;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& valid)> make;
};

class RejectedBlobs : public StateTest, public testing::WithParamInterface<BadBlob> {};

// Each row hands a block to the processor and expects the Snapshot, values and tree text alike, to
// be exactly as before.
TEST_P (RejectedBlobs, LeaveTheStateIntact)
{
    setParameter (processor, "decay", 0.9f);
    processor.getValueTreeState().state.setProperty ("presetName", "Kept", nullptr);
    const Snapshot before (processor);

    // The donor's decay of 0.1 differs from the processor's 0.9, so a bad block that was partly
    // applied would show up as a changed decay.
    MarluneAudioProcessor donor { testPresetRoot() };
    setParameter (donor, "decay", 0.1f);
    const auto bad = GetParam().make (saveState (donor));

    processor.setStateInformation (bad.getData(), static_cast<int> (bad.getSize()));

    EXPECT_TRUE (Snapshot (processor) == before) << GetParam().label;
}

namespace
{
juce::MemoryBlock withByte (juce::MemoryBlock block, size_t index, char value)
{
    static_cast<char*> (block.getData())[index] = value;
    return block;
}

juce::MemoryBlock truncated (const juce::MemoryBlock& block, size_t size)
{
    // Never grows the block: a size beyond its end keeps the whole block.
    return { block.getData(), std::min (size, block.getSize()) };
}
} // namespace

// The header-only and nine-byte rows keep 8 and 9 bytes of a valid block, so at most one text byte
// follows the header. "negative length" sets the top bit of the length's last byte, making it
// negative as a signed int. "length zero" clears all four length bytes.
INSTANTIATE_TEST_SUITE_P (Cases, RejectedBlobs, testing::Values (
    BadBlob { "empty", [] (const auto&) { return juce::MemoryBlock(); } },
    BadBlob { "header only", [] (const auto& v) { return truncated (v, 8); } },
    BadBlob { "nine bytes", [] (const auto& v) { return truncated (v, 9); } },
    BadBlob { "cut inside the xml", [] (const auto& v) { return truncated (v, v.getSize() / 2); } },
    BadBlob { "cut inside the closing tag", [] (const auto& v) { return truncated (v, v.getSize() - 4); } },
    BadBlob { "cut between two elements", [] (const auto& v) {
        const std::string bytes (static_cast<const char*> (v.getData()), v.getSize());
        // Cuts just before the last "<PARAM", leaving earlier children complete but the root
        // unclosed.
        return truncated (v, bytes.rfind ("<PARAM")); } },
    BadBlob { "wrong magic", [] (const auto& v) { return withByte (v, 0, 0x57); } },
    BadBlob { "length zero", [] (const auto& v) { return withByte (withByte (withByte (withByte (v, 4, 0), 5, 0), 6, 0), 7, 0); } },
    BadBlob { "negative length", [] (const auto& v) { return withByte (v, 7, static_cast<char> (0x80)); } },
    BadBlob { "not xml", [] (const auto&) {
        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        out.writeInt (0x21324356);
        // A correct length for 12 bytes that are not XML, so only parsing can turn the block away.
        out.writeInt (12);
        out.write ("hello world!", 12);
        out.writeByte (0);
        return b; } },
    BadBlob { "other tag", [] (const auto&) { return blobFromText ("<Preset><PARAM id=\"decay\" value=\"0.2\"/></Preset>"); } },
    BadBlob { "text after the root", [] (const auto&) { return blobFromBytes (body + "trailing"); } },
    BadBlob { "a second root", [] (const auto&) { return blobFromBytes (body + body); } },
    BadBlob { "closing tag of another name", [] (const auto&) {
        return blobFromBytes ("<Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.25\"/></Parameter>"); } },
    BadBlob { "cut inside an attribute", [] (const auto&) { return blobFromBytes ("<Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.2"); } },
    BadBlob { "cut after a comment", [] (const auto&) { return blobFromBytes ("<Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.25\"/><!-- x -->"); } },
    BadBlob { "unfinished comment after the root", [] (const auto&) { return blobFromBytes (body + "<!-- x"); } },
    BadBlob { "invalid UTF-8", [] (const auto&) { return blobFromBytes ("<Parameters presetName=\"\xc3\x28\"><PARAM id=\"decay\" value=\"0.25\"/></Parameters>"); } },
    BadBlob { "cut at a zero byte", [] (const auto&) {
        // sizeof minus one drops the literal's own terminator but keeps the inner zero byte, where
        // the text ends before the root closes.
        static constexpr char text[] = "<Parameters presetName=\"Read\">\0</Parameters>";
        return blobFromBytes (std::string (text, sizeof (text) - 1)); } },
    BadBlob { "a reference to a surrogate", [] (const auto&) {
        return blobFromBytes ("<Parameters presetName=\"&#xD800;\"><PARAM id=\"decay\" value=\"0.25\"/></Parameters>"); } },
    BadBlob { "a reference to a control character", [] (const auto&) {
        return blobFromBytes ("<Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.25\"/>&#1;</Parameters>"); } },
    BadBlob { "a reference beyond Unicode", [] (const auto&) {
        return blobFromBytes ("<Parameters presetName=\"&#x110000;\"><PARAM id=\"decay\" value=\"0.25\"/></Parameters>"); } },
    BadBlob { "entities that grow without limit", [] (const auto&) {
        // Each entity is ten of the one before: &j; would be ten billion bytes.
        std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY a \"aaaaaaaaaa\">";
        // Declares b to j, nine entities, each ten references to the one before.
        for (char c = 'b'; c <= 'j'; ++c)
        {
            doc += std::string ("<!ENTITY ") + c + " \"";
            for (int i = 0; i < 10; ++i)
                doc += std::string ("&") + static_cast<char> (c - 1) + ";";
            doc += "\">";
        }
        return blobFromBytes (doc + "]><Parameters presetName=\"&j;\"><PARAM id=\"decay\" value=\"0.25\"/></Parameters>"); } },
    BadBlob { "entities declared, none used", [] (const auto&) {
        // A document type with an internal subset is expected to be refused even when no entity is
        // used, and even when the subset is empty or follows SYSTEM.
        return blobFromBytes ("<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY unused \"x\">]>"
                              "<Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.25\"/></Parameters>"); } },
    BadBlob { "an empty internal subset", [] (const auto&) {
        return blobFromBytes ("<!DOCTYPE Parameters []><Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.25\"/></Parameters>"); } },
    BadBlob { "an internal subset after an external identifier", [] (const auto&) {
        return blobFromBytes ("<!DOCTYPE Parameters SYSTEM \"p.dtd\" [<!ATTLIST Parameters presetName CDATA \"x\">]>"
                              "<Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.25\"/></Parameters>"); } },
    BadBlob { "larger than any state", [] (const auto&) {
        std::string big = "<Parameters presetName=\"Read\"><PARAM id=\"decay\" value=\"0.25\"/>";
        // Pads with comments until the text is larger than largestParameterDocument, then closes
        // the root so only size can be the reason to refuse it.
        while (big.size() <= marlune::largestParameterDocument)
            big += "<!-- padding padding padding padding padding padding padding padding -->";
        return blobFromBytes (big + "</Parameters>"); } },
    BadBlob { "nested deeper than any state", [] (const auto&) {
        std::string deep = "<Parameters>";
        // 100,000 nested elements that are balanced, so only their depth can be the reason to
        // refuse the document.
        for (int i = 0; i < 100000; ++i) deep += "<a>";
        for (int i = 0; i < 100000; ++i) deep += "</a>";
        return blobFromBytes (deep + "</Parameters>"); } }),
    [] (const auto& p) {
        auto name = std::string (p.param.label);
        for (auto& c : name) if (! std::isalnum (static_cast<unsigned char> (c))) c = '_';
        return name; });

namespace
{
/** Whether JUCE's own reader would find a "Parameters" document in a blob.
    Like JUCE, the text ends at its first NUL byte. Text that is not valid
    UTF-8 is never acceptable (and JUCE's parser reads past the end of such
    text, so it is not asked). */
bool isAcceptableByJuce (const juce::MemoryBlock& blob)
{
    // Nothing beyond the 8-byte header means there is no text to read.
    if (blob.getSize() <= 8)
        return false;

    // The length is read as a signed int, so a top bit set in byte 7 gives a negative length.
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (blob.getData(), 4)));
    // Reads only what is both stored and present: a 50-byte block that claims 1000 gives 42 bytes
    // of text.
    const auto available = std::min (static_cast<int> (blob.getSize()) - 8, length);
    std::string_view text (static_cast<const char*> (blob.getData()) + 8, static_cast<size_t> (std::max (0, available)));
    // The text ends at its first zero byte, with no zero giving the whole view.
    text = text.substr (0, text.find ('\0'));

    if (length <= 0 || ! marlune::isValidUtf8Text (text))
        return false;

    // Only when the text is valid UTF-8 with a positive length is JUCE asked, and only a root
    // named "Parameters", in any case, counts as a document.
    const auto parsed = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    return parsed != nullptr && parsed->getTagName().equalsIgnoreCase ("Parameters");
}
} // namespace

TEST_F (StateTest, ThousandsOfRandomAndMutatedBlobs)
{
    MarluneAudioProcessor donor { testPresetRoot() };
    setParameter (donor, "decay", 0.2f);
    const auto valid = saveState (donor);

    // A fixed seed makes every run try the same blocks, so a failure names a reproducible index.
    std::mt19937 random (1234);
    std::uniform_int_distribution<int> byte (0, 255);

    const auto expectSane = [this]
    {
        for (const auto value : parameterValues (processor))
            ASSERT_TRUE (std::isfinite (value));
    };

    // Pure noise, with and without a valid header: never accepted.
    for (int i = 0; i < 2000; ++i)
    {
        const Snapshot before (processor);
        // Sizes run from 0 to 599 bytes.
        juce::MemoryBlock noise (static_cast<size_t> (random() % 600));
        for (size_t j = 0; j < noise.getSize(); ++j)
            noise[j] = static_cast<char> (byte (random));

        // Every odd round copies the valid header, magic and length, so the noise must be refused
        // for what follows it, not for its first 8 bytes.
        if (i % 2 == 1 && noise.getSize() > 8)
            std::memcpy (noise.getData(), valid.getData(), 8);

        processor.setStateInformation (noise.getData(), static_cast<int> (noise.getSize()));
        ASSERT_TRUE (Snapshot (processor) == before) << "noise blob " << i;
    }

    // Mutations of a valid blob: anything that no longer parses as a
    // "Parameters" document changes nothing; anything that does must leave
    // every parameter finite and inside its range.
    for (int i = 0; i < 3000; ++i)
    {
        auto mutated = valid;
        // Each mutation changes 1 to 4 random bytes, which may be the same byte twice.
        const auto flips = 1 + random() % 4;
        for (unsigned f = 0; f < flips; ++f)
            mutated[random() % mutated.getSize()] = static_cast<char> (byte (random));

        // Every third mutation also cuts the block to a random size below its current one,
        // possibly zero.
        if (i % 3 == 0)
            mutated.setSize (random() % mutated.getSize());

        const Snapshot before (processor);
        processor.setStateInformation (mutated.getData(), static_cast<int> (mutated.getSize()));

        // Mutations JUCE would accept may change values; for those only finiteness below and the
        // range check at the end are required.
        if (! isAcceptableByJuce (mutated))
        {
            ASSERT_TRUE (Snapshot (processor) == before) << "mutation " << i;
        }

        expectSane();
    }

    // After all mutations every parameter must lie inside its own range, whichever blocks were
    // applied.
    for (const auto* id : ParameterId::all)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        const auto value = processor.getValueTreeState().getRawParameterValue (id)->load();
        EXPECT_GE (value, p->getNormalisableRange().start) << id;
        EXPECT_LE (value, p->getNormalisableRange().end) << id;
    }
}

namespace
{
/** Values that every parameter can hold exactly, none of them its default. */
void setUnusualValues (MarluneAudioProcessor& p)
{
    // One entry per parameter id, fourteen in all; highCut and mix take the values whose
    // German-locale forms the later test looks for.
    const std::pair<const char*, float> values[] = {
        { "mix", 0.417f }, { "predelayMs", 123.0f }, { "decay", 0.777f }, { "highCut", 18950.0f }, { "lowCut", 1230.0f },
        { "tilt", 0.123f }, { "duckingAmount", 0.456f }, { "duckingSpeed", 0.789f }, { "modulationFrequency", 3.21f },
        { "modulationWidth", 0.654f }, { "size", 0.87f }, { "diffusion", 0.321f }, { "dampingFreq_hall", 12340.0f },
        { "dampingIntensity", 0.111f } };
    for (const auto& [id, value] : values)
        setParameter (p, id, value);
}

/** The document text of a blob. */
juce::String documentOf (const juce::MemoryBlock& blob)
{
    // Goes through readParameterState, the same reader the tests rely on for blobs, and yields an
    // empty string when it finds no document.
    const auto document = marlune::readParameterState (blob.getData(), blob.getSize());
    return document.xml != nullptr ? document.xml->toString() : juce::String();
}

class StateInLocales : public StateTest, public testing::WithParamInterface<const char*> {};
} // namespace

TEST_P (StateInLocales, ValuesAreStoredAndReadTheSameWhateverTheHostsLocale)
{
    // A host, or another plug-in in the same process, may set the C++ global
    // locale: JUCE prints numbers through an ostream in that locale.
    setUnusualValues (processor);
    const auto expected = parameterValues (processor);

    juce::MemoryBlock saved;
    {
        // The locale is installed for this scope only, so both saving and the first restore run
        // under it.
        const ScopedLocale locale (GetParam());
        ASSERT_TRUE (locale.ok) << GetParam() << " is not installed (test.sh generates it)";
        saved = saveState (processor);

        const auto xml = juce::parseXML (documentOf (saved));
        ASSERT_NE (xml, nullptr);
        for (auto* param : xml->getChildIterator())
        {
            const auto text = param->getStringAttribute ("value");
            const auto number = marlune::parseLeadingNumber (text.toStdString());
            // Neither a comma nor a space may appear, so no locale's decimal mark or grouping
            // reaches the text.
            EXPECT_FALSE (text.containsAnyOf (", ")) << text;
            // Formatting the parsed number in its shortest form must reproduce the text, so each
            // value is one plain number with no extra digits.
            EXPECT_EQ (juce::String (marlune::formatShortest (number.value)), text) << "one plain number, read back exactly";
        }

        MarluneAudioProcessor fresh { testPresetRoot() };
        fresh.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (parameterValues (fresh), expected) << "restored in " << GetParam();
    }

    // Restored after the scope ends, so a block saved under one locale must load the same under
    // the default one.
    MarluneAudioProcessor elsewhere { testPresetRoot() };
    elsewhere.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (parameterValues (elsewhere), expected) << "saved in " << GetParam() << ", restored in C";
}

INSTANTIATE_TEST_SUITE_P (Locales, StateInLocales, testing::Values ("C", "de_DE.UTF-8", "C.UTF-8"),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (StateTest, StatesThatVersionsWritingThroughAGermanLocaleSavedLoad)
{
    // Earlier versions saved JUCE's own XML of the tree, whose numbers follow
    // the C++ global locale. Such a fixture, written as they wrote it:
    setUnusualValues (processor);
    const auto expected = parameterValues (processor);

    juce::MemoryBlock faulty;
    {
        // Writes the tree's XML with JUCE itself under a German locale, so numbers get a comma
        // decimal mark and point-separated groups.
        const ScopedLocale locale ("de_DE.UTF-8");
        ASSERT_TRUE (locale.ok) << "de_DE.UTF-8 is not installed (test.sh generates it)";
        juce::AudioProcessor::copyXmlToBinary (*processor.getValueTreeState().copyState().createXml(), faulty);
    }

    const auto text = documentOf (faulty);
    // Guards the fixture: if JUCE wrote plain numbers here, the test would prove nothing about
    // reading these forms.
    ASSERT_TRUE (text.contains ("value=\"0,4170000")) << "the fixture carries the faulty forms: " << text;
    ASSERT_TRUE (text.contains ("value=\"18.950,0\"")) << text;

    for (const auto* locale : { "C", "de_DE.UTF-8" })
    {
        const ScopedLocale scoped (locale);
        MarluneAudioProcessor restored { testPresetRoot() };
        restored.setStateInformation (faulty.getData(), static_cast<int> (faulty.getSize()));

        const auto values = parameterValues (restored);
        // The tolerance scales with size: 1e-6 for mix near 0.417, about 0.019 for highCut at
        // 18950.
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], expected[i], 1e-6f * std::max (1.0f, std::abs (expected[i]))) << ParameterId::all[i] << " in " << locale;
    }

    // Written out by hand, as such a version wrote them.
    const auto old = blobFromBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters presetName=\"Old\" version=\"1.1.9\">"
                                    "<PARAM id=\"mix\" value=\"0,4170000255107880\"/><PARAM id=\"highCut\" value=\"18.950,0\"/>"
                                    "<PARAM id=\"size\" value=\"0,5\"/></Parameters>");
    processor.setStateInformation (old.getData(), static_cast<int> (old.getSize()));
    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("mix")->load(), 0.417f);
    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("highCut")->load(), 18950.0f);
    // "0,5" must give 0.5, not the 0 a reader that stops at the comma would yield.
    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("size")->load(), 0.5f) << "not its leading 0";
}

TEST_F (StateTest, KeepsOnlyTheChildrenItKnowsTheFirstOfEachParameter)
{
    // Many children naming one parameter, and children naming none: only the
    // first of each parameter is applied, and only the fourteen are saved again.
    std::string text = "<Parameters presetName=\"Many\"><P id=\"mix\" value=\"0.25\"/>";
    // Each round adds two children of 40 bytes, so the text holds 40,001 children in about 800,000
    // bytes.
    for (int i = 0; i < 20000; ++i)
        text += "<P id=\"mix\" value=\"0.75\"/><Other n=\"1\"/>";
    text += "</Parameters>";
    // Stays under the size limit, so the restore is not refused for size and the rule about
    // duplicates is what gets tested.
    ASSERT_LT (text.size(), marlune::largestParameterDocument);

    const auto blob = blobFromBytes (text);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    // The first mix child gives 0.25; the 20,000 later ones with 0.75 are not applied.
    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("mix")->load(), 0.25f);
    EXPECT_EQ (presetNameOf (processor), "Many");

    const auto saved = saveState (processor);
    const auto xml = juce::parseXML (documentOf (saved));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 14);
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getTagName(), "PARAM");
    // Saving writes only the fourteen parameters again, so the many children do not make the saved
    // state grow.
    EXPECT_LT (saved.getSize(), 2000u) << "a state stays the size of one";
}

TEST_F (StateTest, ADocumentJustUnderTheLimitIsRead)
{
    std::string text = "<Parameters presetName=\"Padded\"><PARAM id=\"decay\" value=\"0.25\"/>";
    const std::string padding = "<!-- a comment another tool wrote -->\n";
    const std::string end = "</Parameters>";
    // Adds padding only while it and the closing tag still fit, so the finished text is at most
    // largestParameterDocument bytes.
    while (text.size() + padding.size() + end.size() <= marlune::largestParameterDocument)
        text += padding;
    text += end;

    const auto blob = blobFromBytes (text);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("decay")->load(), 0.25f);

    std::string over = text;
    // The loop stopped because one more padding would not fit, so inserting it before the closing
    // tag pushes the text over the limit.
    over.insert (over.size() - end.size(), padding);
    const auto tooLarge = marlune::readParameterDocument (over.data(), over.size());
    EXPECT_EQ (tooLarge.xml, nullptr);
    // Too-large text gets a null document and this exact error text from readParameterDocument.
    EXPECT_EQ (tooLarge.error, "it is larger than 1 MB, far more than any preset or state holds");
}
