#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

namespace
{
thread_local std::size_t allocations = 0;
thread_local int activeCounters = 0;

inline void noteAllocation() noexcept
{
    if (activeCounters > 0)
        ++allocations;
}
} // namespace

AllocationCounter::AllocationCounter() : start (allocations) { ++activeCounters; }
AllocationCounter::~AllocationCounter() { --activeCounters; }
std::size_t AllocationCounter::count() const noexcept { return allocations - start; }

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

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();

    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    *result = __libc_memalign (alignment, size);
    return *result == nullptr && size != 0 ? ENOMEM : 0;
}

void free (void* p)
{
    __libc_free (p);
}
}

#endif
