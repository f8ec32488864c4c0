#pragma once
// Learned per-note corrections to the reed's second and third modes: a fixed 2-16-16-4 network
// (rectified hidden layers, linear outputs) from key position and velocity to a frequency offset
// in cents and a decay-rate divisor for each of the two modes. The weights are constants; the
// network has no state.
//
// Audio thread (called once per note-on): about 350 multiply-adds, no allocation.

#include <array>
#include <cstdint>

namespace varnolo
{

struct MlpCorrections
{
    std::array<double, 5> cents{}; // frequency offsets in cents for modes 2..6
    std::array<double, 5> divisors{1.0, 1.0, 1.0, 1.0, 1.0}; // decay-rate divisors, modes 2..6
};

struct MlpCorrector
{
    // note: MIDI note number; velocity 0..1 (clamped). Only modes 2 and 3 are ever corrected;
    // the corrections fade out towards the ends of the keyboard, and notes up to 26 and from 98
    // get the no-correction values.
    static MlpCorrections evaluate(uint8_t note, double velocity);
};

} // namespace varnolo
