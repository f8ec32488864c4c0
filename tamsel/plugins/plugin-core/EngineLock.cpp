#include "plugin-core/EngineLock.h"

#include <thread>

namespace tamsel
{
namespace
{
/// How long a waiter sleeps before it looks at the lock again without a post (a post that
/// raced its count is not lost: see unlock; this only bounds a wait should one be).
constexpr int kWaitMilliseconds = 10;
} // namespace

void EngineLock::lock()
{
    if (mutex_.tryLock())
        return;
    // Counted before the next try: an unlock either sees the count and posts, or comes before
    // that try, which then succeeds.
    waiters_.fetch_add(1);
    while (!mutex_.tryLock())
        freed_.timedWait(kWaitMilliseconds);
    waiters_.fetch_sub(1);
}

void EngineLock::lockOffline()
{
    // A counted waiter finds the lock free (this thread does not hold it) and takes it as soon
    // as it runs; the render then waits behind it, asleep as well.
    while (waiters_.load() > 0)
        std::this_thread::yield();
    lock();
}

void EngineLock::unlock() noexcept
{
    mutex_.unlock();
    // Orders the release before the look at the count, against the waiter's count-then-try.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_relaxed) > 0)
    {
        std::error_code error;
        freed_.post(error); // a failed post leaves the waiter to its time-out
    }
}
} // namespace tamsel
