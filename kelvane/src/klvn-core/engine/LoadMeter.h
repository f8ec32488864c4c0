/*
 * The engine's load meter: how much of each block's real-time budget the block render took,
 * averaged over the last 64 timed blocks. The engine holds one, `Engine::loadMeter`, and times a
 * block only while an editor is connected (the one reader of the average, which the block render
 * publishes as `SharedUIMemoryState::cpuLevel`).
 *
 * Threads: audio thread only.
 */
#pragma once

#include <array>
#include <cstdint>

namespace klvn::engine
{
struct LoadMeter
{
    /// Whether this block is timed, and its start on the monotonic clock.
    bool blockTimed{false};
    std::int64_t blockStartNanos{0};
    /// The last 64 loads (percent of the budget) and their average.
    std::array<float, 64> loadRing{};
    std::int32_t loadRingIndex{0};
    float loadAverage{0.f};

    /// The monotonic clock in nanoseconds.
    static std::int64_t steadyClockNanos() noexcept;
    /// The clock the meter reads; tests may replace it.
    std::int64_t (*monotonicNanos)() noexcept {&LoadMeter::steadyClockNanos};

    /// End of a timed block of `blockFrames` frames at `sampleRate`: the block's `nanos` as a
    /// share of its real-time budget into the ring; returns the new average.
    float addBlockLoad(std::int64_t nanos, double sampleRate, int blockFrames) noexcept;
};
} // namespace klvn::engine
