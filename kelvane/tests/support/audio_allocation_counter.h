// Counts heap allocations made on a thread marked as the audio thread. Include it in exactly one
// source file of a test program: it replaces the program's global allocation functions.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

#include "audio_allocation_scope.h"

// All kept out of line: inlined into callers, the malloc() and free() inside would make the
// compiler report the matching new and delete as mismatched.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (klvn::test::onAudioThread)
        ++klvn::test::audioAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    if (p && klvn::test::onAudioThread)
        ++klvn::test::audioFrees;
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    if (p && klvn::test::onAudioThread)
        ++klvn::test::audioFrees;
    std::free(p);
}
