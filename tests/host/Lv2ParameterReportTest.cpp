// What an LV2 host learns of the parameters' values, through a plain lilv host
// (not JUCE's LV2 hosting, whose host and plug-in sides could agree on
// something no other host does). The parameters are lv2:Parameters: a host
// sees their values only in the patch:Set messages the plug-in writes on its
// "out" port, after instantiation, after a restore, and when asked with
// patch:Get.

#include "support/BuiltLv2Plugin.h"

namespace
{
using builtLv2::pluginUri;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using factoryLibrary::Document;
using factoryLibrary::Values;
using marlune::lilvhost::Plugin;

juce::String idOf (const std::string& parameterUri)
{
    return juce::String (parameterUri).fromLastOccurrenceOf (":", false, false);
}

Document savedState (Plugin& plugin) { return builtLv2::savedState (plugin); }

/** The values of the last run's patch:Set messages, by parameter ID; each parameter at most once. */
Values reportedValues (const Plugin& plugin)
{
    Values values;
    for (const auto& reported : plugin.reportedValues())
    {
        EXPECT_EQ (juce::String (reported.property).upToLastOccurrenceOf (":", false, false), juce::String (pluginUri));
        EXPECT_EQ (values.count (idOf (reported.property)), 0u) << reported.property << " reported twice";
        values[idOf (reported.property)] = reported.value;
    }
    return values;
}

void runBlock (Plugin& plugin)
{
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    in.clear();
    plugin.run (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), blockSize);
}

std::unique_ptr<Plugin> instantiate() { return builtLv2::instantiate (sampleRate, blockSize); }

std::string presetUriLabelled (const Plugin& plugin, const juce::String& label)
{
    for (const auto& preset : plugin.presets())
        if (juce::String::fromUTF8 (preset.label.c_str()) == label)
            return preset.uri;
    ADD_FAILURE() << "no preset labelled " << label;
    return {};
}

const auto leadVocalHall = juce::String::fromUTF8 ("Vocal Halls \xe2\x80\x94 Lead Vocal Hall");
} // namespace

TEST (Lv2ParameterReport, TheFirstRunAnswersPatchGetWithEveryValueTheStateHolds)
{
    auto plugin = instantiate();
    ASSERT_TRUE (plugin->isValid());
    const auto parameters = plugin->parameterUris();
    ASSERT_EQ (parameters.size(), 14u);

    const auto state = savedState (*plugin);
    ASSERT_EQ (state.values.size(), 14u);

    // A host that has just inserted the plug-in asks with its first block.
    plugin->queuePatchGet();
    runBlock (*plugin);
    EXPECT_EQ (plugin->reportedValues().size(), 14u) << "one patch:Set per parameter";
    const auto reported = reportedValues (*plugin);
    factoryLibrary::expectSameValues (reported, state.values, "first run");
    for (const auto& uri : parameters)
        EXPECT_EQ (reported.count (idOf (uri)), 1u) << uri;

    // Not all of them 0, as hosts showed before: the defaults of a fresh
    // instance, whose ranges start above 0 for some.
    EXPECT_NEAR (reported.at ("duckingAmount"), 1.0, 1e-6);
    EXPECT_NEAR (reported.at ("highCut"), 10000.0, 1e-3);
    EXPECT_NEAR (reported.at ("mix"), 0.333, 1e-6);

    // Nothing changed, nothing asked: nothing said.
    runBlock (*plugin);
    EXPECT_TRUE (plugin->reportedValues().empty());

    // A patch:Get of one parameter is answered with that one, after the
    // patch:Set that came before it in the same block.
    plugin->queuePatchSet (pluginUri + ":mix", 0.75f);
    plugin->queuePatchGet (pluginUri + ":mix");
    runBlock (*plugin);
    ASSERT_EQ (plugin->reportedValues().size(), 1u);
    EXPECT_EQ (plugin->reportedValues().front().property, pluginUri + ":mix");
    EXPECT_FLOAT_EQ (plugin->reportedValues().front().value, 0.75f);
    EXPECT_NEAR (savedState (*plugin).values.at ("mix"), 0.75, 1e-6);

    // Asked for everything again: every value, the new mix among them.
    plugin->queuePatchGet();
    runBlock (*plugin);
    factoryLibrary::expectSameValues (reportedValues (*plugin), savedState (*plugin).values, "second patch:Get");

    // Asked for a parameter the plug-in does not have: no answer.
    plugin->queuePatchGet (pluginUri + ":noSuchParameter");
    runBlock (*plugin);
    EXPECT_TRUE (plugin->reportedValues().empty());
}

TEST (Lv2ParameterReport, EveryValueIsReportedOnceAfterInstantiationAndAfterEachRestore)
{
    auto plugin = instantiate();
    ASSERT_TRUE (plugin->isValid());

    runBlock (*plugin);
    factoryLibrary::expectSameValues (reportedValues (*plugin), savedState (*plugin).values, "after instantiation");
    runBlock (*plugin);
    EXPECT_TRUE (plugin->reportedValues().empty()) << "once";

    // A preset restored through lilv, as a host restores a session or a preset.
    juce::String error;
    ASSERT_TRUE (plugin->restorePreset (presetUriLabelled (*plugin, leadVocalHall), error)) << error;
    runBlock (*plugin);
    const auto afterRestore = reportedValues (*plugin);
    const auto state = savedState (*plugin);
    EXPECT_EQ (state.presetName, "Lead Vocal Hall");
    factoryLibrary::expectSameValues (afterRestore, state.values, "after the restore");
    EXPECT_NEAR (afterRestore.at ("predelayMs"), 60.0, 1e-4) << "the preset's values, not the defaults";
    runBlock (*plugin);
    EXPECT_TRUE (plugin->reportedValues().empty()) << "once";
}

TEST (Lv2ParameterReport, PatchGetWithTheFirstBlockAfterARestoreGetsTheRestoredValues)
{
    auto plugin = instantiate();
    ASSERT_TRUE (plugin->isValid());

    // Restored before the first block, as a host reloading a session does.
    juce::String error;
    ASSERT_TRUE (plugin->restorePreset (presetUriLabelled (*plugin, leadVocalHall), error)) << error;

    plugin->queuePatchGet();
    runBlock (*plugin);
    EXPECT_EQ (plugin->reportedValues().size(), 14u);

    const auto& library = factoryLibrary::get();
    const auto entry = std::find_if (library.entries.begin(), library.entries.end(), [] (const auto& e) { return e.name == "Lead Vocal Hall"; });
    ASSERT_NE (entry, library.entries.end()) << library.toolOutput;
    factoryLibrary::expectSameValues (reportedValues (*plugin), entry->document.values, "the preset file's values");
    factoryLibrary::expectSameValues (reportedValues (*plugin), savedState (*plugin).values, "the state's values");
}
