/*
 * Replaces the global operator new and delete with malloc and free, counting calls to new in
 * gAllocations while gCountAllocations is set.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace test_support
{
std::atomic<bool> gCountAllocations{false};
std::atomic<size_t> gAllocations{0};
} // namespace test_support

namespace
{
void* allocate(std::size_t size)
{
    if (test_support::gCountAllocations.load(std::memory_order_relaxed))
        test_support::gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer a zero size with null, which would look like a failure, so one byte is
    // requested instead.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
