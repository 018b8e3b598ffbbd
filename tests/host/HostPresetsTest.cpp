// The factory library in the hosts' own preset menus: as LV2 presets in the
// bundle, restored through a plain lilv host, and as .vstpreset files read by
// a VST3 host. Each must hold the same state as its .vexpreset file, and
// sound like it.

#include "support/BuiltLv2Plugin.h"
#include "support/Signals.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

namespace
{
using builtLv2::pluginUri;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using factoryLibrary::Document;
using factoryLibrary::Entry;
using marlune::lilvhost::Plugin;

std::unique_ptr<Plugin> instantiateLv2() { return builtLv2::instantiate (sampleRate, blockSize); }

Document savedLv2State (Plugin& plugin) { return builtLv2::savedState (plugin); }

/** What the host's ports hold for the parameters, by ID. */
factoryLibrary::Values portValues (const Plugin& plugin, const factoryLibrary::Values& parameters)
{
    factoryLibrary::Values values;
    for (const auto& [id, unused] : parameters)
        if (const auto value = plugin.controlValue (id.toStdString()))
            values[id] = *value;
    return values;
}

juce::String labelOf (const Entry& entry)
{
    return entry.category + juce::String::fromUTF8 (" \xe2\x80\x94 ") + entry.name;
}

using Channels = std::vector<std::vector<float>>;

// The response to a unit impulse at the first sample.
constexpr int responseSamples = 576000; // 12 s

Channels impulseThroughLv2 (Plugin& plugin)
{
    Channels out (2);
    juce::AudioBuffer<float> in (2, blockSize), block (2, blockSize);
    for (int start = 0; start < responseSamples; start += blockSize)
    {
        in.clear();
        if (start == 0)
            for (int c = 0; c < 2; ++c)
                in.setSample (c, 0, 1.0f);
        plugin.run (in.getArrayOfReadPointers(), block.getArrayOfWritePointers(), blockSize);
        for (int c = 0; c < 2; ++c)
            out[static_cast<size_t> (c)].insert (out[static_cast<size_t> (c)].end(), block.getReadPointer (c), block.getReadPointer (c) + blockSize);
    }
    return out;
}

Channels impulseThroughVst3 (juce::AudioPluginInstance& plugin)
{
    Channels out (2);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    plugin.prepareToPlay (sampleRate, blockSize);
    for (int start = 0; start < responseSamples; start += blockSize)
    {
        block.clear();
        if (start == 0)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, 0, 1.0f);
        plugin.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out[static_cast<size_t> (c)].insert (out[static_cast<size_t> (c)].end(), block.getReadPointer (c), block.getReadPointer (c) + blockSize);
    }
    plugin.releaseResources();
    return out;
}

/** What a listener compares between two renders whose diffusion was drawn
    from different seeds: the dry impulse, when the wet sound starts, how
    loud it is and how long it rings. */
struct Response
{
    float dry = 0.0f;          // the output at the impulse
    int wetOnset = 0;          // the first sample after it that is not silent
    double earlyDb = 0.0;      // the energy of the first 300 ms of the wet part
    double lateDb = 0.0;       // of the last second
    double t30Seconds = 0.0;   // negative when it does not decay by 35 dB
};

Response measure (const std::vector<float>& channel)
{
    Response r;
    r.dry = channel[0];
    const std::vector<float> wet (channel.begin() + 1, channel.end());
    r.wetOnset = signals::firstAbove (wet, 0.0f) + 1;
    r.earlyDb = 10.0 * std::log10 (signals::energy (wet, r.wetOnset, r.wetOnset + 14400) + 1e-30);
    r.lateDb = 10.0 * std::log10 (signals::energy (wet, static_cast<int> (wet.size()) - 48000) + 1e-30);
    r.t30Seconds = signals::t30Seconds (wet, sampleRate);
    return r;
}
} // namespace

TEST (Lv2Presets, AHostListsTheFactoryLibraryByCategoryAndTheDefaults)
{
    const auto& library = factoryLibrary::get();
    ASSERT_EQ (library.entries.size(), 33u) << library.toolOutput;

    auto plugin = instantiateLv2();
    ASSERT_TRUE (plugin->isValid());
    const auto presets = plugin->presets();
    ASSERT_EQ (presets.size(), library.entries.size() + 1) << "the factory library and \"Default\"";

    std::map<juce::String, marlune::lilvhost::Preset> byLabel;
    for (const auto& preset : presets)
        byLabel[juce::String::fromUTF8 (preset.label.c_str())] = preset;

    for (const auto& entry : library.entries)
    {
        const auto found = byLabel.find (labelOf (entry));
        ASSERT_NE (found, byLabel.end()) << labelOf (entry);
        EXPECT_EQ (juce::String::fromUTF8 (found->second.bank.c_str()), entry.category) << "its bank, for hosts that group by bank";
    }

    ASSERT_EQ (byLabel.count ("Default"), 1u);
    EXPECT_EQ (byLabel.at ("Default").uri, pluginUri + ":preset1") << "the URI hosts may have stored stays";
    EXPECT_EQ (byLabel.at ("Default").bank, "");
}

TEST (Lv2Presets, EachHoldsTheWholeStateOfItsPresetFile)
{
    const auto& library = factoryLibrary::get();
    ASSERT_FALSE (library.entries.empty()) << library.toolOutput;

    auto plugin = instantiateLv2();
    ASSERT_TRUE (plugin->isValid());
    std::map<juce::String, std::string> uriByLabel;
    for (const auto& preset : plugin->presets())
        uriByLabel[juce::String::fromUTF8 (preset.label.c_str())] = preset.uri;

    const auto defaults = savedLv2State (*plugin);
    ASSERT_EQ (defaults.values.size(), 14u);

    for (const auto& entry : library.entries)
    {
        ASSERT_EQ (uriByLabel.count (labelOf (entry)), 1u) << labelOf (entry);
        ASSERT_EQ (entry.document.values.size(), 14u) << entry.vexpreset.getFullPathName();

        juce::String error;
        ASSERT_TRUE (plugin->restorePreset (uriByLabel.at (labelOf (entry)), error)) << error;
        juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
        in.clear();
        plugin->run (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), blockSize);

        // The host's ports, which its controls show, and what the plug-in
        // saves after a run are the preset file's.
        factoryLibrary::expectSameValues (portValues (*plugin, entry.document.values), entry.document.values, labelOf (entry) + ", ports");
        const auto saved = savedLv2State (*plugin);
        factoryLibrary::expectSameValues (saved.values, entry.document.values, labelOf (entry) + ", saved");
        EXPECT_EQ (saved.presetName, entry.name) << "the editor's preset strip shows its name";
    }

    // "Default" brings every parameter back to its default, after any preset.
    juce::String error;
    ASSERT_TRUE (plugin->restorePreset (uriByLabel.at ("Default"), error)) << error;
    const auto restored = savedLv2State (*plugin);
    factoryLibrary::expectSameValues (restored.values, defaults.values, "Default");
    factoryLibrary::expectSameValues (portValues (*plugin, defaults.values), defaults.values, "Default, ports");
    EXPECT_EQ (restored.presetName, "");
}

TEST (Lv2Presets, EachSoundsThroughLilvAsItsPresetFileThroughVst3)
{
    const auto& library = factoryLibrary::get();
    ASSERT_FALSE (library.entries.empty()) << library.toolOutput;

    std::map<juce::String, std::string> uriByLabel;
    for (const auto& preset : instantiateLv2()->presets())
        uriByLabel[juce::String::fromUTF8 (preset.label.c_str())] = preset.uri;

    for (const auto& entry : library.entries)
    {
        auto lv2 = instantiateLv2();
        juce::String error;
        ASSERT_TRUE (lv2->restorePreset (uriByLabel[labelOf (entry)], error)) << error;
        const auto throughLv2 = impulseThroughLv2 (*lv2);

        auto vst3 = loadBuiltPlugin (Format::vst3, sampleRate, blockSize);
        ASSERT_NE (vst3, nullptr);
        const auto host = marlune::host::hostStateWithComponent (*vst3, factoryLibrary::stateOf (entry.vexpreset));
        vst3->setStateInformation (host.getData(), static_cast<int> (host.getSize()));
        const auto throughVst3 = impulseThroughVst3 (*vst3);

        // The diffusion is time-seeded in the product and no host interface
        // can fix the seed, so the two renders agree in what a listener
        // compares, not sample for sample. Over three runs of the library the
        // formats' T30 differed by at most 4.3 % and their early energy by at
        // most 0.6 dB, as two seeds of one format do; the wet sound starts
        // after the chunk and the pre-delay, within the early ring's random
        // first delay (at most 18 ms / 8), the right side 8 ms after the left.
        const auto predelaySamples = static_cast<int> (entry.document.values.at ("predelayMs") * sampleRate / 1000.0);
        std::vector<int> onsets;
        for (size_t c = 0; c < 2; ++c)
        {
            const auto a = measure (throughLv2[c]), b = measure (throughVst3[c]);
            const auto where = labelOf (entry) + (c == 0 ? ", left" : ", right");

            EXPECT_NEAR (a.dry, b.dry, 1e-6f) << where << ": the dry part, set by the mix";
            for (const auto onset : { a.wetOnset, b.wetOnset })
            {
                EXPECT_GE (onset, 32 + predelaySamples + (c == 0 ? 0 : 384)) << where;
                EXPECT_LE (onset, 32 + predelaySamples + (c == 0 ? 0 : 384) + 108) << where;
            }
            onsets.push_back (a.wetOnset - b.wetOnset);
            EXPECT_NEAR (a.earlyDb, b.earlyDb, 1.5) << where << ": the level of the first 300 ms";
            if (b.t30Seconds > 0)
                EXPECT_NEAR (a.t30Seconds / b.t30Seconds, 1.0, 0.08) << where << ": T30 " << a.t30Seconds << " s against " << b.t30Seconds << " s";
            else
                EXPECT_LT (a.t30Seconds, 0.0) << where << ": does not decay through VST3, nor through LV2";
        }
        EXPECT_EQ (onsets[0], onsets[1]) << labelOf (entry) << ": the right side is the left one 8 ms later in both";
    }
}

namespace
{
/** Runs a function with the VST3 client of a plug-in loaded through JUCE's VST3 hosting. */
void withVst3Client (juce::AudioPluginInstance& plugin, const std::function<void (const juce::ExtensionsVisitor::VST3Client&)>& use)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        std::function<void (const VST3Client&)> use;
        bool visited = false;
        void visitVST3Client (const VST3Client& client) override { visited = true; use (client); }
    } visitor;
    visitor.use = use;
    plugin.getExtensions (visitor);
    EXPECT_TRUE (visitor.visited);
}

/** A .vstpreset file's parts, read by the layout of Steinberg's preset file
    format: "VST3", a version, the class ID in ASCII, the chunk list's offset;
    the list names each chunk's ID, offset and size. */
struct Vst3PresetFile
{
    juce::String classId;
    juce::MemoryBlock componentState; // the "Comp" chunk
    int chunks = 0;
};

std::optional<Vst3PresetFile> readVst3Preset (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = static_cast<juce::int64> (bytes.getSize());
    if (size < 48 || std::memcmp (data, "VST3", 4) != 0 || juce::ByteOrder::littleEndianInt (data + 4) != 1)
        return {};

    Vst3PresetFile file;
    file.classId = juce::String (data + 8, 32);
    const auto list = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (data + 40));
    if (list < 48 || list + 8 > size || std::memcmp (data + list, "List", 4) != 0)
        return {};

    file.chunks = static_cast<int> (juce::ByteOrder::littleEndianInt (data + list + 4));
    for (int i = 0; i < file.chunks; ++i)
    {
        const auto* entry = data + list + 8 + 20 * i;
        if (list + 8 + 20 * (i + 1) > size)
            return {};
        const auto offset = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (entry + 4));
        const auto length = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (entry + 12));
        if (offset < 48 || offset + length > list)
            return {};
        if (std::memcmp (entry, "Comp", 4) == 0)
            file.componentState = juce::MemoryBlock (data + offset, static_cast<size_t> (length));
    }
    return file;
}
} // namespace

TEST (Vst3Presets, EveryFileIsReadByAVst3HostAsItsPresetFile)
{
    const auto& library = factoryLibrary::get();
    ASSERT_EQ (library.entries.size(), 33u) << library.toolOutput;

    // One file per factory preset, in a folder per category, as VST3 preset
    // browsers show categories; "Default" is the plug-in's own.
    const auto folder = library.root.getChildFile ("VST3 Presets");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "*.vstpreset").size(), 33);
    EXPECT_EQ (folder.findChildFiles (juce::File::findDirectories, false).size(), 7);

    for (const auto& entry : library.entries)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (entry.vstpreset.loadFileAsData (bytes)) << entry.vstpreset.getFullPathName();

        // Through JUCE's VST3 hosting, which reads the file with Steinberg's own
        // preset file code: it checks the class ID, then hands the component
        // chunk to the plug-in.
        {
            auto plugin = loadBuiltPlugin (Format::vst3);
            ASSERT_NE (plugin, nullptr);
            bool loaded = false;
            withVst3Client (*plugin, [&] (const auto& client) { loaded = client.setPreset (bytes); });
            EXPECT_TRUE (loaded) << entry.vstpreset.getFullPathName();

            const auto document = savedDocument (*plugin);
            ASSERT_NE (document, nullptr);
            const auto saved = factoryLibrary::documentOf (*document);
            factoryLibrary::expectSameValues (saved.values, entry.document.values, entry.name + " through setPreset");
            EXPECT_EQ (saved.presetName, entry.name);
        }

        // A plain IComponent::setState with the file's component chunk.
        const auto file = readVst3Preset (bytes);
        ASSERT_TRUE (file.has_value()) << entry.vstpreset.getFullPathName();
        EXPECT_EQ (file->classId, "ABCDEF019182FAEB5172766C6D6C6E68") << "JUCE's component class for Qrvl mlnh";
        EXPECT_EQ (file->chunks, 1);
        {
            auto plugin = loadBuiltPlugin (Format::vst3);
            ASSERT_NE (plugin, nullptr);
            auto chunk = file->componentState;
            Steinberg::tresult result = Steinberg::kResultFalse;
            withVst3Client (*plugin, [&] (const auto& client)
            {
                auto* component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
                ASSERT_NE (component, nullptr);
                auto stream = Steinberg::owned (new Steinberg::MemoryStream (chunk.getData(), static_cast<Steinberg::TSize> (chunk.getSize())));
                result = component->setState (stream);
            });
            EXPECT_EQ (result, Steinberg::kResultOk);
            factoryLibrary::expectSameValues (savedValues (*plugin), entry.document.values, entry.name + " through IComponent::setState");
        }
    }
}

TEST (Vst3Presets, AFileOfAnotherPluginIsRefused)
{
    const auto& library = factoryLibrary::get();
    ASSERT_FALSE (library.entries.empty()) << library.toolOutput;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (library.entries.front().vstpreset.loadFileAsData (bytes));
    static_cast<char*> (bytes.getData())[8 + 31] = 'X'; // the class ID's last digit

    auto plugin = loadBuiltPlugin (Format::vst3);
    ASSERT_NE (plugin, nullptr);
    const auto before = savedValues (*plugin);
    bool loaded = true;
    withVst3Client (*plugin, [&] (const auto& client) { loaded = client.setPreset (bytes); });
    EXPECT_FALSE (loaded);
    factoryLibrary::expectSameValues (savedValues (*plugin), before, "after a refused file");
}
