/*
 * The four-lane single-precision value that the filters and waveshapers work on, and the few
 * SIMD steps they share. Lanes are independent voices, channels or branches and never mix.
 */
#pragma once

#include <xmmintrin.h>
#include <emmintrin.h>

namespace nxa::basic_blocks::dsp
{
using FourLane = __m128;

inline FourLane lanes(float v) noexcept
{
    return _mm_set1_ps(v);
}

inline FourLane clampLanes(FourLane v, FourLane lo, FourLane hi) noexcept
{
    return _mm_max_ps(_mm_min_ps(v, hi), lo);
}

/// Round to nearest, ties to even (the default rounding mode of the SIMD unit).
inline __m128i roundToInt(FourLane v) noexcept
{
    return _mm_cvtps_epi32(v);
}

inline FourLane roundLanes(FourLane v) noexcept
{
    return _mm_cvtepi32_ps(roundToInt(v));
}

inline FourLane absLanes(FourLane v) noexcept
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

/// Picks `whenSet` in the lanes whose mask bits are all set, `otherwise` elsewhere.
inline FourLane selectLanes(FourLane mask, FourLane whenSet, FourLane otherwise) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise));
}
} // namespace nxa::basic_blocks::dsp
