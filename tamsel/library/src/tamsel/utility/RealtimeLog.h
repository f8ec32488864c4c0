/*
 * RealtimeLog: log lines composed on the audio thread and written later by another thread.
 *
 * The audio thread must not write to a stream, so code that runs there (the buffer pool, the
 * vector helpers' size checks) composes its line into a fixed slot of a process-wide bounded
 * queue, without allocating or locking; a non-real-time thread calls `drainRealtimeLog`, which
 * writes the waiting lines to the program's log (logging/Log.h), as warnings, in the order they
 * were posted. Lines
 * posted while the queue is full are dropped and counted.
 *
 * Several threads may post at once (one audio thread per engine); draining runs on one thread at
 * a time (it takes a lock of its own, never taken by posters).
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sfz
{
/// Builds one line in a fixed buffer: text pieces and decimal integers, truncated when too long.
class RealtimeLine
{
  public:
    static constexpr std::size_t maxLength = 200;

    RealtimeLine& operator<<(std::string_view text) noexcept;
    RealtimeLine& operator<<(int64_t value) noexcept;
    RealtimeLine& operator<<(uint64_t value) noexcept;
    RealtimeLine& operator<<(int value) noexcept { return *this << static_cast<int64_t>(value); }
    RealtimeLine& operator<<(unsigned value) noexcept
    {
        return *this << static_cast<uint64_t>(value);
    }

    std::string_view text() const noexcept { return {chars_, length_}; }

  private:
    char chars_[maxLength];
    std::size_t length_{0};
};

/// Queues a line (without its newline) for the next drain; false when the queue was full.
bool postRealtimeLog(const RealtimeLine& line) noexcept;
/// Writes every queued line to the program's log as a warning. Returns the number of lines
/// written (those the log's level filter drops included).
std::size_t drainRealtimeLog();
/// Lines dropped because the queue was full, since the process started.
uint64_t droppedRealtimeLogLines() noexcept;
/// Lines queued since the process started (a count that changes when a line is posted).
uint64_t postedRealtimeLogLines() noexcept;
} // namespace sfz
