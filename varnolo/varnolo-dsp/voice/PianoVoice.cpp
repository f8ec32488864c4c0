#include "voice/PianoVoice.h"
#include "voice/ReedRender.h"

#include <algorithm>
#include <cmath>

namespace varnolo
{

namespace
{
uint32_t samplesFor(double seconds, double sampleRate)
{
    const double n = std::clamp(seconds * sampleRate, 0.0, 4294967295.0);
    return n >= 0.0 ? uint32_t(n) : 0; // a rate that is not a number gives no samples
}
} // namespace

void AttackNoise::render(double* out, uint32_t count)
{
    const uint32_t done = std::min(count, noiseRemaining);
    for (uint32_t i = 0; i < done; ++i)
        out[i] += next();
    noiseRemaining -= done;
}

PianoVoice PianoVoice::start(uint8_t note, double velocity, double sampleRate, uint32_t seed,
                             bool mlpEnabled)
{
    const ReedSetup setup = ReedModel::setup(note, velocity, sampleRate, mlpEnabled);

    PianoVoice v;
    v.reed = setup.reed;
    v.pickup = Pickup::start(note, sampleRate, setup.displacementScale);

    v.noise.noiseAmp = 0.025 * velocity * velocity;
    v.noise.noiseDecay = std::exp(-1.0 / (0.003 * sampleRate));
    v.noise.noiseRemaining = samplesFor(0.015, sampleRate);
    v.noise.noiseFade = AttackNoise::kFadeSteps;
    v.noise.noiseState = seed;
    const double centre = std::min(std::max(5.0 * setup.fundamental, 200.0), 2000.0);
    v.noise.noiseFilter = BiquadFilter(BiquadKind::BandPass, centre, 0.7, sampleRate);

    v.level = noteLevel(note, velocity);
    v.sampleRate = sampleRate;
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
    const uint32_t noisy = std::min(count, n.noiseRemaining);
    const double gain = level;
    detail::renderReed(reed, count,
                       [&](uint32_t i, double d)
                       {
                           double s = 0.0;
                           s += d;
                           if (i < noisy)
                               s += n.next();
                           out[i] = p.process(s) * gain;
                       });
    n.noiseRemaining -= noisy;
    noise = n;
    pickup = p;
}

void PianoVoice::release()
{
    reed.startDamper(note, sampleRate);
}

} // namespace varnolo
