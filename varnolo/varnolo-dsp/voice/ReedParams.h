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
    double f0 = 0.0;          // equal-tempered fundamental, Hz
    ModeArray ratios{};       // mode frequency / fundamental (ratios[0] = 1)
    ModeArray amplitudes{};   // mode amplitudes relative to mode 1
    ModeArray decay_rates{};  // dB per second
};

ReedParams reed_params(uint8_t note);

// Tip-mass ratio of the reed of a key (tip mass / reed mass).
double tip_mass_ratio(uint8_t note);

// Reed length in millimetres: 2.95 inches at note 33, 2 inches at 52, 1 inch at 96.
double reed_length_mm(uint8_t note);

// Eigenvalues b1..b7 of the cantilever with tip-mass ratio mu (clamped to 0..0.5).
ModeArray tip_mass_eigenvalues(double mu);

// Mean modal displacement over the last 6 mm of the reed (the part facing the pickup) relative
// to the tip, normalised to mode 1, each within 0..1.
ModeArray mode_shape_factors(double mu, double length_mm);

// Fixed fractional detuning of the key's fundamental, within +-0.00173 (about +-3 cents).
double key_detuning(uint8_t note);

// The struck fundamental of the key in Hz: the equal-tempered pitch with its detuning.
double struck_fundamental(uint8_t note);

// Fixed per-mode amplitude factors of the key, within 0.92..1.08.
ModeArray key_variation(uint8_t note);

// Logistic velocity base: 0 at velocity 0, 1 at velocity 1.
double velocity_base(double velocity);

// Exponent applied to the velocity base for a key.
double velocity_exponent(uint8_t note);

// velocity_base(velocity) raised to velocity_exponent(note).
double velocity_curve(uint8_t note, double velocity);

// Reed displacement to pickup coordinate factor, per key.
double displacement_scale(uint8_t note);

// Strength of the amplitude-dependent extra decay of the fundamental, per key.
double nonlinear_damping(uint8_t note);

} // namespace varnolo
