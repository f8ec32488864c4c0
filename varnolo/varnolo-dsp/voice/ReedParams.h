#pragma once
// Per-key physics of the electric piano's steel reeds: the seven vibration modes of a cantilever
// with a tip mass (frequency ratios, mode amplitudes seen at the pickup, decay rates), the fixed
// per-key detuning and variation, the velocity response and the per-key displacement and
// nonlinear damping tables.
//
// Notes are MIDI note numbers (33..96 in use), frequencies in Hz, lengths in millimetres, decay
// rates in dB per second, velocities 0..1. Every function is pure and reads only static tables:
// safe on the audio thread, no allocation.

#include <array>
#include <cstdint>

namespace varnolo
{

inline constexpr int kReedModeCount = 7;
using ModeArray = std::array<double, kReedModeCount>;

struct ReedParams
{
    double f0 = 0.0;        // equal-tempered fundamental, Hz
    ModeArray ratios{};     // mode frequency / fundamental (ratios[0] = 1)
    ModeArray amplitudes{}; // mode amplitudes relative to mode 1
    ModeArray decayRates{}; // dB per second
};

ReedParams reedParams(uint8_t note);

// Tip-mass ratio of the reed of a key (tip mass / reed mass).
double tipMassRatio(uint8_t note);

// Reed length in millimetres: 2.95 inches at note 33, 2 inches at 52, 1 inch at 96.
double reedLengthMm(uint8_t note);

// Eigenvalues b1..b7 of the cantilever with tip-mass ratio mu (clamped to 0..0.5).
ModeArray tipMassEigenvalues(double mu);

// Mean modal displacement over the last 6 mm of the reed (the part facing the pickup) relative
// to the tip, normalised to mode 1, each within 0..1.
ModeArray modeShapeFactors(double mu, double lengthMm);

// Fixed fractional detuning of the key's fundamental, within +-0.00173 (about +-3 cents).
double keyDetuning(uint8_t note);

// The struck fundamental of the key in Hz: the equal-tempered pitch with its detuning.
double struckFundamental(uint8_t note);

// Fixed per-mode amplitude factors of the key, within 0.92..1.08.
ModeArray keyVariation(uint8_t note);

// Logistic velocity base: 0 at velocity 0, 1 at velocity 1.
double velocityBase(double velocity);

// Exponent applied to the velocity base for a key.
double velocityExponent(uint8_t note);

// velocityBase(velocity) raised to velocityExponent(note).
double velocityCurve(uint8_t note, double velocity);

// Reed displacement to pickup coordinate factor, per key.
double displacementScale(uint8_t note);

// Strength of the amplitude-dependent extra decay of the fundamental, per key.
double nonlinearDamping(uint8_t note);

} // namespace varnolo
