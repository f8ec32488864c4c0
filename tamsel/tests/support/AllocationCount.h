// Counts the heap allocations the calling thread makes while an AllocationCount lives, so a test
// can show that an audio-thread path allocates nothing. The counting allocation functions are in
// AllocationCountingOperators.h, included by exactly one source file of the test program.
#pragma once

#include <cstddef>

namespace tamsel::test
{
inline thread_local bool countingAllocations{false};
inline thread_local std::size_t countedAllocations{0};

class AllocationCount
{
  public:
    AllocationCount() : before_(countedAllocations) { countingAllocations = true; }
    ~AllocationCount() { countingAllocations = false; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    /// Allocations of this thread since construction.
    std::size_t made() const { return countedAllocations - before_; }

  private:
    std::size_t before_;
};
} // namespace tamsel::test
