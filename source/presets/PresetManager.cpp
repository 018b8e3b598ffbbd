#include "PresetManager.h"

#include "PresetNames.h"

#include "common/ParameterDocument.h"
#include "parameters/ParameterState.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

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

/** Sorts a section by name; entries of one name by their path, so that the
    order never depends on the order in which the folder lists its files. */
void sortByName (std::vector<PresetEntry>& entries)
{
    std::sort (entries.begin(), entries.end(), [] (const PresetEntry& a, const PresetEntry& b)
    {
        if (isListedBefore (a.name, b.name))
            return true;
        if (isListedBefore (b.name, a.name))
            return false;
        return a.file.getFullPathName() < b.file.getFullPathName();
    });
}

/** The first entry listed under a name, compared in composed form; nothing for no name. */
const PresetEntry* firstNamed (const MappedStringArray& list, const juce::String& name)
{
    if (name.isEmpty())
        return nullptr;

    const auto wanted = composedName (name);

    for (const auto& entry : list.entries)
        if (composedName (entry.name) == wanted)
            return &entry;

    return nullptr;
}

void append (MappedStringArray& list, const std::vector<PresetEntry>& entries)
{
    for (const auto& entry : entries)
    {
        if (entry.name.isEmpty()) // a file called just ".vexpreset" has no name to list
            continue;

        list.names.add (entry.name);
        list.categories[entry.name] = entry.category;
        list.entries.push_back (entry);
    }
}

/** Why a preset could not be written, in a few words a musician can act on. */
juce::String reasonForWriting (int error)
{
    switch (error)
    {
        case EACCES:
        case EPERM:  return "the preset folder is not writable";
        case EROFS:  return "the preset folder is read-only";
        case ENOSPC:
        case EDQUOT: return "the disk is full";
        default:     return std::strerror (error);
    }
}

/** Writes the document beside its target and renames it into place, once.
    Readers never see half a preset, and a refusal (a folder that is not
    writable, another user's preset in the shared folder) comes back at once:
    JUCE's own XmlElement::writeTo retries a refused rename for half a second
    before it gives up. */
juce::Result writeInPlaceOf (const juce::File& target, const juce::XmlElement& xml)
{
    const auto text = xml.toString (juce::XmlElement::TextFormat());
    const auto partial = target.getSiblingFile ("." + target.getFileName() + "-"
                                                + juce::String::toHexString (juce::Random().nextInt64()) + ".partial");
    const auto partialPath = partial.getFullPathName();

    const auto file = ::open (partialPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0)
        return juce::Result::fail (reasonForWriting (errno));

    const auto* bytes = text.toRawUTF8();
    auto remaining = text.getNumBytesAsUTF8();
    auto error = 0;

    while (remaining > 0 && error == 0)
    {
        const auto written = ::write (file, bytes, remaining);
        if (written > 0)
        {
            bytes += written;
            remaining -= static_cast<size_t> (written);
        }
        else if (written == 0 || errno != EINTR)
        {
            error = written == 0 ? EIO : errno;
        }
    }

    if (error == 0 && ::fsync (file) != 0)
        error = errno;
    if (::close (file) != 0 && error == 0)
        error = errno;

    if (error != 0)
    {
        ::unlink (partialPath.toRawUTF8());
        return juce::Result::fail (reasonForWriting (error));
    }

    if (std::rename (partialPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = errno;
        ::unlink (partialPath.toRawUTF8());

        // The partial file could be made, so the folder is writable: what
        // refuses is the file of that name, which in a shared folder (as in
        // /tmp) only its owner may replace.
        return juce::Result::fail (error == EPERM || error == EACCES ? juce::String ("another user's preset has this name")
                                                                     : juce::String (std::strerror (error)));
    }

    return juce::Result::ok();
}

/** The user folder, made if it is missing. */
juce::Result makeFolder (const juce::File& folder)
{
    if (folder.existsAsFile())
        return juce::Result::fail ("\"" + folder.getFileName() + "\" is a file, not a folder");

    return folder.createDirectory().wasOk() ? juce::Result::ok() : juce::Result::fail ("the preset folder cannot be created");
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
    std::vector<PresetEntry> entries;

    for (const auto& file : getUserPresetFolder().findChildFiles (juce::File::findFiles, false, "*." + extension))
        entries.push_back ({ file.getFileNameWithoutExtension(), userFolderName, file });

    sortByName (entries);

    MappedStringArray result;
    append (result, entries);
    return result;
}

MappedStringArray PresetManager::getFactoryPresetNamesAndCategories() const
{
    auto folders = getFactoryPresetFolder().findChildFiles (juce::File::findDirectories, false, "*");
    folders.removeIf ([] (const juce::File& folder) { return folder.getFileName() == userFolderName; });
    std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b)
               { return isListedBefore (a.getFileName(), b.getFileName()); });

    MappedStringArray result;

    for (const auto& folder : folders)
    {
        const auto category = folder.getFileName();
        std::vector<PresetEntry> entries;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*." + extension))
            entries.push_back ({ file.getFileNameWithoutExtension(), category, file });

        sortByName (entries);
        append (result, entries);
    }

    return result;
}

MappedStringArray PresetManager::getAllPresetNamesAndCategories() const
{
    auto all = getUserPresetNamesAndCategories();
    append (all, getFactoryPresetNamesAndCategories().entries);
    return all;
}

bool PresetManager::loadPreset (const PresetEntry& entry)
{
    if (entry.name.isEmpty() || ! entry.file.existsAsFile())
        return false;

    // A file that is not one whole parameter document changes nothing.
    juce::MemoryBlock bytes;
    if (! entry.file.loadFileAsData (bytes))
        return false;

    const auto document = marlune::readParameterDocument (bytes.getData(), bytes.getSize(),
                                                          valueTreeState.state.getType().toString());

    if (document.xml == nullptr)
        return false;

    replaceParameterState (valueTreeState, juce::ValueTree::fromXml (*document.xml));
    rememberCurrentFile (entry.file);
    currentPreset = entry.name; // the name it is listed under, not the one inside the file
    return true;
}

bool PresetManager::loadPreset (const juce::String& name)
{
    const auto all = getAllPresetNamesAndCategories();
    const auto* entry = firstNamed (all, name);
    return entry != nullptr && loadPreset (*entry);
}

juce::Result PresetManager::savePreset (const juce::String& name)
{
    const auto folder = getUserPresetFolder();
    auto file = presetFileIn (folder, name);
    auto storedName = name;

    if (file == juce::File())
        return juce::Result::fail ("\"" + name + "\" cannot be a preset name");

    // Over the user preset of that name, whichever form its file name has.
    const auto users = getUserPresetNamesAndCategories();
    if (const auto* existing = firstNamed (users, name))
    {
        file = existing->file;
        storedName = existing->name;
    }

    // The file carries the new name; the live state takes it only once the
    // file is really there, so it never names a preset that does not exist.
    auto state = copyParameterState (valueTreeState);
    state.setProperty (presetNameProperty, storedName, nullptr);
    const auto xml = state.createXml();

    auto written = xml != nullptr ? makeFolder (folder) : juce::Result::fail ("the state cannot be written as XML");
    if (written.wasOk())
        written = writeInPlaceOf (file, *xml);

    if (written.failed())
    {
        std::cerr << "Unable to save preset: " << file.getFullPathName() << " (" << written.getErrorMessage() << ")" << std::endl;
        return written;
    }

    currentPreset = storedName;
    rememberCurrentFile (file);
    return juce::Result::ok();
}

bool PresetManager::deletePreset (const PresetEntry& entry)
{
    if (! isUserPreset (entry) || ! entry.file.existsAsFile())
        return false;

    const auto all = getAllPresetNamesAndCategories();
    const auto current = indexOfCurrentPreset (all);
    const auto wasCurrent = current >= 0 && all.entries[static_cast<size_t> (current)].file == entry.file;

    if (! entry.file.deleteFile())
        return false;

    if (wasCurrent)
    {
        currentFile = juce::File();
        currentPreset = juce::String();
    }

    return true;
}

bool PresetManager::deletePreset (const juce::String& name)
{
    const auto users = getUserPresetNamesAndCategories();
    const auto* entry = firstNamed (users, name);
    return entry != nullptr && deletePreset (*entry);
}

int PresetManager::loadNextPreset()
{
    return loadNeighbour (1);
}

int PresetManager::loadPreviousPreset()
{
    return loadNeighbour (-1);
}

int PresetManager::loadNeighbour (int direction)
{
    const auto all = getAllPresetNamesAndCategories();
    const auto size = static_cast<int> (all.entries.size());

    if (size == 0)
        return -1;

    // With no current preset, next starts at the first entry and previous at the last.
    auto index = indexOfCurrentPreset (all);
    if (index < 0)
        index = direction > 0 ? -1 : size;

    // A damaged entry is passed over; once round the whole list, nothing loads.
    for (int tried = 0; tried < size; ++tried)
    {
        index = (index + direction + size) % size;

        if (loadPreset (all.entries[static_cast<size_t> (index)]))
            return index;
    }

    return -1;
}

int PresetManager::indexOfCurrentPreset (const MappedStringArray& list) const
{
    const auto current = composedName (getCurrentPreset());

    if (current.isEmpty())
        return -1;

    const auto matches = [&current] (const PresetEntry& entry) { return composedName (entry.name) == current; };
    const auto& entries = list.entries;

    if (currentFile != juce::File() && currentFileGeneration == stateGeneration.load())
    {
        const auto own = std::find_if (entries.begin(), entries.end(),
                                       [&] (const PresetEntry& entry) { return entry.file == currentFile && matches (entry); });
        if (own != entries.end())
            return static_cast<int> (std::distance (entries.begin(), own));
    }

    const auto first = std::find_if (entries.begin(), entries.end(), matches);
    return first != entries.end() ? static_cast<int> (std::distance (entries.begin(), first)) : -1;
}

juce::String PresetManager::getCurrentPreset() const
{
    return currentPreset.getValue().toString();
}

bool PresetManager::isUserPreset (const PresetEntry& entry) const
{
    return entry.file.getParentDirectory() == getUserPresetFolder();
}

void PresetManager::rememberCurrentFile (const juce::File& file)
{
    currentFile = file;
    currentFileGeneration = stateGeneration.load();
}

void PresetManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void PresetManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void PresetManager::valueTreeRedirected (juce::ValueTree& tree)
{
    // A new state (a preset load, or a host restoring its project): until a
    // load says otherwise, its name stands for the first entry of that name.
    ++stateGeneration;
    currentPreset.referTo (tree.getPropertyAsValue (presetNameProperty, nullptr));
    listeners.call ([] (Listener& l) { l.currentPresetChanged(); });
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    static const juce::Identifier presetName { presetNameProperty };

    if (property == presetName && ! tree.getParent().isValid())
        listeners.call ([] (Listener& l) { l.currentPresetChanged(); });
}

} // namespace Service
