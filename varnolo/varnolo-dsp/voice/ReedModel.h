#pragma once
// The modal reed of one voice: seven decaying sinusoidal modes, each a rotating phasor, with an
// onset window at the strike, an amplitude-dependent extra decay of the fundamental and the
// damper that stops the modes when the key is let go. The output is the reed displacement at
// the pickup (dimensionless, before the pickup scale).
//
// A plain value type with no heap memory. Audio thread: render() and startDamper() allocate
// nothing; render() uses no sine or cosine per mode (exponentials only during the damper ramp,
// pow only during the onset window for velocities strictly between about 0.001 and 0.999).

#include "voice/ReedParams.h"

#include <array>
#include <cstdint>

namespace varnolo
{

struct ReedMode
{
    double x = 0.0; // phasor; x runs as sin(n w) because the phasor starts at (0, 1)
    double y = 1.0;
    double cosW = 1.0; // rotation per sample
    double sinW = 0.0;
    double amplitude = 0.0;
    double decay = 1.0; // per-sample envelope factor
    double envelope = 1.0;
    double dampRate = 0.0;   // damper rate, nepers per sample at full strength
    double dampFactor = 1.0; // exp(-dampRate)
};

struct ReedSetup;

struct ReedModel
{
    std::array<ReedMode, kReedModeCount> modes{};
    uint64_t sampleIndex = 0;
    uint64_t attackLen = 0;   // onset window length, samples
    double attackStep = 0.0;  // pi / attackLen (0 when the window is empty)
    double attackPower = 1.0; // 2 - velocity
    double nonlinearCoeff = 0.0;
    // Damper state.
    bool damperActive = false;
    bool damperRampDone = false;
    double damperRampLen = 0.0; // samples
    double damperCount = 0.0;   // samples since the damper started

    // Sets up a struck reed. note 33..96, velocity 0..1, sampleRate in Hz; with mlpEnabled
    // the learned corrections of modes 2 and 3 apply.
    static ReedSetup setup(uint8_t note, double velocity, double sampleRate, bool mlpEnabled);

    // Adds the next count samples of displacement into out[0..count).
    void render(double* out, uint32_t count);

    // Starts (or restarts) the damper ramp. Notes above 91 have no damper.
    void startDamper(uint8_t note, double sampleRate);
};

struct ReedSetup
{
    ReedModel reed;
    double displacementScale = 0.0; // Y: reed displacement to pickup coordinate factor
    double fundamental = 0.0;       // G: struck fundamental in Hz
};

} // namespace varnolo
