#pragma once

#include "support/FactoryLibrary.h"
#include "support/HostedPlugin.h"

#include "LilvPlugin.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

/** The built LV2 bundle through the plain lilv host of tools/host, as the
    tests that look past JUCE's own LV2 hosting load it. */
namespace builtLv2
{
inline const std::string pluginUri = "https://quorvel-effects.example/plugins/marlune-hall";

/** One world for the build's bundle: lilv worlds live as long as the process. */
inline marlune::lilvhost::World& world()
{
    static marlune::lilvhost::World bundleWorld (builtBundle (Format::lv2));
    return bundleWorld;
}

inline std::unique_ptr<marlune::lilvhost::Plugin> instantiate (double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = std::make_unique<marlune::lilvhost::Plugin> (world(), pluginUri, sampleRate, blockSize, std::map<std::string, float> {}, error);
    EXPECT_TRUE (plugin->isValid()) << error;
    return plugin;
}

/** The state the plug-in holds, saved through its LV2 state interface as a
    host saves a session: the blob under ":StateString", in JUCE's encoding. */
inline factoryLibrary::Document savedState (marlune::lilvhost::Plugin& plugin)
{
    const auto encoded = plugin.savedStringProperty (pluginUri + ":StateString");
    EXPECT_TRUE (encoded.has_value());
    juce::MemoryBlock blob;
    if (encoded.has_value())
        blob.fromBase64Encoding (juce::String (*encoded));

    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_NE (xml, nullptr) << "the saved state holds no parameter document";
    return xml != nullptr ? factoryLibrary::documentOf (*xml) : factoryLibrary::Document {};
}
/** The parameters' IDs, which are their control ports' symbols, in order. */
inline const std::vector<std::string> parameterIds { "mix", "predelayMs", "decay", "highCut", "lowCut", "tilt", "duckingAmount",
                                                     "duckingSpeed", "modulationFrequency", "modulationWidth", "size", "diffusion",
                                                     "dampingFreq_hall", "dampingIntensity" };

/** What the host's parameter ports hold, by parameter ID. */
inline factoryLibrary::Values portValues (const marlune::lilvhost::Plugin& plugin)
{
    factoryLibrary::Values values;
    for (const auto& id : parameterIds)
    {
        const auto value = plugin.controlValue (id);
        EXPECT_TRUE (value.has_value()) << "no control port " << id;
        if (value.has_value())
            values[id] = *value;
    }
    return values;
}

/** A state as a host holds one that has no values for the parameters'
    ports, as in a project saved when the parameters were no ports: only the
    plug-in's state property. */
inline std::string stateWithoutPortsTurtle (const juce::MemoryBlock& state)
{
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "<urn:marlune:state-without-ports> a pset:Preset ;\n"
           "\tlv2:appliesTo <" + pluginUri + "> ;\n"
           "\tstate:state [ <" + pluginUri + ":StateString> \"" + state.toBase64Encoding().toStdString() + "\" ] .\n";
}
} // namespace builtLv2
