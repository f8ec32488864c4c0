#pragma once
// The modal reed of one voice: seven decaying sinusoidal modes, each a rotating phasor, with an
// onset window at the strike, an amplitude-dependent extra decay of the fundamental and the
// damper that stops the modes when the key is let go. The output is the reed displacement at
// the pickup (dimensionless, before the pickup scale).
//
// A plain value type with no heap memory. Audio thread: render() and start_damper() allocate
// nothing; render() uses no sine or cosine per mode (exponentials only during the damper ramp,
// pow only during the onset window for velocities strictly between about 0.001 and 0.999).

#include "voice/ReedParams.h"

#include <array>
#include <cstdint>

namespace varnolo
{

struct ReedMode
{
    double x = 0.0;           // phasor; x runs as sin(n w) because the phasor starts at (0, 1)
    double y = 1.0;
    double cos_w = 1.0;       // rotation per sample
    double sin_w = 0.0;
    double amplitude = 0.0;
    double decay = 1.0;       // per-sample envelope factor
    double envelope = 1.0;
    double damp_rate = 0.0;   // damper rate, nepers per sample at full strength
    double damp_factor = 1.0; // exp(-damp_rate)
};

struct ReedSetup;

struct ReedModel
{
    std::array<ReedMode, kReedModeCount> modes{};
    uint64_t sample_index = 0;
    uint64_t attack_len = 0;     // onset window length, samples
    double attack_step = 0.0;    // pi / attack_len (0 when the window is empty)
    double attack_power = 1.0;   // 2 - velocity
    double nonlinear_coeff = 0.0;
    // Damper state.
    bool damper_active = false;
    bool damper_ramp_done = false;
    double damper_ramp_len = 0.0; // samples
    double damper_count = 0.0;    // samples since the damper started

    // Sets up a struck reed. note 33..96, velocity 0..1, sample_rate in Hz; with mlp_enabled
    // the learned corrections of modes 2 and 3 apply.
    static ReedSetup setup(uint8_t note, double velocity, double sample_rate, bool mlp_enabled);

    // Adds the next count samples of displacement into out[0..count).
    void render(double* out, uint32_t count);

    // Starts (or restarts) the damper ramp. Notes above 91 have no damper.
    void start_damper(uint8_t note, double sample_rate);
};

struct ReedSetup
{
    ReedModel reed;
    double displacement_scale = 0.0; // Y: reed displacement to pickup coordinate factor
    double fundamental = 0.0;        // G: struck fundamental in Hz
};

} // namespace varnolo
