#pragma once
// The electrostatic pickup of one voice: the reed swings in front of a charged plate, giving a
// static nonlinear response (PickupSpline), followed by an inverting first-order high-pass at
// 880.5 Hz whose capacitance follows the signal, and a fixed gain. The output is the voltage
// fed to the preamplifier, before the voice's per-note level.
//
// A plain value type. Audio thread: process() costs one spline evaluation and one division;
// note_level() and pickup_level() run two 64-point analyses per note-on; nothing allocates.

#include "pickup/PickupSpline.h"

#include <cstdint>

namespace varnolo
{

struct Pickup
{
    const PickupSpline* pickup_table = nullptr;
    double hp_out = 0.0;      // high-pass output state
    double prev_signal = 0.0; // response of the previous sample
    double prev_cap = 1.0;    // capacitance factor of the previous sample
    double hp_coeff = 0.0;    // pi * 880.5 / sample rate
    double polarity = 1.0;    // +1 up to note 52, -1 from 53
    double rest_level = 0.0;  // response at the rest position
    double pickup_scale = 1.0; // reed displacement to pickup coordinate factor

    // Pickup of a key at rest. displacement_scale is the key's Y from the reed set-up.
    static Pickup start(uint8_t note, double sample_rate, double displacement_scale);

    // One sample: reed displacement (plus attack noise) in, pickup voltage out.
    double process(double d)
    {
        const double u = pickup_table->eval(polarity * pickup_scale * d + kPickupRestPosition) - rest_level;
        const double cap = 1.0 + 0.0125 * u;
        const double cm = (prev_cap + cap) / 2.0;
        // Trapezoidal step of c(t) dy/dt = -du/dt - 2 pi 880.5 y.
        hp_out = ((cm - hp_coeff) * hp_out - (u - prev_signal)) / (hp_coeff + cm);
        prev_signal = u;
        prev_cap = cap;
        return kOutputGain * hp_out;
    }

    static constexpr double kOutputGain = 1.8375;
    static constexpr double kCornerHz = 880.5;
};

// Steady-state pickup output for a sine displacement of the given amplitude (pickup coordinate)
// and frequency (Hz), through a first-order high-pass at corner (Hz): a 64-point analysis of the
// key's response curve, harmonics 1..8.
double pickup_level(uint8_t note, double amplitude, double frequency, double corner);

// The voice's output gain: makes every note as loud as note 60 at the same velocity, then
// applies the fixed level, the treble slope and the key's voicing trim.
double note_level(uint8_t note, double velocity);

} // namespace varnolo
