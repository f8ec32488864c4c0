/*
 * Reads the system's monotonic clock as whole nanoseconds and adds a process-wide offset, which
 * zero or negative advances leave unchanged so that readings never step back.
 */
#include "tamsel/utility/Clock.h"

#include <atomic>
#include <ctime>

namespace sfz
{
namespace
{
std::atomic<int64_t> clockOffset{0};
}

int64_t highResNow() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + static_cast<int64_t>(now.tv_nsec) +
           clockOffset.load(std::memory_order_relaxed);
}

void advanceClockForTesting(int64_t nanoseconds) noexcept
{
    if (nanoseconds > 0)
        clockOffset.fetch_add(nanoseconds, std::memory_order_relaxed);
}
} // namespace sfz
