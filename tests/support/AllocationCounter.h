#pragma once

#include <cstddef>

/** Counts the heap allocations (malloc and friends, and so operator new) that
    the current thread makes while a counter is alive.

    The counting build of the test binary interposes the C allocator to feed
    it. Sanitizer builds bring their own allocator; there the counter is not
    available and tests that need it skip. */
class AllocationCounter
{
public:
    static constexpr bool isAvailable =
#if defined(__SANITIZE_ADDRESS__)
        false;
#else
        true;
#endif

    AllocationCounter();
    ~AllocationCounter();

    [[nodiscard]] std::size_t count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t start;
};

/** Counts the mutex locks (pthread_mutex_lock and trylock: std::mutex and
    JUCE's CriticalSection) that the current thread takes while alive. Like
    the allocation counter, not available in sanitizer builds. */
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    [[nodiscard]] std::size_t count() const noexcept;

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

private:
    std::size_t start;
};

#define SKIP_WITHOUT_ALLOCATION_COUNTER()                                              \
    if (! AllocationCounter::isAvailable)                                              \
        GTEST_SKIP() << "the sanitizer's allocator replaces the counting one here"
