#include "LilvPlugin.h"

// The lilv and LV2 headers that JUCE's LV2 hosting builds with (its lilv is
// compiled into this library): one lilv in the process.
#include <lilv/lilv/lilv.h>
#include "lv2/atom/atom.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/options/options.h"
#include "lv2/urid/urid.h"

#include <cmath>
#include <cstring>

namespace marlune::lilvhost
{

struct World::Impl
{
    LilvWorld* world = lilv_world_new();

    // lilv frees a world's plug-in data in a way that aborts after some
    // plug-ins have run (seen with both the system's lilv and JUCE's), so a
    // world lives as long as the process. Benchmarks and tools make one.
};

World::World() : impl (std::make_unique<Impl>())
{
    lilv_world_load_all (impl->world);
}

World::World (const juce::File& bundle) : impl (std::make_unique<Impl>())
{
    auto* uri = lilv_new_file_uri (impl->world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
    lilv_world_load_bundle (impl->world, uri);
    lilv_node_free (uri);
}

World::~World() = default;

std::vector<std::string> World::pluginUris() const
{
    std::vector<std::string> uris;
    const auto* plugins = lilv_world_get_all_plugins (impl->world);
    LILV_FOREACH (plugins, i, plugins)
        uris.emplace_back (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i))));
    return uris;
}

//==============================================================================
struct Plugin::Impl
{
    // URID mapping: every URI a number, for the plug-in's lifetime.
    std::map<std::string, LV2_URID> urids;

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& table = *static_cast<std::map<std::string, LV2_URID>*> (handle);
        const auto found = table.find (uri);
        if (found != table.end())
            return found->second;
        const auto id = static_cast<LV2_URID> (table.size() + 1);
        table.emplace (uri, id);
        return id;
    }

    LV2_URID map (const char* uri) { return mapUri (&urids, uri); }

    LV2_URID_Map uridMap { &urids, mapUri };
    int32_t minimumBlockLength = 1;
    int32_t maximumBlockLength = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;

    LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<const LV2_Feature*> features;

    LilvInstance* instance = nullptr;
    bool active = false;
    std::vector<uint32_t> audioInputs, audioOutputs;
    std::vector<float> controlValues;

    struct AtomBuffer
    {
        uint32_t port;
        bool isInput;
        std::vector<uint64_t> storage; // 8-byte aligned, as atoms must be
    };
    std::vector<AtomBuffer> atomBuffers;
    LV2_URID sequenceType = 0, chunkType = 0;
};

Plugin::Plugin (World& world, const std::string& uri, double sampleRate, int maximumBlockSize,
                const std::map<std::string, float>& controls, juce::String& error)
    : impl (std::make_unique<Impl>())
{
    auto* lilvWorld = world.impl->world;
    auto* uriNode = lilv_new_uri (lilvWorld, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uriNode);
    lilv_node_free (uriNode);

    if (plugin == nullptr)
    {
        error = juce::String ("not installed: ") + uri;
        return;
    }

    auto& d = *impl;
    d.maximumBlockLength = maximumBlockSize;
    d.rate = static_cast<float> (sampleRate);
    d.sequenceType = d.map (LV2_ATOM__Sequence);
    d.chunkType = d.map (LV2_ATOM__Chunk);

    const auto intType = d.map (LV2_ATOM__Int);
    const auto floatType = d.map (LV2_ATOM__Float);
    d.options = {
        { LV2_OPTIONS_INSTANCE, 0, d.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &d.minimumBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, d.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &d.maximumBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, d.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &d.rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    d.optionsFeature.data = d.options.data();
    d.features = { &d.mapFeature, &d.optionsFeature, &d.boundedFeature, nullptr };

    d.instance = lilv_plugin_instantiate (plugin, sampleRate, d.features.data());
    if (d.instance == nullptr)
    {
        error = juce::String ("cannot instantiate ") + uri;
        return;
    }

    auto* audioClass = lilv_new_uri (lilvWorld, LILV_URI_AUDIO_PORT);
    auto* inputClass = lilv_new_uri (lilvWorld, LILV_URI_INPUT_PORT);
    auto* atomClass = lilv_new_uri (lilvWorld, LV2_ATOM__AtomPort);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    d.controlValues.resize (numPorts, 0.0f);
    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, p);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        const auto isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            (isInput ? d.audioInputs : d.audioOutputs).push_back (p);
            continue;
        }

        if (lilv_port_is_a (plugin, port, atomClass))
        {
            d.atomBuffers.push_back ({ p, isInput, std::vector<uint64_t> (8192 / sizeof (uint64_t)) });
            continue;
        }

        // Control ports: the value asked for, else the default; outputs get somewhere to write.
        d.controlValues[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
        if (const auto given = controls.find (symbol); given != controls.end())
            d.controlValues[p] = given->second;
        lilv_instance_connect_port (d.instance, p, &d.controlValues[p]);
    }

    for (auto& buffer : d.atomBuffers)
        lilv_instance_connect_port (d.instance, buffer.port, buffer.storage.data());

    lilv_node_free (audioClass);
    lilv_node_free (inputClass);
    lilv_node_free (atomClass);

    lilv_instance_activate (d.instance);
    d.active = true;
}

Plugin::~Plugin()
{
    if (impl->instance != nullptr)
    {
        if (impl->active)
            lilv_instance_deactivate (impl->instance);
        lilv_instance_free (impl->instance);
    }
}

bool Plugin::isValid() const noexcept { return impl->active; }
int Plugin::getNumInputs() const noexcept { return static_cast<int> (impl->audioInputs.size()); }
int Plugin::getNumOutputs() const noexcept { return static_cast<int> (impl->audioOutputs.size()); }

void Plugin::run (const float* const* inputs, float* const* outputs, int n) noexcept
{
    auto& d = *impl;

    for (size_t i = 0; i < d.audioInputs.size(); ++i)
        lilv_instance_connect_port (d.instance, d.audioInputs[i], const_cast<float*> (inputs[i]));
    for (size_t i = 0; i < d.audioOutputs.size(); ++i)
        lilv_instance_connect_port (d.instance, d.audioOutputs[i], outputs[i]);

    // An empty event sequence in, room for one out.
    for (auto& buffer : d.atomBuffers)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (buffer.storage.data());
        if (buffer.isInput)
        {
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->atom.type = d.sequenceType;
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        }
        else
        {
            sequence->atom.size = static_cast<uint32_t> (buffer.storage.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            sequence->atom.type = d.chunkType;
        }
    }

    lilv_instance_run (d.instance, static_cast<uint32_t> (n));
}

} // namespace marlune::lilvhost
