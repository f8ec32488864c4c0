/*
 * highResNow: the engine's monotonic clock in nanoseconds. The file pool stamps handle releases
 * with it and idle collection measures idle time against it; the render loop paces collection
 * rounds with it. Lock-free and allocation-free, so the audio thread may read it.
 *
 * Tests move the clock forward with `advanceClockForTesting` instead of sleeping through the
 * pool's idle delays; the offset is process-wide and only ever grows.
 */
#pragma once

#include <cstdint>

namespace sfz
{
int64_t highResNow() noexcept;

/// Adds `nanoseconds` (0 or more) to every later reading of `highResNow`, on every thread.
void advanceClockForTesting(int64_t nanoseconds) noexcept;
} // namespace sfz
