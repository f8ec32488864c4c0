#include "output/BiquadFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnolo
{

BiquadFilter::BiquadFilter(BiquadKind kind, double frequency, double q, double sample_rate)
{
    design(kind, frequency, q, sample_rate);
}

void BiquadFilter::design(BiquadKind kind, double frequency, double q, double sample_rate)
{
    const double f = std::min(frequency, 0.499 * sample_rate);
    const double w = 2.0 * std::numbers::pi * f / sample_rate;
    const double cos_w = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    switch (kind)
    {
    case BiquadKind::LowPass:
        b0_ = (1.0 - cos_w) / 2.0 / a0;
        b1_ = (1.0 - cos_w) / a0;
        b2_ = b0_;
        break;
    case BiquadKind::HighPass:
        b0_ = (1.0 + cos_w) / 2.0 / a0;
        b1_ = -(1.0 + cos_w) / a0;
        b2_ = b0_;
        break;
    case BiquadKind::BandPass:
        b0_ = alpha / a0;
        b1_ = 0.0;
        b2_ = -alpha / a0;
        break;
    }
    a1_ = -2.0 * cos_w / a0;
    a2_ = (1.0 - alpha) / a0;
}

} // namespace varnolo
