/*
 * nxa::voice_effects::eq::EqNBandParametric: peaking bands in series, each a gliding biquad of
 * Orfanidis' design. Band b's floats are 3b "Gain b+1" (-24..24 dB), 3b + 1 "Freq b+1"
 * (semitones about 440 Hz) and 3b + 2 "BW b+1" (octaves). All bands are redesigned when any
 * value changed; the biquads then glide to the new coefficients per sample.
 *
 * Also the pieces the other biquad effects share: a band's radian frequency and its design
 * from gain in decibels.
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include <nxa/filters/Biquad.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::eq
{
/// 2 pi 440: a pitch ratio times this and the rate's reciprocal is radians per sample.
inline constexpr double twoPi440{2764.601535159018};

/// Designs `f` as a peaking band of `gainDb` at `pitch` (semitones about 440 Hz) over
/// `octaves`, through the owner's pitch and decibel tables.
template <typename Effect>
void designPeakingBand(const Effect& e, nxa::filters::Biquad::BiquadFilter& f, float gainDb,
                       float pitch, float octaves, float sampleRateInv) noexcept
{
    const double w =
        static_cast<double>(e.pitchRatio(pitch)) * twoPi440 * static_cast<double>(sampleRateInv);
    f.coeffOrfanidisEQ(w, octaves, e.decibels(gainDb), e.decibels(gainDb * 0.5f), 1.0);
}

template <typename VFXConfig, int Bands>
class EqNBandParametric : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int floatCount{3 * Bands};

    EqNBandParametric() { std::fill_n(last, floatCount, -188888.f); }

    ParamMetaData paramAt(int index) const
    {
        if (index < 0 || index >= floatCount)
            return ParamMetaData().withName("Unknown " + std::to_string(index)).asPercent();
        const int band = index / 3;
        const auto number = std::to_string(band + 1);
        switch (index % 3)
        {
        case 0:
            return ParamMetaData().asDecibel(-24.f, 24.f, 0.f).withName("Gain " + number);
        case 1:
        {
            auto r = ParamMetaData().asFrequencyInSemitones().withName("Freq " + number);
            r.defaultValue = 18.f * static_cast<float>(band) - 18.f;
            return r;
        }
        default:
        {
            auto r =
                ParamMetaData().withBounds(0.0833333f, 5.f).withLinearDisplay("octaves", 1.f, 0.f);
            r.defaultValue = 1.f;
            return r.withName("BW " + number);
        }
        }
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        updateCoefficients();
        bands[0].processStereoBlock(inL, inR, outL, outR, blockSize);
        for (int b = 1; b < Bands; ++b)
            bands[b].processStereoBlock(outL, outR, outL, outR, blockSize);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        updateCoefficients();
        bands[0].processMonoBlock(in, out, blockSize);
        for (int b = 1; b < Bands; ++b)
            bands[b].processMonoBlock(out, out, blockSize);
    }

    float pitchRatio(float v) const { return this->noteToPitchRatio(v); }
    float decibels(float d) const { return this->dbToLinear(d); }
    /// Band b's biquad (current and target coefficients), for drawing its response.
    const nxa::filters::Biquad::BiquadFilter& section(int b) const noexcept { return bands[b]; }

  private:
    void updateCoefficients() noexcept
    {
        bool same = true;
        for (int i = 0; i < floatCount; ++i)
            same = same && this->getFloatParam(i) == last[i];
        if (same)
            return;
        for (int b = 0; b < Bands; ++b)
            designPeakingBand(*this, bands[b], this->getFloatParam(3 * b),
                              this->getFloatParam(3 * b + 1), this->getFloatParam(3 * b + 2),
                              this->getSampleRateInv());
        for (int i = 0; i < floatCount; ++i)
            last[i] = this->getFloatParam(i);
    }

    float last[floatCount];
    nxa::filters::Biquad::BiquadFilter bands[Bands]{};
};

template <typename VFXConfig> using EqThreeBandParametric = EqNBandParametric<VFXConfig, 3>;
} // namespace nxa::voice_effects::eq
