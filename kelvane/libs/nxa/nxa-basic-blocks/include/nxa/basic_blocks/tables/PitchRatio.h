/*
 * Pitch to frequency ratio by table: 2^(n / 12) and 2^(-n / 12) for a pitch n in semitones,
 * with the exponent clamped to [-15, 17] octaves; linear interpolation between thousandths of an
 * octave. The table is built by `preparePitchRatioTables`, which an engine calls before its
 * audio runs (the first look-up builds it otherwise, under a lock: thread-safe, but not for an
 * audio thread); afterwards it is read without locks.
 */
#pragma once

namespace nxa::basic_blocks::tables
{
/// Builds the table once per process; later calls return at once. Thread-safe.
void preparePitchRatioTables() noexcept;
/// 2^(n / 12), n in semitones.
float pitchToRatio(float n) noexcept;
/// 2^(-n / 12), n in semitones.
float pitchToInverseRatio(float n) noexcept;
} // namespace nxa::basic_blocks::tables
