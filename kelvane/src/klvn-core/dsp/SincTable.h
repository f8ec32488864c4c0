/*
 * klvn::dsp::SampleSincTable: the 16-tap windowed-sinc kernel of sample playback, tabulated at
 * 257 phases (phase i at the fraction i / 256), with per-phase deltas and 16-bit copies.
 * The 16-bit kernels read their coefficients and deltas from `rows16`, where each frame's pair
 * of rows shares one 64-byte line.
 *
 * Tap j of phase i lies at x = 7 - j + i / 256 and holds 0.95 sinc(0.95 x) w(x), w being a
 * Kaiser window over the 16 taps, w(x) = I0(5 pi sqrt(1 - (x / 8)^2)) / I0(5 pi).
 */
#pragma once

#include <atomic>
#include <cstdint>

namespace klvn::dsp
{
/// The modified Bessel function of the first kind and order zero by the polynomial
/// approximations of Abramowitz and Stegun (9.8.1 below 3.75, 9.8.2 from 3.75 up).
double besselI0Polynomial(double x) noexcept;

struct SampleSincTable
{
    static constexpr int phases{256};
    static constexpr int tapCount{16};

    float taps[phases + 1][tapCount]{};
    float tapDeltas[phases][tapCount]{}; // (taps[i + 1] - taps[i]) / 65536
    std::int16_t taps16[phases + 1][tapCount]{};
    std::int16_t tapDeltas16[phases][tapCount]{};
    /// The 16-bit taps and deltas a frame reads, side by side in one cache line: entry 2 i holds
    /// the taps and deltas of phase i; entry 2 i + 1 the taps of phase i + 1 and the deltas of
    /// phase i (what a fraction in the upper half of phase i reads when it rounds to the next
    /// phase). The entry of a fraction of 24 bits is its bits 15..23.
    struct alignas(64) Row16
    {
        std::int16_t taps[tapCount];
        std::int16_t deltas[tapCount];
    };
    static_assert(sizeof(Row16) == 64);
    Row16 rows16[2 * phases]{};
    std::atomic<bool> built{false};

    /// Fills the table once; returns at once when it is built. Thread-safe.
    void initialize();
};

/// The process-wide playback interpolation table.
extern SampleSincTable sincTable;
} // namespace klvn::dsp
