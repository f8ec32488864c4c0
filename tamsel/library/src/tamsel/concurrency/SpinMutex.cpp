/*
 * Takes the lock by retrying `tryLock` in three stages: 5 tries back to back, 10 with a pause
 * after each, then rounds of 3000 tries with ten pauses after each.
 */
#include "tamsel/concurrency/SpinMutex.h"

#include <sched.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace sfz
{
namespace
{
inline void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

void SpinMutex::lock() noexcept
{
    for (int i = 0; i < 5; ++i)
    {
        if (tryLock())
            return;
    }
    for (int i = 0; i < 10; ++i)
    {
        if (tryLock())
            return;
        cpuPause();
    }
    for (;;)
    {
        for (int i = 0; i < 3000; ++i)
        {
            if (tryLock())
                return;
            for (int k = 0; k < 10; ++k)
                cpuPause();
        }
        // Lets a holder that waits for this core run and unlock.
        sched_yield();
    }
}
} // namespace sfz
