#include "voice/ReedModel.h"
#include "voice/ReedRender.h"

#include "mlp/MlpCorrector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnolo
{

namespace
{
// dB per neper, as used for the decay rates.
constexpr double kDbPerNeper = 8.686;
constexpr uint8_t kHighestDampedNote = 91;
} // namespace

ReedSetup ReedModel::setup(uint8_t note, double v, double sampleRate, bool mlpEnabled)
{
    ReedParams p = reedParams(note);
    const double G = p.f0 * (1.0 + keyDetuning(note));

    // Spectral weights of a strike lasting the contact time: short contacts excite more of the
    // upper modes.
    const double tc = std::clamp((0.75 + 0.25 * (1.0 - v)) / G, 0.0003, 0.02);
    ModeArray e;
    for (int k = 0; k < kReedModeCount; ++k)
    {
        const double a = p.ratios[k] * G * tc;
        e[k] = std::exp(-(a * a) * 0.0078125);
    }
    if (e[0] > 1e-30)
    {
        const double e1 = e[0];
        for (double& ek : e)
            ek /= e1;
    }

    const ModeArray variation = keyVariation(note);
    const double X = velocityCurve(note, v);

    ModeArray amp;
    for (int k = 0; k < kReedModeCount; ++k)
        amp[k] = p.amplitudes[k] * e[k] * variation[k] * X;

    const MlpCorrections corr = mlpEnabled ? MlpCorrector::evaluate(note, v) : MlpCorrections{};
    for (int k = 1; k <= 5; ++k)
    {
        p.decayRates[k] /= corr.divisors[k - 1];
        p.ratios[k] *= std::pow(2.0, corr.cents[k - 1] / 1200.0);
    }

    ReedSetup out;
    out.displacementScale = std::max(displacementScale(note), 0.02);
    out.fundamental = G;
    const double K = nonlinearDamping(note);

    ReedModel& r = out.reed;
    // Onset window: one to two periods of the fundamental, at least 2 ms.
    const double len = std::round(std::max((2.0 - v) / G, 0.002) * sampleRate);
    r.attackLen = len > 0.0 ? (len < 1.8446744073709552e19 ? uint64_t(len) : UINT64_MAX) : 0;
    r.attackStep = r.attackLen > 0 ? std::numbers::pi / double(r.attackLen) : 0.0;
    r.attackPower = 2.0 - v;

    for (int k = 0; k < kReedModeCount; ++k)
    {
        ReedMode& m = r.modes[k];
        const double w = 2.0 * std::numbers::pi * p.ratios[k] * G / sampleRate;
        m.x = 0.0;
        m.y = 1.0;
        m.cosW = std::cos(w);
        m.sinW = std::sin(w);
        m.amplitude = amp[k];
        m.decay = std::exp(-p.decayRates[k] / (kDbPerNeper * sampleRate));
        m.envelope = 1.0;
        m.dampRate = 0.0;
        m.dampFactor = 1.0;
    }
    r.nonlinearCoeff = std::abs(amp[0]) * (K / kDbPerNeper) * out.displacementScale / sampleRate;
    return out;
}

void ReedModel::render(double* out, uint32_t count)
{
    detail::renderReed(*this, count, [out](uint32_t i, double d) { out[i] += d; });
}

void ReedModel::startDamper(uint8_t note, double sampleRate)
{
    if (note > kHighestDampedNote)
        return;
    const double base = std::max(55.0 * std::pow(2.0, (note - 60.0) / 24.0), 0.5);
    double factor = 1.0;
    for (ReedMode& m : modes)
    {
        m.dampRate = std::min(base * factor, 2000.0) / sampleRate;
        m.dampFactor = std::exp(-m.dampRate);
        factor *= 3.0;
    }
    const double rampSeconds = note < 48 ? 0.05 : (note <= 71 ? 0.025 : 0.008);
    damperRampLen = sampleRate * rampSeconds;
    damperActive = true;
    damperRampDone = false;
    damperCount = 0.0;
}

} // namespace varnolo
