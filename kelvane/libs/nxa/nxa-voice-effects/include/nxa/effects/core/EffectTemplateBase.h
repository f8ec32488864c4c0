/*
 * nxa::effects::core::EffectTemplateBase: the base every stereo bus effect is built on, for one
 * host configuration. It derives from the configuration's base class (the host's running effect)
 * and from the width stage, and reaches everything an effect needs through the configuration's
 * static functions, each taking the base:
 *   blockSize; sampleRate, sampleRateInv; tempoSyncRatio (host tempo / 120 while the slot follows
 *   the tempo, else 1); floatValue(i), isDeactivated(i); noteToPitch (2^(n / 12)); dbToLinear;
 *   powerOfTwo; sincTable (the shared interpolation kernels).
 * The configuration also names `GlobalStorage` and `EffectStorage`, the two things the base
 * class is built from. Parameter values are read through the base at every call, so an owner
 * that moves the effect onto another slot's storage is followed at once.
 *
 * Also here: `GlidingStereoBiquad`, the second-order section whose five coefficients glide per
 * sample towards their targets (0.996 current + 0.004 target, in double precision), run in
 * transposed direct form II on both channels of a block; states below 1e-30 are flushed after
 * each block.
 *
 * Threads: the host's audio thread, one at a time; the description builders allocate.
 */
#pragma once

#include <cmath>
#include <cstdint>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "nxa/voice_effects/core/MidSide.h"
#include "nxa/voice_effects/core/BlockRamp.h"

namespace nxa::effects::core
{
template <typename Config>
class EffectTemplateBase : public Config::BaseClass,
                           public nxa::effects_shared::WidthProvider<Config::blockSize>
{
  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    template <int N = blockSize> using Ramp = nxa::voice_effects::core::BlockRamp<N>;

    EffectTemplateBase(typename Config::GlobalStorage* global,
                       typename Config::EffectStorage* storage) noexcept
        : Config::BaseClass(global, storage)
    {
    }

  protected:
    float floatValue(int i) const noexcept { return Config::floatValue(this, i); }
    bool isDeactivated(int i) const noexcept { return Config::isDeactivated(this, i); }
    double sampleRate() const noexcept { return Config::sampleRate(this); }
    double sampleRateInv() const noexcept { return Config::sampleRateInv(this); }
    double tempoSyncRatio() const noexcept { return Config::tempoSyncRatio(this); }
    float noteToPitch(float n) const noexcept { return Config::noteToPitch(this, n); }
    float dbToLinear(float db) const noexcept { return Config::dbToLinear(this, db); }
    float powerOfTwo(float x) const noexcept { return Config::powerOfTwo(this, x); }
    const auto& sincTable() const noexcept { return Config::sincTable(this); }
};

/// The time-exponent description of the bus effects: 2^value seconds in "s", below one second
/// as milliseconds in "ms", tempo-syncable.
inline nxa::basic_blocks::params::ParamMetaData logSecondsRange(float low, float high, float dflt)
{
    auto r = nxa::basic_blocks::params::ParamMetaData()
                 .withBounds(low, high)
                 .withPowerOfTwoDisplay(1.f, 1.f, "s")
                 .withMillisecondsDisplay();
    r.defaultValue = std::fmin(std::fmax(dflt, low), high);
    r.allowsTemposync = true;
    return r;
}

/// A percentage marked extendable; an extended value v shows as 2v - 1.
inline nxa::basic_blocks::params::ParamMetaData extendablePercent()
{
    auto r = nxa::basic_blocks::params::ParamMetaData().asPercent();
    r.allowsExtension = true;
    r.extensionScale = 2.f;
    r.extensionOffset = -1.f;
    return r;
}

/// The truncation of `x` limited to lo .. hi; NaN gives lo.
inline int truncatedWithin(float x, int lo, int hi) noexcept
{
    if (!(x >= static_cast<float>(lo)))
        return lo;
    if (x >= static_cast<float>(hi))
        return hi;
    return static_cast<int>(x);
}

/// The five coefficients of a second-order section, a0 normalised to 1.
struct BiquadCoefficients
{
    double a1{0}, a2{0}, b0{0}, b1{0}, b2{0};
};

/// The peaking section of Orfanidis' design with a prescribed gain at the Nyquist frequency:
/// gain `g` at the centre `w` (radians per sample), `gb` at the band edges `bandwidth` octaves
/// apart, `g0` far from the band. A centre above the Nyquist frequency is moved just below it.
inline BiquadCoefficients orfanidisPeak(double w, double bandwidth, double g, double gb,
                                        double g0) noexcept
{
    constexpr double pi = 3.141592653589793, pi2 = 9.869604401089358;
    const double b = std::fmax(bandwidth, 0.0001);
    const double s = std::sinh(0.34657359027997264 * b);
    if (std::fabs(g - g0) <= 0.00001)
        return {0.0, 0.0, 1.0, 0.0, 0.0};
    const double dw = 2.0 * w * s;
    double g2 = g * g;
    const double gb2 = gb * gb, g02 = g0 * g0;
    const double d = std::fabs(g2 - gb2), e = std::fabs(gb2 - g02);
    double f = std::fabs(g2 - g02);
    const double p = (w * w - pi2) * (w * w - pi2);
    const double g12 = (g02 * p + g2 * e * pi2 * dw * dw / d) / (e * pi2 * dw * dw / d + p);
    const double g1 = std::sqrt(g12);
    if (w > pi)
    {
        g = 0.9999 * g1;
        g2 = g * g;
        w = 3.141582653589793;
        f = std::fabs(g2 - g02);
    }
    const double h = std::fabs(g2 - g0 * g1), i = std::fabs(g2 - g1 * g1);
    const double j = std::fabs(gb2 - g0 * g1), k = std::fabs(gb2 - g1 * g1);
    const double t = std::tan(w / 2.0);
    const double ww2 = std::sqrt(i / f) * t * t;
    const double w1 = w * static_cast<double>(std::exp2(static_cast<float>(-b / 2.0)));
    const double x = t * t * std::sqrt(i / f) * std::sqrt(e / k) / std::tan(w1 / 2.0);
    const double w2 = 2.0 * std::atan(x);
    const double dW = (1.0 + std::sqrt(e / k) * ww2) * std::tan(std::fabs(w2 - w1) / 2.0);
    const double c = dW * dW * k - 2.0 * ww2 * (j - std::sqrt(e * k));
    const double dd = 2.0 * ww2 * (h - std::sqrt(f * i));
    const double a = std::sqrt((c + dd) / d);
    const double bq = std::sqrt((g2 * c + gb2 * dd) / d);
    const double n = 1.0 / (1.0 + ww2 + a);
    BiquadCoefficients r;
    r.b0 = (g1 + g0 * ww2 + bq) * n;
    r.b1 = -2.0 * (g1 - g0 * ww2) * n;
    r.b2 = (g1 + g0 * ww2 - bq) * n;
    r.a1 = -2.0 * (1.0 - ww2) * n;
    r.a2 = (1.0 + ww2 - a) * n;
    return r;
}

/// The delay's high cut: a low-pass at `w` (radians per sample) whose response near the Nyquist
/// frequency matches the analogue one; above the Nyquist frequency it passes the signal.
inline BiquadCoefficients matchedLowPass(double w) noexcept
{
    if (!(w <= 3.141592653589793))
        return {0.0, 0.0, 1.0, 0.0, 0.0};
    const double w2 = w * w, w4 = w2 * w2;
    const double b = w4 / (w2 * 9.869604401089358 * -0.5855728429985856 + 97.40909103400242 + w4);
    const double c = std::fmin(std::sqrt(b) * 0.5, 1.0);
    const double cs = std::cos(w), sn = std::sin(w);
    const double d = 2.0 * std::sqrt(c), alpha = sn / 1.414, n = std::sqrt(2.0 - c);
    const double g = 1.0 / (alpha + 1.0);
    const double dd = c * (cs + 1.0);
    BiquadCoefficients r;
    r.a2 = g * (1.0 - alpha);
    r.b1 = (1.0 - cs - dd) * g;
    r.b0 = (d * n * sn + dd + (1.0 - cs)) * 0.5 * g;
    r.b2 = (dd + (1.0 - cs) - d * n * sn) * 0.5 * g;
    r.a1 = -2.0 * cs * g;
    return r;
}

/// One channel's second-order section, run a sample at a time: coefficients gliding per sample
/// (0.996 current + 0.004 target, double precision), transposed direct form II.
struct GlidingMonoBiquad
{
    BiquadCoefficients current{0.0, 0.0, 1.0, 0.0, 0.0}, target{0.0, 0.0, 1.0, 0.0, 0.0};
    double z1{0}, z2{0};
    bool firstRun{true};

    /// New targets; the first ones after a reset are taken at once.
    void setTargets(const BiquadCoefficients& c) noexcept
    {
        target = c;
        if (firstRun)
            current = c;
        firstRun = false;
    }
    double process(double x) noexcept
    {
        auto glide = [](double& c, double t) { c = 0.996 * c + 0.004 * t; };
        glide(current.a1, target.a1);
        glide(current.a2, target.a2);
        glide(current.b0, target.b0);
        glide(current.b1, target.b1);
        glide(current.b2, target.b2);
        const double y = current.b0 * x + z1;
        z1 = current.b1 * x - current.a1 * y + z2;
        z2 = current.b2 * x - current.a2 * y;
        return y;
    }
    /// States below 1e-30 become 0 (once per block).
    void flush() noexcept
    {
        if (std::fabs(z1) < 1e-30)
            z1 = 0.0;
        if (std::fabs(z2) < 1e-30)
            z2 = 0.0;
    }
};

template <int N> struct GlidingStereoBiquad
{
    using Coefficients = BiquadCoefficients;
    Coefficients current, target;
    double z1L{0}, z2L{0}, z1R{0}, z2R{0};
    bool firstRun{true};

    /// Clears states and coefficients; the next targets are taken at once.
    void reset() noexcept { *this = GlidingStereoBiquad{}; }
    void setTargets(const Coefficients& c) noexcept
    {
        target = c;
        if (firstRun)
        {
            current = c;
            firstRun = false;
        }
    }
    void snap() noexcept { current = target; }

    void processStereoBlock(float* left, float* right) noexcept
    {
        auto glide = [](double& c, double t) { c = 0.996 * c + 0.004 * t; };
        for (int j = 0; j < N; ++j)
        {
            glide(current.a1, target.a1);
            glide(current.a2, target.a2);
            glide(current.b0, target.b0);
            glide(current.b1, target.b1);
            glide(current.b2, target.b2);
            const auto& c = current;
            const double xl = left[j];
            const double yl = c.b0 * xl + z1L;
            z1L = c.b1 * xl - c.a1 * yl + z2L;
            z2L = c.b2 * xl - c.a2 * yl;
            left[j] = static_cast<float>(yl);
            const double xr = right[j];
            const double yr = c.b0 * xr + z1R;
            z1R = c.b1 * xr - c.a1 * yr + z2R;
            z2R = c.b2 * xr - c.a2 * yr;
            right[j] = static_cast<float>(yr);
        }
        for (double* z : {&z1L, &z2L, &z1R, &z2R})
            if (std::fabs(*z) < 1e-30)
                *z = 0.0;
    }
};

} // namespace nxa::effects::core
