#include "PresetManager.h"

#include "PresetNames.h"

#include "common/ParameterDocument.h"
#include "parameters/ParameterState.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <iostream>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    separators, no "." or "..". Names from the lists are plain file names
    and always pass. */
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty()
        && ! name.containsAnyOf ("/\\")
        && name != "." && name != "..";
}

/** The longest name, in bytes of UTF-8, whose preset file the folder's
    file system can hold: its longest file name less the extension. Asked of
    the folder, or of the nearest folder above it that is there. */
long longestPresetName (const juce::File& folder)
{
    auto existing = folder;
    while (! existing.isDirectory() && existing != existing.getParentDirectory())
        existing = existing.getParentDirectory();

    auto nameMax = ::pathconf (existing.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;

    return nameMax - 1 - static_cast<long> (PresetManager::extension.getNumBytesAsUTF8());
}

/** Why a typed name cannot be a preset's file name, or nothing when it can.
    A name is never stored under another one: what cannot be kept as typed
    is refused, before anything is written. */
std::optional<juce::String> whyNotAFileName (const juce::String& name, const juce::File& folder)
{
    if (name.containsChar ('/'))
        return juce::String ("a preset name cannot hold \"/\"");
    if (name.containsChar ('\\'))
        return juce::String ("a preset name cannot hold \"\\\"");
    if (name == "." || name == "..")
        return "\"" + name + "\" cannot be a preset name";

    const auto limit = longestPresetName (folder);
    const auto bytes = static_cast<long> (name.getNumBytesAsUTF8());
    if (bytes > limit)
        return "the name is too long: at most " + juce::String (limit) + " bytes (letters; 2 each with accents, 3 each in CJK), this one has "
             + juce::String (bytes);

    return std::nullopt;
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

/** The first entry listed under exactly this name, or else the first whose
    name is the same in composed form; nothing for no name. Two files whose
    names differ only in form (one saved here, one copied from a system that
    writes names decomposed) are two presets: the one of the very name wins. */
const PresetEntry* firstNamed (const MappedStringArray& list, const juce::String& name)
{
    if (name.isEmpty())
        return nullptr;

    for (const auto& entry : list.entries)
        if (entry.name == name)
            return &entry;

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
    // A short name of its own, so that it fits wherever the preset's name
    // does: a name as long as the file system allows leaves no room to add to it.
    const auto partial = target.getSiblingFile (".partial-" + juce::String::toHexString (juce::Random().nextInt64()).paddedLeft ('0', 16));
    const auto partialPath = partial.getFullPathName();

    const auto file = ::open (partialPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0)
        return juce::Result::fail (reasonForWriting (errno));

    // Readable by every user of the machine, whatever the umask of the host
    // that saves it: the folder is shared, and a preset only its owner can
    // read is listed for everyone and loads for no one else.
    auto error = ::fchmod (file, 0644) == 0 ? 0 : errno;

    const auto* bytes = text.toRawUTF8();
    auto remaining = text.getNumBytesAsUTF8();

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

    if (folder.isDirectory())
        return juce::Result::ok();

    if (! folder.createDirectory().wasOk())
        return juce::Result::fail ("the preset folder cannot be created");

    // Made here, it is what the installation makes: shared by every user of
    // the machine, each deleting only their own files (as /tmp), whatever
    // the umask of the host that saves first.
    ::chmod (folder.getFullPathName().toRawUTF8(), 01777);
    return juce::Result::ok();
}

/** Whether the calling thread holds a capability in its effective set. */
bool holdsCapability (int capability)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    return syscall (SYS_capget, &header, data) == 0
        && (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

/** Whether a file may be removed from its folder, decided as the kernel
    decides it: write and search permission on the folder for the effective
    user and capabilities, and, in a folder with the sticky bit (the shared
    user folder, as /tmp), owning the file or the folder or holding the
    capability to act as any owner. */
bool mayRemove (const juce::File& file)
{
    const auto folder = file.getParentDirectory().getFullPathName();
    struct stat folderInfo {}, fileInfo {};

    if (::faccessat (AT_FDCWD, folder.toRawUTF8(), W_OK | X_OK, AT_EACCESS) != 0
        || ::stat (folder.toRawUTF8(), &folderInfo) != 0
        || ::lstat (file.getFullPathName().toRawUTF8(), &fileInfo) != 0)
        return false;

    if ((folderInfo.st_mode & S_ISVTX) == 0)
        return true;

    const auto me = ::geteuid();
    return fileInfo.st_uid == me || folderInfo.st_uid == me || holdsCapability (CAP_FOWNER);
}

/** Whether someone other than this process's user owns the file. */
bool ownedBySomeoneElse (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && info.st_uid != ::geteuid();
}

/** Whether an entry of a preset folder is a plain file, or a link to one.
    Anything else any user can put into the shared folder: a FIFO, whose
    open waits for a writer that never comes, a socket, a device (a link to
    /dev/zero reads without end), a folder. None of them is a preset, and
    none is ever opened. */
bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** Reads a whole preset file; the reason in a few words when it cannot. */
juce::Result readPresetFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    const auto path = file.getFullPathName();

    // Looked at before it is opened, so that no device is ever opened; and
    // opened so that it cannot wait, for an entry swapped in between the
    // look and the open, which the look at the open file then refuses.
    struct stat before {};
    if (::stat (path.toRawUTF8(), &before) == 0 && ! S_ISREG (before.st_mode))
        return juce::Result::fail ("it is not a file");

    const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
    {
        const auto error = errno;
        if (error == ENOENT)
            return juce::Result::fail ("it is no longer there");
        if (error == ENXIO) // a socket, swapped in after the look
            return juce::Result::fail ("it is not a file");
        if (error == EACCES || error == EPERM)
            return juce::Result::fail (ownedBySomeoneElse (file) ? "only its owner may read it" : "it may not be read");
        return juce::Result::fail (std::strerror (error));
    }

    struct stat info {};
    auto result = juce::Result::ok();

    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
        result = juce::Result::fail ("it is not a file");
    else if (static_cast<size_t> (info.st_size) > marlune::largestParameterDocument)
        result = juce::Result::fail ("it is larger than 1 MB, far more than any preset holds");

    if (result.wasOk())
    {
        bytes.setSize (static_cast<size_t> (info.st_size), false);
        size_t done = 0;

        while (done < bytes.getSize())
        {
            const auto got = ::read (descriptor, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
            if (got > 0)
                done += static_cast<size_t> (got);
            else if (got == 0 || errno != EINTR)
                break;
        }

        if (done != bytes.getSize())
            result = juce::Result::fail ("it cannot be read to its end");
    }

    ::close (descriptor);
    return result;
}

/** Why a preset could not be deleted, in a few words. */
juce::String reasonForDeleting (int error, const juce::File& file)
{
    switch (error)
    {
        case ENOENT: return "it is no longer there";
        case EROFS:  return "the preset folder is read-only";
        case EPERM:
        case EACCES:
        {
            // The folder is writable, yet the file may not go: in the shared
            // folder only its owner may delete it.
            const auto folder = file.getParentDirectory().getFullPathName();
            return ::faccessat (AT_FDCWD, folder.toRawUTF8(), W_OK | X_OK, AT_EACCESS) == 0 ? "it is another user's preset"
                                                                                             : "the preset folder is not writable";
        }
        default:     return std::strerror (error);
    }
}
} // namespace

const juce::File PresetManager::defaultDirectory = makerDirectory.getChildFile ("Marlune Hall").getChildFile ("Presets");
const juce::String PresetManager::extension { "vexpreset" };
const juce::String PresetManager::presetNameProperty { "presetName" };
const juce::String PresetManager::presetFileProperty { "presetFile" };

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
        if (isRegularFile (file))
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
            if (isRegularFile (file))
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

juce::Result PresetManager::loadPreset (const PresetEntry& entry)
{
    if (entry.name.isEmpty())
        return juce::Result::fail ("it has no name");

    // A file that cannot be read, or is not one whole parameter document,
    // changes nothing.
    juce::MemoryBlock bytes;
    if (const auto read = readPresetFile (entry.file, bytes); read.failed())
        return read;

    const auto document = marlune::readParameterDocument (bytes.getData(), bytes.getSize(),
                                                          valueTreeState.state.getType().toString());

    if (document.xml == nullptr)
        return juce::Result::fail (document.error);

    replaceParameterState (valueTreeState, juce::ValueTree::fromXml (*document.xml));
    setCurrentPreset (entry.name, entry.file); // the name it is listed under, not the one inside the file
    return juce::Result::ok();
}

juce::Result PresetManager::loadPreset (const juce::String& name)
{
    const auto all = getAllPresetNamesAndCategories();
    const auto* entry = firstNamed (all, name);
    return entry != nullptr ? loadPreset (*entry) : juce::Result::fail ("there is no preset of that name");
}

juce::Result PresetManager::savePreset (const juce::String& name)
{
    const auto folder = getUserPresetFolder();

    if (name.isEmpty())
        return juce::Result::fail ("it has no name");

    if (const auto why = whyNotAFileName (name, folder))
        return juce::Result::fail (*why);

    auto file = presetFileIn (folder, name);
    auto storedName = name;

    if (file == juce::File())
        return juce::Result::fail ("\"" + name + "\" cannot be a preset name");

    // Over the user preset of that name, whichever form its file name has.
    if (const auto existing = findUserPreset (name))
    {
        file = existing->file;
        storedName = existing->name;
    }

    // The file carries the new name; the live state takes it only once the
    // file is really there, so it never names a preset that does not exist.
    // Where the file lies is for the state alone: a file is found where it is.
    auto state = copyParameterState (valueTreeState);
    state.setProperty (presetNameProperty, storedName, nullptr);
    state.removeProperty (presetFileProperty, nullptr);
    const auto xml = state.createXml();

    auto written = xml != nullptr ? makeFolder (folder) : juce::Result::fail ("the state cannot be written as XML");
    if (written.wasOk())
        written = writeInPlaceOf (file, *xml);

    if (written.failed())
    {
        std::cerr << "Unable to save preset: " << file.getFullPathName() << " (" << written.getErrorMessage() << ")" << std::endl;
        return written;
    }

    setCurrentPreset (storedName, file);
    return juce::Result::ok();
}

juce::Result PresetManager::deletePreset (const PresetEntry& entry)
{
    if (! isUserPreset (entry))
        return juce::Result::fail ("factory presets cannot be deleted");

    if (! entry.file.existsAsFile())
        return juce::Result::fail ("it is no longer there");

    const auto all = getAllPresetNamesAndCategories();
    const auto current = indexOfCurrentPreset (all);
    const auto wasCurrent = current >= 0 && all.entries[static_cast<size_t> (current)].file == entry.file;

    if (::unlink (entry.file.getFullPathName().toRawUTF8()) != 0)
    {
        const auto error = errno;
        return juce::Result::fail (reasonForDeleting (error, entry.file));
    }

    if (wasCurrent)
        setCurrentPreset ({}, {});

    return juce::Result::ok();
}

juce::Result PresetManager::deletePreset (const juce::String& name)
{
    const auto entry = findUserPreset (name);
    return entry.has_value() ? deletePreset (*entry) : juce::Result::fail ("there is no user preset of that name");
}

bool PresetManager::mayDelete (const PresetEntry& entry) const
{
    return isUserPreset (entry) && entry.file.existsAsFile() && mayRemove (entry.file);
}

std::optional<PresetEntry> PresetManager::findUserPreset (const juce::String& name) const
{
    const auto users = getUserPresetNamesAndCategories();
    if (const auto* entry = firstNamed (users, name))
        return *entry;
    return std::nullopt;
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

namespace
{
/** The position of the one entry that matches, or -1 for none or more than one. */
template <typename Iterator, typename Matches, typename Position>
int positionOfOnly (Iterator begin, Iterator end, Matches matches, Position position)
{
    const auto first = std::find_if (begin, end, matches);
    if (first == end || std::find_if (std::next (first), end, matches) != end)
        return -1;
    return position (first);
}
} // namespace

int PresetManager::indexOfCurrentPreset (const MappedStringArray& list) const
{
    const auto current = composedName (getCurrentPreset());

    if (current.isEmpty())
        return -1;

    const auto& entries = list.entries;
    const auto named = [&current] (const PresetEntry& entry) { return composedName (entry.name) == current; };
    const auto position = [&entries] (auto found) { return static_cast<int> (std::distance (entries.begin(), found)); };

    // The entry whose file the state names. A path that names no listed file
    // (deleted, or on another machine) stands for no entry: another of the
    // same name may sound quite different. A path whose file has another
    // name than the state is left over: an earlier version, which knows only
    // the name, loaded another preset into this state; the name counts then.
    const auto storedPath = valueTreeState.state.getProperty (presetFileProperty).toString();
    const auto storedFileName = storedPath.fromLastOccurrenceOf ("/", false, false)
                                          .upToLastOccurrenceOf ("." + extension, false, false);

    if (storedPath.isNotEmpty() && composedName (storedFileName) == current)
    {
        // The very file first: its twin, whose name differs only in form, is
        // another preset. A path in another form than every listed one (the
        // project saved where names are stored decomposed) stands for the
        // entry of that path in composed form, if only one has it.
        const auto exact = std::find_if (entries.begin(), entries.end(), [&] (const PresetEntry& entry)
                                         { return pathBelowRoot (entry.file) == storedPath; });
        if (exact != entries.end())
            return position (exact);

        const auto wanted = composedName (storedPath);
        const auto samePath = [&] (const PresetEntry& entry) { return named (entry) && composedName (pathBelowRoot (entry.file)) == wanted; };
        return positionOfOnly (entries.begin(), entries.end(), samePath, position);
    }

    // Only the name (a state an earlier version saved): it stands for an
    // entry only when no other has that name, exactly or in composed form.
    const auto stored = getCurrentPreset();
    const auto exactName = [&stored] (const PresetEntry& entry) { return entry.name == stored; };
    if (const auto found = positionOfOnly (entries.begin(), entries.end(), exactName, position); found >= 0)
        return found;

    return positionOfOnly (entries.begin(), entries.end(), named, position);
}

juce::String PresetManager::getCurrentPreset() const
{
    return currentPreset.getValue().toString();
}

bool PresetManager::isUserPreset (const PresetEntry& entry) const
{
    return entry.file.getParentDirectory() == getUserPresetFolder();
}

juce::String PresetManager::pathBelowRoot (const juce::File& file) const
{
    return file.getRelativePathFrom (root).replaceCharacter ('\\', '/');
}

void PresetManager::setCurrentPreset (const juce::String& name, const juce::File& file)
{
    if (file == juce::File())
        valueTreeState.state.removeProperty (presetFileProperty, nullptr);
    else
        valueTreeState.state.setProperty (presetFileProperty, pathBelowRoot (file), nullptr);

    currentPreset = name;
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
    // A new state: a preset load, or a host restoring its project.
    currentPreset.referTo (tree.getPropertyAsValue (presetNameProperty, nullptr));
    listeners.call ([] (Listener& l) { l.currentPresetChanged(); });
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    static const juce::Identifier presetName { presetNameProperty };
    static const juce::Identifier presetFile { presetFileProperty };

    if ((property == presetName || property == presetFile) && ! tree.getParent().isValid())
        listeners.call ([] (Listener& l) { l.currentPresetChanged(); });
}

} // namespace Service
