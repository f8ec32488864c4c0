/*
 * Pitch to frequency ratio by table: 2^(n / 12) and 2^(-n / 12) for a pitch n in semitones,
 * with the exponent clamped to [-15, 17] octaves. Built once on first use (thread-safe) and read
 * without locks afterwards; linear interpolation between thousandths of an octave.
 */
#pragma once

namespace nxa::basic_blocks::tables
{
/// 2^(n / 12), n in semitones.
float pitchToRatio(float n) noexcept;
/// 2^(-n / 12), n in semitones.
float pitchToInverseRatio(float n) noexcept;
} // namespace nxa::basic_blocks::tables
