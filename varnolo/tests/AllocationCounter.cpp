/*
 * Replaces the plain and nothrow forms of the global operator new and delete with malloc and free,
 * and counts requests per thread; a test compares allocationCount before and after the code it
 * watches.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t tAllocations = 0;

void* counted(std::size_t size)
{
    ++tAllocations;
    // malloc may return null for size 0, which operator new would turn into bad_alloc.
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

namespace varnolo::tests
{
std::size_t allocationCount()
{
    return tAllocations;
}
} // namespace varnolo::tests

void* operator new(std::size_t size)
{
    if (void* p = counted(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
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
