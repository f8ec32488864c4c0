/*
 * nxa::basic_blocks::dsp::QuadDelayLine<N>: one ring of N floats shared by four lanes that
 * advance together a quarter of the ring apart, each read with linear interpolation. Lane k's
 * sample stays N / 4 writes before lane k - 1 overwrites it, so each lane's delays must stay
 * below N / 4. Laid out to live inside one 16-byte aligned pool block.
 *
 * Threads: the owner's; no allocation.
 */
#pragma once

#include <cstdint>
#include <cstring>

#include "nxa/basic_blocks/dsp/FourLane.h"

namespace nxa::basic_blocks::dsp
{
template <int N> struct QuadDelayLine
{
    static_assert(N >= 16 && (N & (N - 1)) == 0);
    static constexpr int length{N};

    alignas(16) float buffer[N];
    alignas(16) std::int32_t startPositions[4];
    alignas(16) std::int32_t masks[4];
    alignas(16) std::int32_t writePositions[4];
    alignas(16) std::int32_t steps[4];

    /// Sets the lane starts and masks; once, when the line is placed in its block.
    void setUp() noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            startPositions[k] = k * (N / 4);
            masks[k] = N - 1;
            steps[k] = 1;
        }
    }
    /// Zeroes the ring and puts the lanes back at their starts.
    void clear() noexcept
    {
        std::memset(buffer, 0, sizeof(buffer));
        std::memcpy(writePositions, startPositions, sizeof(writePositions));
    }

    void write(FourLane x) noexcept
    {
        alignas(16) float v[4];
        _mm_store_ps(v, x);
        for (int k = 0; k < 4; ++k)
            buffer[writePositions[k]] = v[k];
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(writePositions));
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(steps));
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(masks));
        _mm_store_si128(reinterpret_cast<__m128i*>(writePositions),
                        _mm_and_si128(_mm_add_epi32(w, s), m));
    }

    /// Each lane's signal d[k] samples ago: the sample of delay i = trunc(d) and the one before
    /// it, mixed by the fraction.
    FourLane read(FourLane d) const noexcept
    {
        const __m128i i = _mm_cvttps_epi32(d);
        const FourLane f = _mm_sub_ps(d, _mm_cvtepi32_ps(i));
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(writePositions));
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(masks));
        alignas(16) std::int32_t i0[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i0), _mm_and_si128(_mm_sub_epi32(w, i), m));
        alignas(16) float a[4], b[4];
        for (int k = 0; k < 4; ++k)
        {
            a[k] = buffer[i0[k]];
            b[k] = buffer[(i0[k] - 1) & (N - 1)];
        }
        const FourLane one = _mm_set1_ps(1.f);
        return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, f), _mm_load_ps(a)),
                          _mm_mul_ps(f, _mm_load_ps(b)));
    }
};
} // namespace nxa::basic_blocks::dsp
