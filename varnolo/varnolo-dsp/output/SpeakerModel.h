#pragma once
// Loudspeaker: cone nonlinearity, soft limiting, thermal compression (the voice coil heats with
// the smoothed signal power over about 5 s) and the band limits of the cabinet. "Speaker
// Character" 0..1 blends from a transparent 20 Hz .. 20 kHz band (bypassed below 0.001) to the
// full model with a 30 Hz .. 5500 Hz band.
//
// Built for the host rate (Hz). Audio thread: process() costs one tanh and one square root;
// set_character() redesigns both filters (called only when the character moves).

#include "output/BiquadFilter.h"

namespace varnolo
{

class SpeakerModel
{
public:
    // Designed for character 1.0, states cleared.
    explicit SpeakerModel(double sample_rate);

    // Redesigns the filters and the cone and thermal coefficients for character s and caches
    // s; filter states and the thermal state carry on.
    void set_character(double s);

    // One host-rate sample.
    double process(double x);

    // Clears the thermal state and both filter states; the coefficients stay.
    void clear()
    {
        ms_ = 0.0;
        high_pass_.clear();
        low_pass_.clear();
    }

    // The character the coefficients were designed for.
    double character() const { return character_; }

    const BiquadFilter& high_pass() const { return high_pass_; }
    const BiquadFilter& low_pass() const { return low_pass_; }
    double thermal_state() const { return ms_; }

private:
    BiquadFilter high_pass_;
    BiquadFilter low_pass_;
    double character_ = 1.0;
    double sample_rate_;
    double a_ = 0.0; // cone: square term
    double b_ = 0.0; // cone: cube term
    double c_ = 0.0; // thermal compression strength
    double k_;       // thermal smoothing factor per sample (5 s time constant)
    double ms_ = 0.0; // smoothed square of the input
};

} // namespace varnolo
