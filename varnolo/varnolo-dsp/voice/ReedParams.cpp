#include "voice/ReedParams.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace varnolo
{

namespace
{

struct EigenRow
{
    double mu;
    ModeArray b;
};

constexpr EigenRow kEigenvalues[] = {
    {0.00, {1.8751, 4.6941, 7.8548, 10.9955, 14.1372, 17.2788, 20.4204}},
    {0.01, {1.8584, 4.6849, 7.8504, 10.993, 14.1356, 17.2776, 20.4195}},
    {0.05, {1.792, 4.6477, 7.8316, 10.983, 14.1288, 17.2726, 20.4158}},
    {0.10, {1.7227, 4.6024, 7.8077, 10.97, 14.1198, 17.266, 20.411}},
    {0.15, {1.6625, 4.5618, 7.7859, 10.958, 14.1114, 17.2598, 20.4065}},
    {0.20, {1.6097, 4.5254, 7.7659, 10.947, 14.1036, 17.254, 20.4023}},
    {0.30, {1.5201, 4.462, 7.731, 10.928, 14.0894, 17.2434, 20.3946}},
    {0.50, {1.3853, 4.3601, 7.6745, 10.897, 14.065, 17.2252, 20.3814}},
};

struct Point
{
    double key;
    double value;
};

constexpr Point kTipMassRatio[] = {{33, 0.10}, {52, 0.0}, {62, 0.0}, {74, 0.02}, {96, 0.01}};

// Mode weights at the pickup before the mode-shape factors.
constexpr ModeArray kModeWeights = {1.0, 0.005, 0.0035, 0.0018, 0.0011, 0.0007, 0.0005};

struct KeyRow
{
    int key;
    double displacement;
    double damping;
};

// Two key zones, 33..52 and 53..96, each interpolated only within itself.
constexpr KeyRow kLowZone[] = {
    {33, 2.46, 0.259}, {36, 2.44, 0.356}, {39, 2.40, 0.485}, {42, 2.33, 0.651},
    {45, 2.23, 0.863}, {48, 2.25, 1.125}, {51, 2.05, 1.417}, {52, 1.98, 1.519},
};
constexpr KeyRow kHighZone[] = {
    {53, 1.16, 0.664}, {54, 1.16, 0.756}, {57, 1.14, 1.114}, {60, 1.11, 1.633},
    {63, 1.06, 2.381}, {66, 0.99, 3.446}, {69, 0.90, 4.863}, {72, 0.77, 5.921},
    {75, 0.67, 7.116}, {78, 0.57, 8.562}, {81, 0.48, 10.32}, {84, 0.42, 12.45},
    {87, 0.35, 15.05}, {90, 0.30, 18.24}, {93, 0.25, 22.16}, {96, 0.21, 27.02},
};

constexpr uint32_t kFnvOffset = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;

uint32_t noteHash(uint8_t note)
{
    return (kFnvOffset ^ note) * kFnvPrime;
}

// A uniform number in [0, 1) from 24 mixed bits of a hash.
double unitFromHash(uint32_t g)
{
    const uint32_t m = ((g ^ (g >> 16)) * 0x3779B9u) & 0xFFFFFFu;
    return m / 16777216.0;
}

template <std::size_t N> double piecewiseLinear(const Point (&points)[N], double key)
{
    if (key <= points[0].key)
        return points[0].value;
    for (std::size_t i = 1; i < N; ++i)
    {
        if (key <= points[i].key)
        {
            const double t = (key - points[i - 1].key) / (points[i].key - points[i - 1].key);
            return points[i - 1].value + t * (points[i].value - points[i - 1].value);
        }
    }
    return points[N - 1].value;
}

template <std::size_t N>
double zoneLookup(const KeyRow (&rows)[N], uint8_t note, double KeyRow::*field)
{
    if (note <= rows[0].key)
        return rows[0].*field;
    for (std::size_t i = 1; i < N; ++i)
    {
        if (note <= rows[i].key)
        {
            const double t = double(note - rows[i - 1].key) / double(rows[i].key - rows[i - 1].key);
            return std::exp((1.0 - t) * std::log(rows[i - 1].*field) +
                            t * std::log(rows[i].*field));
        }
    }
    return rows[N - 1].*field;
}

double keyTable(uint8_t note, double KeyRow::*field)
{
    return note <= 52 ? zoneLookup(kLowZone, note, field) : zoneLookup(kHighZone, note, field);
}

} // namespace

double tipMassRatio(uint8_t note)
{
    return piecewiseLinear(kTipMassRatio, note);
}

double reedLengthMm(uint8_t note)
{
    const double l = std::clamp(double(note) - 32.0, 1.0, 64.0);
    return l <= 20.0 ? 25.4 * (3.0 - l / 20.0) : 25.4 * (2.0 - (l - 20.0) / 44.0);
}

ModeArray tipMassEigenvalues(double mu)
{
    constexpr std::size_t rows = std::size(kEigenvalues);
    mu = std::clamp(mu, 0.0, 0.5);
    if (mu >= kEigenvalues[rows - 1].mu)
        return kEigenvalues[rows - 1].b;
    std::size_t i = 0;
    while (i + 2 < rows && mu >= kEigenvalues[i + 1].mu)
        ++i;
    const EigenRow& lo = kEigenvalues[i];
    const EigenRow& hi = kEigenvalues[i + 1];
    const double t = (mu - lo.mu) / (hi.mu - lo.mu);
    ModeArray b;
    for (int k = 0; k < kReedModeCount; ++k)
        b[k] = lo.b[k] + t * (hi.b[k] - lo.b[k]);
    return b;
}

ModeArray modeShapeFactors(double mu, double lengthMm)
{
    ModeArray factors;
    factors.fill(1.0);
    const double z = std::clamp(6.0 / lengthMm, 0.0, 1.0);
    if (z < 1e-12)
        return factors;

    const ModeArray b = tipMassEigenvalues(mu);
    ModeArray value;
    for (int k = 0; k < kReedModeCount; ++k)
    {
        const double bk = b[k];
        const double sigma = (std::cosh(bk) + std::cos(bk)) / (std::sinh(bk) + std::sin(bk));
        auto phi = [bk, sigma](double s) {
            return std::cosh(bk * s) - std::cos(bk * s) -
                   sigma * (std::sinh(bk * s) - std::sin(bk * s));
        };
        const double tip = phi(1.0);
        if (std::abs(tip) < 1e-30)
        {
            value[k] = 1.0;
            continue;
        }
        // Mean of the shape over the zone by the composite Simpson rule, 32 intervals.
        constexpr int intervals = 32;
        const double h = z / intervals;
        double sum = 0.0;
        for (int j = 0; j <= intervals; ++j)
        {
            const double weight = (j == 0 || j == intervals) ? 1.0 : (j % 2 ? 4.0 : 2.0);
            sum += weight * phi(1.0 - z + j * h);
        }
        const double mean = sum * h / 3.0 / z;
        value[k] = std::min(std::abs(mean / tip), 1.0);
    }
    if (value[0] > 1e-30)
    {
        for (int k = 0; k < kReedModeCount; ++k)
            factors[k] = std::clamp(value[k] / value[0], 0.0, 1.0);
    }
    return factors;
}

ReedParams reedParams(uint8_t note)
{
    ReedParams p;
    p.f0 = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
    const double mu = tipMassRatio(note);
    const ModeArray b = tipMassEigenvalues(mu);
    const ModeArray shape = modeShapeFactors(mu, reedLengthMm(note));
    const double baseDecay = std::max(0.005 * std::pow(p.f0, 1.22), 3.0);
    for (int k = 0; k < kReedModeCount; ++k)
    {
        p.ratios[k] = k == 0 ? 1.0 : (b[k] / b[0]) * (b[k] / b[0]);
        p.amplitudes[k] = shape[k] * kModeWeights[k];
        p.decayRates[k] = baseDecay * p.ratios[k] * p.ratios[k];
    }
    return p;
}

double keyDetuning(uint8_t note)
{
    const uint32_t g = (noteHash(note) ^ 0xDEADu) * kFnvPrime;
    return 0.00173 * (2.0 * unitFromHash(g) - 1.0);
}

double struckFundamental(uint8_t note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0) * (1.0 + keyDetuning(note));
}

ModeArray keyVariation(uint8_t note)
{
    const uint32_t h = noteHash(note);
    ModeArray v;
    for (int k = 0; k < kReedModeCount; ++k)
    {
        const uint32_t g = (h ^ (0xBEEFu + uint32_t(k))) * kFnvPrime;
        v[k] = 1.0 + 0.08 * (2.0 * unitFromHash(g) - 1.0);
    }
    return v;
}

double velocityBase(double velocity)
{
    const double s =
        (1.0 / (1.0 + std::exp(-1.5 * (velocity - 0.5))) - 0.320821300824607) / 0.35835739835078595;
    // Never below 0, so that raising it to a fractional power stays a number.
    return std::max(s, 0.0);
}

double velocityExponent(uint8_t note)
{
    const double c = std::exp(-0.5 * ((note - 62.0) / 15.0) * ((note - 62.0) / 15.0));
    const double vb = note < 62 ? 0.55 : 1.3;
    return (1.7 - vb) * c + vb;
}

double velocityCurve(uint8_t note, double velocity)
{
    return std::pow(velocityBase(velocity), velocityExponent(note));
}

double displacementScale(uint8_t note)
{
    return keyTable(note, &KeyRow::displacement);
}

double nonlinearDamping(uint8_t note)
{
    return keyTable(note, &KeyRow::damping);
}

} // namespace varnolo
