/*
 * Computes the five coefficients that process() uses, with only the numerator depending on the
 * filter kind. Both q and the sample rate are divisors, so neither may be zero.
 */
#include "output/BiquadFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnolo
{

BiquadFilter::BiquadFilter(BiquadKind kind, double frequency, double q, double sampleRate)
{
    design(kind, frequency, q, sampleRate);
}

void BiquadFilter::design(BiquadKind kind, double frequency, double q, double sampleRate)
{
    // Staying under half the sample rate keeps w below pi, so alpha stays positive for positive
    // inputs; at 32000 Hz a request for 20000 Hz becomes 15968 Hz.
    const double f = std::min(frequency, 0.499 * sampleRate);
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    switch (kind)
    {
    case BiquadKind::LowPass:
        b0 = (1.0 - cosW) / 2.0 / a0;
        b1 = (1.0 - cosW) / a0;
        b2 = b0;
        break;
    case BiquadKind::HighPass:
        b0 = (1.0 + cosW) / 2.0 / a0;
        b1 = -(1.0 + cosW) / a0;
        b2 = b0;
        break;
    case BiquadKind::BandPass:
        b0 = alpha / a0;
        b1 = 0.0;
        b2 = -alpha / a0;
        break;
    }
    a1 = -2.0 * cosW / a0;
    a2 = (1.0 - alpha) / a0;
}

} // namespace varnolo
