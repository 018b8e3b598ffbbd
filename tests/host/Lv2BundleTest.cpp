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

TEST_F (Lv2Bundle, TheParametersAreInputControlPortsInTheirUnitsAndRanges)
{
    auto vst3 = loadBuiltPlugin (Format::vst3);
    ASSERT_NE (vst3, nullptr);

    // The README's table: symbol, range and default in the port's units, the
    // unit, and whether hosts should draw the port on a logarithmic scale.
    struct Expected
    {
        const char* id;
        double minimum, maximum, defaultValue;
        const char* unit;
        bool logarithmic;
    } expected[] {
        { "mix", 0, 1, 0.333, "coef", false },
        { "predelayMs", 0, 250, 20, "ms", false },
        { "decay", 0, 1, 0.5, nullptr, false },
        { "highCut", 20, 22000, 10000, "hz", true },
        { "lowCut", 20, 2000, 20, "hz", true },
        { "tilt", 0, 1, 0.5, nullptr, false },
        { "duckingAmount", 0.1, 1, 1, "coef", false },
        { "duckingSpeed", 0, 1, 0.5, "coef", false },
        { "modulationFrequency", 0, 8, 0.5, "hz", false },
        { "modulationWidth", 0, 1, 0.33, "coef", false },
        { "size", 0, 1, 0.5, nullptr, false },
        { "diffusion", 0, 1, 0.5, "coef", false },
        { "dampingFreq_hall", 20, 22000, 4000, "hz", true },
        { "dampingIntensity", 0, 1, 0.5, "coef", false },
    };

    auto* inputPort = node (lv2 + "InputPort");
    auto* controlPort = node (lv2 + "ControlPort");
    auto* unitProperty = node (units + "unit");
    auto* logarithmic = node ("http://lv2plug.in/ns/ext/port-props#logarithmic");

    // Every input control port the host shows as a control: the 14 and no
    // other (freeWheeling and enabled carry a designation and are not shown).
    std::vector<juce::String> shown;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        auto* designation = lilv_port_get (plugin, port, node (lv2 + "designation"));
        if (lilv_port_is_a (plugin, port, inputPort) && lilv_port_is_a (plugin, port, controlPort) && designation == nullptr)
            shown.push_back (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));
        lilv_node_free (designation);
    }
    ASSERT_EQ (shown.size(), std::size (expected));

    for (size_t index = 0; index < std::size (expected); ++index)
    {
        const auto& e = expected[index];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (shown[index], e.id) << "in the parameters' order";

        auto* symbol = lilv_new_string (world, e.id);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);
        ASSERT_NE (port, nullptr);

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
        ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr);
        EXPECT_NEAR (lilv_node_as_float (minimum), e.minimum, 1e-6 * std::max (1.0, e.maximum));
        EXPECT_NEAR (lilv_node_as_float (maximum), e.maximum, 1e-6 * std::max (1.0, e.maximum));
        EXPECT_NEAR (lilv_node_as_float (defaultValue), e.defaultValue, 1e-6 * std::max (1.0, e.maximum));
        const auto defaultAsDeclared = lilv_node_as_float (defaultValue);
        lilv_node_free (defaultValue);
        lilv_node_free (minimum);
        lilv_node_free (maximum);

        auto* unit = lilv_port_get (plugin, port, unitProperty);
        EXPECT_EQ (unit != nullptr ? juce::String (lilv_node_as_uri (unit)) : juce::String(),
                   e.unit != nullptr ? units + e.unit : juce::String());
        lilv_node_free (unit);
        EXPECT_EQ (lilv_port_has_property (plugin, port, logarithmic), e.logarithmic);

        // The default in the port's unit (units:coef to percent: times 100)
        // reads as the VST3 plug-in's default text; a port without a unit
        // shows a text no unit describes (seconds on a curve, "none", a size number).
        auto* vst3Parameter = marlune::host::findParameter (*vst3, e.id);
        ASSERT_NE (vst3Parameter, nullptr);
        const auto text = vst3Parameter->getCurrentValueAsText();
        if (e.unit == nullptr)
            EXPECT_NE (text.getDoubleValue(), defaultAsDeclared) << "shows " << text;
        else
            EXPECT_NEAR (defaultAsDeclared * (juce::String (e.unit) == "coef" ? 100.0 : 1.0), text.getDoubleValue(), 0.05) << text;
    }

    // No lv2:Parameter of the plug-in's describes them a second time, so
    // hosts list each once (the LV2 specifications define some of their own).
    auto* parameters = lilv_world_find_nodes (world, nullptr, node ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
                                              node (lv2 + "Parameter"));
    ASSERT_NE (parameters, nullptr);
    LILV_FOREACH (nodes, i, parameters)
        EXPECT_FALSE (juce::String (lilv_node_as_string (lilv_nodes_get (parameters, i))).startsWith (pluginUri))
            << lilv_node_as_string (lilv_nodes_get (parameters, i));
    lilv_nodes_free (parameters);
    for (const auto* property : { "http://lv2plug.in/ns/ext/patch#writable", "http://lv2plug.in/ns/ext/patch#readable" })
    {
        auto* found = lilv_world_find_nodes (world, node (pluginUri), node (property), nullptr);
        EXPECT_EQ (lilv_nodes_size (found), 0u) << property;
        lilv_nodes_free (found);
    }
}
