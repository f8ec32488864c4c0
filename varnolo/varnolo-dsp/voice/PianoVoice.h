#pragma once
// One struck key of the electric piano: the modal reed, a short burst of band-passed noise at the
// strike (added to the reed displacement, so it passes through the pickup's nonlinearity), the
// damper and the pickup with its per-note level. The output is the pickup voltage that feeds
// the preamplifier.
//
// A plain value with no heap memory: the engine may copy it (for instance to fade a stolen
// voice out). Audio thread: start(), render() and release() allocate nothing.

#include "output/BiquadFilter.h"
#include "pickup/Pickup.h"
#include "voice/ReedModel.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace varnolo
{

struct AttackNoise
{
    double noiseAmp = 0.0;       // current amplitude, starts 0.025 * velocity^2
    double noiseDecay = 1.0;     // per-sample factor, 3 ms time constant
    BiquadFilter noiseFilter;    // band-pass
    uint32_t noiseRemaining = 0; // samples still to add (15 ms at the start)
    uint32_t noiseFade = 16;     // fade-in steps left
    uint32_t noiseState = 0;     // linear congruential generator state

    // Adds the noise into out[0..min(count, noiseRemaining)).
    void render(double* out, uint32_t count);

    // The next noise sample; the caller counts noiseRemaining down.
    double next()
    {
        double fade = 1.0;
        if (noiseFade > 0)
        {
            fade = (1.0 - std::cos((kFadeSteps - noiseFade) * std::numbers::pi / kFadeSteps)) / 2.0;
            --noiseFade;
        }
        noiseState = noiseState * 1664525u + 1013904223u;
        const double t = double(int32_t(noiseState)) / 2147483647.0;
        const double term = fade * noiseAmp * noiseFilter.process(t);
        noiseAmp *= noiseDecay;
        return term;
    }

    static constexpr uint32_t kFadeSteps = 16; // raised-cosine fade-in at the strike
};

struct PianoVoice
{
    ReedModel reed;
    Pickup pickup;
    AttackNoise noise;
    double level = 0.0;      // per-note output gain
    double sampleRate = 0.0; // Hz, the rate the voice was started at
    uint8_t note = 0;

    // note 33..96 (already clamped by the caller), velocity 0..1, sampleRate the host rate in
    // Hz, seed a number that changes on every note-on (only the attack noise depends on it).
    static PianoVoice start(uint8_t note, double velocity, double sampleRate, uint32_t seed,
                            bool mlpEnabled);

    // Overwrites out[0..count) with the voice's next count samples (volts).
    void render(double* out, uint32_t count);

    // Starts the damper; again during its ramp, restarts the ramp. Notes above 91 ring on.
    void release();
};

} // namespace varnolo
