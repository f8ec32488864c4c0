#include "engine/CircuitChain.h"

#include "output/VolumeStage.h"

#include <algorithm>
#include <cmath>

namespace varnolo
{

namespace
{
double model_rate_for(double host_rate)
{
    return CircuitChain::oversamples_at(host_rate) ? 2.0 * host_rate : host_rate;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
} // namespace

CircuitChain::CircuitChain(double rate, double tremolo_depth)
    : host_rate(rate), model_rate(model_rate_for(rate)), oversampling(oversamples_at(rate)),
      preamp(model_rate), tremolo(tremolo_depth, model_rate), power_amp(model_rate), speaker(rate)
{
}

void CircuitChain::clear_states()
{
    preamp.reset();
    volume_lp = 0.0;
    oversampler.clear();
    speaker.clear();
    power_amp.clear();
}

void CircuitChain::process(const double* voice_mix, uint32_t n, ChainRamps ramps, double* model_buffer,
                           double* chain_out, float* out)
{
    if (oversampling)
        oversampler.upsample(voice_mix, model_buffer, n);
    const uint32_t per_sample = oversampling ? 2 : 1;

    for (uint32_t i = 0; i < n; ++i)
    {
        tremolo.depth = clamp01(ramps.depth.advance());
        const double v = clamp01(ramps.volume.advance());
        const double trim = ramps.trim.advance();
        const VolumeGain pot = VolumeStage::gain(v, trim, model_rate);
        volume_alpha = pot.alpha;
        for (uint32_t j = 0; j < per_sample; ++j)
        {
            const uint32_t k = i * per_sample + j;
            const double x = oversampling ? model_buffer[k] : voice_mix[i];
            double r = tremolo.step();
            if (!(r >= 1000.0)) // also catches NaN
                r = 1000.0;
            if (std::fabs(r - preamp.ldr_r()) > 0.01)
                preamp.set_ldr(r);
            const double y = preamp.process(x);
            volume_lp += (y * pot.g - volume_lp) * volume_alpha;
            const double p = power_amp.process(volume_lp);
            if (oversampling)
                model_buffer[k] = p;
            else
                chain_out[i] = p;
        }
    }
    if (oversampling)
        oversampler.downsample(model_buffer, chain_out, n);

    for (uint32_t i = 0; i < n; ++i)
    {
        const double s = clamp01(ramps.speaker.advance());
        if (std::fabs(s - speaker.character()) > 0.002)
            speaker.set_character(s);
        const float y = float(speaker.process(chain_out[i]));
        if (std::isfinite(y))
            out[i] = y;
        else
        {
            out[i] = 0.0f;
            clear_states();
        }
    }
}

} // namespace varnolo
