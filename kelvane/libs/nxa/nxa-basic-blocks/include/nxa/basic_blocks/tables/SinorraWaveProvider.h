/*
 * nxa::basic_blocks::tables::SinorraWaveProvider: a sine served by cubic Hermite interpolation
 * from one shared table, for oscillators that keep a 32-bit phase with 2^26 steps per cycle.
 *
 * The static `curveTable` holds, for each of 4 quadrants x 4,096 positions, the sine and its
 * derivative per grid step at the position and at the next one; `hermiteWeights` holds the four
 * Hermite basis values at 4,096 fractions. A sample is one entry dotted with one weight row, so
 * it costs no transcendental call. The grid has 4,095 steps per quadrant but is read as 4,096
 * entries, so adjacent quadrants meet 1/16,380 of a cycle apart.
 *
 * An instance carries a pointer to the table and `phaseIncrementPerHz` (2^26 / sample rate),
 * which the host rewrites on every sample-rate change while oscillators may read it on other
 * threads, hence atomic.
 *
 * Threads: `initializeStatics` builds once (thread-safe); the tables are read-only afterwards.
 */
#pragma once

#include <atomic>
#include <cstdint>

namespace nxa::basic_blocks::tables
{
struct SinorraWaveProvider
{
    static constexpr int quadrantSize{4096};
    static constexpr int entries{4 * quadrantSize};
    static constexpr std::uint32_t phaseBits{26};

    alignas(16) static float curveTable[entries][4];          // {v[j], d[j], v[j + 1], d[j + 1]}
    alignas(16) static float hermiteWeights[quadrantSize][4]; // {h00, h10, h01, h11}

    /// Builds both tables once; later calls do nothing.
    static void initializeStatics();

    /// The sine at `phase` (low 26 bits one cycle): entry (phase >> 12) & 16383, weights
    /// phase & 4095.
    float valueAt(std::uint32_t phase) const noexcept
    {
        const float* e = table[(phase >> 12) & (entries - 1)];
        const float* w = hermiteWeights[phase & (quadrantSize - 1)];
        return e[0] * w[0] + e[1] * w[1] + e[2] * w[2] + e[3] * w[3];
    }

    /// The table read by `valueAt`; null until the owner points it at `curveTable`.
    const float (*table)[4]{nullptr};
    /// Phase steps per sample and hertz: 2^26 / sample rate; 0 until a rate is set.
    std::atomic<double> phaseIncrementPerHz{0.0};
};
} // namespace nxa::basic_blocks::tables
