#include "PluginHost.h"

namespace marlune::host
{

juce::File installedBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".vst3")
        .getChildFile ("Marlune Hall.vst3");
}

bool describeBundle (const juce::File& bundle, juce::PluginDescription& description, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return false;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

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
    juce::PluginDescription description;

    if (! describeBundle (bundle, description, error))
        return {};

    juce::VST3PluginFormat format;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be instantiated";

    return instance;
}

juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    return blob;
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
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
