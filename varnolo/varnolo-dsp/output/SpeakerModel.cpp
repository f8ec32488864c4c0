#include "output/SpeakerModel.h"

#include <cmath>

namespace varnolo
{

namespace
{
// Below this character the speaker passes its input through unchanged.
constexpr double kBypassCharacter = 0.001;
} // namespace

SpeakerModel::SpeakerModel(double sampleRate) : sampleRate(sampleRate), k(1.0 / (5.0 * sampleRate))
{
    setCharacter(1.0);
}

void SpeakerModel::setCharacter(double s)
{
    character = s;
    highPass.design(BiquadKind::HighPass, 20.0 * std::pow(1.5, s), 0.75, sampleRate);
    lowPass.design(BiquadKind::LowPass, 20000.0 * std::pow(0.275, s), 0.707, sampleRate);
    a = 0.2 * s;
    b = 0.6 * s;
    c = 2.0 * s;
}

double SpeakerModel::process(double x)
{
    const double x2 = x * x;
    double q = (x + a * x2 + b * x2 * x) / (1.0 + a + b);
    if (character >= kBypassCharacter)
        q = std::tanh(q);
    // The thermal state and the filters run even when bypassed, so they stay current.
    ms += (x2 - ms) * k;
    const double g = q / (1.0 + c * std::sqrt(ms));
    const double l = lowPass.process(highPass.process(g));
    return character < kBypassCharacter ? x : l;
}

} // namespace varnolo
