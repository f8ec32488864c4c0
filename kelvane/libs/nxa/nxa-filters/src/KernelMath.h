/*
 * Four-lane arithmetic shared by the filter kernels: coefficient stepping and the saturators
 * and rational approximations that replace library calls on the audio thread.
 */
#pragma once

#include "nxa/basic_blocks/dsp/FourLane.h"
#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
// Whether the processor runs AVX2, asked once when the library loads: the kernels and the
// batch's designs take their 256-bit forms where it does.
#if defined(__x86_64__) || defined(__i386__)
extern const bool blockKernelsUseAvx2;
#else
constexpr bool blockKernelsUseAvx2{false};
#endif
} // namespace nxa::filters

namespace nxa::filters::kernel_math
{
using namespace nxa::basic_blocks::dsp;

inline FourLane add(FourLane a, FourLane b) noexcept
{
    return _mm_add_ps(a, b);
}
inline FourLane sub(FourLane a, FourLane b) noexcept
{
    return _mm_sub_ps(a, b);
}
inline FourLane mul(FourLane a, FourLane b) noexcept
{
    return _mm_mul_ps(a, b);
}
inline FourLane div(FourLane a, FourLane b) noexcept
{
    return _mm_div_ps(a, b);
}
inline FourLane square(FourLane a) noexcept
{
    return _mm_mul_ps(a, a);
}

/// Ck := Ck + fraction * dCk for the listed slots.
template <int... Slots> void step(FourLaneFilterState& s, float fraction = 1.0f) noexcept
{
    if (fraction == 1.0f)
        ((s.coefficients[Slots] = add(s.coefficients[Slots], s.coefficientDeltas[Slots])), ...);
    else
        ((s.coefficients[Slots] =
              add(s.coefficients[Slots], mul(lanes(fraction), s.coefficientDeltas[Slots]))),
         ...);
}

/// tanh by a rational function, its argument clamped to [-5, 5].
inline FourLane rationalTanh(FourLane v) noexcept
{
    const FourLane w = clampLanes(v, lanes(-5.0f), lanes(5.0f));
    const FourLane w2 = square(w);
    const FourLane w4 = square(w2);
    const FourLane w6 = mul(w4, w2);
    const FourLane numerator =
        add(add(add(w6, mul(lanes(378.0f), w4)), mul(lanes(17325.0f), w2)), lanes(135135.0f));
    const FourLane denominator =
        add(add(add(mul(lanes(28.0f), w6), mul(lanes(3150.0f), w4)), mul(lanes(62370.0f), w2)),
            lanes(135135.0f));
    return mul(w, div(numerator, denominator));
}

/// e^v by a rational function, accurate for small |v|.
inline FourLane rationalExp(FourLane v) noexcept
{
    const FourLane v2 = square(v);
    const FourLane v3 = mul(v2, v);
    const FourLane v4 = square(v2);
    const FourLane even = add(add(v4, mul(lanes(180.0f), v2)), lanes(1680.0f));
    const FourLane odd = add(mul(lanes(20.0f), v3), mul(lanes(840.0f), v));
    return div(add(even, odd), sub(even, odd));
}

/// 3 (u - u^3 / 3) with u = v / 3 clamped to [-1, 1]: flat at +-2 beyond +-3.
inline FourLane ladderClip(FourLane v) noexcept
{
    const FourLane u = clampLanes(mul(v, lanes(0.33333334f)), lanes(-1.0f), lanes(1.0f));
    return mul(lanes(3.0f), sub(u, mul(lanes(0.33333334f), mul(u, square(u)))));
}
} // namespace nxa::filters::kernel_math
