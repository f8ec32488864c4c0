/*
 * nxa::effects::core::EffectTemplateBase: the base every stereo bus effect is built on, for one
 * host configuration. It derives from the configuration's base class (the host's running effect)
 * and from the width stage, and reaches everything an effect needs through the configuration's
 * static functions, each taking the base:
 *   blockSize; sampleRate, sampleRateInv; tempoSyncRatio (host tempo / 120 while the slot follows
 *   the tempo, else 1); floatValue(i), isDeactivated(i); noteToPitch (2^(n / 12)); dbToLinear;
 *   powerOfTwo, powerOfTwoTable (the table the library oscillators read their rates from);
 *   sincTable (the shared interpolation kernels).
 * The configuration also names `GlobalStorage` and `EffectStorage`, the two things the base
 * class is built from. Parameter values are read through the base at every call, so an owner
 * that moves the effect onto another slot's storage is followed at once.
 *
 * Also here: `GlidingMonoBiquad`, one channel's second-order section run a sample at a time
 * (the phaser's stages, which feed back per sample); the effects' block filters are the
 * library's `nxa::filters::Biquad::BiquadFilter`.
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

/// A percentage named `name` with default `dflt`.
inline nxa::basic_blocks::params::ParamMetaData namedPercent(const char* name, float dflt)
{
    auto r = nxa::basic_blocks::params::ParamMetaData().asPercent().withName(name);
    r.defaultValue = dflt;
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

} // namespace nxa::effects::core
