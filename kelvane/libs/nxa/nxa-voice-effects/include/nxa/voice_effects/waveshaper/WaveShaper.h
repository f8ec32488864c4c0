/*
 * nxa::voice_effects::waveshaper::WaveShaper: a two-pole low cut, a bias, one of the 44 shapers
 * of the waveshaper library driven by a gain, an output level and a two-pole high cut, in that
 * order. Either cut can be switched off through its parameter's deactivation flag; with key
 * tracking on their corners are offsets from the played note.
 *
 * Floats: 0 "Drive" (dB), 1 "Bias", 2 "Level" (dB), 3 "Lo Cut", 4 "Hi Cut" (semitones from
 * A440). Int 0 "Type", the shaper (0 "Off" or a value outside 1..44 passes the input through).
 *
 * Threads: the audio thread of the owning processor; allocates nothing while processing. The
 * shapers' tables are built before the first block: when the library loads, and checked again
 * at construction.
 */
#pragma once

#include <cmath>
#include <map>
#include <string>

#include <nxa/filters/CytomicSVF.h>
#include <nxa/waveshapers/Waveshapers.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::waveshaper
{
template <typename VFXConfig> class WaveShaper : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using SVF = nxa::filters::CytomicSVF;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr float unsetPitch{-9999.f};

    /// The shapers' tables exist before any block runs (built at load; checked here).
    WaveShaper() noexcept { nxa::waveshapers::buildShaperTables(); }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            return this->named(ParamMetaData().asDecibel(-48.f, 48.f, 0.f), "Drive", "Drive");
        case 1:
            return this->named(ParamMetaData().asPercentBipolar(), "Bias", "Bias");
        case 2:
            return this->named(ParamMetaData().asDecibel(-96.f, 12.f, 0.f), "Level", "Level");
        case 3:
        case 4:
        {
            const bool lo = index == 3;
            ParamMetaData r;
            if (keytrack)
            {
                r = ParamMetaData().withBounds(-48.f, lo ? 48.f : 96.f).withSemitoneUnit();
                r.defaultValue = lo ? -48.f : 48.f;
            }
            else
            {
                r = ParamMetaData().asFrequencyInSemitones();
                r.defaultValue = lo ? -60.f : 70.f;
            }
            r.allowsDeactivation = true;
            const char* base = lo ? "Lo Cut" : "Hi Cut";
            return this->named(r, keytrack ? (lo ? "Lo Cut Offset" : "Hi Cut Offset") : base, base);
        }
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index)).asPercent();
        }
    }

    ParamMetaData intParamAt(int index) const
    {
        if (index != 0)
        {
            auto r = ParamMetaData().withName("Error");
            r.type = ParamMetaData::INTEGER;
            return r;
        }
        std::map<int32_t, std::string> names;
        // The library's 45 names and nothing beyond: a stored value past "Sine Fold" plays dry
        // and shows as its number, and no typed text reaches it.
        for (int t = 0; t < nxa::waveshapers::shaperTypeCount; ++t)
            names[t] = nxa::waveshapers::shaperTypeNames[t];
        auto r = ParamMetaData().withDiscreteValueMap(names, false).withName("Type");
        r.minimum = 0.f;
        r.maximum = 44.f;
        r.defaultValue = 1.f;
        return r;
    }

    void initVoiceEffect() noexcept { lastLoCut = lastHiCut = unsetPitch; }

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
    struct Glide
    {
        float current{0.f}, target{0.f}, increment{0.f};
        bool firstUse{true};
        void moveTo(float t) noexcept
        {
            current = firstUse ? t : target;
            firstUse = false;
            target = t;
            increment = (target - current) / static_cast<float>(blockSize);
        }
    };

    void updateCut(SVF& unit, float& last, float P, int mode) noexcept
    {
        if (P == last)
        {
            unit.zeroDeltas();
            return;
        }
        const float hz = 440.f * this->noteToPitchRatio(P);
        unit.setCoefficientsRamped(
            blockSize,
            [&](SVF& u) { u.setCoefficients(mode, hz, 0.5f, this->getSampleRateInv()); });
        last = P;
    }

    template <bool Stereo>
    void run(const float* inL, const float* inR, float* outL, float* outR, float pitch) noexcept
    {
        const int type = this->getIntParam(0);
        if (type != lastType)
        {
            lastType = type;
            state.reset();
            shaper = nxa::waveshapers::shaperForType(type);
        }
        if (!shaper)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                outL[i] = inL[i];
                if constexpr (Stereo)
                    outR[i] = inR[i];
            }
            return;
        }
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        if (this->getIsDeactivated(3))
            for (int i = 0; i < blockSize; ++i)
            {
                outL[i] = inL[i];
                if constexpr (Stereo)
                    outR[i] = inR[i];
            }
        else
        {
            updateCut(loCut, lastLoCut, this->getFloatParam(3) + kt, SVF::HP);
            filterInPlace<Stereo>(loCut, inL, inR, outL, outR);
        }
        drive.moveTo(this->dbToLinear(this->getFloatParam(0)));
        bias.moveTo(this->getFloatParam(1));
        level.moveTo(this->dbToLinear(this->getFloatParam(2)));
        float check{0.f};
        for (int i = 0; i < blockSize; ++i)
        {
            // The unused lanes stay at 0 (the right one too in mono).
            const auto x = _mm_setr_ps(outL[i] + bias.current,
                                       Stereo ? outR[i] + bias.current : 0.f, 0.f, 0.f);
            alignas(16) float v[4];
            _mm_store_ps(v, shaper(state, x, _mm_set1_ps(drive.current)));
            outL[i] = v[0] * level.current;
            if constexpr (Stereo)
                outR[i] = v[1] * level.current;
            check += (v[0] + v[1]) * 0.f;
            drive.current += drive.increment;
            bias.current += bias.increment;
            level.current += level.increment;
        }
        if (!this->getIsDeactivated(4))
        {
            updateCut(hiCut, lastHiCut, this->getFloatParam(4) + kt, SVF::LP);
            filterInPlace<Stereo>(hiCut, outL, outR, outL, outR);
        }
        for (int i = 0; i < blockSize; ++i)
            check += outL[i] * 0.f;
        if (check != 0.f)
        {
            // A block that is not finite is silenced and every memory restarts from silence.
            for (int i = 0; i < blockSize; ++i)
            {
                outL[i] = 0.f;
                if constexpr (Stereo)
                    outR[i] = 0.f;
            }
            loCut.clearState();
            hiCut.clearState();
            state.reset();
        }
    }

    template <bool Stereo>
    static void filterInPlace(SVF& unit, const float* inL, const float* inR, float* outL,
                              float* outR) noexcept
    {
        for (int i = 0; i < blockSize; ++i)
        {
            alignas(16) float v[4];
            _mm_store_ps(v, unit.step(_mm_setr_ps(inL[i], Stereo ? inR[i] : 0.f, 0.f, 0.f)));
            outL[i] = v[0];
            if constexpr (Stereo)
                outR[i] = v[1];
        }
    }

    float lastLoCut{unsetPitch}, lastHiCut{unsetPitch};
    int32_t lastType{-1};
    nxa::waveshapers::ShaperState state{};
    nxa::waveshapers::ShaperFunction shaper{nullptr};
    Glide drive, bias, level;
    SVF loCut{}, hiCut{};
};
} // namespace nxa::voice_effects::waveshaper
