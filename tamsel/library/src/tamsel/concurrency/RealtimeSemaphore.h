/*
 * RealtimeSemaphore: a counting semaphore that wakes the plug-in's worker and the file pool's
 * threads. It may be posted from any thread, the audio thread included (posting never blocks and
 * never allocates). Operating-system failures throw std::system_error with the system's code;
 * a time-out is not a failure.
 */
#pragma once

#include <cstdint>
#include <semaphore.h>
#include <system_error>

namespace sfz
{
class RealtimeSemaphore
{
  public:
    explicit RealtimeSemaphore(unsigned initialCount = 0);
    ~RealtimeSemaphore();
    RealtimeSemaphore(const RealtimeSemaphore&) = delete;
    RealtimeSemaphore& operator=(const RealtimeSemaphore&) = delete;

    void post();
    /// Like post, but reports a failure in `error` instead of throwing.
    void post(std::error_code& error) noexcept;
    void wait();
    /// True when the count was lowered within `milliseconds`, false on time-out.
    bool timedWait(int32_t milliseconds);
    bool tryWait() { return timedWait(0); }

  private:
    sem_t semaphore_{};
    bool created_{false};
};
} // namespace sfz
