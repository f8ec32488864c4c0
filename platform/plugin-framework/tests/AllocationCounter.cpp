/*
 * Replaces the global new and delete operators with malloc and free, counting allocations per
 * thread. A test compares two readings of the count; frees do not lower it.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t tAllocations = 0;
}

namespace fwtest
{
std::size_t allocationCount()
{
    return tAllocations;
}
} // namespace fwtest

void* operator new(std::size_t size)
{
    ++tAllocations;
    // malloc(0) may return null, which would look like a failure here.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    // Forwards, so an array allocation is counted once.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++tAllocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept
{
    return operator new(size, t);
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
