#include "output/SpeakerModel.h"

#include <cmath>

namespace varnolo
{

namespace
{
// Below this character the speaker passes its input through unchanged.
constexpr double kBypassCharacter = 0.001;
} // namespace

SpeakerModel::SpeakerModel(double sample_rate)
    : sample_rate_(sample_rate), k_(1.0 / (5.0 * sample_rate))
{
    set_character(1.0);
}

void SpeakerModel::set_character(double s)
{
    character_ = s;
    high_pass_.design(BiquadKind::HighPass, 20.0 * std::pow(1.5, s), 0.75, sample_rate_);
    low_pass_.design(BiquadKind::LowPass, 20000.0 * std::pow(0.275, s), 0.707, sample_rate_);
    a_ = 0.2 * s;
    b_ = 0.6 * s;
    c_ = 2.0 * s;
}

double SpeakerModel::process(double x)
{
    const double x2 = x * x;
    double q = (x + a_ * x2 + b_ * x2 * x) / (1.0 + a_ + b_);
    if (character_ >= kBypassCharacter)
        q = std::tanh(q);
    // The thermal state and the filters run even when bypassed, so they stay current.
    ms_ += (x2 - ms_) * k_;
    const double g = q / (1.0 + c_ * std::sqrt(ms_));
    const double l = low_pass_.process(high_pass_.process(g));
    return character_ < kBypassCharacter ? x : l;
}

} // namespace varnolo
