// What the LV2 bundle says, read by lilv as LV2 hosts read it (JUCE's own
// copy of lilv, with the LV2 specifications Debian's lv2-dev installs): what
// JUCE's LV2 host does not pass on, checked against what the VST3 plug-in shows.

#include "support/HostedPlugin.h"

#include <lilv/lilv/lilv.h>

namespace
{
constexpr auto pluginUri = "https://quorvel-effects.example/plugins/marlune-hall";
constexpr auto specifications = "/usr/lib/lv2";

class Lv2Bundle : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::File (specifications).getChildFile ("units.lv2").isDirectory()) << "the LV2 specifications are missing (lv2-dev)";
        world = lilv_world_new();
        // Only the specifications and the build's bundle: never a copy in ~/.lv2.
        const auto path = juce::String (specifications) + ":" + builtBundle (Format::lv2).getParentDirectory().getFullPathName();
        auto* lv2Path = lilv_new_string (world, path.toRawUTF8());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, lv2Path);
        lilv_node_free (lv2Path);
        lilv_world_load_all (world);

        auto* uri = node (pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        ASSERT_NE (plugin, nullptr);
        lilv_plugin_verify (plugin); // lilv reads the plug-in's data files when first asked about it
    }

    void TearDown() override
    {
        for (auto* n : nodes)
            lilv_node_free (n);
        lilv_world_free (world);
    }

    LilvNode* node (const juce::String& uri)
    {
        nodes.push_back (lilv_new_uri (world, uri.toRawUTF8()));
        return nodes.back();
    }

    /** The one value of a property of a subject, as text; empty if there is none. */
    juce::String valueOf (const juce::String& subject, const juce::String& property)
    {
        auto* value = lilv_world_get (world, node (subject), node (property), nullptr);
        const auto text = value != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (value)) : juce::String();
        lilv_node_free (value);
        return text;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<LilvNode*> nodes;
};

const juce::String lv2 = "http://lv2plug.in/ns/lv2core#";
const juce::String units = "http://lv2plug.in/ns/extensions/units#";
} // namespace

TEST_F (Lv2Bundle, ClassVersionAndWhatAHostNeedsToKnow)
{
    EXPECT_EQ (juce::String (lilv_node_as_uri (lilv_plugin_class_get_uri (lilv_plugin_get_class (plugin)))), lv2 + "ReverbPlugin");
    EXPECT_EQ (valueOf (pluginUri, lv2 + "minorVersion"), "1");
    EXPECT_EQ (valueOf (pluginUri, lv2 + "microVersion"), "9");

    auto* release = lilv_world_get (world, node (pluginUri), node ("http://usefulinc.com/ns/doap#release"), nullptr);
    ASSERT_NE (release, nullptr);
    auto* revision = lilv_world_get (world, release, node ("http://usefulinc.com/ns/doap#revision"), nullptr);
    ASSERT_NE (revision, nullptr);
    EXPECT_STREQ (lilv_node_as_string (revision), "1.1.9");
    lilv_node_free (revision);
    lilv_node_free (release);

    EXPECT_TRUE (lilv_plugin_has_extension_data (plugin, node ("http://lv2plug.in/ns/ext/state#interface")));
    EXPECT_EQ (valueOf (pluginUri, "http://lv2plug.in/ns/extensions/ui#ui"), juce::String (pluginUri) + ":UI");

    // No port takes or gives MIDI.
    auto* midi = node ("http://lv2plug.in/ns/ext/midi#MidiEvent");
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        EXPECT_FALSE (lilv_port_supports_event (plugin, lilv_plugin_get_port_by_index (plugin, i), midi)) << "port " << i;

    // The maintainer has no homepage or e-mail that would point into the bundle.
    auto* author = lilv_plugin_get_author_homepage (plugin);
    EXPECT_EQ (author, nullptr) << lilv_node_as_string (author);
    lilv_node_free (author);
}

TEST_F (Lv2Bundle, ParametersInTheirUnitsSayWhatTheVst3PluginShows)
{
    auto vst3 = loadBuiltPlugin (Format::vst3);
    ASSERT_NE (vst3, nullptr);

    // Each parameter's default in the unit the bundle declares, converted as
    // the unit says (units:coef to percent: times 100), reads as the VST3
    // plug-in's default text; a parameter without a unit shows a text no unit
    // describes (seconds on a curve, "none", a size number).
    const std::pair<const char*, const char*> declared[] = {
        { "mix", "coef" }, { "predelayMs", "ms" }, { "decay", nullptr }, { "highCut", "hz" }, { "lowCut", "hz" },
        { "tilt", nullptr }, { "duckingAmount", "coef" }, { "duckingSpeed", "coef" }, { "modulationFrequency", "hz" },
        { "modulationWidth", "coef" }, { "size", nullptr }, { "diffusion", "coef" }, { "dampingFreq_hall", "hz" },
        { "dampingIntensity", "coef" }
    };

    for (const auto& [id, unit] : declared)
    {
        const auto parameter = juce::String (pluginUri) + ":" + id;
        const auto declaredUnit = valueOf (parameter, units + "unit");
        auto* shown = marlune::host::findParameter (*vst3, id);
        ASSERT_NE (shown, nullptr) << id;
        const auto text = shown->getCurrentValueAsText();

        if (unit == nullptr)
        {
            EXPECT_EQ (declaredUnit, "") << id;
            EXPECT_NE (text.getDoubleValue(), valueOf (parameter, lv2 + "default").getDoubleValue()) << id << " shows " << text;
            continue;
        }

        EXPECT_EQ (declaredUnit, units + unit) << id;
        const auto factor = juce::String (unit) == "coef" ? 100.0 : 1.0;
        const auto value = valueOf (parameter, lv2 + "default").getDoubleValue() * factor;
        EXPECT_NEAR (value, text.getDoubleValue(), 0.05) << id << ": " << value << " against " << text;
        EXPECT_EQ (valueOf (parameter, "http://www.w3.org/2000/01/rdf-schema#label"), id);
    }
}
