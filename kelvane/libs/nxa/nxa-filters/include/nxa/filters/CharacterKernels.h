/*
 * Kernels of the character models: the OB-Xd 2-pole state-variable filter with its diode-pair
 * resonance, the OB-Xd 4-pole ladder (an arctangent in its first stage) with its 17 output
 * mixes, the K35 lowpass and highpass, the diode ladder with its four output taps, and the
 * cutoff-warp biquad stages with a saturator inside each stage's feedback.
 */
#pragma once

#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
/// C0 g, C1 damping, C2 mode mix, C3 mix form, C4 push; R0, R1 the integrators.
FourLane obx2PoleKernel(FourLaneFilterState& state, FourLane input);
FourLane k35LowpassKernel(FourLaneFilterState& state, FourLane input);
FourLane k35HighpassKernel(FourLaneFilterState& state, FourLane input);

/// The 4-pole members of the OB-Xd 4-pole (sub-types 0..5) and of the Xpander (0..14), the
/// diode ladder taps (0..3) and the cutoff-warp members (0..11: stages - 1 + 4 x saturator,
/// tanh, soft clip, OJD); none outside the tables.
FilterUnitKernel obx4PoleKernelFor(std::uint32_t type, std::uint32_t subType) noexcept;
FilterUnitKernel diodeLadderKernelFor(std::uint32_t subType) noexcept;
FilterUnitKernel cutoffWarpKernelFor(std::uint32_t subType) noexcept;
} // namespace nxa::filters
