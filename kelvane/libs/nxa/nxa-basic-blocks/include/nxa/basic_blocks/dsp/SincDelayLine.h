/*
 * nxa::basic_blocks::dsp::SincDelayLine<N>: one mono ring of N floats (N a power of two) read
 * with the 12-tap windowed sinc of the narrow SincTable kernel. The ring is followed by a copy
 * of its first 12 samples, so that 12 consecutive samples can be read from anywhere without
 * wrapping. The record is laid out to live inside one pool block: the owner sets it up in place
 * and leaves it there when the block goes back.
 *
 * Threads: the owner's; no allocation.
 */
#pragma once

#include <cstdint>
#include <cstring>

#include "nxa/basic_blocks/tables/SincTable.h"

namespace nxa::basic_blocks::dsp
{
template <int N> struct SincDelayLine
{
    static_assert(N >= 16 && (N & (N - 1)) == 0);
    static constexpr int taps{12};
    static constexpr std::int32_t mask{N - 1};
    static constexpr int length{N};

    float buffer[N + taps];
    std::int32_t writePosition;
    const tables::SincTable* table;

    /// Zeroes the ring, its copy and the write position; keeps the table.
    void clear() noexcept
    {
        std::memset(buffer, 0, sizeof(buffer));
        writePosition = 0;
    }

    void write(float x) noexcept
    {
        buffer[writePosition] = x;
        if (writePosition < taps)
            buffer[writePosition + N] = x;
        writePosition = (writePosition + 1) & mask;
    }

    /// The signal `d` samples ago (the newest sample is delay 1). The taps span the delays
    /// i - 5 .. i + 6 around d (i = d truncated), so a read sees only written history while
    /// 6 <= i <= N - 6. The phase row is the nearest one at or below the fraction; rows are not
    /// interpolated.
    float read(float d) const noexcept
    {
        const auto i = static_cast<std::int32_t>(d);
        const std::int32_t start = (writePosition - i - 6) & mask;
        const auto p = static_cast<std::int32_t>((static_cast<float>(i) - d + 1.f) * 256.f);
        const float* c = table->narrow[p];
        const float* b = buffer + start;
        float t[taps];
        for (int k = 0; k < taps; ++k)
            t[k] = c[k] * b[k];
        float lane[4];
        for (int l = 0; l < 4; ++l)
            lane[l] = (t[4 + l] + t[l]) + t[8 + l];
        return (lane[1] + lane[3]) + (lane[0] + lane[2]);
    }
};
} // namespace nxa::basic_blocks::dsp
