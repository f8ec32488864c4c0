// Counts the heap allocations the calling thread makes while an AllocationCount lives, so a test
// can show that an audio-thread path allocates nothing.
#pragma once

#include <cstddef>

namespace tamsel::test
{
class AllocationCount
{
  public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    /// Allocations of this thread since construction.
    std::size_t made() const;

  private:
    std::size_t before_;
};
} // namespace tamsel::test
