/*
 * Resonance-warp, tri-pole and state-variable kernels, and the asymmetric saturator of the
 * cutoff-warp filters.
 *
 *  - resonance warp: n transposed direct-form biquad stages sharing one coefficient set, both
 *    state updates saturated (rational tanh or cubic soft clip), so the drive shapes the
 *    resonance;
 *  - tri-pole: three one-pole stages (lowpass or highpass each) in a loop closed by a
 *    saturating feedback, solved per sample by three correction passes;
 *  - Fast SVF: the linear trapezoidal state-variable filter (lowpass, or a mix of its outputs);
 *  - cascade SVF: two trapezoidal two-pole sections in one feedback loop, driven members
 *    saturating the loop.
 */
#pragma once

#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
/// The OJD curve: linear on [-0.3, 0.9], flat at -1 below -1.7 and at 1 above 1.1.
FourLane ojdSaturate(FourLane y) noexcept;

FourLane fastSvfLowpassKernel(FourLaneFilterState& state, FourLane input);
/// C3 x + C4 band + C5 low: every Fast SVF response but the plain lowpass.
FourLane fastSvfKernel(FourLaneFilterState& state, FourLane input);

/// The resonance-warp members of sub-types 0..7 (0..3 tanh, 4..7 soft clip, 1..4 stages), the
/// tri-pole members of sub-types 0..11 (passband + 4 (output - 1)) and the cascade members by
/// type (36..41) and sub-type; none outside the tables.
FilterUnitKernel resonanceWarpKernelFor(std::uint32_t subType) noexcept;
FilterUnitKernel tripoleKernelFor(std::uint32_t subType) noexcept;
FilterUnitKernel cascadeSvfKernelFor(std::uint32_t type, std::uint32_t subType) noexcept;
} // namespace nxa::filters
