/*
 * Takes a block of summed voices through the circuit models in two passes. The first works sample
 * by sample at the model rate, where the tremolo sets the preamp's LDR before the preamp, volume
 * low-pass and power amp run. The second runs the speaker at the host rate, after any
 * downsampling.
 */
#include "engine/CircuitChain.h"

#include "output/VolumeStage.h"

#include <algorithm>
#include <cmath>

namespace varnolo
{

namespace
{
double modelRateFor(double hostRate)
{
    return CircuitChain::oversamplesAt(hostRate) ? 2.0 * hostRate : hostRate;
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

CircuitChain::CircuitChain(double rate, double tremoloDepth)
    : hostRate(rate), modelRate(modelRateFor(rate)), oversampling(oversamplesAt(rate)),
      preamp(modelRate), tremolo(tremoloDepth, modelRate), powerAmp(modelRate), speaker(rate)
{
}

// volumeAlpha is left alone, since process() works it out again for each host sample before using
// it.
void CircuitChain::clearStates()
{
    preamp.reset();
    volumeLp = 0.0;
    oversampler.clear();
    speaker.clear();
    powerAmp.clear();
}

void CircuitChain::process(const double* voiceMix, uint32_t n, ChainRamps ramps,
                           double* modelBuffer, double* chainOut, float* out)
{
    if (oversampling)
        oversampler.upsample(voiceMix, modelBuffer, n);
    const uint32_t perSample = oversampling ? 2 : 1;

    for (uint32_t i = 0; i < n; ++i)
    {
        // Ramps move per host sample, so when oversampling both model samples of a pair share one
        // depth, volume and trim.
        tremolo.depth = clamp01(ramps.depth.advance());
        const double v = clamp01(ramps.volume.advance());
        const double trim = ramps.trim.advance();
        const VolumeGain pot = VolumeStage::gain(v, trim, modelRate);
        volumeAlpha = pot.alpha;
        for (uint32_t j = 0; j < perSample; ++j)
        {
            const uint32_t k = i * perSample + j;
            const double x = oversampling ? modelBuffer[k] : voiceMix[i];
            double r = tremolo.step();
            if (!(r >= 1000.0)) // also catches NaN
                r = 1000.0;
            // The comparison is with the value last set, so a slow drift adds up until it passes
            // 0.01 ohm and is not lost.
            if (std::fabs(r - preamp.getLdrR()) > 0.01)
                preamp.setLdr(r);
            const double y = preamp.process(x);
            volumeLp += (y * pot.g - volumeLp) * volumeAlpha;
            const double p = powerAmp.process(volumeLp);
            if (oversampling)
                modelBuffer[k] = p;
            else
                chainOut[i] = p;
        }
    }
    if (oversampling)
        oversampler.downsample(modelBuffer, chainOut, n);

    for (uint32_t i = 0; i < n; ++i)
    {
        const double s = clamp01(ramps.speaker.advance());
        // Small moves wait until they add up to more than 0.002, which spares a setCharacter call
        // on most samples of a slow ramp.
        if (std::fabs(s - speaker.getCharacter()) > 0.002)
            speaker.setCharacter(s);
        const float y = float(speaker.process(chainOut[i]));
        if (std::isfinite(y))
            out[i] = y;
        else
        {
            out[i] = 0.0f;
            clearStates();
        }
    }
}

} // namespace varnolo
