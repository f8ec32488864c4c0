/*
 * The five sample interpolators of playback. Each reads a window of 16 frames around the
 * playhead (element j is frame p - 8 + j for a playhead at frame p) and evaluates the signal at
 * frame p - 1 + f / 2^24, f being the 24-bit fraction:
 *  - sinc: the 16-tap windowed sinc of `sincTable`, its 257 phases interpolated by the low 16
 *    bits of the fraction (16-bit data in integer arithmetic);
 *  - linear, hold (frame p - 1), and a four-point cubic over frames p - 2 .. p + 1;
 *  - anti-aliased hold: the cubic at a fraction warped by the playback rate, which holds each
 *    frame longer the further the rate is from 1 (the identity at rate 1).
 * 16-bit frames count as v / 32768.
 *
 * Header-only so that the kernels inline them. Threads: any; the sinc table is read-only once
 * built.
 */
#pragma once

#include <cstdint>

#include <emmintrin.h>

#include "dsp/SincTable.h"

namespace klvn::dsp::interpolation
{
inline constexpr float int16Scale{1.f / 32768.f};
inline constexpr float fractionScale{1.f / 16777216.f};

inline float frameValue(float v) noexcept
{
    return v;
}
inline float frameValue(std::int16_t v) noexcept
{
    return static_cast<float>(v) * int16Scale;
}

/// The warp of the anti-aliased hold for one rate; computed once per kernel call.
struct WarpParameters
{
    float m{0.f};
    float l{0.f};
    int squarings{0};
};

/// Warp parameters for `step` (|increment|, 8.24); a step of 0 counts as 2^-24.
WarpParameters warpForStep(std::int64_t step) noexcept;

template <typename T> inline float hold(const T* w) noexcept
{
    return frameValue(w[7]);
}

template <typename T> inline float linear(const T* w, float t) noexcept
{
    return (1.f - t) * frameValue(w[7]) + t * frameValue(w[8]);
}

template <typename T> inline float cubic(const T* w, float t) noexcept
{
    const float y0 = frameValue(w[6]);
    const float y1 = frameValue(w[7]);
    const float y2 = frameValue(w[8]);
    const float y3 = frameValue(w[9]);
    const float a = (3.f * (y1 - y2) - y0 + y3) * 0.5f;
    const float b = 2.f * y2 + y0 - (5.f * y1 + y3) * 0.5f;
    const float c = (y2 - y0) * 0.5f;
    return ((a * t + b) * t + c) * t + y1;
}

template <typename T>
inline float antiAliasedHold(const T* w, float t, const WarpParameters& p) noexcept
{
    float u = t + (p.l * t + p.m) * (t * t - t);
    for (int i = 0; i < p.squarings; ++i)
        u *= u;
    return cubic(w, u);
}

inline float sinc(const float* w, std::int32_t fraction) noexcept
{
    const auto& table = sincTable;
    const int k = (fraction >> 16) & 255;
    const auto s = static_cast<float>(fraction & 0xFFFF);
    const float* c = table.taps[k];
    const float* d = table.tapDeltas[k];
    float sum{0.f};
    for (int j = 0; j < SampleSincTable::tapCount; ++j)
        sum += (c[j] + d[j] * s) * w[j];
    return sum;
}

// 16-bit frames: each tap's coefficient is c + ((d x s) >> 16), s the low 16 bits of the
// fraction, summed as c x w in 32-bit integers. The coefficient lies between two phases' 16-bit
// taps, so it fits 16 bits and eight taps at a time take one multiply-add; the sum is exact, so
// the order of the additions does not matter.
inline float sinc(const std::int16_t* w, std::int32_t fraction) noexcept
{
    const auto& table = sincTable;
    const int k = (fraction >> 16) & 255;
    const std::int32_t s = fraction & 0xFFFF;
    // (d x s) >> 16 by a signed 16-bit multiply: s from 32768 on is taken as s - 65536, which
    // leaves the product 65536 x d short, so d is added back.
    const __m128i sv = _mm_set1_epi16(static_cast<std::int16_t>(static_cast<std::uint16_t>(s)));
    const __m128i back = _mm_set1_epi16(static_cast<std::int16_t>(s >= 32768 ? -1 : 0));
    // The taps and deltas of phase k, side by side in one line.
    const auto& row = table.rows16[2 * k];
    __m128i acc = _mm_setzero_si128();
    for (int h = 0; h < SampleSincTable::tapCount; h += 8)
    {
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(row.taps + h));
        const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(row.deltas + h));
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + h));
        const __m128i delta = _mm_add_epi16(_mm_mulhi_epi16(d, sv), _mm_and_si128(d, back));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_add_epi16(c, delta), x));
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<float>(_mm_cvtsi128_si32(acc)) * 1.8626451e-9f;
}

/// Interpolation `Type` (1 linear, 2 anti-aliased hold, 3 hold, 4 cubic, any other sinc) of
/// window `w` at `fraction`, chosen at compile time.
template <int Type, typename T>
inline float interpolateAs(const T* w, std::int32_t fraction, const WarpParameters& warp) noexcept
{
    const float t = static_cast<float>(fraction) * fractionScale;
    if constexpr (Type == 1)
        return linear(w, t);
    else if constexpr (Type == 2)
        return antiAliasedHold(w, t, warp);
    else if constexpr (Type == 3)
        return hold(w);
    else if constexpr (Type == 4)
        return cubic(w, t);
    else
        return sinc(w, fraction);
}

/// The interpolation `type` (0..4; others read as sinc) of window `w` at `fraction`.
template <typename T>
inline float interpolate(std::int32_t type, const T* w, std::int32_t fraction,
                         const WarpParameters& warp) noexcept
{
    const float t = static_cast<float>(fraction) * fractionScale;
    switch (type)
    {
    case 1:
        return linear(w, t);
    case 2:
        return antiAliasedHold(w, t, warp);
    case 3:
        return hold(w);
    case 4:
        return cubic(w, t);
    default:
        return sinc(w, fraction);
    }
}
} // namespace klvn::dsp::interpolation
