#include "voice/PianoVoice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnolo
{

namespace
{
constexpr uint32_t kNoiseFadeSteps = 16;

uint32_t samples_for(double seconds, double sample_rate)
{
    const double n = std::clamp(seconds * sample_rate, 0.0, 4294967295.0);
    return n >= 0.0 ? uint32_t(n) : 0; // a rate that is not a number gives no samples
}
} // namespace

void AttackNoise::render(double* out, uint32_t count)
{
    const uint32_t done = std::min(count, noise_remaining);
    for (uint32_t i = 0; i < done; ++i)
    {
        double fade = 1.0;
        if (noise_fade > 0)
        {
            fade = (1.0 - std::cos((kNoiseFadeSteps - noise_fade) * std::numbers::pi / kNoiseFadeSteps)) / 2.0;
            --noise_fade;
        }
        noise_state = noise_state * 1664525u + 1013904223u;
        const double t = double(int32_t(noise_state)) / 2147483647.0;
        out[i] += fade * noise_amp * noise_filter.process(t);
        noise_amp *= noise_decay;
    }
    noise_remaining -= done;
}

PianoVoice PianoVoice::start(uint8_t note, double velocity, double sample_rate, uint32_t seed,
                             bool mlp_enabled)
{
    const ReedSetup setup = ReedModel::setup(note, velocity, sample_rate, mlp_enabled);

    PianoVoice v;
    v.reed = setup.reed;
    v.pickup = Pickup::start(note, sample_rate, setup.displacement_scale);

    v.noise.noise_amp = 0.025 * velocity * velocity;
    v.noise.noise_decay = std::exp(-1.0 / (0.003 * sample_rate));
    v.noise.noise_remaining = samples_for(0.015, sample_rate);
    v.noise.noise_fade = kNoiseFadeSteps;
    v.noise.noise_state = seed;
    const double centre = std::min(std::max(5.0 * setup.fundamental, 200.0), 2000.0);
    v.noise.noise_filter = BiquadFilter(BiquadKind::BandPass, centre, 0.7, sample_rate);

    v.level = note_level(note, velocity);
    v.sample_rate = sample_rate;
    v.note = note;
    return v;
}

void PianoVoice::render(double* out, uint32_t count)
{
    std::fill(out, out + count, 0.0);
    reed.render(out, count);
    noise.render(out, count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = pickup.process(out[i]) * level;
}

void PianoVoice::release() { reed.start_damper(note, sample_rate); }

} // namespace varnolo
