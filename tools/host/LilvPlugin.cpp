/*
 * Hosts LV2 plug-ins through lilv. A World loads plug-in descriptions, and a Plugin is built from
 * a World and one plug-in URI. The Plugin instantiates the plug-in with URID map and unmap,
 * options and bounded-block-length features, connects every port, activates it and then processes
 * blocks through run(). Control ports point into one vector of floats, so setControl, a restored
 * preset or a restored state changes what the next run reads. Atom ports get aligned buffers:
 * patch:Set messages queued before a run go into the first atom input, and after the run the
 * outputs are parsed into reported values and a count of state-changed messages. Presets and
 * Turtle state are restored through lilv, and a plug-in's saved string property is read by calling
 * its state save directly.
 */
#include "LilvPlugin.h"

// The lilv and LV2 headers that JUCE's LV2 hosting builds with (its lilv is
// compiled into this library): one lilv in the process. The LV2 atom
// utilities are C, whose declarations C++ finds over-parenthesised.
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lilv/lilv/lilv.h>
#include "lv2/atom/atom.h"
#include "lv2/atom/forge.h"
#include "lv2/atom/util.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/options/options.h"
#include "lv2/patch/patch.h"
#include "lv2/presets/presets.h"
#include "lv2/state/state.h"
#include "lv2/urid/urid.h"

#include <cmath>
#include <cstring>
#include <set>

namespace marlune::lilvhost
{

struct World::Impl
{
    // Each World, whichever constructor made it, starts from its own new lilv world before it
    // loads anything.
    LilvWorld* world = lilv_world_new();

    // lilv frees a world's plug-in data in a way that aborts after some
    // plug-ins have run (seen with both the system's lilv and JUCE's), so a
    // world lives as long as the process. Benchmarks and tools make one.
};

World::World() : impl (std::make_unique<Impl>())
{
    // Loads every LV2 bundle that lilv finds on its search path, so every installed plug-in can be
    // looked up by URI.
    lilv_world_load_all (impl->world);
}

World::World (const juce::File& bundle) : impl (std::make_unique<Impl>())
{
    // Only this one bundle is loaded; the trailing "/" makes the file URI name a directory, as LV2
    // bundle URIs do.
    auto* uri = lilv_new_file_uri (impl->world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
    lilv_world_load_bundle (impl->world, uri);
    lilv_node_free (uri);
}

World::~World() = default;

std::vector<std::string> World::pluginUris() const
{
    // Every plug-in URI the world has loaded, in lilv's order.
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
    struct UridTable
    {
        // URI text to id; a URI mapped again gets the id it already has.
        std::map<std::string, LV2_URID> ids;
        // Entry 0 is nullptr because LV2 reserves URID 0 for "no URID", so mapped ids start at 1.
        std::vector<const char*> uris { nullptr }; // by id; the map's keys never move
    } urids;

    // The URID map the plug-in calls through uridMap, with the table as its handle. A new URI gets
    // the next index of uris: on a fresh table, the first URI gets 1 and the second gets 2.
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& table = *static_cast<UridTable*> (handle);
        const auto found = table.ids.find (uri);
        if (found != table.ids.end())
            return found->second;
        const auto id = static_cast<LV2_URID> (table.uris.size());
        table.uris.push_back (table.ids.emplace (uri, id).first->first.c_str());
        return id;
    }

    // Ids past the table, and 0, unmap to nullptr.
    static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        const auto& table = *static_cast<UridTable*> (handle);
        return id < table.uris.size() ? table.uris[id] : nullptr;
    }

    LV2_URID map (const char* uri) { return mapUri (&urids, uri); }
    // The host's own unmap, giving "" where the plug-in's unmap gives nullptr.
    std::string unmap (LV2_URID id) { const auto* uri = unmapUri (&urids, id); return uri != nullptr ? uri : ""; }

    LV2_URID_Map uridMap { &urids, mapUri };
    LV2_URID_Unmap uridUnmap { &urids, unmapUri };
    // The options array points at these three values. They live inside the heap-allocated Impl, so
    // their addresses stay fixed for as long as the instance exists.
    int32_t minimumBlockLength = 1;
    int32_t maximumBlockLength = 0;
    float rate = 0.0f;
    // Filled in the constructor and ended by an all-zero entry, as LV2 options lists are.
    std::vector<LV2_Options_Option> options;

    LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    LV2_Feature unmapFeature { LV2_URID__unmap, &uridUnmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    // Carries no data; it tells the plug-in that run() stays within the minimum and maximum block
    // lengths given in the options.
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Null-terminated. Instantiation, state restore and state save all use it.
    std::vector<const LV2_Feature*> features;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // Set only once instantiation and activation have succeeded; isValid() reports it, and the
    // destructor uses it to decide whether to deactivate.
    bool active = false;
    // Port indices of the audio ports in port order; run() connects the caller's i-th buffer to
    // the i-th of each list.
    std::vector<uint32_t> audioInputs, audioOutputs;
    // One entry per port, indexed by port index, but only control ports are connected to their
    // entry. The vector is never resized after the constructor, so the pointers given to the
    // plug-in stay valid.
    std::vector<float> controlValues;
    std::map<std::string, uint32_t> controlPorts; // by symbol
    std::set<uint32_t> controlInputs;

    struct AtomBuffer
    {
        uint32_t port;
        bool isInput;
        // 8192 bytes for each atom port.
        std::vector<uint64_t> storage; // 8-byte aligned, as atoms must be
    };
    std::vector<AtomBuffer> atomBuffers;
    LV2_URID sequenceType = 0, chunkType = 0;

    // Messages for the plug-in's first atom input, sent with the next run.
    struct Message
    {
        LV2_URID kind;          // patch:Set
        LV2_URID property;
        float value;
    };
    // Each queued message goes out once: writeInputSequence empties the queue after writing it.
    std::vector<Message> queued;
    // Rebuilt by every run from the plug-in's patch:Set output, so it describes only the latest
    // block.
    std::vector<ReportedValue> reported;
    LV2_Atom_Forge forge {};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, stateChanged = 0;
    int stateChangedCount = 0;
    LV2_URID objectType = 0, blankType = 0, uridType = 0, floatType = 0, stringType = 0, doubleType = 0, intType = 0;

    // Writes one sequence in frame time. Each queued message becomes an object at frame 0 of type
    // message.kind, with a patch:property key when the property is not 0 and a float patch:value
    // only for patch:Set.
    void writeInputSequence (AtomBuffer& buffer) noexcept
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.storage.data()), buffer.storage.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& message : queued)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, message.kind);

            if (message.property != 0)
            {
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, message.property);
            }

            if (message.kind == patchSet)
            {
                lv2_atom_forge_key (&forge, patchValue);
                lv2_atom_forge_float (&forge, message.value);
            }

            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);
        queued.clear();
    }

    void readOutputSequence (const AtomBuffer& buffer)
    {
        // A plug-in that wrote nothing leaves the Chunk type that run() set, so the type check
        // skips that buffer.
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (buffer.storage.data());
        if (sequence->atom.type != sequenceType)
            return;

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            // Only object or blank events are read. Each one typed state:StateChanged is counted;
            // patch:Set events are recorded only when the property is a URID and the value is a
            // float.
            if (event->body.type != objectType && event->body.type != blankType)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype == stateChanged)
                ++stateChangedCount;
            if (object->body.otype != patchSet)
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);

            if (property != nullptr && property->type == uridType && value != nullptr && value->type == floatType)
                reported.push_back ({ unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body),
                                      reinterpret_cast<const LV2_Atom_Float*> (value)->body });
        }
    }

    // Called by lilv_state_restore once per port value in the state. Unknown symbols and any other
    // value type are ignored. The new value lands in controlValues, which the next run reads.
    static void setPortValue (const char* symbol, void* handle, const void* value, uint32_t size, uint32_t type)
    {
        // As hosts do: a float as it is, a double or an integer converted.
        auto& d = *static_cast<Impl*> (handle);
        const auto port = d.controlPorts.find (symbol);
        if (port == d.controlPorts.end())
            return;
        auto& target = d.controlValues[port->second];
        if (type == d.floatType && size == sizeof (float))
            std::memcpy (&target, value, sizeof (float));
        else if (type == d.doubleType && size == sizeof (double))
            target = static_cast<float> (*static_cast<const double*> (value));
        else if (type == d.intType && size == sizeof (int32_t))
            target = static_cast<float> (*static_cast<const int32_t*> (value));
    }
};

Plugin::Plugin (World& world, const std::string& uri, double sampleRate, int maximumBlockSize,
                const std::map<std::string, float>& controls, juce::String& error)
    : impl (std::make_unique<Impl>())
{
    // The plug-in must be known to this world; otherwise error is set, active stays false and
    // isValid() returns false.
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
    d.world = lilvWorld;
    d.plugin = plugin;
    d.maximumBlockLength = maximumBlockSize;
    d.rate = static_cast<float> (sampleRate);
    // The URIDs and the forge are set up before instantiation, since the plug-in may map URIs
    // while it is instantiated.
    d.sequenceType = d.map (LV2_ATOM__Sequence);
    d.chunkType = d.map (LV2_ATOM__Chunk);
    d.objectType = d.map (LV2_ATOM__Object);
    d.blankType = d.map (LV2_ATOM__Blank);
    d.uridType = d.map (LV2_ATOM__URID);
    d.floatType = d.map (LV2_ATOM__Float);
    d.stringType = d.map (LV2_ATOM__String);
    d.doubleType = d.map (LV2_ATOM__Double);
    d.intType = d.map (LV2_ATOM__Int);
    d.patchSet = d.map (LV2_PATCH__Set);
    d.stateChanged = d.map (LV2_STATE__StateChanged);
    d.patchProperty = d.map (LV2_PATCH__property);
    d.patchValue = d.map (LV2_PATCH__value);
    lv2_atom_forge_init (&d.forge, &d.uridMap);
    d.reported.reserve (256);

    // Mapping Int again returns the same id as d.intType, because mapUri finds the existing entry.
    const auto intType = d.map (LV2_ATOM__Int);
    const auto floatType = d.floatType;
    d.options = {
        { LV2_OPTIONS_INSTANCE, 0, d.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &d.minimumBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, d.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &d.maximumBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, d.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &d.rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The options vector is not changed again, so this pointer stays valid.
    d.optionsFeature.data = d.options.data();
    d.features = { &d.mapFeature, &d.unmapFeature, &d.optionsFeature, &d.boundedFeature, nullptr };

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
    // Sized once here. Every &controlValues[p] connected below depends on the vector never
    // reallocating.
    d.controlValues.resize (numPorts, 0.0f);
    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    // lilv gives NaN for a range or default a port does not declare; the default is checked for
    // NaN below.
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
            // 1024 uint64_t values give 8192 bytes aligned to 8.
            d.atomBuffers.push_back ({ p, isInput, std::vector<uint64_t> (8192 / sizeof (uint64_t)) });
            continue;
        }

        // Control ports: the value asked for, else the default; outputs get somewhere to write.
        d.controlValues[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
        // A value given by symbol replaces the default.
        if (const auto given = controls.find (symbol); given != controls.end())
            d.controlValues[p] = given->second;
        d.controlPorts[symbol] = p;
        // Only input control ports can be changed later through setControl or setControlAt.
        if (isInput)
            d.controlInputs.insert (p);
        lilv_instance_connect_port (d.instance, p, &d.controlValues[p]);
    }

    // Atom ports are connected only after the loop has collected all of them.
    for (auto& buffer : d.atomBuffers)
        lilv_instance_connect_port (d.instance, buffer.port, buffer.storage.data());

    lilv_node_free (audioClass);
    lilv_node_free (inputClass);
    lilv_node_free (atomClass);

    // Activated only after every port is connected.
    lilv_instance_activate (d.instance);
    d.active = true;
}

Plugin::~Plugin()
{
    // Deactivated only if it was activated; the lilv world is never freed here.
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

// The audio ports are connected again on every call, so the caller may pass different buffers for
// each block. The inputs and outputs arrays need at least getNumInputs() and getNumOutputs()
// entries. Under the bounded-block promise, n should be no more than the maximumBlockSize given to
// the constructor.
void Plugin::run (const float* const* inputs, float* const* outputs, int n) noexcept
{
    auto& d = *impl;

    for (size_t i = 0; i < d.audioInputs.size(); ++i)
        lilv_instance_connect_port (d.instance, d.audioInputs[i], const_cast<float*> (inputs[i]));
    for (size_t i = 0; i < d.audioOutputs.size(); ++i)
        lilv_instance_connect_port (d.instance, d.audioOutputs[i], outputs[i]);

    // The queued messages into the first event input (the others get an
    // empty sequence), room for the plug-in's events in each output.
    bool firstInput = true;
    for (auto& buffer : d.atomBuffers)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (buffer.storage.data());
        if (buffer.isInput)
        {
            if (firstInput)
                d.writeInputSequence (buffer);
            else
            {
                // An empty sequence: a size covering only the body header, with unit 0 meaning
                // frame time.
                sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
                sequence->atom.type = d.sequenceType;
                sequence->body.unit = 0;
                sequence->body.pad = 0;
            }
            firstInput = false;
        }
        else
        {
            // An output gets a Chunk whose size is the space the plug-in may fill, as LV2 hosts
            // mark room for output: 8192 bytes minus the 8-byte atom header gives 8184.
            sequence->atom.size = static_cast<uint32_t> (buffer.storage.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            sequence->atom.type = d.chunkType;
        }
    }

    lilv_instance_run (d.instance, static_cast<uint32_t> (n));

    // Both are cleared before the outputs are read, so they describe only this run.
    d.reported.clear();
    d.stateChangedCount = 0;
    for (const auto& buffer : d.atomBuffers)
        if (! buffer.isInput)
            d.readOutputSequence (buffer);
}

// Fails for an unknown symbol or an output port; otherwise the value takes effect on the next run.
bool Plugin::setControl (const std::string& symbol, float value)
{
    auto& d = *impl;
    const auto port = d.controlPorts.find (symbol);
    if (port == d.controlPorts.end() || ! d.controlInputs.count (port->second))
        return false;
    d.controlValues[port->second] = value;
    return true;
}

// The same as setControl, but addressed by port index; anything that is not an input control port
// is refused.
bool Plugin::setControlAt (uint32_t portIndex, float value)
{
    auto& d = *impl;
    if (! d.controlInputs.count (portIndex))
        return false;
    d.controlValues[portIndex] = value;
    return true;
}

void* Plugin::instanceHandle() const noexcept
{
    // The plug-in's own instance pointer, or nullptr if instantiation failed.
    return impl->instance != nullptr ? lilv_instance_get_handle (impl->instance) : nullptr;
}

// Covers output control ports too, so it also reads what the plug-in wrote in the last run.
std::optional<float> Plugin::controlValue (const std::string& symbol) const
{
    const auto& d = *impl;
    const auto port = d.controlPorts.find (symbol);
    if (port == d.controlPorts.end())
        return {};
    return d.controlValues[port->second];
}

void Plugin::queuePatchSet (const std::string& parameterUri, float value)
{
    // The parameter URI is mapped now; the message is sent with the next run.
    impl->queued.push_back ({ impl->patchSet, impl->map (parameterUri.c_str()), value });
}

// Counted during the last run only.
int Plugin::stateChangedMessages() const noexcept
{
    return impl->stateChangedCount;
}

const std::vector<ReportedValue>& Plugin::reportedValues() const noexcept
{
    return impl->reported;
}

// Lists the plug-in's related preset resources. Each resource is loaded so that its rdfs:label,
// and the label of its bank if it has one, can be read; textOf gives "" where either is missing.
std::vector<Preset> Plugin::presets() const
{
    auto& d = *impl;
    std::vector<Preset> found;
    if (d.plugin == nullptr)
        return found;

    auto* presetClass = lilv_new_uri (d.world, LV2_PRESETS__Preset);
    auto* label = lilv_new_uri (d.world, LILV_NS_RDFS "label");
    auto* bank = lilv_new_uri (d.world, LV2_PRESETS__bank);
    auto* related = lilv_plugin_get_related (d.plugin, presetClass);

    const auto textOf = [&d] (const LilvNode* subject, const LilvNode* property)
    {
        auto* value = lilv_world_get (d.world, subject, property, nullptr);
        std::string text = value != nullptr ? lilv_node_as_string (value) : "";
        lilv_node_free (value);
        return text;
    };

    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        lilv_world_load_resource (d.world, preset);

        Preset entry { lilv_node_as_uri (preset), textOf (preset, label), {} };
        if (auto* bankNode = lilv_world_get (d.world, preset, bank, nullptr))
        {
            entry.bank = textOf (bankNode, label);
            lilv_node_free (bankNode);
        }
        found.push_back (entry);
    }

    lilv_nodes_free (related);
    lilv_node_free (bank);
    lilv_node_free (label);
    lilv_node_free (presetClass);
    return found;
}

// Loads the preset into the world, builds a lilv state from it and restores it. Port values go
// through setPortValue into controlValues, and any other state goes to the plug-in's own state
// interface with this host's features.
bool Plugin::restorePreset (const std::string& presetUri, juce::String& error)
{
    auto& d = *impl;
    if (d.instance == nullptr)
    {
        error = "no instance";
        return false;
    }

    auto* preset = lilv_new_uri (d.world, presetUri.c_str());
    lilv_world_load_resource (d.world, preset);
    auto* state = lilv_state_new_from_world (d.world, &d.uridMap, preset);
    lilv_node_free (preset);

    if (state == nullptr)
    {
        error = juce::String ("lilv finds no preset ") + presetUri;
        return false;
    }

    lilv_state_restore (state, d.instance, Impl::setPortValue, &d, 0, d.features.data());
    lilv_state_free (state);
    return true;
}

// The same restore as restorePreset, but with the state read from Turtle text instead of from the
// world.
bool Plugin::restoreStateFromTurtle (const std::string& turtle, juce::String& error)
{
    auto& d = *impl;
    if (d.instance == nullptr)
    {
        error = "no instance";
        return false;
    }

    auto* state = lilv_state_new_from_string (d.world, &d.uridMap, turtle.c_str());
    if (state == nullptr)
    {
        error = "lilv reads no state from the Turtle";
        return false;
    }

    lilv_state_restore (state, d.instance, Impl::setPortValue, &d, 0, d.features.data());
    lilv_state_free (state);
    return true;
}

// Calls the plug-in's state save with a store callback. The callback keeps only a string stored
// under the given property, and the result stays empty when the plug-in has no state interface or
// never stores that key.
std::optional<std::string> Plugin::savedStringProperty (const std::string& propertyUri)
{
    auto& d = *impl;
    const auto* iface = d.instance != nullptr
                          ? static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (d.instance, LV2_STATE__interface))
                          : nullptr;
    if (iface == nullptr || iface->save == nullptr)
        return {};

    struct Capture
    {
        LV2_URID key, stringType;
        std::optional<std::string> value;
    } capture { d.map (propertyUri.c_str()), d.stringType, {} };

    // Returns success for every key so the plug-in goes on saving. The string is cut at its first
    // NUL within size, since an LV2 string's size counts its terminator; if the key is stored more
    // than once, the last value wins.
    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) -> LV2_State_Status
    {
        auto& c = *static_cast<Capture*> (handle);
        if (key == c.key && type == c.stringType)
            c.value = std::string (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    };

    iface->save (lilv_instance_get_handle (d.instance), store, &capture, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, d.features.data());
    return capture.value;
}

} // namespace marlune::lilvhost
