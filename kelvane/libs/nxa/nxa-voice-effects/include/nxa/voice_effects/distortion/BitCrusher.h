/*
 * nxa::voice_effects::distortion::BitCrusher: a sample-and-hold clocked at a pitch-controlled
 * rate whose held values are quantised to 2^(16 * bit depth) levels with a movable truncation
 * threshold, optionally followed by a resonant low-, high- or band-pass whose coefficients glide
 * across each block.
 *
 * Floats: 0 clock pitch ("Sample Rate", semitones from A440), 1 "Bit Depth", 2 "Zero Point",
 * 3 filter "Cutoff", 4 "Resonance"; with key tracking on, 0 and 3 are offsets from the note.
 * Ints: 0 "Filter Engage", 1 the filter mode (0 LP, 1 HP, 2 BP).
 *
 * Threads: the audio thread of the owning processor; allocates nothing while processing.
 */
#pragma once

#include <cmath>
#include <string>

#include <nxa/filters/CytomicSVF.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::distortion
{
template <typename VFXConfig> class BitCrusher : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using SVF = nxa::filters::CytomicSVF;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            auto r = keytrack ? ParamMetaData().withBounds(0.f, 96.f).withSemitoneUnit()
                              : ParamMetaData().asFrequencyInSemitones().withBounds(-12.f, 80.f);
            r.defaultValue = keytrack ? 96.f : 80.f;
            return this->named(r, keytrack ? "Sample Rate Offset" : "Sample Rate", "Rate");
        }
        case 1:
        {
            auto r = this->named(ParamMetaData().asPercent(), "Bit Depth", "Bits");
            r.defaultValue = 1.f;
            return r;
        }
        case 2:
            return this->named(ParamMetaData().asPercent(), "Zero Point", "Zero Point");
        case 3:
        {
            auto r = keytrack ? ParamMetaData().withBounds(-48.f, 96.f).withSemitoneUnit()
                              : ParamMetaData().asFrequencyInSemitones();
            r.defaultValue = keytrack ? 96.f : 0.f;
            return this->named(r, keytrack ? "Cutoff Offset" : "Cutoff", "Cutoff");
        }
        case 4:
        {
            auto r = this->named(ParamMetaData().asPercent(), "Resonance", "Reso");
            r.defaultValue = 0.5f;
            return r;
        }
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
        {
            auto r = ParamMetaData().withName("Filter Engage");
            r.type = ParamMetaData::INTEGER;
            return r.withDiscreteValueList({{0, "Off"}, {1, "On"}}, false);
        }
        if (index == 1)
        {
            auto r = ParamMetaData().withBounds(0.f, 2.f);
            r.type = ParamMetaData::INTEGER;
            return r.withDiscreteValueList({{0, "LP"}, {1, "HP"}, {2, "BP"}}, false);
        }
        return ParamMetaData().withName("oops");
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        const float d =
            this->getSampleRateInv() * 440.f * this->noteToPitchRatio(this->getFloatParam(0) + kt);
        const float depth = this->getFloatParam(1);
        const float Q = std::exp2(16.f * (depth > 0.f ? std::min(depth, 1.f) : 0.f));
        const float invQ = 1.f / Q;
        const float zero = this->getFloatParam(2);
        const bool engaged = this->getIntParam(0) != 0;
        if (engaged)
        {
            const int m = this->getIntParam(1);
            const int mode = m == 1 ? SVF::HP : (m == 2 ? SVF::BP : SVF::LP);
            const float fc = 440.f * this->noteToPitchRatio(this->getFloatParam(3) + kt);
            const float res = this->getFloatParam(4);
            filter.setCoefficientsRamped(blockSize,
                                         [&](SVF& u)
                                         {
                                             u.setCoefficients(mode, fc,
                                                               res > 0.f ? std::min(res, 1.f) : 0.f,
                                                               this->getSampleRateInv(), 0.f);
                                         });
        }
        for (int i = 0; i < blockSize; ++i)
        {
            const float in[2]{inL[i], inR[i]};
            for (int c = 0; c < 2; ++c)
            {
                phase[c] -= d;
                if (phase[c] < 0.f)
                {
                    const float v = std::trunc(in[c] * Q + zero) * invQ;
                    held[c] = std::isfinite(v) ? v : 0.f;
                    phase[c] = std::max(0.f, phase[c] + 1.f);
                }
                if (!(phase[c] >= 0.f)) // a non-finite clock never sticks
                    phase[c] = 0.f;
            }
            outL[i] = held[0];
            outR[i] = held[1];
        }
        if (!engaged)
            return;
        float check{0.f};
        for (int i = 0; i < blockSize; ++i)
        {
            alignas(16) float v[4];
            _mm_store_ps(v, filter.step(_mm_setr_ps(outL[i], outR[i], 0.f, 0.f)));
            outL[i] = v[0];
            outR[i] = v[1];
            check += (v[0] + v[1]) * 0.f;
        }
        if (check != 0.f)
        {
            filter.clearState();
            for (int i = 0; i < blockSize; ++i)
                outL[i] = outR[i] = 0.f;
        }
    }

    bool keytrack{false};

  private:
    float phase[2]{0.f, 0.f};
    float held[2]{0.f, 0.f};
    SVF filter{};
};
} // namespace nxa::voice_effects::distortion
