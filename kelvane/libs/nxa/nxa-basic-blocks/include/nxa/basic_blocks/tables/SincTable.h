/*
 * nxa::basic_blocks::tables::SincTable: interpolation kernels for reading delay lines and
 * sample buffers at fractional positions, each tabulated at 257 phases (row i at t = i / 256):
 *  - narrow: 12 taps of a windowed sinc with cutoff 0.455, then 12 per-row deltas
 *    (the change of each tap per 1/65536 of a row step);
 *  - wide: 12 taps with cutoff 0.85;
 *  - short: 8 full-band taps as 16-bit integers scaled by 16384.
 * Tap k of a 12-tap row holds the kernel at x = 5 - k + t, tap k of the 8-tap row at
 * x = 3 - k + t; all windows are Blackman windows over the taps.
 *
 * Constructing a table fills it (24,672 sines and cosines): owners build it at load time or in
 * their own constructor, never on the audio thread. Read-only afterwards.
 */
#pragma once

#include <cstdint>

namespace nxa::basic_blocks::tables
{
struct SincTable
{
    static constexpr int rows{257};
    static constexpr int wideTaps{12};
    static constexpr int shortTaps{8};

    float narrow[rows][2 * wideTaps]{};
    float wide[rows][wideTaps]{};
    std::int16_t shortKernel[rows][shortTaps]{};

    SincTable() noexcept { initialize(); }
    /// Fills all three kernels; the deltas of the last narrow row stay zero.
    void initialize() noexcept;
};
} // namespace nxa::basic_blocks::tables
