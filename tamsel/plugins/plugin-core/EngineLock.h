/*
 * EngineLock: the processor's engine lock, an sfz::SpinMutex with a sleeping wait for the
 * threads that are not the audio thread.
 *
 * The audio thread takes it with one `tryLock` in real time (an atomic exchange, as the spin lock
 * itself) and with `lockOffline` when the host renders offline. Every other thread takes it with
 * `lock`, which sleeps on a semaphore while the lock is held: whoever lets go posts it when a
 * waiter is counted, so a load or a setting change waiting behind an offline render burns no
 * processor time. An offline render takes the lock block after block with hardly a gap, so
 * `lockOffline` lets a counted waiter go first; a waiter thus never waits longer than one block.
 * `unlock` never blocks: it posts the semaphore only when somebody waits (which the audio thread
 * may do, as it wakes the worker).
 */
#pragma once

#include "tamsel/concurrency/RealtimeSemaphore.h"
#include "tamsel/concurrency/SpinMutex.h"

#include <atomic>

namespace tamsel
{
class EngineLock
{
  public:
    /// Audio thread, in real time: one try, never waits.
    bool tryLock() noexcept { return mutex_.tryLock(); }
    /// Any thread but the audio thread: waits asleep until the lock is free.
    void lock();
    /// The audio thread when the host renders offline: lets the threads that wait have the lock
    /// first, then takes it.
    void lockOffline();
    void unlock() noexcept;

    // Standard Lockable names, for std::lock_guard.
    bool try_lock() noexcept { return tryLock(); }

    /// For tests: the threads now waiting in `lock`.
    int waiters() const noexcept { return waiters_.load(); }

  private:
    sfz::SpinMutex mutex_;
    std::atomic<int> waiters_{0};
    sfz::RealtimeSemaphore freed_;
};
} // namespace tamsel
