/*
 * Counts the heap allocations and mutex locks the current thread makes while a counter object
 * lives, by replacing glibc's allocation functions and pthread_mutex_lock/trylock with versions
 * that bump thread-local tallies before forwarding to the library. AllocationCounter and
 * LockCounter take the tally at construction and report what it has grown by since. A per-thread
 * count of live counters switches the counting on, so nested counters share one tally. Builds with
 * AddressSanitizer leave the replacements out, and every count then stays zero.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <pthread.h>
#include <cstdlib>

namespace
{
// Being thread_local, other threads' allocations never enter the tally; it is never reset, and
// counters take differences from it.
thread_local std::size_t allocations = 0;
thread_local int activeCounters = 0;

inline void noteAllocation() noexcept
{
    if (activeCounters > 0)
        ++allocations;
}

thread_local std::size_t locks = 0;
thread_local int activeLockCounters = 0;

inline void noteLock() noexcept
{
    if (activeLockCounters > 0)
        ++locks;
}
} // namespace

// With start at 10 and three allocations made afterwards, count() returns 3.
AllocationCounter::AllocationCounter() : start (allocations) { ++activeCounters; }
AllocationCounter::~AllocationCounter() { --activeCounters; }
std::size_t AllocationCounter::count() const noexcept { return allocations - start; }

LockCounter::LockCounter() : start (locks) { ++activeLockCounters; }
LockCounter::~LockCounter() { --activeLockCounters; }
std::size_t LockCounter::count() const noexcept { return locks - start; }

#if ! defined(__SANITIZE_ADDRESS__)

// glibc lets a program replace its allocator; these forward to glibc's own
// after counting. operator new calls malloc, so C++ allocations count too.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // Each realloc call counts once, whatever it does to the block.
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

// The call is counted before the alignment check, so a rejected request still counts.
int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();

    // The alignment must be a power of two and a multiple of the pointer size: on a 64-bit build
    // 16 passes and 12 gives EINVAL.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    *result = __libc_memalign (alignment, size);
    return *result == nullptr && size != 0 ? ENOMEM : 0;
}

// Freeing is passed on without being counted.
void free (void* p)
{
    __libc_free (p);
}

}

// The locks: counted, then passed on to the C library's own functions, found
// once and kept without a lock (a guarded static would itself lock).
namespace
{
using LockFunction = int (*) (pthread_mutex_t*);
std::atomic<LockFunction> libraryLock { nullptr };
std::atomic<LockFunction> libraryTryLock { nullptr };

// The library function is looked up on first use; two threads racing here only repeat the lookup.
LockFunction next (std::atomic<LockFunction>& slot, const char* name) noexcept
{
    auto function = slot.load (std::memory_order_relaxed);
    if (function == nullptr)
    {
        function = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_relaxed);
    }
    return function;
}
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    noteLock();
    return next (libraryLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    noteLock();
    return next (libraryTryLock, "pthread_mutex_trylock") (mutex);
}
}

#endif
