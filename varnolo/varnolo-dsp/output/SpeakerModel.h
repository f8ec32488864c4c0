#pragma once
// Loudspeaker: cone nonlinearity, soft limiting, thermal compression (the voice coil heats with
// the smoothed signal power over about 5 s) and the band limits of the cabinet. "Speaker
// Character" 0..1 blends from a transparent 20 Hz .. 20 kHz band (bypassed below 0.001) to the
// full model with a 30 Hz .. 5500 Hz band.
//
// Built for the host rate (Hz). Audio thread: process() costs one tanh and one square root;
// setCharacter() redesigns both filters (called only when the character moves).

#include "output/BiquadFilter.h"

namespace varnolo
{

class SpeakerModel
{
  public:
    // Designed for character 1.0, states cleared.
    explicit SpeakerModel(double sampleRate);

    // Redesigns the filters and the cone and thermal coefficients for character s and caches
    // s; filter states and the thermal state carry on.
    void setCharacter(double s);

    // One host-rate sample.
    double process(double x);

    // Clears the thermal state and both filter states; the coefficients stay.
    void clear()
    {
        ms = 0.0;
        highPass.clear();
        lowPass.clear();
    }

    // The character the coefficients were designed for.
    double getCharacter() const { return character; }

    const BiquadFilter& getHighPass() const { return highPass; }
    const BiquadFilter& getLowPass() const { return lowPass; }
    double thermalState() const { return ms; }

  private:
    BiquadFilter highPass;
    BiquadFilter lowPass;
    double character = 1.0;
    double sampleRate;
    double a = 0.0;  // cone: square term
    double b = 0.0;  // cone: cube term
    double c = 0.0;  // thermal compression strength
    double k;        // thermal smoothing factor per sample (5 s time constant)
    double ms = 0.0; // smoothed square of the input
};

} // namespace varnolo
