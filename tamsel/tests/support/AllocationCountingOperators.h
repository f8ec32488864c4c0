// Replaces the global allocation functions of a test program so that AllocationCount can count
// a thread's allocations. Include it in exactly one source file of the program.
#pragma once

#include <cstdlib>
#include <new>

#include "AllocationCount.h"

namespace tamsel::test
{
// Kept out of line: inlined into callers, the malloc() and free() inside would make the compiler
// report the matching new and delete as mismatched.
__attribute__((noinline)) inline void* countedAllocation(std::size_t size)
{
    if (countingAllocations)
        ++countedAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace tamsel::test

void* operator new(std::size_t size)
{
    return tamsel::test::countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return tamsel::test::countedAllocation(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return tamsel::test::countedAllocation(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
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
