/*
 * Two equalisers on the four-lane state-variable filter unit (left in lane 0, right in lane 1):
 *
 * nxa::voice_effects::eq::EqGraphic6Band: six fixed bands in series, a low shelf at 100 Hz,
 * bells at 250, 630, 1600 and 5000 Hz and a high shelf at 12 kHz; float b is band b's gain in
 * decibels (-24..24). A band is redesigned only when its own gain changed and then ramps to it
 * across the block.
 *
 * nxa::voice_effects::eq::TiltEQ: a low shelf by -d and a high shelf by +d decibels around one
 * frequency, so the spectrum tilts about it. Float 0 the frequency (semitones from A440; an
 * offset from the note while key tracking is on), float 1 the tilt (-18..18 dB).
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include <nxa/filters/CytomicSVF.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::eq
{
namespace detail
{
// Runs one unit over a block in place (two lanes, or lane 0 alone).
template <int N, bool Stereo>
inline void runInPlace(nxa::filters::CytomicSVF& unit, float* l, float* r) noexcept
{
    for (int i = 0; i < N; ++i)
    {
        alignas(16) float v[4];
        _mm_store_ps(v, unit.step(_mm_setr_ps(l[i], Stereo ? r[i] : 0.f, 0.f, 0.f)));
        l[i] = v[0];
        if constexpr (Stereo)
            r[i] = v[1];
    }
}

// A block that is not finite is silenced; the caller restarts its filters.
template <int N, bool Stereo> inline bool silenceIfNotFinite(float* l, float* r) noexcept
{
    float check{0.f};
    for (int i = 0; i < N; ++i)
        check += (l[i] + (Stereo ? r[i] : 0.f)) * 0.f;
    if (check == 0.f)
        return false;
    for (int i = 0; i < N; ++i)
    {
        l[i] = 0.f;
        if constexpr (Stereo)
            r[i] = 0.f;
    }
    return true;
}
} // namespace detail

template <typename VFXConfig> class EqGraphic6Band : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using SVF = nxa::filters::CytomicSVF;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int bandCount{6};
    static constexpr float bandHz[bandCount]{100.f, 250.f, 630.f, 1600.f, 5000.f, 12000.f};

    ParamMetaData paramAt(int index) const
    {
        static constexpr const char* names[bandCount]{"100Hz",  "250Hz", "630Hz",
                                                      "1.6kHz", "5kHz",  "12kHz"};
        if (index < 0 || index >= bandCount)
            return ParamMetaData().withName("Error");
        return ParamMetaData()
            .withBounds(-24.f, 24.f)
            .withLinearDisplay("db", 1.f, 0.f)
            .withName(names[index]);
    }

    void initVoiceEffect() noexcept
    {
        for (auto& b : bands)
            b.clearState();
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        run<true>(inL, inR, outL, outR);
    }
    void processMonoToMono(const float* in, float* out, float) { run<false>(in, in, out, out); }

  private:
    template <bool Stereo>
    void run(const float* inL, const float* inR, float* outL, float* outR) noexcept
    {
        updateCoefficients();
        for (int i = 0; i < blockSize; ++i)
        {
            outL[i] = inL[i];
            if constexpr (Stereo)
                outR[i] = inR[i];
        }
        for (auto& b : bands)
            detail::runInPlace<blockSize, Stereo>(b, outL, outR);
        if (detail::silenceIfNotFinite<blockSize, Stereo>(outL, outR))
            for (auto& b : bands)
                b.clearState();
    }

    void updateCoefficients() noexcept
    {
        for (int n = 0; n < bandCount; ++n)
        {
            const float g = this->getFloatParam(n);
            if (g == lastGains[n])
            {
                bands[n].zeroDeltas();
                continue;
            }
            lastGains[n] = g;
            const float A = this->dbToLinear(g * 0.5f);
            const int mode =
                n == 0 ? SVF::LOW_SHELF : (n == bandCount - 1 ? SVF::HIGH_SHELF : SVF::BELL);
            bands[n].setCoefficientsRamped(
                blockSize, [&](SVF& u)
                { u.setCoefficients(mode, bandHz[n], 0.2f, this->getSampleRateInv(), A); });
        }
    }

    float lastGains[bandCount]{-188888.f, -188888.f, -188888.f, -188888.f, -188888.f, -188888.f};
    SVF bands[bandCount]{};
};

template <typename VFXConfig> class TiltEQ : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using SVF = nxa::filters::CytomicSVF;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr float unset{-188888.f};
    static constexpr float resonanceForK186{0.07f}; // k = 2 - 2r = 1.86

    ParamMetaData paramAt(int index) const
    {
        if (index == 0)
        {
            if (!keytrack)
                return ParamMetaData().asFrequencyInSemitones().withName("Frequency");
            auto r = ParamMetaData().withBounds(-48.f, 96.f).withName("Frequency Offset");
            r.shortName = "Frequency";
            r.defaultValue = 24.f;
            return r.withSemitoneUnit();
        }
        if (index == 1)
            return ParamMetaData()
                .withBounds(-18.f, 18.f)
                .withLinearDisplay("db", 1.f, 0.f)
                .withName("Tilt");
        return ParamMetaData().withName("Error");
    }

    void initVoiceEffect() noexcept
    {
        low.clearState();
        high.clearState();
        lastGain = lastFrequency = unset;
    }

    void setKeytrackPitchEffect(float pitch) noexcept
    {
        const float f = frequency(pitch);
        for (auto* u : {&low, &high})
            u->setCoefficients(SVF::LOW_SHELF, f, resonanceForK186, this->getSampleRateInv(), 1.f);
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        run<true>(inL, inR, outL, outR, pitch);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        run<false>(in, in, out, out, pitch);
    }

    bool keytrack{false};

  private:
    float frequency(float pitch) const noexcept
    {
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        return 440.f * this->noteToPitchRatio(kt + this->getFloatParam(0));
    }

    void updateCoefficients(float pitch) noexcept
    {
        const float f = frequency(pitch);
        const float t = this->getFloatParam(1);
        const float d = t > -18.f ? std::min(t, 18.f) : -18.f; // NaN-safe
        const float A = this->dbToLinear(d * 0.5f);
        if (A == lastGain && f == lastFrequency && keytrack == lastKeytrack)
        {
            low.zeroDeltas();
            high.zeroDeltas();
            return;
        }
        const float srInv = this->getSampleRateInv();
        low.setCoefficientsRamped(
            blockSize, [&](SVF& u)
            { u.setCoefficients(SVF::LOW_SHELF, f, resonanceForK186, srInv, 1.f / A); });
        high.setCoefficientsRamped(
            blockSize,
            [&](SVF& u) { u.setCoefficients(SVF::HIGH_SHELF, f, resonanceForK186, srInv, A); });
        lastGain = A;
        lastFrequency = f;
        lastKeytrack = keytrack;
    }

    template <bool Stereo>
    void run(const float* inL, const float* inR, float* outL, float* outR, float pitch) noexcept
    {
        updateCoefficients(pitch);
        for (int i = 0; i < blockSize; ++i)
        {
            alignas(16) float v[4];
            const auto x = _mm_setr_ps(inL[i], Stereo ? inR[i] : 0.f, 0.f, 0.f);
            _mm_store_ps(v, high.step(low.step(x)));
            outL[i] = v[0];
            if constexpr (Stereo)
                outR[i] = v[1];
        }
        if (detail::silenceIfNotFinite<blockSize, Stereo>(outL, outR))
        {
            low.clearState();
            high.clearState();
        }
    }

    bool lastKeytrack{false};
    float lastGain{unset}, lastFrequency{unset};
    SVF low{}, high{};
};
} // namespace nxa::voice_effects::eq
