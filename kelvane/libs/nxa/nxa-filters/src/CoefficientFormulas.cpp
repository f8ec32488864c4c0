#include <algorithm>
#include <cmath>
#include <numbers>

#include "nxa/basic_blocks/tables/PitchRatio.h"
#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
namespace
{
using nxa::basic_blocks::tables::pitchToInverseRatio;
using nxa::basic_blocks::tables::pitchToRatio;

constexpr double pi = std::numbers::pi;

struct RawCoefficients
{
    float c[8]{};
};

/// A normalised biquad (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct Biquad
{
    double b0, b1, b2, a1, a2;
};

/// Slots of the clean kernels: reflection coefficients, their complements and the three taps.
RawCoefficients toLatticeForm(const Biquad& h, float constant) noexcept
{
    const double k1 = h.a1 / (1.0 + h.a2);
    const double k2 = h.a2;
    // At half the sample rate k1 reaches +-1 and q1 0; the floor keeps the taps finite there.
    const double q1 = std::max(std::sqrt(std::abs(1.0 - k1 * k1)), 0x1p-20);
    const double q2 = std::max(std::sqrt(std::abs(1.0 - k2 * k2)), 0x1p-20);
    const double tap2 = h.b2;
    const double tap1 = (h.b1 - h.a1 * h.b2) / q2;
    const double tap0 = (h.b0 - k2 * h.b2 - k1 * q2 * tap1) / (q1 * q2);
    return {{static_cast<float>(k1), static_cast<float>(k2), static_cast<float>(q1),
             static_cast<float>(q2), static_cast<float>(tap0), static_cast<float>(tap1),
             static_cast<float>(tap2), constant}};
}

/// Slots of the driven kernels: the pole as a rotation (re, im) and the output taps.
RawCoefficients toRotationForm(const Biquad& h, float drive) noexcept
{
    const double re = -h.a1 / 2.0;
    const double d = h.a1 * h.a1 - 4.0 * h.a2;
    const double im = d < 0 ? std::max(std::sqrt(-d) / 2.0, 0x1p-20) : 0x1p-20;
    const double first = h.b1 - h.a1 * h.b0;
    return {{static_cast<float>(re), static_cast<float>(im), 1.0f, 0.0f, static_cast<float>(first),
             static_cast<float>((first * re + (h.b2 - h.a2 * h.b0)) / im), static_cast<float>(h.b0),
             drive}};
}

float clampUnit(float v) noexcept
{
    return std::clamp(v, 0.0f, 1.0f);
}

RawCoefficients classicStateVariable(float p, float r, std::uint32_t type, float T) noexcept
{
    const double f = 440.0f * pitchToRatio(p);
    const double F = 2.0 * std::sin(pi * std::min(0.5 * T * f, 0.11));
    const double q = std::sqrt(clampUnit(r));
    const double m = (type == ClassicLowpass24 || type == ClassicHighpass24) ? 0.1 : 0.15;
    const double damping = std::min({2.0 - 1.52 * F, 2.0, 0.9 * m * F * F + 2.0 - (m + 2.0) * q});
    return {{static_cast<float>(F), static_cast<float>(damping), static_cast<float>(0.1 * q * F),
             static_cast<float>(1.0 - 0.65 * q)}};
}

struct Angle
{
    float pc;
    float sn;
    float cs;
};

Angle classicAngle(float p, float fs) noexcept
{
    const float pc = std::clamp(p, -55.0f, 75.0f);
    const float w0 =
        2.0f * std::numbers::pi_v<float> * std::min(440.0f * pitchToRatio(pc) / fs, 0.5f);
    return {pc, std::sin(w0), std::cos(w0)};
}

RawCoefficients classicBiquad(float p, float r, std::uint32_t type, std::uint32_t subType,
                              float fs) noexcept
{
    const bool driven = subType == 1;
    const bool bandpass = type == ClassicBandpass12 || type == ClassicBandpass24;
    const bool lowpass = type == ClassicLowpass12 || type == ClassicLowpass24;
    const bool twelve =
        type == ClassicLowpass12 || type == ClassicHighpass12 || type == ClassicBandpass12;
    double gain = driven ? 1.0 - 0.5 * r * r : 1.0 - 0.25 * r * r;
    if (bandpass && driven)
        gain *= 2.0;

    const Angle a = classicAngle(p, fs);
    // Above 58 semitones the resonance is scaled down, to 0.15 at the top of the range.
    const double u = std::max(1.0 - std::max((a.pc - 58.0) * 0.05, 0.0), 0.0) * r;
    double K;
    if (twelve)
    {
        const double y = 1.0 - (1.0 - u) * (1.0 - u);
        const double r2 = 1.0 - (1.0 - r) * (1.0 - static_cast<double>(r));
        K = driven ? 1.0 - 1.05 * std::clamp(y, 0.001, 1.0) : 2.5 - 2.45 * std::clamp(r2, 0.0, 1.0);
    }
    else
        K = driven ? 1.0 - 1.05 * std::clamp(u, 0.001, 1.0) : 2.5 - 2.3 * clampUnit(r);
    double alpha = a.sn * K;
    if (driven || !lowpass)
        alpha = std::min(alpha, std::sqrt(1.0 - static_cast<double>(a.cs) * a.cs) - 0.0001);

    Biquad h{};
    if (lowpass)
    {
        h.b0 = h.b2 = (1.0 - a.cs) / 2.0;
        h.b1 = 1.0 - a.cs;
    }
    else if (bandpass)
    {
        const double Q = 1.0 / (2.0 * K);
        h.b0 = Q * alpha;
        h.b1 = 0.0;
        h.b2 = -h.b0;
    }
    else
    {
        h.b0 = h.b2 = (1.0 + a.cs) / 2.0;
        h.b1 = -(1.0 + a.cs);
    }
    const double a0 = 1.0 + alpha;
    h.a1 = -2.0 * a.cs / a0;
    h.a2 = (1.0 - alpha) / a0;
    h.b0 = gain * h.b0 / a0;
    h.b1 = gain * h.b1 / a0;
    h.b2 = gain * h.b2 / a0;
    if (driven)
        return toRotationForm(h, static_cast<float>(std::pow(10.0, 0.55 * a.pc * 0.05) / 64.0));
    return toLatticeForm(h, 0x1p-10f);
}

RawCoefficients classicNotchOrAllpass(float p, float r, std::uint32_t type, std::uint32_t subType,
                                      float fs) noexcept
{
    const Angle a = classicAngle(p, fs);
    const double rr = std::clamp(1.0 - (1.0 - r) * (1.0 - static_cast<double>(r)), 0.0, 1.0);
    const bool mildNotch = type != ClassicAllpass && subType == 1;
    const double alpha = a.sn * (mildNotch ? 1.0 - 0.99 * rr : 2.5 - 2.49 * rr);
    const double a0 = 1.0 + alpha;
    Biquad h{};
    h.a1 = -2.0 * a.cs / a0;
    h.a2 = (1.0 - alpha) / a0;
    if (type == ClassicAllpass)
    {
        h.b0 = h.a2;
        h.b1 = h.a1;
        h.b2 = (1.0 + alpha) / (1.0 + alpha);
    }
    else
    {
        h.b0 = h.b2 = 1.0 / a0;
        h.b1 = h.a1;
    }
    return toLatticeForm(h, 0.005f);
}

RawCoefficients dorvelLadder(float p, float r, float T) noexcept
{
    const double f = 440.0 * pitchToRatio(p);
    const double v = std::clamp(f * T, 0.0, 0.187);
    const double g = 1.0 - std::exp(-2.0 * pi * v);
    const double k = std::min(0.5 / (g * g * g * g), 2.15 * clampUnit(r));
    return {{static_cast<float>(3.0 / (3.0 - k)), static_cast<float>(g), static_cast<float>(k)}};
}

RawCoefficients comb(float p, float r, std::uint32_t subType, float x, float fs) noexcept
{
    const bool longComb = (subType & 512u) != 0;
    const float d = pitchToInverseRatio(p) * 0.0022727272f * fs;
    const float limit = longComb ? 131060.0f : 4084.0f;
    RawCoefficients out;
    out.c[0] = d > limit ? limit : std::max(d, 12.0f);
    const std::uint32_t code = subType & 255u;
    const bool variableMix = code == 4 || code == 5 || code == 6;
    if (longComb)
        out.c[1] = std::clamp(r, -2.0f, 2.0f);
    else
    {
        const float b = clampUnit(r);
        bool negative;
        switch (code)
        {
        case 4:
            negative = false;
            break;
        case 5:
            negative = true;
            break;
        case 6:
            negative = x < 0;
            break;
        default:
            negative = (code & 2u) != 0;
            break;
        }
        out.c[1] = negative ? -b : b;
    }
    out.c[2] = variableMix ? clampUnit(1.0f - std::abs(x)) : ((code & 1u) ? 0.0f : 0.5f);
    out.c[3] = 1.0f - out.c[2];
    return out;
}

RawCoefficients sampleAndHold(float p, float r, float fs) noexcept
{
    return {{1.0f / (pitchToInverseRatio(p) * 0.0022727272f * fs), r}};
}
} // namespace

void LaneCoefficients::computeCoefficients(float cutoff, float resonance, std::uint32_t type,
                                           std::uint32_t subType, float extra) noexcept
{
    RawCoefficients raw;
    switch (type)
    {
    case ClassicLowpass12:
    case ClassicLowpass24:
    case ClassicHighpass12:
    case ClassicHighpass24:
    case ClassicBandpass12:
    case ClassicBandpass24:
        raw = subType == 0 ? classicStateVariable(cutoff, resonance, type, sampleRateReciprocal)
                           : classicBiquad(cutoff, resonance, type, subType, sampleRate);
        break;
    case ClassicNotch12:
    case ClassicNotch24:
    case ClassicAllpass:
        raw = classicNotchOrAllpass(cutoff, resonance, type, subType, sampleRate);
        break;
    case DorvelLadder:
        raw = dorvelLadder(cutoff, resonance, sampleRateReciprocal);
        break;
    case CombPositive:
        raw = comb(cutoff, resonance, subType, extra, sampleRate);
        break;
    case CombNegative:
        raw = comb(cutoff, resonance, subType + 2, extra, sampleRate);
        break;
    case SampleAndHold:
        raw = sampleAndHold(cutoff, resonance, sampleRate);
        break;
    default:
        // The formulas of the other models join with their kernels.
        return;
    }
    smoothTowards(raw.c);
}
} // namespace nxa::filters
