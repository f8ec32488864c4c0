/*
 * nxa::voice_effects::modulation::FMFilter: a resonant state-variable filter whose cutoff a
 * sine modulator sweeps at audio rate (the cutoff times 1 + 3 x depth x modulator), followed by an
 * 18 Hz high-pass that keeps the sweep's offset out. The modulator runs at its tuning above the
 * played note whether or not the cutoffs are key tracked.
 *
 * Floats: 0 "Cutoff" (the left cutoff in stereo, semitones from A440; offsets from the note
 * while key tracked), 1 the right cutoff, 2 "FM Depth", 3 "Resonance", 4 "Modulator Tuning".
 * Ints: 0 "Stereo", 1 "Mode" (low-pass, high-pass, band-pass, notch, all-pass).
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class FMFilter : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        case 1:
        {
            const bool stereo = this->getIntParam(0) > 0;
            auto r = keytrack ? ParamMetaData().asSemitoneRange(-48.f, 96.f)
                              : ParamMetaData().asFrequencyInSemitones();
            const std::string base = keytrack ? "Cutoff Offset" : "Cutoff";
            if (index == 0)
            {
                r.name = stereo ? base + " L" : base;
                r.shortName = stereo ? "Cutoff L" : "Cutoff";
            }
            else
                r.name = r.shortName = stereo ? (keytrack ? "Cutoff Offset R" : "Cutoff R") : "";
            if (index == 1 && keytrack)
                r.shortName = stereo ? "Cutoff R" : "";
            r.defaultValue = 0.f;
            return r;
        }
        case 2:
            return ParamMetaData().asPercent().withName("FM Depth");
        case 3:
        {
            auto r = ParamMetaData().withBounds(0.f, 1.f).withLinearDisplay("", 1.f, 0.f);
            r.unitSeparator.clear();
            r.defaultValue = 0.7f;
            return r.withName("Resonance");
        }
        case 4:
        {
            auto r = ParamMetaData().asSemitoneRange(-48.f, 48.f);
            r.name = "Modulator Tuning";
            r.shortName = "Mod Tune";
            return r;
        }
        default:
            return ParamMetaData().withName("error ");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
            return this->stereoParamMetaData();
        if (index == 1)
        {
            ParamMetaData r;
            r.type = ParamMetaData::INTEGER;
            return r.withBounds(0.f, 4.f)
                .withDiscreteValueList({{0, "Lowpass"},
                                        {1, "Highpass"},
                                        {2, "Bandpass"},
                                        {3, "Notch"},
                                        {4, "Allpass"}},
                                       false)
                .withName("Mode");
        }
        return ParamMetaData().withName("error");
    }

    void initVoiceEffect() noexcept
    {
        depth.firstUse = resonance.firstUse = true;
        depth.setTarget(std::clamp(this->getFloatParam(2), 0.f, 1.f));
        resonance.setTarget(std::clamp(this->getFloatParam(3), 0.f, 1.f));
        for (auto& d : dcBlock)
        {
            d.set(18.f, 0.f, this->getSampleRateInv());
            d.reset();
        }
        for (int c = 0; c < 2; ++c)
            ic1[c] = ic2[c] = 0.f;
    }
    /// The cutoffs take the note's frequencies at once.
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            cutoff[c].firstUse = true;
            cutoff[c].setTarget(cutoffHz(c, pitch));
        }
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        prepare(pitch);
        for (int i = 0; i < blockSize; ++i)
        {
            const float m = modulator();
            outL[i] = filter(0, inL[i], m, i);
            outR[i] = filter(1, inR[i], m, i);
        }
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        prepare(pitch);
        for (int i = 0; i < blockSize; ++i)
            out[i] = filter(0, in[i], modulator(), i);
    }

    bool keytrack{false};

  private:
    float cutoffHz(int c, float pitch) const noexcept
    {
        const int index = c == 1 && this->getIntParam(0) > 0 ? 1 : 0;
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        return 440.f * this->noteToPitchRatio(this->getFloatParam(index) + kt);
    }
    void prepare(float pitch) noexcept
    {
        for (int c = 0; c < 2; ++c)
            cutoff[c].setTarget(cutoffHz(c, pitch));
        depth.setTarget(std::clamp(this->getFloatParam(2), 0.f, 1.f));
        resonance.setTarget(std::clamp(this->getFloatParam(3), 0.f, 1.f));
        const float p = std::isfinite(pitch) ? pitch : 0.f;
        step =
            440.f * this->noteToPitchRatio(p + this->getFloatParam(4)) * this->getSampleRateInv();
        // An unknown mode keeps the last valid one.
        if (const int m = this->getIntParam(1); m >= 0 && m <= 4)
            mode = m;
    }
    float modulator() noexcept
    {
        const float m = std::sin(2.f * std::numbers::pi_v<float> * modPhase);
        modPhase += step;
        modPhase -= std::floor(modPhase);
        return m;
    }
    float filter(int c, float x, float m, int i) noexcept
    {
        const float cut = cutoff[c].values[i];
        const float hz = ((m * cut) * 3.f) * depth.values[i] + cut;
        const float w =
            std::clamp(hz * this->getSampleRateInv(), 0.f, 0.499f) * std::numbers::pi_v<float>;
        const float w2 = w * w;
        const float g = w * (((w2 - 378.f) * w2 + 17325.f) * w2 - 135135.f) /
                        (((28.f * w2 - 3150.f) * w2 + 62370.f) * w2 - 135135.f);
        const float res = resonance.values[i];
        const float k = res > 0.98f ? 0.03999996f : 2.f - 2.f * std::max(res, 0.f);
        const float a1 = 1.f / (1.f + g * (g + k)), a2 = g * a1, a3 = g * a2;
        const float v3 = x - ic2[c];
        const float v1 = a1 * ic1[c] + a2 * v3;
        const float v2 = ic2[c] + a2 * ic1[c] + a3 * v3;
        ic1[c] = 2.f * v1 - ic1[c];
        ic2[c] = 2.f * v2 - ic2[c];
        if (!std::isfinite(ic1[c]) || !std::isfinite(ic2[c]))
            ic1[c] = ic2[c] = 0.f;
        float y;
        switch (mode)
        {
        case 1:
            y = x - k * v1 - v2;
            break;
        case 2:
            y = v1;
            break;
        case 3:
            y = x - k * v1;
            break;
        case 4:
            y = x - 2.f * k * v1;
            break;
        default:
            y = v2;
        }
        return dcBlock[c].step(y).high;
    }

    core::BlockRamp<blockSize> cutoff[2], depth, resonance;
    core::ScalarSVF dcBlock[2];
    float ic1[2]{}, ic2[2]{};
    float modPhase{0.f}, step{0.f};
    int mode{0};
};
} // namespace nxa::voice_effects::modulation
