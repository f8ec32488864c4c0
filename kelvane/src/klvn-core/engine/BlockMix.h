/*
 * Mixing steps over one channel of an engine block (16 samples), four samples at a time.
 *
 * The buses and parts mix between buffers the compiler cannot tell apart (members of the same
 * bus set), so it leaves these loops one sample at a time; written out here they do the same
 * arithmetic per sample, in the same order, and give the same bits.
 */
#pragma once

#include <emmintrin.h>

#include "engine/BlockSize.h"

namespace klvn::engine::block_mix
{
static_assert(blockSize % 4 == 0);

/// to[i] += from[i].
inline void add(float* to, const float* from) noexcept
{
    for (int i = 0; i < blockSize; i += 4)
        _mm_storeu_ps(to + i, _mm_add_ps(_mm_loadu_ps(to + i), _mm_loadu_ps(from + i)));
}

/// to[i] += gain * from[i].
inline void addScaled(float* to, const float* from, float gain) noexcept
{
    const __m128 g = _mm_set1_ps(gain);
    for (int i = 0; i < blockSize; i += 4)
        _mm_storeu_ps(to + i,
                      _mm_add_ps(_mm_loadu_ps(to + i), _mm_mul_ps(g, _mm_loadu_ps(from + i))));
}

/// Zeros over both channels of a block. Written as vector stores: a `memset` of its 128 bytes
/// becomes a string store, whose start-up costs several times as much.
inline void clear(float (&block)[2][blockSize]) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    for (auto& channel : block)
        for (int i = 0; i < blockSize; i += 4)
            _mm_store_ps(channel + i, zero);
}

/// The largest |x[i]|. Maximum is exact in any order, and `_mm_max_ps(v, m)` keeps `m` where
/// `v` is NaN, so a NaN sample is passed over as `std::max(m, std::fabs(v))` passes it over.
inline float largestMagnitude(const float* x) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 m = _mm_setzero_ps();
    for (int i = 0; i < blockSize; i += 4)
        m = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), m);
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}
} // namespace klvn::engine::block_mix
