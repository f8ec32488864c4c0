/*
 * nxa::voice_effects::generator::TiltNoise: white noise through a tilt filter that raises one
 * end of the spectrum and lowers the other (a first-order shelf pair around 1 kHz, so the tilt
 * is about half its decibels per octave away from there).
 *
 * nxa::voice_effects::generator::GenCorrelatedNoise: noise whose successive samples are
 * correlated by a coefficient (-1: alternating, 0: white, 1: deep red), scaled to keep its
 * level; in stereo the right channel is a second source correlated with the left by "Stereo
 * Correlation".
 *
 * Both generate; their input is not read. Floats (TiltNoise): 0 "Level" (dB), 1 "Tilt" (dB),
 * 2 "Width" (stereo decorrelation); (GenCorrelatedNoise): 0 "Correlation", 1 "Level" (dB), 2
 * "Stereo Correlation". Int 0 "Stereo" for both.
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig> class TiltNoise : public core::VoiceEffectTemplateBase<VFXConfig>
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
            return ParamMetaData().withName("Level").asDecibel(-48.f, 6.f, -12.f);
        case 1:
            return ParamMetaData().withName("Tilt").asDecibel(-12.f, 12.f, 0.f);
        case 2:
        {
            auto r = ParamMetaData().asPercent().withName("Width");
            r.defaultValue = 1.f;
            return r;
        }
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        return index == 0 ? this->stereoParamMetaData() : ParamMetaData().withName("Error");
    }

    /// Seeds each channel's generator from the instance's source.
    void initVoiceEffect() noexcept
    {
        for (auto& g : channel)
            g = core::EffectRandom{};
        for (auto& f : shelf)
            f.reset();
    }

    void processStereo(const float*, const float*, float* outL, float* outR, float)
    {
        const bool stereo = this->getIntParam(0) > 0;
        const float width = std::clamp(this->getFloatParam(2), 0.f, 1.f);
        prepare();
        for (int i = 0; i < blockSize; ++i)
        {
            const float a = channel[0].bipolar();
            const float b = stereo ? channel[1].bipolar() : a;
            const float r = stereo ? width * b + (1.f - width) * a : a;
            outL[i] = level * tilt(0, a);
            outR[i] = level * tilt(1, r);
        }
    }
    void processMonoToMono(const float*, float* out, float)
    {
        prepare();
        for (int i = 0; i < blockSize; ++i)
            out[i] = level * tilt(0, channel[0].bipolar());
    }
    void processMonoToStereoEffect(const float* in, float* outL, float* outR, float pitch)
    {
        processStereo(in, in, outL, outR, pitch);
    }

  private:
    void prepare() noexcept
    {
        level = this->dbToLinear(this->getFloatParam(0));
        const float t = std::clamp(this->getFloatParam(1), -12.f, 12.f);
        // The low band falls and the high band rises by half the tilt each.
        low = std::pow(10.f, -t / 40.f);
        high = std::pow(10.f, t / 40.f);
        for (auto& f : shelf)
            f.set(1000.f, 0.f, this->getSampleRateInv());
    }
    float tilt(int c, float x) noexcept
    {
        const auto o = shelf[c].step(x);
        return low * o.low + high * (o.band * shelf[c].k + o.high);
    }

    core::EffectRandom channel[2];
    core::ScalarSVF shelf[2];
    float level{1.f}, low{1.f}, high{1.f};
};

template <typename VFXConfig>
class GenCorrelatedNoise : public core::VoiceEffectTemplateBase<VFXConfig>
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
            return ParamMetaData().asPercentBipolar().withName("Correlation");
        case 1:
            return ParamMetaData().withName("Level").asDecibel(-48.f, 6.f, -12.f);
        case 2:
            return ParamMetaData().asPercentBipolar().withName("Stereo Correlation");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        return index == 0 ? this->stereoParamMetaData() : ParamMetaData().withName("Error");
    }

    void processStereo(const float*, const float*, float* outL, float* outR, float)
    {
        const bool stereo = this->getIntParam(0) > 0;
        const float c = coefficient(), norm = std::sqrt(1.f - c * c);
        const float s = std::clamp(this->getFloatParam(2), -1.f, 1.f);
        const float sn = std::sqrt(1.f - s * s);
        const float level = this->dbToLinear(this->getFloatParam(1));
        for (int i = 0; i < blockSize; ++i)
        {
            const float a = rng.bipolar() * 1.7320508f, b = rng.bipolar() * 1.7320508f;
            state[0] = c * state[0] + norm * a;
            state[1] = c * state[1] + norm * (stereo ? s * a + sn * b : a);
            outL[i] = level * state[0];
            outR[i] = level * (stereo ? state[1] : state[0]);
        }
    }
    void processMonoToMono(const float*, float* out, float)
    {
        const float c = coefficient(), norm = std::sqrt(1.f - c * c);
        const float level = this->dbToLinear(this->getFloatParam(1));
        for (int i = 0; i < blockSize; ++i)
        {
            state[0] = c * state[0] + norm * rng.bipolar() * 1.7320508f;
            out[i] = level * state[0];
        }
    }

  private:
    float coefficient() const noexcept
    {
        const float c = this->getFloatParam(0);
        return std::isfinite(c) ? std::clamp(c, -0.995f, 0.995f) : 0.f;
    }

    core::EffectRandom rng;
    float state[2]{};
};
} // namespace nxa::voice_effects::generator
