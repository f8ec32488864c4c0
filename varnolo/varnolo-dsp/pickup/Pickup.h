#pragma once
// The electrostatic pickup of one voice: the reed swings in front of a charged plate, giving a
// static nonlinear response (PickupSpline), followed by an inverting first-order high-pass at
// 880.5 Hz whose capacitance follows the signal, and a fixed gain. The output is the voltage
// fed to the preamplifier, before the voice's per-note level.
//
// A plain value type. Audio thread: process() costs one spline evaluation and one division;
// noteLevel() and pickupLevel() run two 64-point analyses per note-on; nothing allocates.

#include "pickup/PickupSpline.h"

#include <cstdint>

namespace varnolo
{

struct Pickup
{
    const PickupSpline* pickupTable = nullptr;
    double hpOut = 0.0;       // high-pass output state
    double prevSignal = 0.0;  // response of the previous sample
    double prevCap = 1.0;     // capacitance factor of the previous sample
    double hpCoeff = 0.0;     // pi * 880.5 / sample rate
    double polarity = 1.0;    // +1 up to note 52, -1 from 53
    double restLevel = 0.0;   // response at the rest position
    double pickupScale = 1.0; // reed displacement to pickup coordinate factor

    // Pickup of a key at rest. displacementScale is the key's Y from the reed set-up.
    static Pickup start(uint8_t note, double sampleRate, double displacementScale);

    // One sample: reed displacement (plus attack noise) in, pickup voltage out.
    double process(double d)
    {
        const double u =
            pickupTable->eval(polarity * pickupScale * d + kPickupRestPosition) - restLevel;
        const double cap = 1.0 + 0.0125 * u;
        const double cm = (prevCap + cap) / 2.0;
        // Trapezoidal step of c(t) dy/dt = -du/dt - 2 pi 880.5 y.
        hpOut = ((cm - hpCoeff) * hpOut - (u - prevSignal)) / (hpCoeff + cm);
        prevSignal = u;
        prevCap = cap;
        return kOutputGain * hpOut;
    }

    static constexpr double kOutputGain = 1.8375;
    static constexpr double kCornerHz = 880.5;
};

// Steady-state pickup output for a sine displacement of the given amplitude (pickup coordinate)
// and frequency (Hz), through a first-order high-pass at corner (Hz): a 64-point analysis of the
// key's response curve, harmonics 1..8.
double pickupLevel(uint8_t note, double amplitude, double frequency, double corner);

// The voice's output gain: makes every note as loud as note 60 at the same velocity, then
// applies the fixed level, the treble slope and the key's voicing trim.
double noteLevel(uint8_t note, double velocity);

} // namespace varnolo
