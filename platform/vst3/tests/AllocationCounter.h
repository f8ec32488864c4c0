#pragma once
// Counts global operator new calls made while a watch is alive (any thread). The test binary
// replaces the global allocation functions; modules it loads resolve theirs to them too.

#include <atomic>
#include <cstddef>

namespace test_support
{

extern std::atomic<bool> gCountAllocations;
extern std::atomic<size_t> gAllocations;

class AllocationWatch
{
  public:
    AllocationWatch()
    {
        gAllocations = 0;
        gCountAllocations = true;
    }
    ~AllocationWatch() { gCountAllocations = false; }
    size_t count() const { return gAllocations.load(); }
};

} // namespace test_support
