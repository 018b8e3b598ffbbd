/*
 * Checks the test helpers: an AllocationCounter sees heap allocations from the standard library
 * and JUCE made while it lives, and none when none happen. A LockCounter counts both std::mutex
 * and juce::CriticalSection locks. Each test is skipped where the counter is unavailable.
 */
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

// The allocation-free tests are only as good as the counter behind them.
TEST (AllocationCounter, SeesCppAndCAndJuceAllocations)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    AllocationCounter counter;
    auto owned = std::make_unique<int> (1);
    std::vector<float> grown (100);
    juce::HeapBlock<float> block (64);
    juce::String text = juce::String ("a") + juce::String (owned.get() != nullptr ? "long enough to need the heap" : "");

    // At least one allocation each from the pointer, the vector, the HeapBlock and the string.
    EXPECT_GE (counter.count(), 4u);
}

TEST (AllocationCounter, CountsNothingWithoutAllocation)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    // Allocated before the counter exists, so only the loop is measured.
    std::vector<float> buffer (64);
    AllocationCounter counter;
    for (auto& x : buffer)
        x += 1.0f;

    EXPECT_EQ (counter.count(), 0u);
}

TEST (LockCounter, SeesStandardAndJuceLocks)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    std::mutex standard;
    juce::CriticalSection juceLock;
    LockCounter counter;
    {
        const std::lock_guard<std::mutex> a (standard);
        const juce::ScopedLock b (juceLock);
    }
    EXPECT_EQ (counter.count(), 2u);

    LockCounter none;
    EXPECT_EQ (none.count(), 0u);
}
