/*
 * Small building blocks the modulation, delay and generator effects share: a per-instance random
 * source, a block-rate LFO, a scalar trapezoidal state-variable filter, and pool-backed delay
 * lines of a power-of-two size class.
 *
 * Threads: each value belongs to one effect instance; the seed counter is atomic.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <numbers>
#include <string>

#include <nxa/basic_blocks/params/ParamMetaData.h>
#include <nxa/filters/CytomicSVF.h>

namespace nxa::voice_effects::core
{
/// A minimal-standard generator (state * 48271 mod 2^31 - 1), each instance started from its
/// own seed so that two effects never share a sequence.
struct EffectRandom
{
    /// The seed of the process's first instance.
    static constexpr std::uint32_t firstSeed{0x2545F491u};
    /// Where the next instance's seed comes from; every instance moves it on. Tests set it back
    /// to `firstSeed` to build effects again with the sequences they had.
    static inline std::atomic<std::uint32_t> seedCounter{firstSeed};

    std::uint32_t state{seedNext()};

    static std::uint32_t seedNext() noexcept
    {
        const std::uint32_t s = seedCounter.fetch_add(0x9E3779B9u, std::memory_order_relaxed);
        const std::uint32_t r = s % 2147483647u;
        return r == 0 ? 1u : r;
    }
    std::uint32_t next() noexcept
    {
        state =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * 48271u) % 2147483647u);
        return state;
    }
    /// Uniform on [-1, 1).
    float bipolar() noexcept
    {
        return static_cast<float>(static_cast<double>(next() - 1) * (2.0 / 2147483646.0) - 1.0);
    }
    /// Uniform on [0, 1).
    float unipolar() noexcept
    {
        return static_cast<float>(static_cast<double>(next() - 1) * (1.0 / 2147483646.0));
    }
    /// Uniform on [lo, hi) in steps of 2^-24 of the span: states whose value minus one lies
    /// above 127 * 2^24 - 1 are stepped over, so that every step is equally likely.
    float uniform24(float lo, float hi) noexcept
    {
        std::uint32_t c = next() - 1;
        while (c > 2130706431u)
            c = next() - 1;
        const float u = static_cast<float>(c / 127u) * 5.9604645e-8f;
        return lo + u * (hi - lo);
    }
    /// 0 .. 32767, for the effects' slow random walks.
    int walk15() noexcept { return static_cast<int>(next() & 32767u); }
};

/// The targets of a four-lane state-variable stage with its own frequency on each lane, for
/// `CytomicSVF::setCoefficientsRamped` (or to hold at once).
inline void setStateVariableLanes(nxa::filters::CytomicSVF& s, std::int32_t mode, const float* hz,
                                  float resonance, float sampleRateInv) noexcept
{
    alignas(16) float c[9][4];
    for (int l = 0; l < 4; ++l)
        nxa::filters::CytomicSVF::laneCoefficients(mode, hz[l], resonance, sampleRateInv, 1.f,
                                                   c[0][l], c[1][l], c[2][l], c[3][l], c[4][l],
                                                   c[5][l], c[6][l], c[7][l], c[8][l]);
    s.g = _mm_load_ps(c[0]);
    s.k = _mm_load_ps(c[1]);
    s.gk = _mm_load_ps(c[2]);
    s.a1 = _mm_load_ps(c[3]);
    s.a2 = _mm_load_ps(c[4]);
    s.a3 = _mm_load_ps(c[5]);
    s.m0 = _mm_load_ps(c[6]);
    s.m1 = _mm_load_ps(c[7]);
    s.m2 = _mm_load_ps(c[8]);
}

/// True when every sample of the block (and of `r`, when given) is finite: x * 0 is 0 only for
/// a finite x.
inline bool blockIsFinite(const float* l, const float* r, int n) noexcept
{
    float sum = 0.f;
    for (int i = 0; i < n; ++i)
        sum += l[i] * 0.f + (r ? r[i] * 0.f : 0.f);
    return sum == 0.f;
}

/// A level in decibels, lo..hi, default 0, snapping to whole decibels.
inline nxa::basic_blocks::params::ParamMetaData decibelRangeParamMetaData(float lo, float hi)
{
    auto r = nxa::basic_blocks::params::ParamMetaData().asDecibel(lo, hi, 0.f);
    r.snapMode = 1;
    r.snapParam = 1.f;
    r.hasTextForm = true;
    return r;
}

/// The LFO shapes the modulation effects offer.
inline const std::map<int32_t, std::string>& lfoShapeLabels()
{
    static const std::map<int32_t, std::string> labels{
        {0, "Sine"},   {1, "Triangle"},      {2, "Ramp Up"},     {3, "Ramp Down"},
        {4, "Square"}, {5, "Sample & Hold"}, {6, "Smooth Noise"}};
    return labels;
}
inline nxa::basic_blocks::params::ParamMetaData lfoShapeParamMetaData()
{
    auto r =
        nxa::basic_blocks::params::ParamMetaData().withDiscreteValueMap(lfoShapeLabels(), true);
    return r.withName("LFO shape");
}

/// A block-rate LFO: once per block its phase advances by 2^rate cycles per second times the
/// block length, and the block's values ramp linearly from the previous block's end value to
/// the new one. Output in [-1, 1].
template <int N> struct BlockLFO
{
    double phase{0.0};
    float last{0.f};
    float values[N]{};
    float heldNoise[2]{0.f, 0.f};
    bool first{true};

    /// `rate` in log2 Hz; `tempoRatio` scales it; `offset` shifts the phase (0..1).
    void process(float rate, float tempoRatio, int shape, float sampleRate, EffectRandom& rng,
                 float offset = 0.f) noexcept
    {
        const double hz = std::exp2(std::clamp(std::isfinite(rate) ? rate : 0.f, -12.f, 12.f)) *
                          (std::isfinite(tempoRatio) ? tempoRatio : 1.0);
        const double inc = sampleRate > 0.f ? hz * N / sampleRate : 0.0;
        phase += inc;
        if (phase >= 1.0)
        {
            phase -= std::floor(phase);
            heldNoise[0] = heldNoise[1];
            heldNoise[1] = rng.bipolar();
        }
        const float v = valueAt(shape, static_cast<float>(std::fmod(phase + offset, 1.0)));
        const float from = first ? v : last;
        first = false;
        for (int k = 0; k < N; ++k)
            values[k] = from + (v - from) * static_cast<float>(k + 1) / static_cast<float>(N);
        last = v;
    }

    float valueAt(int shape, float p) const noexcept
    {
        switch (shape)
        {
        case 1:
            return p < 0.5f ? 4.f * p - 1.f : 3.f - 4.f * p;
        case 2:
            return 2.f * p - 1.f;
        case 3:
            return 1.f - 2.f * p;
        case 4:
            return p < 0.5f ? 1.f : -1.f;
        case 5:
            return heldNoise[1];
        case 6:
        {
            const float t = p * p * (3.f - 2.f * p);
            return heldNoise[0] + (heldNoise[1] - heldNoise[0]) * t;
        }
        default:
            return std::sin(2.f * std::numbers::pi_v<float> * p);
        }
    }
};

/// A scalar trapezoidal state-variable filter: low, band and high outputs of one input.
struct ScalarSVF
{
    float ic1{0.f}, ic2{0.f};
    float g{0.f}, k{2.f}, a1{0.f}, a2{0.f}, a3{0.f};

    /// `hz` held within 0 .. 0.49 of the rate; `resonance` 0 .. 0.98.
    void set(float hz, float resonance, float sampleRateInv) noexcept
    {
        const float w = std::clamp(std::isfinite(hz) ? hz * sampleRateInv : 0.f, 1e-6f, 0.49f);
        g = std::tan(std::numbers::pi_v<float> * w);
        k = 2.f - 2.f * std::clamp(std::isfinite(resonance) ? resonance : 0.f, 0.f, 0.98f);
        a1 = 1.f / (1.f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    void reset() noexcept { ic1 = ic2 = 0.f; }
    struct Out
    {
        float low, band, high;
    };
    Out step(float x) noexcept
    {
        const float v3 = x - ic2;
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.f * v1 - ic1;
        ic2 = 2.f * v2 - ic2;
        if (!(std::abs(ic1) < 1e15f) || !(std::abs(ic2) < 1e15f))
            ic1 = ic2 = 0.f; // a blown-up state restarts instead of sticking
        return {v2, v1, x - k * v1 - v2};
    }
};

/// The smallest i >= 1 with 2^i >= samples, held within 12 .. 20.
inline int delaySizeClass(double samples) noexcept
{
    int e = 1;
    while (e < 20 && static_cast<double>(std::uint64_t{1} << e) < samples)
        ++e;
    return std::clamp(e, 12, 20);
}

/// One channel's delay line of 2^n floats from the host's memory pool, with guard samples after
/// it. The block asked for covers the whole line, so every size class is its own pool class.
template <typename Config> struct PoolDelayLine
{
    static constexpr int guard{16};
    float* data{nullptr};
    int sizeClass{0}; // 0: no line held
    std::uint32_t write{0};

    static constexpr std::uint64_t bytesFor(int n) noexcept
    {
        return ((std::uint64_t{1} << n) + guard) * sizeof(float);
    }
    /// Reserves the classes that lines of `seconds` need at the usual engine rates, plain and
    /// doubled (48 and 96 kHz), before the rate is known: a processor built to describe a slot
    /// then leaves the pool ready for the voices that play it, plain or oversampled.
    template <typename P> static void reserveUsualClasses(P* owner, double seconds)
    {
        Config::preReservePool(owner, bytesFor(delaySizeClass(48000.0 * seconds)));
        Config::preReservePool(owner, bytesFor(delaySizeClass(96000.0 * seconds)));
    }
    std::uint32_t mask() const noexcept { return (std::uint32_t{1} << sizeClass) - 1u; }
    std::uint32_t length() const noexcept { return std::uint32_t{1} << sizeClass; }

    /// Holds a cleared line of class n: a line of another class goes back to the pool first; a
    /// missing one is reserved and taken. Without a block from the pool, none is held.
    template <typename P> void prepare(P* owner, int n) noexcept
    {
        if (data && sizeClass != n)
            release(owner);
        // A plain processor (a slot's description among them) also reserves for its
        // oversampled twin, which runs at twice the rate: one class up.
        if constexpr (Config::oversamplingFactor == 1)
            if (n < 20)
                Config::preReservePool(owner, bytesFor(n + 1));
        if (!data)
        {
            Config::preReservePool(owner, bytesFor(n));
            data = reinterpret_cast<float*>(Config::checkoutBlock(owner, bytesFor(n)));
            sizeClass = data ? n : 0;
        }
        if (data)
            std::memset(data, 0, bytesFor(n));
        write = 0;
    }
    template <typename P> void release(P* owner) noexcept
    {
        if (data)
            Config::returnBlock(owner, reinterpret_cast<std::byte*>(data), bytesFor(sizeClass));
        data = nullptr;
        sizeClass = 0;
    }

    void push(float x) noexcept
    {
        data[write] = std::isfinite(x) ? x : 0.f;
        write = (write + 1) & mask();
    }
    /// The value `d` samples before the next write (d >= 1), linearly interpolated.
    float read(float d) const noexcept
    {
        const float maxDelay = static_cast<float>(length() - 2);
        d = std::clamp(std::isfinite(d) ? d : 1.f, 1.f, maxDelay);
        const auto i = static_cast<std::uint32_t>(d);
        const float f = d - static_cast<float>(i);
        const float a = data[(write - i) & mask()];
        const float b = data[(write - i - 1) & mask()];
        return a + (b - a) * f;
    }
};
} // namespace nxa::voice_effects::core
