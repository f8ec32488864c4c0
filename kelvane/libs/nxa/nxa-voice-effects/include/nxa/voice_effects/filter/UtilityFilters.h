/*
 * nxa::voice_effects::filter::UtilityFilters: four fixed filters in series on both channels,
 * a resonant low cut (high-pass), a resonant high cut (low-pass), a low shelf and a high shelf.
 *
 * Floats: 0..3 the corner pitches (semitones from A440; offsets from the played note while key
 * tracking is on), 4 and 5 the shelf gains (decibels; the shelf reaches twice the gain), 6 and 7
 * the cut resonances. Each filter can be switched off by the deactivation flag of its corner
 * parameter. A filter's coefficients are recomputed only when its own two values change, then
 * ramp across the block.
 *
 * Threads: the audio thread of the owning processor; allocates nothing while processing.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include <nxa/filters/CytomicSVF.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::filter
{
template <typename VFXConfig> class UtilityFilters : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using SVF = nxa::filters::CytomicSVF;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr float unset{-1000.f};

    ParamMetaData paramAt(int index) const
    {
        static constexpr const char* corner[4]{"Lo Cut", "Hi Cut", "Lo Shelf", "Hi Shelf"};
        static constexpr float trackedRange[4][2]{{-48, 48}, {-48, 96}, {-48, 48}, {0, 96}};
        static constexpr float defaults[4][2]{{-60, -48}, {70, 96}, {-60, 12}, {70, 24}};
        if (index >= 0 && index < 4)
        {
            const std::string base = corner[index];
            ParamMetaData r;
            if (keytrack)
            {
                r = ParamMetaData()
                        .withBounds(trackedRange[index][0], trackedRange[index][1])
                        .withSemitoneUnit();
                r.name = base + " Offset";
            }
            else
            {
                r = ParamMetaData().asFrequencyInSemitones();
                r.name = base + " Freq";
            }
            r.shortName = base;
            r.defaultValue = defaults[index][keytrack ? 1 : 0];
            r.allowsDeactivation = true;
            return r;
        }
        if (index == 4 || index == 5)
        {
            auto r = ParamMetaData().asDecibel(-12.f, 12.f, 0.f);
            r.name = index == 4 ? "Lo Shelf Gain" : "Hi Shelf Gain";
            r.shortName = "Gain";
            return r;
        }
        if (index == 6 || index == 7)
        {
            auto r = ParamMetaData().asPercent();
            r.name = index == 6 ? "Lo Cut Reso" : "Hi Cut Reso";
            r.shortName = "Reso";
            r.defaultValue = 0.5f;
            return r;
        }
        return ParamMetaData().withName("Error");
    }

    void initVoiceEffect() noexcept
    {
        for (auto& v : last)
            v[0] = v[1] = unset;
        for (auto& u : units)
            u.clearState();
    }

    void setKeytrackPitchEffect(float pitch) noexcept
    {
        for (int u = 0; u < 4; ++u)
        {
            float a, b;
            unitValues(u, pitch, a, b);
            setUnit(units[u], u, a, b);
        }
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        updateCoefficients(pitch);
        for (int i = 0; i < blockSize; ++i)
            outL[i] = inL[i], outR[i] = inR[i];
        for (int u = 0; u < 4; ++u)
        {
            if (this->getIsDeactivated(u))
                continue;
            for (int i = 0; i < blockSize; ++i)
            {
                alignas(16) float v[4];
                _mm_store_ps(v, units[u].step(_mm_setr_ps(outL[i], outR[i], 0.f, 0.f)));
                outL[i] = v[0];
                outR[i] = v[1];
            }
        }
        guardAgainstNonFinite(outL, outR);
    }

    void processMonoToMono(const float* in, float* out, float pitch)
    {
        updateCoefficients(pitch);
        for (int i = 0; i < blockSize; ++i)
            out[i] = in[i];
        for (int u = 0; u < 4; ++u)
        {
            if (this->getIsDeactivated(u))
                continue;
            for (int i = 0; i < blockSize; ++i)
                out[i] = _mm_cvtss_f32(units[u].step(_mm_set1_ps(out[i])));
        }
        guardAgainstNonFinite(out, out);
    }

    bool keytrack{false};

  private:
    // A block that is not finite is silenced and the filters restart from silence, so a fault
    // upstream never leaves them stuck.
    void guardAgainstNonFinite(float* outL, float* outR) noexcept
    {
        float check{0.f};
        for (int i = 0; i < blockSize; ++i)
            check += (outL[i] + outR[i]) * 0.f;
        if (check == 0.f)
            return;
        for (int i = 0; i < blockSize; ++i)
            outL[i] = outR[i] = 0.f;
        for (auto& u : units)
            u.clearState();
    }

    // The corner pitch and the second compared value (resonance of a cut, gain of a shelf).
    void unitValues(int u, float pitch, float& cornerPitch, float& second) const noexcept
    {
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        cornerPitch = this->getFloatParam(u) + kt;
        second = this->getFloatParam(u < 2 ? 6 + u : 2 + u);
    }

    void setUnit(SVF& unit, int u, float cornerPitch, float second) noexcept
    {
        const float hz = 440.f * this->noteToPitchRatio(cornerPitch);
        const float srInv = this->getSampleRateInv();
        switch (u)
        {
        case 0:
            unit.setCoefficients(SVF::HP, hz, second, srInv);
            break;
        case 1:
            unit.setCoefficients(SVF::LP, hz, second, srInv);
            break;
        default:
            unit.setCoefficients(u == 2 ? SVF::LOW_SHELF : SVF::HIGH_SHELF, hz, 0.5f, srInv,
                                 std::max(this->dbToLinear(second), 0.001f));
            break;
        }
    }

    void updateCoefficients(float pitch) noexcept
    {
        for (int u = 0; u < 4; ++u)
        {
            float a, b;
            unitValues(u, pitch, a, b);
            // A NaN on either side counts as a change (and never reaches a table index).
            if (!(a == last[u][0]) || !(b == last[u][1]))
            {
                last[u][0] = a;
                last[u][1] = b;
                units[u].setCoefficientsRamped(blockSize, [&](SVF& s) { setUnit(s, u, a, b); });
            }
            else
                units[u].zeroDeltas();
        }
    }

    float last[4][2]{{unset, unset}, {unset, unset}, {unset, unset}, {unset, unset}};
    SVF units[4]{};
};
} // namespace nxa::voice_effects::filter
