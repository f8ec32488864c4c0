/*
 * Turns a filter's controls (cutoff pitch in semitones, resonance, sub-type and an extra value)
 * into the eight coefficient slots its kernel reads. computeAndShareCoefficients gets the raw set
 * from designCoefficients, or straight from fastSvf, offers it to the shared designs and hands it
 * to smoothMakerLanes for the lane's glide. Deferred Fast SVF designs go through workOutDesigns
 * instead, which empties the queue and runs them in vector groups or one by one. The vector
 * versions repeat the scalar arithmetic operation by operation, so a change to fastSvf, tanA or
 * the pitch look-up has to be made in each copy.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include <immintrin.h>

#include "KernelMath.h"
#include "LaneSmoothing.h"
#include "nxa/basic_blocks/tables/PitchRatio.h"
#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
namespace
{
using nxa::basic_blocks::tables::pitchToInverseRatio;
using nxa::basic_blocks::tables::pitchToRatio;

constexpr double pi = std::numbers::pi;

// One design before smoothing. The slots start at zero, and formulas that need fewer than eight
// rely on that for the rest.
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
    // The biquads designed here have a1 = -2 cos(w0) / a0 and a2 = (1 - alpha) / a0, so 1 + a2 is
    // 2 / a0 and k1 comes out as -cos(w0), whatever the resonance.
    const double k1 = h.a1 / (1.0 + h.a2);
    const double k2 = h.a2;
    // At half the sample rate k1 reaches +-1 and q1 0; the floor keeps the taps finite there.
    const double q1 = std::max(std::sqrt(std::abs(1.0 - k1 * k1)), 0x1p-20);
    const double q2 = std::max(std::sqrt(std::abs(1.0 - k2 * k2)), 0x1p-20);
    // The taps are solved from the last back to the first: tap1 needs b2 and tap0 needs tap1. Both
    // divide by q1 or q2, which is why those have a floor.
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
    // The poles are re +- i * im. For a1 = -1.6 and a2 = 0.8, re is 0.8, d is 2.56 - 3.2 = -0.64
    // and im is 0.4, and re^2 + im^2 gives back a2 = 0.8. Real poles (d >= 0) have no such form
    // and get the smallest im, which also keeps the division by im below finite.
    const double re = -h.a1 / 2.0;
    const double d = h.a1 * h.a1 - 4.0 * h.a2;
    const double im = d < 0 ? std::max(std::sqrt(-d) / 2.0, 0x1p-20) : 0x1p-20;
    // With b0 taken out as the direct path, the rest of the numerator is first * z^-1 + (b2 - a2 *
    // b0) * z^-2; the two taps express that remainder in the rotation's coordinates.
    const double first = h.b1 - h.a1 * h.b0;
    return {{static_cast<float>(re), static_cast<float>(im), 1.0f, 0.0f, static_cast<float>(first),
             static_cast<float>((first * re + (h.b2 - h.a2 * h.b0)) / im), static_cast<float>(h.b0),
             drive}};
}

float clampUnit(float v) noexcept
{
    return std::clamp(v, 0.0f, 1.0f);
}

// Design for the classic types' sub-type 0. It fills four slots: frequency, damping, a small term
// that grows with resonance and frequency, and a level that falls to 0.35 at full resonance.
RawCoefficients classicStateVariable(float p, float r, std::uint32_t type, float T) noexcept
{
    const double f = 440.0f * pitchToRatio(p);
    // The cap of 0.11 is reached at a cutoff of 0.22 of the sample rate, 9702 Hz at 44.1 kHz, and
    // holds F at or below about 0.68.
    const double F = 2.0 * std::sin(pi * std::min(0.5 * T * f, 0.11));
    const double q = std::sqrt(clampUnit(r));
    // Only the 24 lowpass and highpass take 0.1; ClassicBandpass24 shares 0.15 with the 12 types.
    const double m = (type == ClassicLowpass24 || type == ClassicHighpass24) ? 0.1 : 0.15;
    // The first limit lowers the damping as F rises, the last one as resonance rises. At q = 1 the
    // last one is 0.9 * m * F^2 - m, so for a low cutoff the damping ends near -m, just below
    // zero.
    const double damping = std::min({2.0 - 1.52 * F, 2.0, 0.9 * m * F * F + 2.0 - (m + 2.0) * q});
    return {{static_cast<float>(F), static_cast<float>(damping), static_cast<float>(0.1 * q * F),
             static_cast<float>(1.0 - 0.65 * q)}};
}

// The clamped pitch with the sine and cosine of its angle. The pitch is kept because classicBiquad
// also scales resonance and drive by it.
struct Angle
{
    float pc;
    float sn;
    float cs;
};

// The pitch range runs from about 18 Hz to about 33.5 kHz, so at common sample rates the top is
// set by the 0.499 limit rather than by the clamp.
Angle classicAngle(float p, float fs) noexcept
{
    const float pc = std::clamp(p, -55.0f, 75.0f);
    // Held just below half the rate: at exactly half, sin w0 rounds negative and the poles
    // leave the unit circle.
    const float w0 =
        2.0f * std::numbers::pi_v<float> * std::min(440.0f * pitchToRatio(pc) / fs, 0.499f);
    return {pc, std::sin(w0), std::cos(w0)};
}

// Sub-type 1 is the driven variant, returned in rotation form; the others are returned in lattice
// form. K stands for 1 / (2 Q), so a smaller K means more resonance.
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
        // The 12 types bend the resonance upwards: 0.5 becomes 1 - 0.5 * 0.5 = 0.75. The driven
        // branch uses u, which is already reduced for high pitches, while the clean branch uses
        // the plain r.
        const double y = 1.0 - (1.0 - u) * (1.0 - u);
        const double r2 = 1.0 - (1.0 - r) * (1.0 - static_cast<double>(r));
        K = driven ? 1.0 - 1.05 * std::clamp(y, 0.001, 1.0) : 2.5 - 2.45 * std::clamp(r2, 0.0, 1.0);
    }
    else
        K = driven ? 1.0 - 1.05 * std::clamp(u, 0.001, 1.0) : 2.5 - 2.3 * clampUnit(r);
    double alpha = a.sn * K;
    // The root is |sin w0|. The pole discriminant is proportional to alpha^2 - sin^2 w0, so
    // keeping alpha just below the sine keeps the poles a complex pair, which toRotationForm
    // needs. The clean lowpass is left out and may have real poles.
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
    // Everything is divided by a0 here, since both conversion functions expect a biquad whose
    // leading denominator term is 1.
    const double a0 = 1.0 + alpha;
    h.a1 = -2.0 * a.cs / a0;
    h.a2 = (1.0 - alpha) / a0;
    h.b0 = gain * h.b0 / a0;
    h.b1 = gain * h.b1 / a0;
    h.b2 = gain * h.b2 / a0;
    // The drive rises with pitch: 1/64 at pitch 0 and 10^0.55 / 64, about 0.055, at pitch 20.
    if (driven)
        return toRotationForm(h, static_cast<float>(std::pow(10.0, 0.55 * a.pc * 0.05) / 64.0));
    return toLatticeForm(h, 0x1p-10f);
}

// Both responses use the lattice form and the same bent resonance. The milder notch starts from K
// = 1 instead of 2.5, so it is narrower at low resonance; both end at 0.01.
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
        // An allpass has its denominator's coefficients in reverse order as numerator: a2, a1, 1.
        // That keeps the gain at 1 for all frequencies and changes only the phase.
        h.b0 = h.a2;
        h.b1 = h.a1;
        h.b2 = (1.0 + alpha) / (1.0 + alpha);
    }
    else
    {
        // With b1 = a1 = -2 cos(w0) / a0 and equal outer terms, the zeros lie on the unit circle
        // at w0, so the notch reaches full depth there whatever the resonance.
        h.b0 = h.b2 = 1.0 / a0;
        h.b1 = h.a1;
    }
    return toLatticeForm(h, 0.005f);
}

// The per-stage gain is that of a one-pole lowpass, 1 - exp(-2 pi f T), with f T held at 0.187 or
// less.
RawCoefficients dorvelLadder(float p, float r, float T) noexcept
{
    const double f = 440.0 * pitchToRatio(p);
    const double v = std::clamp(f * T, 0.0, 0.187);
    const double g = 1.0 - std::exp(-2.0 * pi * v);
    // k is at most 2.15, so 3 - k stays at 0.85 or more and slot 0 never passes about 3.53. A g of
    // zero makes the first limit infinite, and min then takes the resonance term.
    const double k = std::min(0.5 / (g * g * g * g), 2.15 * clampUnit(r));
    return {{static_cast<float>(3.0 / (3.0 - k)), static_cast<float>(g), static_cast<float>(k)}};
}

// Slots are delay length, feedback and two mix weights that add up to 1. Bit 9 of the sub-type
// selects the long delay, and its low byte picks feedback sign and mix.
RawCoefficients comb(float p, float r, std::uint32_t subType, float x, float fs) noexcept
{
    const bool longComb = (subType & 512u) != 0;
    // The delay is one period in samples, the constant being 1 / 440: pitch 0 at 44.1 kHz gives
    // about 100.2 samples and pitch -12 twice that. It is held between 12 and the limit for the
    // chosen length.
    const float d = pitchToInverseRatio(p) * 0.0022727272f * fs;
    const float limit = longComb ? 131060.0f : 4084.0f;
    RawCoefficients out;
    out.c[0] = d > limit ? limit : std::max(d, 12.0f);
    const std::uint32_t code = subType & 255u;
    const bool variableMix = code == 4 || code == 5 || code == 6;
    // The long comb takes its feedback sign from r and accepts magnitudes up to 2. The short one
    // uses only the size of r, from 0 to 1, and gets the sign from the code.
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
            // Bit 1 carries the sign for the plain codes: 0 and 1 are positive, 2 and 3 negative.
            negative = (code & 2u) != 0;
            break;
        }
        out.c[1] = negative ? -b : b;
    }
    // Codes 4 to 6 mix by the size of x, other codes by bit 0. Code 6 with x = -0.25 gives weights
    // 0.75 and 0.25 with negative feedback; code 0 gives 0.5 and 0.5, code 1 gives 0 and 1.
    out.c[2] = variableMix ? clampUnit(1.0f - std::abs(x)) : ((code & 1u) ? 0.0f : 0.5f);
    out.c[3] = 1.0f - out.c[2];
    return out;
}

// Slot 0 is the fraction of a period that passes per sample, about 0.0092 for pitch 0 at 48 kHz.
// The resonance goes through without a clamp.
RawCoefficients sampleAndHold(float p, float r, float fs) noexcept
{
    return {{1.0f / (pitchToInverseRatio(p) * 0.0022727272f * fs), r}};
}

/// 8.1757994 Hz times the ratio of p + 69 semitones, held between 5 Hz and 0.3 of the rate.
float keyFormFrequency(float p, float fs) noexcept
{
    const float f = 8.1757994f * pitchToRatio(p + 69.0f);
    return f > 0.3f * fs ? 0.3f * fs : std::max(f, 5.0f);
}

// Rational approximation of the tangent. tanALanes and tanAEightLanes repeat these operations in
// this order, so regrouping the terms in one place alone would make the paths differ in their last
// bits.
float tanA(float v) noexcept
{
    const float v2 = v * v;
    return v * (((v2 - 378.0f) * v2 + 17325.0f) * v2 - 135135.0f) /
           (((28.0f * v2 - 3150.0f) * v2 + 62370.0f) * v2 - 135135.0f);
}

// Rational approximation of the sine, exact at 0. warp is its caller, and keyFormFrequency keeps
// the angle there at or below 0.6 pi.
float sinA(float w) noexcept
{
    const float w2 = w * w;
    const float w4 = w2 * w2;
    const float w6 = w4 * w2;
    return w * (1.151134e10f - 1.6406359e9f * w2 + 52785432.0f * w4 - 479249.0f * w6) /
           (1.151134e10f + 277920704.0f * w2 + 3177720.0f * w4 + 18361.0f * w6);
}

float cosA(float w) noexcept
{
    const float w2 = w * w;
    const float w4 = w2 * w2;
    const float w6 = w4 * w2;
    return (39251520.0f - 18471600.0f * w2 + 1075032.0f * w4 - 14615.0f * w6) /
           (39251520.0f + 1154160.0f * w2 + 16632.0f * w4 + 127.0f * w6);
}

// Sub-types pair up, two to each ladder model, and the odd one of a pair is the compensated
// variant. The slots mean different things for each pair. An unknown sub-type returns false and
// leaves out untouched.
bool vintageLadder(float p, float r, std::uint32_t subType, float fs, float T,
                   RawCoefficients& out) noexcept
{
    const float fc = keyFormFrequency(p, fs);
    const bool compensated = (subType & 1u) != 0;
    switch (subType)
    {
    case 0:
    case 1:
        // This pair gets the cutoff in radians per second, not per sample; the other pairs use
        // hertz or radians per sample.
        out.c[0] = 2.0f * std::numbers::pi_v<float> * fc;
        out.c[1] = r > 1.0f ? 4.5f : 4.5f * std::max(r, 0.0f);
        out.c[2] = compensated ? 0.666f : 0.0f;
        return true;
    case 2:
    case 3:
        // The largest resonance is 0.9925 without compensation and 0.944 with it, because the 0.05
        // comes off the 0.994 limit.
        out.c[0] = fc;
        out.c[1] = std::min(0.994f - 0.1f * T * std::max(fc - 0.33333f * fs, 0.0f) -
                                (compensated ? 0.05f : 0.0f),
                            std::clamp(r, 0.0f, 0.9925f));
        out.c[2] = fc * T;
        out.c[3] = compensated ? 0.5f : 0.0f;
        return true;
    case 4:
    case 5:
    {
        // w is in radians per sample and at most 0.6 pi, the range in which the two cubics below
        // are evaluated. Slot 0 stays zero for this pair.
        const double w = 2.0 * pi * fc * T;
        const double k = 4.5 * clampUnit(r);
        out.c[1] =
            static_cast<float>(k * (1.0029 + 0.0526 * w - 0.0926 * w * w + 0.0218 * w * w * w));
        out.c[2] =
            static_cast<float>(w * (0.9892 - 0.4342 * w + 0.1381 * w * w - 0.0202 * w * w * w));
        out.c[3] = compensated ? -0.5f : 0.0f;
        return true;
    }
    default:
        return false;
    }
}

enum class WarpResponse
{
    Lowpass,
    Highpass,
    Notch,
    Bandpass,
    Allpass
};

// Slots 0 to 4 are a1, a2, b0, b1 and b2 of a biquad, the order cutoffWarpKernel reads. Slot 5 is
// the gain after each stage and is set for the cutoff-warp types alone.
RawCoefficients warp(float p, float r, WarpResponse response, bool cutoffWarp,
                     std::uint32_t subType, float fs) noexcept
{
    const float rc = clampUnit(r);
    // The cube leaves most of the range to the top of the control: Q is 0.1 at 0, 2.35 at 0.5 and
    // 18.1 at 1.
    const float Q = 18.0f * rc * rc * rc + 0.1f;
    const float fc = keyFormFrequency(p, fs);
    // e is the cutoff as a fraction of half the sample rate, at most 0.6; the stage gain below
    // uses it again.
    const float e = 2.0f * fc / fs;
    const float w = std::numbers::pi_v<float> * e;
    const float sn = sinA(w);
    const float cs = cosA(w);
    const float alpha = sn / (2.0f * Q);
    const float n = 1.0f / (1.0f + alpha);
    RawCoefficients out;
    out.c[0] = -2.0f * cs * n;
    out.c[1] = (1.0f - alpha) * n;
    switch (response)
    {
    case WarpResponse::Lowpass:
        out.c[2] = (1.0f - cs) * n / 2.0f;
        out.c[3] = (1.0f - cs) * n;
        out.c[4] = out.c[2];
        break;
    case WarpResponse::Highpass:
        out.c[2] = (1.0f + cs) * n / 2.0f;
        out.c[3] = -(1.0f + cs) * n;
        out.c[4] = out.c[2];
        break;
    case WarpResponse::Notch:
        out.c[2] = n;
        out.c[3] = out.c[0];
        out.c[4] = n;
        break;
    case WarpResponse::Bandpass:
        out.c[2] = sn * n / 2.0f;
        out.c[3] = 0.0f;
        out.c[4] = -sn * n / 2.0f;
        break;
    case WarpResponse::Allpass:
        out.c[2] = out.c[1];
        out.c[3] = out.c[0];
        out.c[4] = 1.0f;
        break;
    }
    // The resonance-warp types stop here with slot 5 at zero.
    if (!cutoffWarp)
        return out;
    if (response != WarpResponse::Lowpass && response != WarpResponse::Highpass)
    {
        out.c[5] = 1.0f;
        return out;
    }
    // One gain per sub-type, in the order of the table in cutoffWarpKernelFor: four stage counts
    // for each saturator. The min at the look-up keeps a larger sub-type from reading past the
    // end.
    static constexpr float stageGain[12] = {1.53273f,  1.33407f,  1.08197f,  0.958219f,
                                            1.27374f,  0.932342f, 0.761765f, 0.665462f,
                                            0.776856f, 0.597575f, 0.496207f, 0.471714f};
    const bool lowpass = response == WarpResponse::Lowpass;
    float t = stageGain[std::min<std::uint32_t>(subType, 11)];
    // From 8 on the saturator is Ojd, whose gain also falls with resonance. The floor limits the
    // boost at low resonance to about 3.16 times for lowpass and 1.69 for highpass.
    if (subType >= 8)
        t /= std::sqrt(std::max(lowpass ? 0.1f : 0.35f, rc));
    // The gain rises as the passband narrows: a lowpass at e = 0.1 is divided by 0.1^0.1, about
    // 0.79, which makes it 1.26 times louder.
    const float u = lowpass ? std::max(e, 0.001f) : std::max(1.0f - e, 0.001f);
    out.c[5] = t / std::pow(u, 0.1f);
    return out;
}

// Three nearly equal stage coefficients, each followed by its 1 / (1 + coefficient), so the
// reciprocals are ready before the kernel runs.
RawCoefficients tripole(float p, float r, float fs, float T) noexcept
{
    constexpr double capacitance = 2.2e-10;
    const double fc = keyFormFrequency(p, fs);
    const double wT = 2.0 * pi * fc / fs;
    const double E = (std::exp(wT) - 1.0) * capacitance * fs;
    RawCoefficients out;
    // The capacitance cancels against the one in E, and T * fs is 1, so the three values are
    // exp(wT) - 1 times 0.998, 1.0012 and 1.
    const double c0 = 0.998 * T * E / capacitance;
    const double b = 1.0012 * T * E / capacitance;
    const double c = T * E / capacitance;
    out.c[0] = static_cast<float>(c0);
    out.c[1] = static_cast<float>(1.0 / (c0 + 1.0));
    out.c[2] = static_cast<float>(b);
    out.c[3] = static_cast<float>(1.0 / (b + 1.0));
    out.c[4] = static_cast<float>(c);
    out.c[5] = static_cast<float>(1.0 / (c + 1.0));
    // The feedback factor is exponential in resonance and negative: -2 at 0 and about -1761 at 1.
    out.c[6] = static_cast<float>(-(1.0 + std::pow(10.0, clampUnit(r) * 3.2455127)));
    return out;
}

// Declared ahead because fastSvf calls it; the body follows below.
[[gnu::always_inline]] inline void fastSvfMix(RawCoefficients& out, std::uint32_t subType, float k,
                                              float x) noexcept;

// Slots 0 to 2 are n, n * G and n * G^2, the solved loop of a state-variable filter with G =
// tan(pi * f * T); slots 3 to 5 are the output mix. The limit of 0.499 keeps the tangent short of
// its pole at half the rate.
[[gnu::always_inline]] inline RawCoefficients fastSvf(float p, float r, std::uint32_t subType,
                                                      float x, float T) noexcept
{
    const float v = std::clamp(440.0f * pitchToRatio(p) * T, 0.0f, 0.499f);
    const float G = tanA(std::numbers::pi_v<float> * v);
    // k runs from 2 down to 0.02. The switch at 0.99 causes no jump, since 2 * 0.99 is already
    // 1.98, and it keeps the damping above zero for any larger r.
    const float k = 2.0f - (r > 0.99f ? 1.98f : 2.0f * std::max(r, 0.0f));
    RawCoefficients out;
    if (subType == 6) // bell
    {
        // The bell divides the damping by its gain A, so n has to be worked out anew and the
        // branch returns early. For A = 2 and k = 1, kb is 0.5 and slot 4 is 0.5 * (4 - 1) = 1.5;
        // A = 1 makes slot 4 zero.
        const float A = std::max(x, 0.001f);
        const float kb = k / A;
        const float n = 1.0f / ((kb + G) * G + 1.0f);
        out.c[0] = n;
        out.c[1] = n * G;
        out.c[2] = n * G * G;
        out.c[3] = 1.0f;
        out.c[4] = kb * (A * A - 1.0f);
        return out;
    }
    const float n = 1.0f / ((k + G) * G + 1.0f);
    out.c[0] = n;
    out.c[1] = n * G;
    out.c[2] = n * G * G;
    fastSvfMix(out, subType, k, x);
    return out;
}

// The Fast SVF's output mix of the sub-type's response (a sub-type without one, the bell among
// them, mixes nothing) for the damping `k` and the extra value `x`, into slots 3 to 5 of `out`;
// only the one in use is worked out.
[[gnu::always_inline]] inline void fastSvfMix(RawCoefficients& out, std::uint32_t subType, float k,
                                              float x) noexcept
{
    const auto mix = [&out](float a, float b, float c)
    {
        out.c[3] = a;
        out.c[4] = b;
        out.c[5] = c;
    };
    switch (subType)
    {
    case 1:
        mix(1, -k, -1);
        break;
    case 2:
        mix(0, 1, 0);
        break;
    case 3:
        mix(1, -k, 0);
        break;
    case 4:
        mix(1, -k, -2);
        break;
    case 5:
        mix(1, -2 * k, 0);
        break;
    case 7:
        // With x = 1 this case and the next both give 1, 0, 0, so an extra value of 1 leaves no
        // trace of k in the mix.
        mix(1, k * (x - 1.0f), x * x - 1.0f);
        break;
    case 8:
        mix(x * x, k * x * (1.0f - x), 1.0f - x * x);
        break;
    default:
        break;
    }
}

enum class ObxMode
{
    Lowpass,
    Highpass,
    Notch,
    Bandpass
};

// The cap is 22 kHz at a sample rate of 48 kHz, and 15968 Hz at 32 kHz, where 0.499 / T is the
// smaller limit.
float obxFrequencyCoefficient(float p, float T) noexcept
{
    const float f = 8.1757994f * pitchToRatio(p + 69.0f);
    // 22 kHz is below half the rate only from 44.1 kHz up; at lower rates the tangent would
    // pass its pole.
    return std::tan(std::numbers::pi_v<float> * std::min({f, 22000.0f, 0.499f / T}) * T);
}

// Slots are frequency, damping, mix position, mix selector and the pushed flag that obx2PoleKernel
// compares with 1. The damping is 1 - r, so it reaches zero at r = 1 before the kernel adds its
// signal-dependent part.
RawCoefficients obx2Pole(float p, float r, ObxMode mode, std::uint32_t subType, float T) noexcept
{
    RawCoefficients out;
    out.c[0] = obxFrequencyCoefficient(p, T);
    out.c[1] = 1.0f - r;
    // Rows follow the order of ObxMode, which is used as the index. Notch and bandpass share
    // position 0.5 and differ only in the selector.
    const float weights[4][2] = {{0, 0}, {1, 0}, {0.5f, 0}, {0.5f, 1}};
    out.c[2] = weights[static_cast<int>(mode)][0];
    out.c[3] = weights[static_cast<int>(mode)][1];
    out.c[4] = subType == 1 ? 1.0f : 0.0f;
    return out;
}

RawCoefficients obx4Pole(float p, float r, std::uint32_t type, std::uint32_t subType, float x,
                         float T) noexcept
{
    RawCoefficients out;
    out.c[0] = obxFrequencyCoefficient(p, T);
    out.c[1] = 3.5f * r;
    // The scale for the arctangent follows the square root of the sample period: 0.022 at 44 kHz
    // and half that at 176 kHz. Slot 3 is its reciprocal, so small signals keep their level.
    out.c[2] = 0.022045454f * std::sqrt(44000.0f * T);
    out.c[3] = 1.0f / out.c[2];
    if (type == OBX4Pole && subType == 5)
    {
        // The morph position walks the outputs of stages 1 to 4.
        const double m = 3.0 * clampUnit(x);
        // At most two neighbouring stages are weighted at a time, and the weights add up to 1. An
        // extra value of 0.5 gives m = 1.5 and weights 0, 0.5, 0.5, 0; at 1 only the fourth stage
        // is left.
        double w[4] = {0, 0, 0, 0};
        if (m < 1)
        {
            w[0] = 1 - m;
            w[1] = m;
        }
        else if (m < 2)
        {
            w[1] = 2 - m;
            w[2] = m - 1;
        }
        else if (m < 3)
        {
            w[2] = 3 - m;
            w[3] = m - 2;
        }
        else
            w[3] = 1;
        for (int i = 0; i < 4; ++i)
            out.c[4 + i] = static_cast<float>(w[i]);
    }
    return out;
}

// Both responses share the layout and differ in the two register weights of slots 1 and 2, because
// the feedback path takes a highpass in one case and a lowpass in the other.
RawCoefficients k35(float p, float r, bool lowpass, std::uint32_t subType, float x, float fs,
                    float T) noexcept
{
    // Sub-types 0 to 4 are fixed amounts equal to their number, 5 takes the amount from the extra
    // value, and anything above 5 counts as 4.
    const float saturation =
        subType == 5 ? x * 4.0f : static_cast<float>(std::min<std::uint32_t>(subType, 4));
    const float fc = keyFormFrequency(p, fs);
    const float G = tanA(std::numbers::pi_v<float> * fc * T);
    const float a = G / (1.0f + G);
    const float k = 1.96f * r > 1.96f ? 1.96f : std::max(1.96f * r, 0.01f);
    RawCoefficients out;
    out.c[0] = a;
    if (lowpass)
    {
        out.c[1] = (k - k * a) / (1.0f + G);
        out.c[2] = -1.0f / (1.0f + G);
    }
    else
    {
        out.c[1] = 1.0f / (1.0f + G);
        out.c[2] = -a / (1.0f + G);
    }
    out.c[3] = k;
    // The divisor is 1 - k * a * (1 - a). As a * (1 - a) is at most 0.25 and k at most 1.96, it
    // stays at 0.51 or more, so the loop solution cannot blow up here.
    out.c[4] = 1.0f / (1.0f - k * a + k * a * a);
    out.c[5] = saturation;
    out.c[6] = std::min(saturation, 1.0f);
    out.c[7] = 1.0f - std::min(saturation, 1.0f);
    return out;
}

// The stage factors are worked out from the last stage back to the first, each divisor containing
// the factor of the stage after it. Slot 1 is their product, the gain once round the loop that the
// kernel uses in its divisor.
RawCoefficients diodeLadder(float p, float r, float fs, float T) noexcept
{
    const float fc = keyFormFrequency(p, fs);
    const float G = tanA(std::numbers::pi_v<float> * fc * T);
    const float k = std::clamp(16.0f * r, 0.0f, 16.0f);
    const float h = 1.0f + G;
    const float l = G / 2.0f;
    const float m = l / (h - l * (l / h));
    const float o = l / (h - l * m);
    const float u = G / (h - G * o);
    return {{G / h, (l / h) * m * o * u, G, l / h, m, o, u, k}};
}

// Slot 2 is the reciprocal for solving a feedback loop round four stages of gain G, hence G^4.
// Slot 3, k + 1, grows with the feedback.
RawCoefficients cascadeSvf(float p, float r, std::uint32_t subType, float T) noexcept
{
    const double v = 440.0 * pitchToRatio(p) * T;
    // The cutoff is kept between 5 Hz and 0.49 of the sample rate, so the tangent is taken well
    // short of its pole and never at zero.
    const double argument = v > 0.49 ? 0.49 * pi : pi * std::max(v, 5.0 * T);
    const double g = std::tan(argument);
    const double G = g / (1.0 + g);
    double k;
    // Even sub-types stop at 3.96, just under the 4 at which four equal one-pole stages begin to
    // oscillate; odd ones may go on to 5.
    if ((subType & 1u) == 0)
        k = r > 0.99f ? 3.96 : 4.0 * std::max(r, 0.0f);
    else
        k = r > 1.0f ? 5.0 : 5.0 * std::max(r, 0.0f);
    RawCoefficients out;
    out.c[0] = static_cast<float>(G);
    out.c[1] = static_cast<float>(k);
    out.c[2] = static_cast<float>(1.0 / (1.0 + k * G * G * G * G));
    out.c[3] = static_cast<float>(k + 1.0);
    return out;
}

// The raw coefficients of `type` for the controls at the rates `sampleRate` and
// `sampleRateReciprocal`; false for a type without a formula (or one that keeps the last set).
// Out of line: its many formulas need a large frame, which the fast state-variable filter's
// design (worked out in `computeAndShareCoefficients` itself) does not pay.
[[gnu::noinline]] bool designCoefficients(float cutoff, float resonance, std::uint32_t type,
                                          std::uint32_t subType, float extra, float sampleRate,
                                          float sampleRateReciprocal, RawCoefficients& raw) noexcept
{
    switch (type)
    {
    case ClassicLowpass12:
    case ClassicLowpass24:
    case ClassicHighpass12:
    case ClassicHighpass24:
    case ClassicBandpass12:
    case ClassicBandpass24:
        // Any sub-type other than 0 takes the biquad; within it only sub-type 1 is the driven
        // variant.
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
        // Adding 2 sets the sign bit for sub-types 0 and 1, so comb sees codes 2 and 3 with
        // negative feedback. The long-delay bit is unaffected.
        raw = comb(cutoff, resonance, subType + 2, extra, sampleRate);
        break;
    case SampleAndHold:
        raw = sampleAndHold(cutoff, resonance, sampleRate);
        break;
    case VintageLadder:
        if (!vintageLadder(cutoff, resonance, subType, sampleRate, sampleRateReciprocal, raw))
            return false;
        break;
    case CutoffWarpLowpass:
    case ResonanceWarpLowpass:
        raw = warp(cutoff, resonance, WarpResponse::Lowpass, type == CutoffWarpLowpass, subType,
                   sampleRate);
        break;
    case CutoffWarpHighpass:
    case ResonanceWarpHighpass:
        raw = warp(cutoff, resonance, WarpResponse::Highpass, type == CutoffWarpHighpass, subType,
                   sampleRate);
        break;
    case CutoffWarpNotch:
    case ResonanceWarpNotch:
        raw = warp(cutoff, resonance, WarpResponse::Notch, type == CutoffWarpNotch, subType,
                   sampleRate);
        break;
    case CutoffWarpBandpass:
    case ResonanceWarpBandpass:
        raw = warp(cutoff, resonance, WarpResponse::Bandpass, type == CutoffWarpBandpass, subType,
                   sampleRate);
        break;
    case CutoffWarpAllpass:
    case ResonanceWarpAllpass:
        raw = warp(cutoff, resonance, WarpResponse::Allpass, type == CutoffWarpAllpass, subType,
                   sampleRate);
        break;
    case OBX2PoleLowpass:
        raw = obx2Pole(cutoff, resonance, ObxMode::Lowpass, subType, sampleRateReciprocal);
        break;
    case OBX2PoleHighpass:
        raw = obx2Pole(cutoff, resonance, ObxMode::Highpass, subType, sampleRateReciprocal);
        break;
    case OBX2PoleNotch:
        raw = obx2Pole(cutoff, resonance, ObxMode::Notch, subType, sampleRateReciprocal);
        break;
    case OBX2PoleBandpass:
        raw = obx2Pole(cutoff, resonance, ObxMode::Bandpass, subType, sampleRateReciprocal);
        break;
    case OBX4Pole:
    case OBXpander:
        raw = obx4Pole(cutoff, resonance, type, subType, extra, sampleRateReciprocal);
        break;
    case K35Lowpass:
    case K35Highpass:
        raw = k35(cutoff, resonance, type == K35Lowpass, subType, extra, sampleRate,
                  sampleRateReciprocal);
        break;
    case DiodeLadder:
        raw = diodeLadder(cutoff, resonance, sampleRate, sampleRateReciprocal);
        break;
    case Tripole:
        raw = tripole(cutoff, resonance, sampleRate, sampleRateReciprocal);
        break;
    case FastSVF:
        raw = fastSvf(cutoff, resonance, subType, extra, sampleRateReciprocal);
        break;
    case CascadeSVFLowpass:
    case CascadeSVFHighpass:
    case CascadeSVFBandpass:
    case CascadeSVFNotch:
    case CascadeSVFPeak:
    case CascadeSVFAllpass:
        raw = cascadeSvf(cutoff, resonance, subType, sampleRateReciprocal);
        break;
    default:
        return false;
    }
    return true;
}
} // namespace

// Works out one lane's coefficient set and starts its glide. The Fast SVF branch and the general
// branch produce the same layout, slots 0 to 3 in low and 4 to 7 in high.
void LaneCoefficients::computeAndShareCoefficients(float cutoff, float resonance,
                                                   std::uint32_t type, std::uint32_t subType,
                                                   float extra, SharedLaneDesigns* shared) noexcept
{
    FourLane low;
    FourLane high;
    // A sampler's voices design the fast state-variable filter's sets most often, each voice
    // its own while their cutoffs glide apart: its formula is taken here without the other
    // types' dispatch and frame, and its values go into the two vectors straight from the
    // registers that worked them out.
    if (type == FastSVF)
    {
        const RawCoefficients raw =
            fastSvf(cutoff, resonance, subType, extra, sampleRateReciprocal);
        low = _mm_setr_ps(raw.c[0], raw.c[1], raw.c[2], raw.c[3]);
        high = _mm_setr_ps(raw.c[4], raw.c[5], raw.c[6], raw.c[7]);
    }
    else
    {
        RawCoefficients raw;
        // Returning here leaves both the shared designs and the lane's maker as they were, so a
        // type without a formula goes on with its last set.
        if (!designCoefficients(cutoff, resonance, type, subType, extra, sampleRate,
                                sampleRateReciprocal, raw))
            return;
        low = _mm_loadu_ps(raw.c);
        high = _mm_loadu_ps(raw.c + 4);
    }
    // Sharing is optional; workOutDesigns passes a null pointer. What is kept is the raw design,
    // together with the controls and rates it came from, before any smoothing.
    if (shared)
        shared->keep(cutoff, resonance, extra, type, subType, sampleRate, sampleRateReciprocal, low,
                     high);
    smoothMakerLanes<false>(*this, low, high);
}

namespace
{
// Each lane of these does the scalar operation on its lane: a select keeps `a` where `mask` is
// set and `b` elsewhere.
FourLane selectLanes(FourLane mask, FourLane a, FourLane b) noexcept
{
    // Valid only for masks whose lanes are all ones or all zeros, as the compare instructions give
    // them.
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
FourLane lanesOf(float v) noexcept
{
    return _mm_set1_ps(v);
}

// pitchToRatio of four pitches, each lane with the scalar look-up's operations in the same
// order (the octaves clamped as clampedOctaves does, the interpolation as ratioOfOctaves does).
FourLane pitchToRatioLanes(FourLane p) noexcept
{
    using nxa::basic_blocks::tables::PowerOfTwoTable;
    // The table is built on first use. The acquire load makes sure that a thread that sees built
    // as true also sees the finished entries.
    auto& table = nxa::basic_blocks::tables::detail::pitchRatioTable;
    if (!table.built.load(std::memory_order_acquire)) [[unlikely]]
        table.init();
    // Pitch becomes octaves above a base 15 octaves below pitch 0, so the integer part can index
    // the coarse table. Pitch 7 gives about 15.583: octave 15, and about 583.3 thousandths for the
    // fine table.
    const FourLane b = _mm_add_ps(_mm_div_ps(p, lanesOf(12.0f)), lanesOf(15.0f));
    // b >= 0 ? min(b, 32) : 0, where the compare is false for a value that is not a number.
    const FourLane octaves =
        _mm_and_ps(_mm_cmpge_ps(b, _mm_setzero_ps()), _mm_min_ps(b, lanesOf(32.0f)));
    const __m128i i = _mm_cvttps_epi32(octaves);
    const FourLane c = _mm_mul_ps(_mm_sub_ps(octaves, _mm_cvtepi32_ps(i)), lanesOf(1000.0f));
    const __m128i truncated = _mm_cvttps_epi32(c);
    // The fine index stops at the last entry but one, because the interpolation also reads entry j
    // + 1. t is taken from the limited index, so it still measures the distance from the entry
    // actually read.
    const __m128i last = _mm_set1_epi32(PowerOfTwoTable::fineSize - 2);
    const __m128i over = _mm_cmpgt_epi32(truncated, last);
    const __m128i j = _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, truncated));
    const FourLane t = _mm_sub_ps(c, _mm_cvtepi32_ps(j));
    alignas(16) std::int32_t is[4];
    alignas(16) std::int32_t js[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(is), i);
    _mm_store_si128(reinterpret_cast<__m128i*>(js), j);
    // The top octave, 32, stands for 2^(32 - 15) = 131072, and this value is used wherever the
    // index lies past the filled entries.
    const auto octave = [&](int l)
    { return is[l] < PowerOfTwoTable::coarseFilled ? table.coarse[is[l]] : 131072.0f; };
    const FourLane below =
        _mm_setr_ps(table.fine[js[0]], table.fine[js[1]], table.fine[js[2]], table.fine[js[3]]);
    const FourLane above = _mm_setr_ps(table.fine[js[0] + 1], table.fine[js[1] + 1],
                                       table.fine[js[2] + 1], table.fine[js[3] + 1]);
    return _mm_mul_ps(
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(lanesOf(1.0f), t), below), _mm_mul_ps(t, above)),
        _mm_setr_ps(octave(0), octave(1), octave(2), octave(3)));
}

// tanA of four values.
FourLane tanALanes(FourLane v) noexcept
{
    const FourLane v2 = _mm_mul_ps(v, v);
    // One Horner step, a * v2 + c. The subtractions are written out apart from it so that each
    // operation matches tanA.
    const auto step = [&](FourLane a, float c)
    { return _mm_add_ps(_mm_mul_ps(a, v2), lanesOf(c)); };
    const FourLane numerator = _mm_sub_ps(
        _mm_mul_ps(step(_mm_sub_ps(v2, lanesOf(378.0f)), 17325.0f), v2), lanesOf(135135.0f));
    const FourLane denominator = _mm_sub_ps(
        _mm_mul_ps(step(_mm_sub_ps(_mm_mul_ps(lanesOf(28.0f), v2), lanesOf(3150.0f)), 62370.0f),
                   v2),
        lanesOf(135135.0f));
    return _mm_div_ps(_mm_mul_ps(v, numerator), denominator);
}

// The values the lanes' designs share, one lane per design, and what each design's maker is
// given from them: the sub-type's mix (the bell's from its damping and gain), then the glide.
template <int Lanes> struct DesignValues
{
    // Each member is an array as wide as the vector, so inside an object aligned to that width
    // every array is aligned too and can take an aligned store.
    float n[Lanes], nG[Lanes], nGG[Lanes], damping[Lanes], A[Lanes];
};

// The scalar end of the vector paths: mixes differ by sub-type, so they are worked out per
// request. Only the first count lanes are read; the repeated ones behind them are dropped. count
// may not exceed Lanes.
template <int Lanes>
[[gnu::always_inline]] inline void leaveDesigns(const LaneBlockBatch::DeferredDesign* requests,
                                                int count,
                                                const DesignValues<Lanes>& values) noexcept
{
    for (int l = 0; l < count; ++l)
    {
        const auto& q = requests[l];
        RawCoefficients out;
        if (q.subType == 6)
        {
            const float a = values.A[l];
            out.c[3] = 1.0f;
            // damping already holds k / A for a bell, so this is the kb * (A * A - 1) of fastSvf.
            // Slots 5 to 7 keep their zeros.
            out.c[4] = values.damping[l] * (a * a - 1.0f);
        }
        else
            fastSvfMix(out, q.subType, values.damping[l], q.extra);
        smoothMakerLanes<false>(*q.lane,
                                _mm_setr_ps(values.n[l], values.nG[l], values.nGG[l], out.c[3]),
                                _mm_setr_ps(out.c[4], out.c[5], out.c[6], out.c[7]));
    }
}

// The Fast SVF designs of up to four requests at once (`count` of `requests`), each glided to
// by its lane's maker: lane by lane what `fastSvf` gives, by the same operations in the same
// order, with the chain of table, tangent and normalisation run once for all of them.
void fastSvfDesignLanes(const LaneBlockBatch::DeferredDesign* requests, int count) noexcept
{
    // The unused lanes repeat the first request, whose inputs design a finite set. The lanes
    // are put together in registers: a vector load of values stored one by one a moment before
    // would wait for the stores to reach the cache.
    const LaneBlockBatch::DeferredDesign* q[4];
    for (int l = 0; l < 4; ++l)
        q[l] = &requests[l < count ? l : 0];
    const auto gather = [&q](float LaneBlockBatch::DeferredDesign::*field)
    { return _mm_setr_ps(q[0]->*field, q[1]->*field, q[2]->*field, q[3]->*field); };
    const FourLane r = gather(&LaneBlockBatch::DeferredDesign::resonance);
    const FourLane x = gather(&LaneBlockBatch::DeferredDesign::extra);
    const FourLane raw =
        _mm_mul_ps(_mm_mul_ps(lanesOf(440.0f),
                              pitchToRatioLanes(gather(&LaneBlockBatch::DeferredDesign::cutoff))),
                   gather(&LaneBlockBatch::DeferredDesign::sampleRateReciprocal));
    // std::clamp(raw, 0, 0.499): below 0 gives 0, above 0.499 gives 0.499, any other itself.
    const FourLane floored = _mm_andnot_ps(_mm_cmplt_ps(raw, _mm_setzero_ps()), raw);
    const FourLane v =
        selectLanes(_mm_cmplt_ps(lanesOf(0.499f), floored), lanesOf(0.499f), floored);
    const FourLane G = tanALanes(_mm_mul_ps(lanesOf(std::numbers::pi_v<float>), v));
    // k = 2 - (r > 0.99 ? 1.98 : 2 max(r, 0)).
    const FourLane held = _mm_andnot_ps(_mm_cmplt_ps(r, _mm_setzero_ps()), r);
    const FourLane k =
        _mm_sub_ps(lanesOf(2.0f), selectLanes(_mm_cmpgt_ps(r, lanesOf(0.99f)), lanesOf(1.98f),
                                              _mm_mul_ps(lanesOf(2.0f), held)));
    // The bell's damping k / A, A = max(x, 0.001), in the lanes of a bell.
    const auto isBell = [&q](int l) { return q[l]->subType == 6 ? -1 : 0; };
    // An integer -1 has all bits set, which makes it a full lane mask once the vector is
    // reinterpreted as floats.
    const FourLane bell =
        _mm_castsi128_ps(_mm_setr_epi32(isBell(0), isBell(1), isBell(2), isBell(3)));
    const FourLane A = selectLanes(_mm_cmplt_ps(x, lanesOf(0.001f)), lanesOf(0.001f), x);
    // The division runs in every lane, bell or not. A is floored at 0.001, so lanes whose extra
    // value is 0 divide safely by it, and their result is thrown away by the select.
    const FourLane kb = _mm_div_ps(k, A);
    const FourLane damping = selectLanes(bell, kb, k);
    // Same grouping as in fastSvf, ((damping + G) * G + 1), and nGG is later formed as (n * G) *
    // G. Other groupings could round differently.
    const FourLane n =
        _mm_div_ps(lanesOf(1.0f), _mm_add_ps(_mm_mul_ps(_mm_add_ps(damping, G), G), lanesOf(1.0f)));
    const FourLane nG = _mm_mul_ps(n, G);
    alignas(16) DesignValues<4> values;
    _mm_store_ps(values.n, n);
    _mm_store_ps(values.nG, nG);
    _mm_store_ps(values.nGG, _mm_mul_ps(nG, G));
    _mm_store_ps(values.damping, damping);
    _mm_store_ps(values.A, A);
    leaveDesigns(requests, count, values);
}

#if defined(__x86_64__) || defined(__i386__)
// The same three helpers and design for five to eight requests in the lanes of one 256-bit
// vector, each lane again by the scalar operations in the same order (no fused multiply-add),
// so every design's bits are those of its own scalar design.
using EightLane = __m256;

// The helpers carry the same target attribute as the function that uses them, since a compiler
// refuses to force-inline a function whose instruction set its caller lacks.
__attribute__((target("avx2"))) [[gnu::always_inline]] inline EightLane
eightLanesOf(float v) noexcept
{
    return _mm256_set1_ps(v);
}

__attribute__((target("avx2"))) [[gnu::always_inline]] inline EightLane
selectEightLanes(EightLane mask, EightLane a, EightLane b) noexcept
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

__attribute__((target("avx2"))) [[gnu::always_inline]] inline EightLane
pitchToRatioEightLanes(EightLane p) noexcept
{
    using nxa::basic_blocks::tables::PowerOfTwoTable;
    auto& table = nxa::basic_blocks::tables::detail::pitchRatioTable;
    if (!table.built.load(std::memory_order_acquire)) [[unlikely]]
        table.init();
    const EightLane b = _mm256_add_ps(_mm256_div_ps(p, eightLanesOf(12.0f)), eightLanesOf(15.0f));
    const EightLane octaves = _mm256_and_ps(_mm256_cmp_ps(b, _mm256_setzero_ps(), _CMP_GE_OS),
                                            _mm256_min_ps(b, eightLanesOf(32.0f)));
    const __m256i i = _mm256_cvttps_epi32(octaves);
    const EightLane c =
        _mm256_mul_ps(_mm256_sub_ps(octaves, _mm256_cvtepi32_ps(i)), eightLanesOf(1000.0f));
    const __m256i truncated = _mm256_cvttps_epi32(c);
    const __m256i last = _mm256_set1_epi32(PowerOfTwoTable::fineSize - 2);
    const __m256i over = _mm256_cmpgt_epi32(truncated, last);
    // The blend works byte by byte, which is enough here because the compare fills a lane's four
    // bytes alike. It replaces the and/or select of the four-lane version with the same result.
    const __m256i j = _mm256_blendv_epi8(truncated, last, over);
    const EightLane t = _mm256_sub_ps(c, _mm256_cvtepi32_ps(j));
    alignas(32) std::int32_t is[8];
    alignas(32) std::int32_t js[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(is), i);
    _mm256_store_si256(reinterpret_cast<__m256i*>(js), j);
    const auto octave = [&](int l)
    { return is[l] < PowerOfTwoTable::coarseFilled ? table.coarse[is[l]] : 131072.0f; };
    const float* fine = table.fine;
    const EightLane below = _mm256_setr_ps(fine[js[0]], fine[js[1]], fine[js[2]], fine[js[3]],
                                           fine[js[4]], fine[js[5]], fine[js[6]], fine[js[7]]);
    // Moving the pointer up by one lets the same indices read the upper neighbours.
    ++fine;
    const EightLane above = _mm256_setr_ps(fine[js[0]], fine[js[1]], fine[js[2]], fine[js[3]],
                                           fine[js[4]], fine[js[5]], fine[js[6]], fine[js[7]]);
    return _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(eightLanesOf(1.0f), t), below),
                                       _mm256_mul_ps(t, above)),
                         _mm256_setr_ps(octave(0), octave(1), octave(2), octave(3), octave(4),
                                        octave(5), octave(6), octave(7)));
}

__attribute__((target("avx2"))) [[gnu::always_inline]] inline EightLane
tanAEightLanes(EightLane v) noexcept
{
    const EightLane v2 = _mm256_mul_ps(v, v);
    const EightLane numerator = _mm256_sub_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(v2, eightLanesOf(378.0f)), v2),
                                    eightLanesOf(17325.0f)),
                      v2),
        eightLanesOf(135135.0f));
    const EightLane denominator = _mm256_sub_ps(
        _mm256_mul_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(eightLanesOf(28.0f), v2),
                                                      eightLanesOf(3150.0f)),
                                        v2),
                          eightLanesOf(62370.0f)),
            v2),
        eightLanesOf(135135.0f));
    return _mm256_div_ps(_mm256_mul_ps(v, numerator), denominator);
}

// One value of each of eight requests, lane by lane, put together in registers.
template <class Value>
__attribute__((target("avx2"))) [[gnu::always_inline]] inline EightLane
gatherEightLanes(const LaneBlockBatch::DeferredDesign* const* q, Value value) noexcept
{
    return _mm256_setr_ps(value(*q[0]), value(*q[1]), value(*q[2]), value(*q[3]), value(*q[4]),
                          value(*q[5]), value(*q[6]), value(*q[7]));
}

// The voice block's hot functions share one text section, so that their code lies together
// in the instruction cache rather than spread over the library by link order.
__attribute__((target("avx2"), section(".text.hot.voice_block"))) void
fastSvfDesignEightLanes(const LaneBlockBatch::DeferredDesign* requests, int count) noexcept
{
    // Slots past count point to the first request again, so each lane computes on valid input and
    // no pointer is left unset.
    const LaneBlockBatch::DeferredDesign* q[8];
    for (int l = 0; l < 8; ++l)
        q[l] = &requests[l < count ? l : 0];
    using Design = LaneBlockBatch::DeferredDesign;
    const EightLane r = gatherEightLanes(q, [](const Design& d) { return d.resonance; });
    const EightLane x = gatherEightLanes(q, [](const Design& d) { return d.extra; });
    const EightLane raw = _mm256_mul_ps(
        _mm256_mul_ps(eightLanesOf(440.0f), pitchToRatioEightLanes(gatherEightLanes(
                                                q, [](const Design& d) { return d.cutoff; }))),
        gatherEightLanes(q, [](const Design& d) { return d.sampleRateReciprocal; }));
    const EightLane floored =
        _mm256_andnot_ps(_mm256_cmp_ps(raw, _mm256_setzero_ps(), _CMP_LT_OS), raw);
    const EightLane v = selectEightLanes(_mm256_cmp_ps(eightLanesOf(0.499f), floored, _CMP_LT_OS),
                                         eightLanesOf(0.499f), floored);
    const EightLane G = tanAEightLanes(_mm256_mul_ps(eightLanesOf(std::numbers::pi_v<float>), v));
    const EightLane held = _mm256_andnot_ps(_mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_LT_OS), r);
    const EightLane k = _mm256_sub_ps(
        eightLanesOf(2.0f),
        selectEightLanes(_mm256_cmp_ps(r, eightLanesOf(0.99f), _CMP_GT_OS), eightLanesOf(1.98f),
                         _mm256_mul_ps(eightLanesOf(2.0f), held)));
    // The mask travels through the float gather as a bit pattern: all ones for a bell, zero
    // otherwise. It is used only as a mask and never in arithmetic.
    const EightLane bell = gatherEightLanes(
        q, [](const Design& d) { return std::bit_cast<float>(d.subType == 6 ? -1 : 0); });
    const EightLane A = selectEightLanes(_mm256_cmp_ps(x, eightLanesOf(0.001f), _CMP_LT_OS),
                                         eightLanesOf(0.001f), x);
    const EightLane damping = selectEightLanes(bell, _mm256_div_ps(k, A), k);
    const EightLane n =
        _mm256_div_ps(eightLanesOf(1.0f), _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(damping, G), G),
                                                        eightLanesOf(1.0f)));
    const EightLane nG = _mm256_mul_ps(n, G);
    alignas(32) DesignValues<8> values;
    _mm256_store_ps(values.n, n);
    _mm256_store_ps(values.nG, nG);
    _mm256_store_ps(values.nGG, _mm256_mul_ps(nG, G));
    _mm256_store_ps(values.damping, damping);
    _mm256_store_ps(values.A, A);
    leaveDesigns(requests, count, values);
}
#else
// Lets the call in workOutDesigns compile for other processors. It handles no request, so
// blockKernelsUseAvx2 has to be false there.
void fastSvfDesignEightLanes(const LaneBlockBatch::DeferredDesign*, int) noexcept {}
#endif
} // namespace

// Runs the queued Fast SVF designs. Each request names the lane it belongs to, and its design goes
// to that lane's maker.
__attribute__((section(".text.hot.voice_block"))) void LaneBlockBatch::workOutDesigns() noexcept
{
    // The count is taken and cleared first, so the queue is already empty on every way out,
    // including the early return.
    const int n = designCount;
    designCount = 0;
    // Whether designs are deferred next depends on this round: two or fewer would not fill a
    // vector group, so deferring is turned off.
    defersDesigns = n > 2;
    // Five to eight designs side by side in the lanes of one 256-bit vector where the processor
    // has them.
    if (n > 4 && blockKernelsUseAvx2)
    {
        // All requests go in one call, so n must not be above 8, the width of the arrays behind
        // it.
        fastSvfDesignEightLanes(deferredDesigns, n);
        return;
    }
    // Else four at a time: three or four designs side by side in the lanes of one vector; a group
    // of one or two takes fewer instructions by the scalar chain. Each design writes only its own
    // lane's maker, so the groups' order changes no bits.
    for (int first = 0; first < n; first += 4)
    {
        // Seven requests split into 4 and 3, both run as vectors; six split into 4 and 2, and the
        // last two go through the scalar chain.
        const int inGroup = std::min(4, n - first);
        if (inGroup > 2)
        {
            fastSvfDesignLanes(deferredDesigns + first, inGroup);
            continue;
        }
        for (int i = first; i < first + inGroup; ++i)
        {
            const DeferredDesign& d = deferredDesigns[i];
            // The type is passed as FastSVF because only that filter's designs are queued, and the
            // null pointer means that these designs are not shared.
            d.lane->computeAndShareCoefficients(d.cutoff, d.resonance, FastSVF, d.subType, d.extra,
                                                nullptr);
        }
    }
}
} // namespace nxa::filters
