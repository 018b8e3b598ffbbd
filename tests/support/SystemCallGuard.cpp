/*
 * Runs a function on a new thread under a seccomp filter that traps all but a short list of system
 * calls, and collects the numbers of the trapped calls. The SIGSYS handler is set for the whole
 * process before the thread starts and put back after the join. The filter binds only the thread
 * that installs it, so the calling thread is never filtered. The handler writes into a fixed array
 * of atomics through an atomic counter, which attemptedWhile resets first and reads only after the
 * join.
 */
#include "SystemCallGuard.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace systemCalls
{
namespace
{
constexpr size_t maximumRecorded = 256;
// Calls past the 256th still raise the count but are not stored, and the result is cut to 256.
std::array<std::atomic<long>, maximumRecorded> recorded;
std::atomic<size_t> recordedCount { 0 };

void onSigsys (int, siginfo_t* info, void*)
{
    const auto index = recordedCount.fetch_add (1);
    if (index < maximumRecorded)
        recorded[index].store (info->si_syscall);
}

/** The filter: allow what a thread needs to end and the clocks; trap everything else. */
bool installFilter()
{
    constexpr auto load = BPF_LD | BPF_W | BPF_ABS;
    constexpr auto equal = BPF_JMP | BPF_JEQ | BPF_K;
    const auto allow = [] (unsigned number) { return sock_filter BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1); };
    const sock_filter allowed = BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    (void) equal;

    // Loads the architecture first. Call numbers are compared only on x86-64; on any other
    // architecture the filter allows every call, so nothing is recorded.
    std::vector<sock_filter> program {
        BPF_STMT (load, static_cast<unsigned> (offsetof (seccomp_data, arch))),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (load, static_cast<unsigned> (offsetof (seccomp_data, nr))),
    };

    for (const auto number : { SYS_exit, SYS_exit_group, SYS_rt_sigreturn, SYS_futex, SYS_madvise, SYS_munmap,
                               SYS_clock_gettime, SYS_gettimeofday, SYS_rt_sigprocmask })
    {
        // Each pair compares the call number. On a match it falls into the allow return; otherwise
        // it skips that return and goes to the next pair.
        program.push_back (allow (static_cast<unsigned> (number)));
        program.push_back (allowed);
    }

    program.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP));

    sock_fprog filter { static_cast<unsigned short> (program.size()), program.data() };
    // The kernel accepts a filter from an unprivileged process only once no-new-privileges is set.
    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}
} // namespace

std::vector<long> attemptedWhile (const std::function<void()>& work)
{
    recordedCount.store (0);

    struct sigaction action {};
    action.sa_sigaction = onSigsys;
    action.sa_flags = SA_SIGINFO;
    struct sigaction previous {};
    sigaction (SIGSYS, &action, &previous);

    bool installed = false;
    // The trap sends SIGSYS to the thread that made the call, so the handler runs on this thread.
    // rt_sigreturn is on the allowed list so that the handler can return.
    std::thread audio ([&]
    {
        installed = installFilter();
        if (installed)
            work();
    });
    audio.join();
    sigaction (SIGSYS, &previous, nullptr);

    std::vector<long> calls;
    if (! installed)
    {
        calls.push_back (-1); // the guard itself could not be set up: a failure, not a pass
        return calls;
    }

    for (size_t i = 0; i < std::min (recordedCount.load(), maximumRecorded); ++i)
        calls.push_back (recorded[i].load());
    return calls;
}

std::string nameOf (long number)
{
    switch (number)
    {
        case -1:              return "(the guard could not be installed)";
        case SYS_write:       return "write";
        case SYS_read:        return "read";
        case SYS_openat:      return "openat";
        case SYS_mmap:        return "mmap";
        case SYS_brk:         return "brk";
        case SYS_getrandom:   return "getrandom";
        case SYS_sched_yield: return "sched_yield";
        default:              return "system call " + std::to_string (number);
    }
}
} // namespace systemCalls
