#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

/** While it lives, the calling thread meets file permissions as an ordinary
    user does. Tests often run as root (in a container, say), and root writes
    into any folder and renames over anyone's file; this takes away, from the
    calling thread only, the capabilities that override permissions and
    ownership, and gives them back at the end. The thread keeps user id 0, so
    files and folders meant to belong to someone else must be given to
    another user (see otherUser). Outside root it changes nothing: an
    ordinary user meets permissions anyway. */
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
    {
        if (geteuid() != 0 || syscall (SYS_capget, &header, saved) != 0)
            return;

        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            reduced[capability / 32].effective &= ~(1u << (capability % 32));

        dropped = syscall (SYS_capset, &header, reduced) == 0;
    }

    ~AsOrdinaryUser()
    {
        if (dropped)
            syscall (SYS_capset, &header, saved);
    }

    /** Whether permissions now apply to this thread. */
    bool holds() const { return geteuid() != 0 || dropped; }

    AsOrdinaryUser (const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator= (const AsOrdinaryUser&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool dropped = false;
};

/** Users other than the one running the tests (nobody, and one below it), to
    own files and folders that the tests must not be able to change. Giving
    a file away needs root. */
constexpr uid_t otherUser = 65534;
constexpr uid_t yetAnotherUser = 65533;

inline bool canGiveFilesAway()
{
    return geteuid() == 0;
}

/** Gives a file or folder to another user, with a mode; false if that fails
    (it needs root). */
inline bool giveAway (const juce::File& file, uid_t owner, mode_t mode)
{
    const auto path = file.getFullPathName();
    return chown (path.toRawUTF8(), owner, owner) == 0 && chmod (path.toRawUTF8(), mode) == 0;
}

/** Whether another user (not root, in no group of ours) can open the file
    for reading, tried for real in a child process. Needs root. */
inline bool anotherUserCanRead (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const auto child = fork();

    if (child == 0)
    {
        // Only system calls between fork and _exit.
        const gid_t none[] = { otherUser };
        if (syscall (SYS_setgroups, 1, none) != 0 || syscall (SYS_setgid, otherUser) != 0 || syscall (SYS_setuid, otherUser) != 0)
            _exit (3);
        const auto descriptor = open (path.c_str(), O_RDONLY);
        _exit (descriptor >= 0 ? 0 : 1);
    }

    int status = -1;
    waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
