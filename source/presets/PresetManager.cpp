#include "PresetManager.h"

#include "common/ParameterDocument.h"
#include "parameters/ParameterState.h"

#include <iostream>

namespace Service
{
namespace
{
const juce::String userFolderName { "User Presets" };
const juce::String factoryFolderName { "Factory Presets" };

const juce::File makerDirectory = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                                      .getChildFile ("Application Support")
                                      .getChildFile ("Quorvel Effects");

/** A name becomes a file name, so it may not reach outside its folder: no
    separators, no "." or "..". Names from the lists and the save dialog are
    plain file names and always pass. */
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty()
        && ! name.containsAnyOf ("/\\")
        && name != "." && name != "..";
}

/** The preset file of a name inside a folder, or nothing if the name would
    leave the folder. */
juce::File presetFileIn (const juce::File& folder, const juce::String& name)
{
    if (! isPlainFileName (name))
        return {};

    const auto file = folder.getChildFile (name + "." + PresetManager::extension);
    return file.getParentDirectory() == folder ? file : juce::File();
}
} // namespace

const juce::File PresetManager::defaultDirectory = makerDirectory.getChildFile ("Marlune Hall").getChildFile ("Presets");
const juce::String PresetManager::extension { "vexpreset" };
const juce::String PresetManager::presetNameProperty { "presetName" };

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : PresetManager (state, defaultDirectory)
{
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state, const juce::File& presetRoot)
    : valueTreeState (state),
      root (presetRoot)
{
    std::cout << "defaultDirectory: " << root.getFullPathName() << std::endl;

    if (! root.exists())
        root.createDirectory(); // a machine-wide folder may not be writable; listings are then empty

    valueTreeState.state.addListener (this);
    currentPreset.referTo (valueTreeState.state.getPropertyAsValue (presetNameProperty, nullptr));
}

PresetManager::~PresetManager()
{
    valueTreeState.state.removeListener (this);
}

juce::File PresetManager::getUserPresetFolder() const { return root.getChildFile (userFolderName); }
juce::File PresetManager::getFactoryPresetFolder() const { return root.getChildFile (factoryFolderName); }

MappedStringArray PresetManager::getUserPresetNamesAndCategories() const
{
    MappedStringArray result;

    for (const auto& file : getUserPresetFolder().findChildFiles (juce::File::findFiles, false, "*." + extension))
    {
        const auto name = file.getFileNameWithoutExtension();
        result.categories[name] = userFolderName;
        result.names.add (name);
    }

    return result;
}

MappedStringArray PresetManager::getFactoryPresetNamesAndCategories() const
{
    MappedStringArray result;

    for (const auto& child : getFactoryPresetFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
    {
        if (! child.isDirectory() || child.getFileName() == userFolderName)
            continue;

        const auto category = child.getFileName();

        for (const auto& file : child.findChildFiles (juce::File::findFilesAndDirectories, true, "*." + extension))
        {
            const auto name = file.getFileNameWithoutExtension();
            result.categories[name] = category;
            result.names.add (name);
        }
    }

    return result;
}

MappedStringArray PresetManager::getAllPresetNamesAndCategories() const
{
    auto all = getUserPresetNamesAndCategories();
    const auto factory = getFactoryPresetNamesAndCategories();

    for (const auto& name : factory.names)
    {
        all.categories[name] = factory.categories.at (name);
        all.names.add (name);
    }

    return all;
}

void PresetManager::loadPreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto all = getAllPresetNamesAndCategories();
    const auto category = all.categories.find (name);

    if (category == all.categories.end())
        return;

    const auto base = category->second == userFolderName ? root : getFactoryPresetFolder();
    const auto folder = base.getChildFile (category->second);
    const auto file = presetFileIn (folder, name);

    if (file == juce::File() || ! file.existsAsFile())
        return;

    // A file that is not one whole parameter document changes nothing.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto document = marlune::readParameterDocument (bytes.getData(), bytes.getSize(),
                                                          valueTreeState.state.getType().toString());

    if (document.xml == nullptr)
        return;

    replaceParameterState (valueTreeState, juce::ValueTree::fromXml (*document.xml));
    currentPreset = name;
}

void PresetManager::savePreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto folder = getUserPresetFolder();
    const auto file = presetFileIn (folder, name);

    if (file == juce::File())
        return;

    // The file carries the new name; the live state takes it only once the
    // file is really there, so it never names a preset that does not exist.
    auto state = copyParameterState (valueTreeState);
    state.setProperty (presetNameProperty, name, nullptr);
    const auto xml = state.createXml();

    const auto written = xml != nullptr
                      && folder.createDirectory().wasOk()
                      && xml->writeTo (file, juce::XmlElement::TextFormat());

    if (! written)
    {
        std::cerr << "Unable to save preset: " << file.getFullPathName() << std::endl;
        return;
    }

    currentPreset = name;
}

void PresetManager::deletePreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto file = presetFileIn (getUserPresetFolder(), name);

    if (file == juce::File() || ! file.existsAsFile())
        return;

    if (file.deleteFile())
        currentPreset = juce::String();
}

int PresetManager::loadNextPreset()
{
    const auto all = getAllPresetNamesAndCategories();

    if (all.names.isEmpty())
        return -1;

    const auto index = all.names.indexOf (getCurrentPreset());
    const auto next = index < all.names.size() - 1 ? index + 1 : 0;
    loadPreset (all.names[next]);
    return next;
}

int PresetManager::loadPreviousPreset()
{
    const auto all = getAllPresetNamesAndCategories();

    if (all.names.isEmpty())
        return -1;

    auto index = all.names.indexOf (getCurrentPreset());

    if (index <= 0)
        index = all.names.size();

    const auto previous = index - 1;
    loadPreset (all.names[previous]);
    return previous;
}

juce::String PresetManager::getCurrentPreset() const
{
    return currentPreset.getValue().toString();
}

void PresetManager::valueTreeRedirected (juce::ValueTree& tree)
{
    currentPreset.referTo (tree.getPropertyAsValue (presetNameProperty, nullptr));
}

} // namespace Service
