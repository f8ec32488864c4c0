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

inline float sinc(const std::int16_t* w, std::int32_t fraction) noexcept
{
    const auto& table = sincTable;
    const int k = (fraction >> 16) & 255;
    const std::int32_t s = fraction & 0xFFFF;
    const std::int16_t* c = table.taps16[k];
    const std::int16_t* d = table.tapDeltas16[k];
    std::int32_t sum{0};
    for (int j = 0; j < SampleSincTable::tapCount; ++j)
    {
        const std::int32_t coefficient = c[j] + ((static_cast<std::int32_t>(d[j]) * s) >> 16);
        sum += coefficient * static_cast<std::int32_t>(w[j]);
    }
    return static_cast<float>(sum) * 1.8626451e-9f;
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
