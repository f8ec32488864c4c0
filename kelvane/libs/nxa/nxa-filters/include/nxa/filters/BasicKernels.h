/*
 * The basic filter kernels: pass-through, the classic state-variable, driven and clean biquad
 * forms, the four-stage ladder with its four output taps, sample and hold, and the comb filters.
 *
 * Every kernel is a FilterUnitKernel: it advances the coefficients it uses by their per-sample
 * increments (before use unless said otherwise), computes one output per lane and stores its
 * registers back. Lanes never read each other's values.
 *
 * Registers by kernel:
 *  - state-variable 12 dB: R0 band, R1 low, R2 gain; 24 dB adds R3 band, R4 low of section 2;
 *  - driven biquad: R0, R1 (section 1), R2 gain, R3, R4 (section 2);
 *  - clean biquad 12 dB: R0, R1, R2 gain; 24 dB: R0..R3 and R4 gain;
 *  - ladder: R0..R3 the stage outputs, R4 the last output of stage 4;
 *  - sample and hold: R0 phase, R1 held value.
 * The comb kernels read and write the lanes' delay lines (N + 12 floats each, N = 4,096 for the
 * short combs, 131,072 for the long one) and advance the lanes' write positions; inactive lanes
 * keep their buffers untouched.
 */
#pragma once

#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
constexpr int shortCombLength{4096};
constexpr int longCombLength{131072};
/// Floats past the end of a delay line that mirror its first samples.
constexpr int combMirror{12};

FourLane svfLowpass12Kernel(FourLaneFilterState& state, FourLane input);
FourLane svfHighpass12Kernel(FourLaneFilterState& state, FourLane input);
FourLane svfBandpass12Kernel(FourLaneFilterState& state, FourLane input);
FourLane svfLowpass24Kernel(FourLaneFilterState& state, FourLane input);
FourLane svfHighpass24Kernel(FourLaneFilterState& state, FourLane input);
FourLane svfBandpass24Kernel(FourLaneFilterState& state, FourLane input);

FourLane drivenBiquad12Kernel(FourLaneFilterState& state, FourLane input);
FourLane drivenBiquad24Kernel(FourLaneFilterState& state, FourLane input);

FourLane cleanBiquad12Kernel(FourLaneFilterState& state, FourLane input);
FourLane cleanBiquad24Kernel(FourLaneFilterState& state, FourLane input);

/// The ladder with its output after stage `Stages` (1 to 4: 6 to 24 dB).
template <int Stages> FourLane dorvelLadderKernel(FourLaneFilterState& state, FourLane input);
extern template FourLane dorvelLadderKernel<1>(FourLaneFilterState&, FourLane);
extern template FourLane dorvelLadderKernel<2>(FourLaneFilterState&, FourLane);
extern template FourLane dorvelLadderKernel<3>(FourLaneFilterState&, FourLane);
extern template FourLane dorvelLadderKernel<4>(FourLaneFilterState&, FourLane);

FourLane sampleAndHoldKernel(FourLaneFilterState& state, FourLane input);

FourLane combFixedMixKernel(FourLaneFilterState& state, FourLane input);
FourLane combVariableMixKernel(FourLaneFilterState& state, FourLane input);
FourLane combLongKernel(FourLaneFilterState& state, FourLane input);

/// v - (4/27) v^3 with v clamped to [-1.5, 1.5]: maps that range onto [-1, 1].
FourLane cubicSoftClip(FourLane x) noexcept;
/// v - v^3 / 3456 with v clamped to [-12, 12]: maps that range onto [-11.5, 11.5].
FourLane ladderSoftClip(FourLane x) noexcept;
} // namespace nxa::filters
