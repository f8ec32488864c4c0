#include "output/PowerAmp.h"

#include <algorithm>
#include <cmath>

namespace varnolo
{

PowerAmp::PowerAmp(double modelRate)
{
    const double k = 2.0 * modelRate;
    const double c = 0.00484 * k;
    const double d = 0.33484 * k;
    b0 = (1.0 + c) / (1.0 + d);
    b1 = (1.0 - c) / (1.0 + d);
    a1 = (1.0 - d) / (1.0 + d);
}

double PowerAmp::process(double x)
{
    constexpr double A = kOpenLoopGain;
    constexpr double V = kRailVolts;
    constexpr double o = kMinimumGain;
    constexpr double m2 = kCrossoverWidth * kCrossoverWidth;

    // The output y solves y = V tanh(u gm(u) / V), u = A (x - (b0 y + fb)): the feedback value
    // depends on y itself, so the loop is solved by Newton's method from the linear estimate.
    const double fb = b1 * x1 - a1 * y1;
    double y = std::clamp((x - fb) * A / (1.0 + b0 * A), -(V - 1e-6), V - 1e-6);
    for (int step = 0; step < kMaxNewtonSteps; ++step)
    {
        const double u = A * (x - (b0 * y + fb));
        const double w = std::exp(-u * u / m2);
        const double gm = (1.0 - w) * (1.0 - o) + o;
        const double t = std::tanh(u * gm / V);
        const double slope = gm + 2.0 * (1.0 - o) * u * u * w / m2; // d(u gm(u)) / du
        const double delta = (y - V * t) / (1.0 + b0 * A * (1.0 - t * t) * slope);
        y -= delta;
        if (std::abs(delta) < 1e-6)
            break;
    }
    y1 = b0 * y + fb;
    x1 = y;
    return y / V;
}

} // namespace varnolo
