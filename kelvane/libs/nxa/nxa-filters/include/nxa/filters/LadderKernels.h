/*
 * The vintage ladder kernels: a four-stage transistor-ladder lowpass solved by fourth-order
 * Runge-Kutta (four sub-steps per sample), by the two-sub-step Huovilainen model, or by its
 * one-step 2010 form with a single input saturator. Registers as each kernel's comment says.
 */
#pragma once

#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
/// C0 cutoff in radians per second, C1 resonance, C2 input compensation; R0..R3 the states.
FourLane rungeKuttaLadderKernel(FourLaneFilterState& state, FourLane input);
/// C1 resonance, C2 cutoff as a fraction of the rate, C3 input compensation; R0..R12.
FourLane huovilainenLadderKernel(FourLaneFilterState& state, FourLane input);
/// C1 resonance, C2 stage coefficient, C3 input compensation; R0..R7 and R9.
FourLane huovilainen2010LadderKernel(FourLaneFilterState& state, FourLane input);
} // namespace nxa::filters
