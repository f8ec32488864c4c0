/*
 * Pitch to frequency ratio by table: 2^(n / 12) and 2^(-n / 12) for a pitch n in semitones,
 * with the exponent clamped to [-15, 17] octaves; linear interpolation between thousandths of an
 * octave. The table is built by `preparePitchRatioTables`, which an engine calls before its
 * audio runs (the first look-up builds it otherwise, under a lock: thread-safe, but not for an
 * audio thread); afterwards it is read without locks.
 *
 * The look-ups are inline: a coefficient design reads one every block of every voice, and
 * the call and the out-of-line check that the table is built cost more than the look-up. What
 * is left of the check on the way is one load and one branch.
 */
#pragma once

#include <algorithm>
#include <atomic>

#include "nxa/basic_blocks/tables/PowerOfTwoTable.h"

namespace nxa::basic_blocks::tables
{
/// Builds the table once per process; later calls return at once. Thread-safe.
void preparePitchRatioTables() noexcept;

namespace detail
{
/// The table the look-ups read. Constant-initialised, so it exists before any static
/// constructor runs; filled by `preparePitchRatioTables` before audio, or on the first look-up
/// of a process that never called it.
extern PowerOfTwoTable pitchRatioTable;

/// 2^(octaves - 15) for octaves already clamped to [0, 32].
[[gnu::always_inline]] inline float ratioOfOctaves(float octaves) noexcept
{
    auto& table = pitchRatioTable;
    if (!table.built.load(std::memory_order_acquire)) [[unlikely]]
        table.init();
    const int i = static_cast<int>(octaves);
    const float c = (octaves - static_cast<float>(i)) * 1000.0f;
    const int j = std::min(static_cast<int>(c), PowerOfTwoTable::fineSize - 2);
    const float t = c - static_cast<float>(j);
    const float octave = i < PowerOfTwoTable::coarseFilled ? table.coarse[i] : 131072.0f;
    return ((1.0f - t) * table.fine[j] + t * table.fine[j + 1]) * octave;
}

/// Octaves clamped to [0, 32]; a value that is not a number reads as 0 and never becomes an
/// index.
[[gnu::always_inline]] inline float clampedOctaves(float b) noexcept
{
    return b >= 0.0f ? std::min(b, 32.0f) : 0.0f;
}
} // namespace detail

/// 2^(n / 12), n in semitones.
inline float pitchToRatio(float n) noexcept
{
    return detail::ratioOfOctaves(detail::clampedOctaves(n / 12.0f + 15.0f));
}

/// 2^(-n / 12), n in semitones.
inline float pitchToInverseRatio(float n) noexcept
{
    return detail::ratioOfOctaves(detail::clampedOctaves(n / -12.0f + 15.0f));
}
} // namespace nxa::basic_blocks::tables
