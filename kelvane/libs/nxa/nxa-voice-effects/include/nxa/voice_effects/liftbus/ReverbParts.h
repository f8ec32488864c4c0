/*
 * Pieces the lifted reverb and delay engines are built from: fixed-length delay lines held
 * inside the engine, one-pole filters, and the parameter records they share.
 *
 * Threads: values owned by one engine.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <nxa/basic_blocks/params/ParamMetaData.h>

namespace nxa::voice_effects::liftbus
{
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

/// A delay line of 2^Bits floats inside its engine. Clearing it is constant time: the line
/// counts the samples pushed since, and a read further back than that gives silence, as a
/// zeroed line would. The longest lines hold megabytes, and an engine is built and cleared when
/// a slot is retyped to it on the audio thread, where zeroing them would take most of a block;
/// so the samples are left unwritten at construction too (nothing reads a place before a push
/// wrote it).
template <int Bits> struct FixedLine
{
    static constexpr std::uint32_t size{1u << Bits};
    static constexpr std::uint32_t mask{size - 1u};
    float data[size];
    std::uint32_t write{0};
    /// Samples pushed since the last clear, at most `size`.
    std::uint32_t filled{0};

    void clear() noexcept
    {
        write = 0;
        filled = 0;
    }
    void push(float x) noexcept
    {
        data[write] = std::isfinite(x) ? x : 0.f;
        write = (write + 1) & mask;
        filled += filled < size ? 1u : 0u;
    }
    /// The value `d` samples before the next write, d in 1 .. size - 2, interpolated.
    float read(float d) const noexcept
    {
        d = std::clamp(d, 1.f, static_cast<float>(size - 2));
        const auto i = static_cast<std::uint32_t>(d);
        const float f = d - static_cast<float>(i);
        const float a = i <= filled ? data[(write - i) & mask] : 0.f;
        const float b = i + 1 <= filled ? data[(write - i - 1) & mask] : 0.f;
        return a + (b - a) * f;
    }
};

/// y += a (x - y): a one-pole low-pass; its complement x - y the matching high-pass.
struct OnePole
{
    float y{0.f};
    float a{1.f};
    void setCutoff(float hz, float sampleRate) noexcept
    {
        const float w = std::clamp(hz / std::max(sampleRate, 1.f), 0.f, 0.49f);
        a = 1.f - std::exp(-2.f * 3.14159265f * w);
    }
    float low(float x) noexcept
    {
        y += a * (x - y);
        if (!std::isfinite(y))
            y = 0.f;
        return y;
    }
    float high(float x) noexcept { return x - low(x); }
};

inline ParamMetaData msParam(const char* name, float hi, float dflt)
{
    auto r = ParamMetaData().withBounds(0.f, hi).withLinearDisplay("ms", 1.f, 0.f);
    r.name = name;
    r.defaultValue = dflt;
    return r;
}
inline ParamMetaData percentParam(const char* name, float dflt)
{
    auto r = ParamMetaData().asPercent().withName(name);
    r.defaultValue = dflt;
    return r;
}
inline ParamMetaData secondsParam(const char* name, float lo, float hi, float dflt)
{
    auto r = ParamMetaData().withBounds(lo, hi).withLinearDisplay("s", 1.f, 0.f);
    r.name = name;
    r.defaultValue = dflt;
    return r;
}
inline ParamMetaData pitchParam(const char* name, float dflt)
{
    auto r = ParamMetaData().asFrequencyInSemitones().withName(name);
    r.defaultValue = dflt;
    return r;
}
/// 440 Hz times 2^(semitones / 12), for finite values.
inline float pitchToHz(float semitones) noexcept
{
    return 440.f *
           std::exp2((std::isfinite(semitones) ? std::clamp(semitones, -120.f, 120.f) : 0.f) /
                     12.f);
}
} // namespace nxa::voice_effects::liftbus
