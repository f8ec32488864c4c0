#include "voice/PianoVoice.h"
#include "voice/ReedRender.h"

#include <algorithm>
#include <cmath>

namespace varnolo
{

namespace
{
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
        out[i] += next();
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
    v.noise.noise_fade = AttackNoise::kFadeSteps;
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
    // One pass: each reed sample gets its attack noise and goes through the pickup at once, so
    // the reed's work overlaps the pickup's serial filter. The noise and the pickup run on local
    // copies, which keeps their state out of memory while out[] is written. Per sample this is
    // exactly reed, then noise, then pickup, as ReedModel::render, AttackNoise::render and
    // Pickup::process would do it in three passes.
    AttackNoise n = noise;
    Pickup p = pickup;
    const uint32_t noisy = std::min(count, n.noise_remaining);
    const double gain = level;
    detail::render_reed(reed, count, [&](uint32_t i, double d) {
        double s = 0.0;
        s += d;
        if (i < noisy)
            s += n.next();
        out[i] = p.process(s) * gain;
    });
    n.noise_remaining -= noisy;
    noise = n;
    pickup = p;
}

void PianoVoice::release() { reed.start_damper(note, sample_rate); }

} // namespace varnolo
