/*
 * On x86 and AArch64 the constructor saves the floating-point control register and writes it back
 * with the flush bits added, and the destructor writes the saved value. Nested scopes therefore
 * unwind correctly, as an inner one hands back the mode the outer one set. On other processors the
 * object changes nothing and active reports false.
 */
#pragma once

// Sets flush-to-zero and denormals-are-zero for the current thread while in scope and restores
// the previous mode afterwards. Any thread; costs two register accesses.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace framework
{

class ScopedFlushDenormals
{
  public:
#if defined(__SSE__) || defined(__x86_64__)
    ScopedFlushDenormals() : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero);
    }
    ~ScopedFlushDenormals()
    {
        _mm_setcsr(saved);
    }

    static bool active()
    {
        return (_mm_getcsr() & (kFlushToZero | kDenormalsAreZero)) ==
               (kFlushToZero | kDenormalsAreZero);
    }

  private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved;
#elif defined(__aarch64__)
    ScopedFlushDenormals() : saved(read())
    {
        write(saved | kFlushToZero);
    }
    ~ScopedFlushDenormals()
    {
        write(saved);
    }

    static bool active()
    {
        return (read() & kFlushToZero) != 0;
    }

  private:
    // This one FPCR bit flushes denormal inputs as well as results, so no second flag is needed
    // here.
    static constexpr uint64_t kFlushToZero = uint64_t(1) << 24;
    static uint64_t read()
    {
        uint64_t v;
        asm volatile("mrs %0, fpcr" : "=r"(v));
        return v;
    }
    static void write(uint64_t v)
    {
        asm volatile("msr fpcr, %0" : : "r"(v));
    }
    uint64_t saved;
#else
    ScopedFlushDenormals() = default;
    static bool active()
    {
        return false;
    }
#endif

  public:
    // A copy would write the saved mode back a second time, possibly after the thread's mode had
    // changed.
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
};

} // namespace framework
