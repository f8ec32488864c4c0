/*
 * SpinMutex: a lock for short critical sections, one 32-bit word (0 free, 1 held).
 *
 * The plug-in holds one around every engine call; its audio thread only ever calls `tryLock`.
 * `lock` spins with a growing back-off and yields the time slice after long waits; it never
 * enters the kernel otherwise. No fairness, no time-out.
 */
#pragma once

#include <atomic>
#include <cstdint>

namespace sfz
{
class SpinMutex
{
  public:
    SpinMutex() = default;
    SpinMutex(const SpinMutex&) = delete;
    SpinMutex& operator=(const SpinMutex&) = delete;

    void lock() noexcept;
    bool tryLock() noexcept { return word_.exchange(1, std::memory_order_seq_cst) == 0; }
    void unlock() noexcept { word_.store(0, std::memory_order_release); }

    // Standard Lockable names, so std::lock_guard and std::unique_lock work.
    bool try_lock() noexcept { return tryLock(); }

  private:
    std::atomic<int32_t> word_{0};
};
} // namespace sfz
