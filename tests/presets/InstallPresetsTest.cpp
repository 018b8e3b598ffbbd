// The installation's preset step (scripts/install-presets.sh) run against a
// temporary base folder under strict umasks, as root's may be: every user
// must still reach the factory presets and save into the shared folder.

#include "support/FilePrivileges.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The same path below the temporary base that the manager's defaultDirectory has below /opt.
const juce::String productPath { "Application Support/Quorvel Effects/Marlune Hall/Presets" };

// Keeps the permission bits along with setuid, setgid and sticky (07777). A path that can't be
// stat'ed gives 0, which fails every mode expectation below.
mode_t modeOf (const juce::File& file)
{
    struct stat info {};
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
}

/** Runs the step under the given umask; its exit code, and what it printed. */
int install (const juce::File& library, const juce::File& root, const juce::File& base, const char* umask, juce::String& output)
{
    juce::ChildProcess step;
    // sh sets the umask, then exec "$0" "$@" replaces the shell with the script. The script path
    // becomes $0 and the three folders reach it unchanged as "$@", with no quoting through the
    // shell.
    const juce::StringArray command { "/bin/sh", "-c", juce::String ("umask ") + umask + " && exec \"$0\" \"$@\"",
                                      juce::File (MARLUNE_SCRIPTS_DIR).getChildFile ("install-presets.sh").getFullPathName(),
                                      library.getFullPathName(), root.getFullPathName(), base.getFullPathName() };
    if (! step.start (command))
        return -1;
    // Reads until the child closes its output, then waits at most 60 seconds for it to end before
    // taking the exit code.
    output = step.readAllProcessOutput();
    step.waitForProcessToFinish (60000);
    return static_cast<int> (step.getExitCode());
}

/** Whether another user (not root, in no group of ours) can read the file
    and create a file in the folder, tried for real in a child process. */
bool anotherUserCanReadAndSave (const juce::File& preset, const juce::File& folder)
{
    // Paths are converted before fork, so the child needs no allocation and makes only system
    // calls before _exit.
    const auto presetPath = preset.getFullPathName().toStdString();
    const auto saved = folder.getChildFile ("saved by someone else.vexpreset");
    const auto savedPath = saved.getFullPathName().toStdString();

    const auto child = fork();
    if (child == 0)
    {
        // Only system calls between fork and _exit.
        const gid_t none[] = { otherUser };
        // Groups must be dropped first, then the gid, and the uid last. Once the uid is no longer
        // root, the groups and gid can't be changed. Exit code 3 marks a failed switch, 1 a failed
        // read and 2 a failed create.
        if (syscall (SYS_setgroups, 1, none) != 0 || syscall (SYS_setgid, otherUser) != 0 || syscall (SYS_setuid, otherUser) != 0)
            _exit (3);
        const auto read = open (presetPath.c_str(), O_RDONLY);
        if (read < 0)
            _exit (1);
        close (read);
        // O_EXCL makes the create fail if the name already exists, so success proves a new file
        // was made in the folder.
        const auto written = open (savedPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (written < 0)
            _exit (2);
        close (written);
        _exit (0);
    }

    int status = -1;
    waitpid (child, &status, 0);
    // The parent removes the file whatever the child did, so a later run starts without it.
    saved.deleteFile();
    // True only if the child exited normally with status 0, meaning both the read and the create
    // worked.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

class InstallPresets : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // Opens the base itself to everyone, so only the folders the script makes below it decide
        // the checks.
        ASSERT_EQ (chmod (base.get().getFullPathName().toRawUTF8(), 0755), 0);
        // A small library of two categories with one preset each, in the layout the script copies
        // from.
        for (const auto& [category, name] : { std::pair { "Concert Halls", "Grand" }, { "Vocal Halls", "Lead" } })
        {
            ASSERT_TRUE (library.get().getChildFile (category).createDirectory().wasOk());
            ASSERT_TRUE (library.get().getChildFile (category).getChildFile (juce::String (name) + ".vexpreset").replaceWithText ("<Parameters/>"));
        }
    }

    juce::File root() const { return base.get().getChildFile (productPath); }
    juce::File factoryPreset() const { return root().getChildFile ("Factory Presets/Vocal Halls/Lead.vexpreset"); }

    void expectEveryoneCanReachThePresets()
    {
        // Every folder from the base down: readable and searchable by all.
        for (auto folder = factoryPreset().getParentDirectory(); folder != base.get(); folder = folder.getParentDirectory())
            EXPECT_EQ (modeOf (folder) & 0555, 0555u) << folder.getFullPathName() << " is " << std::oct << modeOf (folder);

        // 01777 is everyone's rwx plus the sticky bit.
        EXPECT_EQ (modeOf (root().getChildFile ("User Presets")), 01777u) << "shared, and only one's own files can be deleted";
        EXPECT_EQ (modeOf (root().getChildFile ("Factory Presets/Vocal Halls")), 0755u);
        EXPECT_EQ (modeOf (factoryPreset()), 0644u);

        // The real cross-user check runs only when canGiveFilesAway holds. Otherwise only the
        // modes are checked.
        if (canGiveFilesAway())
        {
            EXPECT_TRUE (anotherUserCanReadAndSave (factoryPreset(), root().getChildFile ("User Presets"))) << GetParam();
        }
    }

    TemporaryPresetRoot base;    // stands for /opt
    TemporaryPresetRoot library; // the built factory library
};
} // namespace

TEST_P (InstallPresets, EveryUserReachesThePresetsWhateverTheUmask)
{
    juce::String output;
    ASSERT_EQ (install (library.get(), root(), base.get(), GetParam(), output), 0) << output;
    expectEveryoneCanReachThePresets();

    // Again: harmless, and the user folder's contents stay.
    ASSERT_TRUE (root().getChildFile ("User Presets/Mine.vexpreset").replaceWithText ("<Parameters/>"));
    ASSERT_EQ (install (library.get(), root(), base.get(), GetParam(), output), 0) << output;
    expectEveryoneCanReachThePresets();
    EXPECT_TRUE (root().getChildFile ("User Presets/Mine.vexpreset").existsAsFile());
}

TEST_P (InstallPresets, RepairsFoldersAnEarlierInstallationLeftClosed)
{
    // As `mkdir -p` under umask 077 leaves them.
    for (auto folder = root(); folder != base.get(); folder = folder.getParentDirectory())
        ASSERT_TRUE (folder.createDirectory().wasOk());
    for (auto folder = root(); folder != base.get(); folder = folder.getParentDirectory())
        ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);

    juce::String output;
    ASSERT_EQ (install (library.get(), root(), base.get(), GetParam(), output), 0) << output;
    expectEveryoneCanReachThePresets();
}

// Tests are named umask022, umask027 and umask077 after their umask.
INSTANTIATE_TEST_SUITE_P (Umasks, InstallPresets, testing::Values ("022", "027", "077"),
    [] (const auto& p) { return std::string ("umask") + p.param; });

TEST (InstallPresetsArguments, ARootOutsideTheBaseIsRefused)
{
    TemporaryPresetRoot base, elsewhere, library;
    juce::String output;
    // Exit code 2 refuses the arguments. No folder may be made at the given root.
    EXPECT_EQ (install (library.get(), elsewhere.get().getChildFile ("Presets"), base.get(), "022", output), 2);
    EXPECT_TRUE (output.contains ("is not inside")) << output;
    EXPECT_FALSE (elsewhere.get().getChildFile ("Presets").exists());
}

struct PathRow
{
    const char* label;
    const char* root; // below the base, as given
    const char* base; // suffix on the base, as given
    bool refused;
};

class InstallPresetsPaths : public testing::TestWithParam<PathRow> {};

TEST_P (InstallPresetsPaths, AreNormalisedAndNeverReachAbove)
{
    // base lies in a folder only its owner may enter; the step must never
    // open that folder to others.
    TemporaryPresetRoot outer, library;
    const auto base = outer.get().getChildFile ("base");
    ASSERT_TRUE (base.createDirectory().wasOk());
    // The folder above the base is closed to its owner. The check after the run shows the script's
    // loosening of modes stops at the base.
    ASSERT_EQ (chmod (outer.get().getFullPathName().toRawUTF8(), 0700), 0);
    ASSERT_EQ (chmod (base.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_TRUE (library.get().getChildFile ("Halls").createDirectory().wasOk());
    ASSERT_TRUE (library.get().getChildFile ("Halls/Big.vexpreset").replaceWithText ("<Parameters/>"));

    const auto row = GetParam();
    const auto givenBase = base.getFullPathName() + row.base;
    const auto givenRoot = base.getFullPathName() + row.root;

    // Run without the sh wrapper, so the script inherits this process's umask.
    juce::ChildProcess step;
    const juce::StringArray command { juce::File (MARLUNE_SCRIPTS_DIR).getChildFile ("install-presets.sh").getFullPathName(),
                                      library.get().getFullPathName(), givenRoot, givenBase };
    ASSERT_TRUE (step.start (command));
    const auto output = step.readAllProcessOutput();
    step.waitForProcessToFinish (60000);

    EXPECT_EQ (modeOf (outer.get()), 0700u) << row.label << ": the folder above the base is untouched";

    // The folder the rows' root names, below the base. Refused rows must not even create its first
    // part.
    const auto presets = base.getChildFile ("Quorvel/Presets");
    if (row.refused)
    {
        // Any "." or ".." part, in the root or in the base, is refused with exit code 2 before
        // anything is made.
        EXPECT_EQ (step.getExitCode(), 2u) << row.label << ": " << output;
        EXPECT_TRUE (output.contains ("must not contain . or ..")) << output;
        EXPECT_FALSE (base.getChildFile ("Quorvel").exists()) << row.label << ": nothing made";
    }
    else
    {
        // Repeated and trailing slashes are accepted, and the install lands at the normalised
        // path.
        EXPECT_EQ (step.getExitCode(), 0u) << row.label << ": " << output;
        EXPECT_TRUE (presets.getChildFile ("Factory Presets/Halls/Big.vexpreset").existsAsFile()) << row.label;
        EXPECT_EQ (modeOf (presets.getChildFile ("User Presets")), 01777u) << row.label;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, InstallPresetsPaths, testing::Values (
    PathRow { "a dot inside the root", "/./Quorvel/Presets", "", true },
    PathRow { "a dot-dot inside the root", "/../base/Quorvel/Presets", "", true },
    PathRow { "a dot-dot at the end of the root", "/Quorvel/Presets/..", "", true },
    PathRow { "a dot in the base", "/Quorvel/Presets", "/.", true },
    PathRow { "repeated and trailing slashes", "//Quorvel///Presets/", "/", false },
    PathRow { "plain", "/Quorvel/Presets", "", false }),
    [] (const auto& p) { return std::to_string (p.index); });
