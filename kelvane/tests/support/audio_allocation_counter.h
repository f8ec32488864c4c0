// Counts heap allocations and lock waits made on a thread marked as the audio thread. Include it
// in exactly one source file of a test program: it replaces the program's global allocation
// functions and, outside sanitizer builds (whose runtimes own them), malloc, calloc, realloc,
// the aligned allocators and free, and it wraps the pthread mutex and read-write lock
// acquisitions and the condition-variable waits.
#pragma once

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "audio_allocation_scope.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KLVN_TEST_WRAPS_LIBC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// GCC announces a sanitizer through the macros tested above, Clang through __has_feature. The call
// sits in its own nested condition because a preprocessor without __has_feature cannot parse it,
// even behind a false defined().
#define KLVN_TEST_WRAPS_LIBC 0
#endif
#endif
#ifndef KLVN_TEST_WRAPS_LIBC
#define KLVN_TEST_WRAPS_LIBC 1
#endif

namespace klvn::test::detail
{
// Every replaced allocation function calls this before it asks for memory, so a request that then
// fails is counted too. The mark is thread-local: threads outside an AudioScope leave the shared
// counter untouched.
inline void noteAudioAllocation() noexcept
{
    if (onAudioThread)
        ++audioAllocations;
}
// Freeing null releases nothing, so it is not counted. The pointer is tested but not dereferenced.
inline void noteAudioFree(void* p) noexcept
{
    if (p && onAudioThread)
        ++audioFrees;
}
inline void noteAudioLock(const void* lock) noexcept
{
    // The exemption compares addresses. A condition-variable wait passes its condition here, not
    // its mutex, so a wait is counted even when it uses the allowed mutex. The relaxed load orders
    // nothing: set the allowed mutex before the audio scope whose locks it should exempt.
    if (onAudioThread && lock != audioLockAllowed.load(std::memory_order_relaxed))
        ++audioLocks;
}
} // namespace klvn::test::detail

#if KLVN_TEST_WRAPS_LIBC
// glibc's own allocator entry points, under which the wrappers below count.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
extern "C" void __libc_free(void*);

namespace klvn::test::detail
{
// Calls glibc directly instead of malloc. Through the malloc wrapper below, one operator new would
// be counted twice, once there and once in the operator.
inline void* rawAllocate(std::size_t n) noexcept
{
    return __libc_malloc(n);
}
inline void* rawAllocateAligned(std::size_t alignment, std::size_t n) noexcept
{
    return __libc_memalign(alignment, n);
}
// Skips the counting free for the same reason. It takes blocks from both raw allocators, which is
// why the aligned deletes need no path of their own.
inline void rawFree(void* p) noexcept
{
    __libc_free(p);
}

// The lock and wait functions counted: name, parameters, arguments.
#define KLVN_TEST_COUNTED_LOCKS(X)                                                                 \
    X(pthread_mutex_lock, (pthread_mutex_t * m), (m))                                              \
    X(pthread_mutex_trylock, (pthread_mutex_t * m), (m))                                           \
    X(pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))                   \
    X(pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))                                          \
    X(pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))                                          \
    X(pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))                                       \
    X(pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))                                       \
    X(pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const timespec* t), (l, t))               \
    X(pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const timespec* t), (l, t))               \
    X(pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t * m), (c, m))                        \
    X(pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t * m, const timespec* t),        \
      (c, m, t))                                                                                   \
    X(pthread_cond_clockwait,                                                                      \
      (pthread_cond_t * c, pthread_mutex_t * m, clockid_t k, const timespec* t), (c, m, k, t))

/// The lock (or condition) a counted call names first.
template <typename First, typename... Rest> const void* lockOf(First* first, Rest...) noexcept
{
    // Lets one macro serve calls of one to four arguments of different types: for (c, m, t) it
    // answers c as an untyped address.
    return first;
}

/// The next definition of each counted function, found before main runs (so that no audio
/// thread looks it up) and again if a call comes first.
struct PthreadDefinitions
{
// Declares one pointer for each list entry, with the exact type of the function it is named after,
// so wrapper and lookup cannot disagree on a signature.
#define KLVN_TEST_DEFINITION(name, parameters, arguments) decltype(&::name) name{nullptr};
    KLVN_TEST_COUNTED_LOCKS(KLVN_TEST_DEFINITION)
#undef KLVN_TEST_DEFINITION
};
// The null members are constant-initialized, so a lock taken by another static initializer, before
// the lookup below has run, reads null and not garbage, and looks the function up itself.
inline PthreadDefinitions pthreadNext;
template <typename F> F nextDefinition(F& cached, const char* name) noexcept
{
    // RTLD_NEXT searches the objects loaded after the one holding this code, so it passes over the
    // wrapper of the same name. Calling the function by its name instead would enter the wrapper
    // again without end.
    if (!cached)
        cached = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cached;
}
// Initialized for its side effect: the lambda fills every pointer of pthreadNext. The value is
// true if all the names were found.
inline const bool pthreadNextFound = []
{
    bool found{true};
// The lookup stands left of && so that it runs even when found is already false. The other way
// round, the first missing name would leave all later pointers null.
#define KLVN_TEST_FIND(name, parameters, arguments)                                                \
    found = nextDefinition(pthreadNext.name, #name) && found;
    KLVN_TEST_COUNTED_LOCKS(KLVN_TEST_FIND)
#undef KLVN_TEST_FIND
    return found;
}();
} // namespace klvn::test::detail

extern "C"
{
    void* malloc(std::size_t n) noexcept
    {
        klvn::test::detail::noteAudioAllocation();
        return __libc_malloc(n);
    }
    void* calloc(std::size_t count, std::size_t n) noexcept
    {
        klvn::test::detail::noteAudioAllocation();
        return __libc_calloc(count, n);
    }
    // Counts as one allocation whatever happens to the block: grown, moved, shrunk or left in
    // place. The old block is not added to audioFrees.
    void* realloc(void* p, std::size_t n) noexcept
    {
        klvn::test::detail::noteAudioAllocation();
        return __libc_realloc(p, n);
    }
    void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept
    {
        klvn::test::detail::noteAudioAllocation();
        return __libc_memalign(alignment, n);
    }
    void* memalign(std::size_t alignment, std::size_t n) noexcept
    {
        klvn::test::detail::noteAudioAllocation();
        return __libc_memalign(alignment, n);
    }
    int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept
    {
        klvn::test::detail::noteAudioAllocation();
        // A power of two has a single bit set, so alignment & (alignment - 1) is zero: 32 & 31 is
        // 0 and passes, 24 & 23 is 16 and is refused. Errors are returned as the result, and *out
        // keeps its old value on both failure paths.
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        void* p = __libc_memalign(alignment, n);
        if (!p)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }
    void free(void* p) noexcept
    {
        klvn::test::detail::noteAudioFree(p);
        __libc_free(p);
    }

// The arguments come with their parentheses, so they follow a function name directly: the
// pthread_cond_wait entry becomes lockOf (c, m), then the looked-up pointer called with (c, m).
// The count comes before the call, so a try-lock that fails and a lock that has to wait both count
// once, and the caller gets the result unchanged.
#define KLVN_TEST_WRAPPER(name, parameters, arguments)                                             \
    int name parameters noexcept                                                                   \
    {                                                                                              \
        klvn::test::detail::noteAudioLock(klvn::test::detail::lockOf arguments);                   \
        return klvn::test::detail::nextDefinition(klvn::test::detail::pthreadNext.name, #name)     \
            arguments;                                                                             \
    }
    KLVN_TEST_COUNTED_LOCKS(KLVN_TEST_WRAPPER)
#undef KLVN_TEST_WRAPPER
}
#else
namespace klvn::test::detail
{
// In sanitizer builds the runtime's allocator supplies the block and can go on tracking it.
// Counting then happens in the operators below alone; a direct malloc call is not seen.
inline void* rawAllocate(std::size_t n) noexcept
{
    return std::malloc(n);
}
// Rounds up to whole alignments: 100 bytes at alignment 64 give (100 + 63) / 64 = 2, so 128 bytes
// are requested.
inline void* rawAllocateAligned(std::size_t alignment, std::size_t n) noexcept
{
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
}
inline void rawFree(void* p) noexcept
{
    std::free(p);
}
} // namespace klvn::test::detail
#endif

// All kept out of line: inlined into callers, the allocation and free inside would make the
// compiler report the matching new and delete as mismatched. Every form is replaced, the array
// and nothrow ones too: a sanitizer runtime defines each form itself, and a block from its
// nothrow form freed by the plain delete here would be a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    klvn::test::detail::noteAudioAllocation();
    // A zero-size new must still answer a non-null pointer, while an allocator may answer null for
    // zero bytes, which would be taken here for exhaustion. Asking for one byte avoids that.
    if (void* p = klvn::test::detail::rawAllocate(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new(std::size_t size, std::align_val_t alignment)
{
    klvn::test::detail::noteAudioAllocation();
    if (void* p = klvn::test::detail::rawAllocateAligned(static_cast<std::size_t>(alignment),
                                                         size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    // The plain form, to which the array and nothrow deletes forward. Null passes through: it is
    // not counted, and freeing it does nothing.
    klvn::test::detail::noteAudioFree(p);
    klvn::test::detail::rawFree(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    klvn::test::detail::noteAudioFree(p);
    klvn::test::detail::rawFree(p);
}
// The alignment is not needed to release the block, since the raw aligned allocators return memory
// that the ordinary free accepts.
__attribute__((noinline)) void operator delete(void* p, std::align_val_t) noexcept
{
    klvn::test::detail::noteAudioFree(p);
    klvn::test::detail::rawFree(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    klvn::test::detail::noteAudioFree(p);
    klvn::test::detail::rawFree(p);
}
__attribute__((noinline)) void* operator new[](std::size_t size)
{
    // Forwards without counting, because the scalar form already counts. A second note here would
    // report two allocations for one array.
    return ::operator new(size);
}
__attribute__((noinline)) void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return ::operator new(size, alignment);
}
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // Counts for itself and hands a null result to the caller, instead of going through the
    // throwing form and catching its exception.
    klvn::test::detail::noteAudioAllocation();
    return klvn::test::detail::rawAllocate(size ? size : 1);
}
__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    klvn::test::detail::noteAudioAllocation();
    return klvn::test::detail::rawAllocate(size ? size : 1);
}
__attribute__((noinline)) void* operator new(std::size_t size, std::align_val_t alignment,
                                             const std::nothrow_t&) noexcept
{
    klvn::test::detail::noteAudioAllocation();
    return klvn::test::detail::rawAllocateAligned(static_cast<std::size_t>(alignment),
                                                  size ? size : 1);
}
__attribute__((noinline)) void* operator new[](std::size_t size, std::align_val_t alignment,
                                               const std::nothrow_t&) noexcept
{
    klvn::test::detail::noteAudioAllocation();
    return klvn::test::detail::rawAllocateAligned(static_cast<std::size_t>(alignment),
                                                  size ? size : 1);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept
{
    ::operator delete(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept
{
    ::operator delete(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t) noexcept
{
    ::operator delete(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    ::operator delete(p);
}
// A new expression with std::nothrow calls this form when the object's constructor throws, to give
// the block back.
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept
{
    ::operator delete(p);
}
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    ::operator delete(p);
}
__attribute__((noinline)) void operator delete(void* p, std::align_val_t,
                                               const std::nothrow_t&) noexcept
{
    ::operator delete(p);
}
// The last of the forwarding forms. Like the others it leaves the counting to the plain delete, so
// one release adds at most one to audioFrees.
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t,
                                                 const std::nothrow_t&) noexcept
{
    ::operator delete(p);
}
