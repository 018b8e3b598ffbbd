#pragma once

#include <functional>
#include <string>
#include <vector>

/** Runs a function on a thread of its own on which every system call, but
    the few a thread needs to end and the clocks (which the kernel answers
    without a system call where it can), is refused and recorded: the thread
    gets SIGSYS, the call fails, and the thread goes on. Returns the numbers
    of the calls that were attempted, in order.

    Not available under the sanitizers, whose runtimes call the kernel for
    their own bookkeeping. */
namespace systemCalls
{
constexpr bool isAvailable =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

std::vector<long> attemptedWhile (const std::function<void()>& work);

/** A system call's name where known, else its number. */
std::string nameOf (long number);
} // namespace systemCalls
