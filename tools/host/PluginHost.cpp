#include "PluginHost.h"

// JUCE's LV2 hosting brings its own lilv and serd (built into
// juce_audio_processors with JUCE_PLUGINHOST_LV2); these are their headers.
#include <lilv/lilv/lilv.h>
#include <serd/serd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace marlune::host
{
namespace
{
const juce::String bundleName = "Marlune Hall";

struct BundleFacts
{
    juce::StringArray uris;  // of every plug-in the manifest names
    juce::String revision;   // the first plug-in's doap:release / doap:revision, "1.1.9"
};

/** What lilv reads in an LV2 bundle, with a world of its own that knows no
    other bundle: the plug-ins' URIs, and the version JUCE's LV2 host does
    not pass on. */
BundleFacts lilvFactsOf (const juce::File& bundle)
{
    BundleFacts facts;
    auto* world = lilv_world_new();
    const auto folder = bundle.getFullPathName() + "/";
    auto* bundleUri = lilv_new_file_uri (world, nullptr, folder.toRawUTF8());
    lilv_world_load_bundle (world, bundleUri);

    const auto* plugins = lilv_world_get_all_plugins (world);
    LILV_FOREACH (plugins, i, plugins)
    {
        const auto* plugin = lilv_plugins_get (plugins, i);
        facts.uris.add (juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin))));

        if (facts.uris.size() == 1)
        {
            lilv_world_load_resource (world, lilv_plugin_get_uri (plugin)); // the plug-in's data files
            auto* releaseProperty = lilv_new_uri (world, "http://usefulinc.com/ns/doap#release");
            auto* revisionProperty = lilv_new_uri (world, "http://usefulinc.com/ns/doap#revision");
            if (auto* release = lilv_world_get (world, lilv_plugin_get_uri (plugin), releaseProperty, nullptr))
            {
                if (auto* revision = lilv_world_get (world, release, revisionProperty, nullptr))
                {
                    facts.revision = juce::String::fromUTF8 (lilv_node_as_string (revision));
                    lilv_node_free (revision);
                }
                lilv_node_free (release);
            }
            lilv_node_free (revisionProperty);
            lilv_node_free (releaseProperty);
        }
    }

    lilv_node_free (bundleUri);
    lilv_world_free (world);
    return facts;
}

/** JUCE's LV2 host reads ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2 as
    soon as it is made, and of two bundles with the same plug-in URI lilv
    keeps the first it read: a copy installed in ~/.lv2 would hide the bundle
    asked for (a build's, in the tests). So while it is made, HOME names a
    folder that does not exist; the system-wide folders are checked after. */
std::unique_ptr<juce::LV2PluginFormat> makeLv2Host()
{
    const auto* home = std::getenv ("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    const auto nowhere = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("marlune-no-home", "");

    setenv ("HOME", nowhere.getFullPathName().toRawUTF8(), 1);
    auto format = std::make_unique<juce::LV2PluginFormat>();

    if (home != nullptr)
        setenv ("HOME", savedHome.c_str(), 1);
    else
        unsetenv ("HOME");

    return format;
}

struct Lv2Plugin
{
    std::unique_ptr<juce::LV2PluginFormat> format;
    juce::PluginDescription description;
};

/** JUCE's LV2 host with the bundle's plug-in found, or nothing and a reason. */
std::optional<Lv2Plugin> findLv2Plugin (const juce::File& bundle, juce::String& error)
{
    const auto facts = lilvFactsOf (bundle);
    const auto& uris = facts.uris;

    if (uris.isEmpty())
    {
        error = "not a loadable LV2 bundle (its manifest names no plug-in): " + bundle.getFullPathName();
        return {};
    }

    Lv2Plugin found { makeLv2Host(), {} };
    juce::OwnedArray<juce::PluginDescription> descriptions;
    found.format->findAllTypesForFile (descriptions, uris[0]);

    const auto folder = bundle.getParentDirectory();
    const auto isSystemFolder = folder == juce::File ("/usr/lib/lv2") || folder == juce::File ("/usr/local/lib/lv2");

    if (! descriptions.isEmpty() && ! isSystemFolder)
    {
        error = "another copy of " + uris[0] + " is installed in /usr/lib/lv2 or /usr/local/lib/lv2 and hides "
              + bundle.getFullPathName();
        return {};
    }

    found.format->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false);
    descriptions.clear();
    found.format->findAllTypesForFile (descriptions, uris[0]);

    if (descriptions.isEmpty())
    {
        error = "JUCE's LV2 host finds no plug-in " + uris[0] + " in " + bundle.getFullPathName();
        return {};
    }

    found.description = *descriptions.getFirst();
    if (found.description.version.isEmpty())
        found.description.version = facts.revision;
    return found;
}

bool isLv2 (const juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == juce::LV2PluginFormat::getFormatName();
}

/** The URI JUCE's LV2 client stores the state blob under. */
juce::String stateProperty (const juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().fileOrIdentifier + ":StateString";
}

/** The object of the first triple with the given predicate in a Turtle
    document, prefixed names expanded; nothing if there is none or the text
    is no Turtle. */
std::optional<std::string> firstObjectOf (const juce::String& turtle, const juce::String& predicate)
{
    struct Reading
    {
        SerdEnv* env = serd_env_new (nullptr);
        std::string predicate;
        std::optional<std::string> object;

        static SerdStatus base (void* handle, const SerdNode* uri)
        {
            return serd_env_set_base_uri (static_cast<Reading*> (handle)->env, uri);
        }

        static SerdStatus prefix (void* handle, const SerdNode* name, const SerdNode* uri)
        {
            return serd_env_set_prefix (static_cast<Reading*> (handle)->env, name, uri);
        }

        static SerdStatus statement (void* handle, SerdStatementFlags, const SerdNode*, const SerdNode*,
                                     const SerdNode* p, const SerdNode* o, const SerdNode*, const SerdNode*)
        {
            auto& r = *static_cast<Reading*> (handle);
            auto expanded = serd_env_expand_node (r.env, p);
            const auto* uri = expanded.buf != nullptr ? &expanded : p;

            if (! r.object.has_value() && std::string (reinterpret_cast<const char*> (uri->buf), uri->n_bytes) == r.predicate)
                r.object = std::string (reinterpret_cast<const char*> (o->buf), o->n_bytes);

            serd_node_free (&expanded);
            return SERD_SUCCESS;
        }
    } reading;
    reading.predicate = predicate.toStdString();

    auto* reader = serd_reader_new (SERD_TURTLE, &reading, nullptr, Reading::base, Reading::prefix, Reading::statement, nullptr);
    serd_reader_set_error_sink (reader, [] (void*, const SerdError*) { return SERD_SUCCESS; }, nullptr);

    const auto text = turtle.toStdString();
    serd_reader_read_string (reader, reinterpret_cast<const uint8_t*> (text.c_str()));
    serd_reader_free (reader);
    serd_env_free (reading.env);
    return reading.object;
}
} // namespace

juce::String nameOf (Format format)
{
    return format == Format::lv2 ? juce::LV2PluginFormat::getFormatName() : juce::VST3PluginFormat::getFormatName();
}

std::optional<Format> formatOf (const juce::File& bundle)
{
    if (bundle.hasFileExtension ("vst3"))
        return Format::vst3;

    if (bundle.hasFileExtension ("lv2"))
        return Format::lv2;

    return {};
}

juce::File installedBundle (Format format)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return format == Format::lv2 ? home.getChildFile (".lv2").getChildFile (bundleName + ".lv2")
                                 : home.getChildFile (".vst3").getChildFile (bundleName + ".vst3");
}

bool describeBundle (const juce::File& bundle, juce::PluginDescription& description, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return false;
    }

    const auto format = formatOf (bundle);

    if (! format.has_value())
    {
        error = "not a VST3 or LV2 bundle (the name ends in neither .vst3 nor .lv2): " + bundle.getFullPathName();
        return false;
    }

    if (*format == Format::lv2)
    {
        const auto found = findLv2Plugin (bundle, error);
        if (found.has_value())
            description = found->description;
        return found.has_value();
    }

    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "not a loadable VST3 bundle: " + bundle.getFullPathName();
        return false;
    }

    description = *found.getFirst();
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& error)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;

    if (formatOf (bundle) == Format::lv2 && bundle.exists())
    {
        if (const auto found = findLv2Plugin (bundle, error))
            instance = found->format->createInstanceFromDescription (found->description, sampleRate, blockSize, error);
    }
    else
    {
        juce::PluginDescription description;

        if (! describeBundle (bundle, description, error))
            return {};

        juce::VST3PluginFormat format;
        instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    }

    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be instantiated";

    return instance;
}

namespace
{
/** The lv2:port statements of an LV2 state for the parameter values a state
    blob's document holds, one a parameter whose value is written as a plain
    decimal number (which lilv reads as a float); a value in another form is
    left to the state alone. */
juce::String portValuesTurtle (const juce::MemoryBlock& componentState)
{
    // Only a whole, well-formed document: a damaged state, which the
    // plug-in refuses whole, must not reach it through the ports either.
    juce::String ports;
    const auto* data = static_cast<const char*> (componentState.getData());
    const auto size = componentState.getSize();
    if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return ports;
    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (data + 4));
    if (length == 0 || length > size - 8)
        return ports;
    juce::XmlDocument document (juce::String::fromUTF8 (data + 8, static_cast<int> (length)));
    const auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return ports;

    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        auto value = child->getStringAttribute ("value").trim();
        const auto isPlainDecimal = value.isNotEmpty() && value.containsOnly ("0123456789.-")
                                    && value.containsAnyOf ("0123456789") && value.indexOfChar ('-') <= 0
                                    && value.indexOfChar ('.') == value.lastIndexOfChar ('.');
        if (id.isEmpty() || ! id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") || ! isPlainDecimal)
            continue;
        if (! value.containsChar ('.'))
            value << ".0";
        else if (value.endsWithChar ('.'))
            value << "0";
        ports << "\tlv2:port [ lv2:symbol \"" << id << "\" ; pset:value " << value << " ] ;\n";
    }
    return ports;
}
} // namespace

juce::MemoryBlock hostStateWithComponent (const juce::AudioPluginInstance& plugin, const juce::MemoryBlock& componentState)
{
    juce::MemoryBlock blob;

    if (isLv2 (plugin))
    {
        // An LV2 state as lilv reads one and a host saves one: a preset
        // whose state:state holds the property the plug-in's state interface
        // retrieves, beside the values of the parameters' ports, so that the
        // host's controls show the state's values.
        const auto uri = plugin.getPluginDescription().fileOrIdentifier;
        const auto turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                            "<urn:marlune:host-state>\n"
                            "\ta pset:Preset ;\n"
                            "\tlv2:appliesTo <" + uri + "> ;\n"
                            + portValuesTurtle (componentState) +
                            "\tstate:state [\n"
                            "\t\t<" + stateProperty (plugin) + "> \"" + componentState.toBase64Encoding() + "\"\n"
                            "\t] .\n";
        blob.append (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
        return blob;
    }

    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    return blob;
}

juce::MemoryBlock componentStateOf (const juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    if (isLv2 (plugin))
    {
        if (const auto encoded = firstObjectOf (hostState.toString(), stateProperty (plugin)))
            component.fromBase64Encoding (juce::String (*encoded));

        return component;
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));

    if (xml != nullptr)
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& id)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (1024) == id)
            return parameter;

    return nullptr;
}

} // namespace marlune::host
