/*
 * nxa::voice_effects::modulation::NoiseAM: amplitude modulation of the signal by tilted noise,
 * only where the signal passes a threshold. Mode "One": where the magnitude exceeds the
 * threshold, noise (plus an offset pulling toward zero) is added in proportion to the excess;
 * mode "Two": where the signal lies below 1 - 2 x threshold, in proportion to how far below.
 * The noise is uniform, levelled for its tilt and tilt-filtered (a first-order shelf pair);
 * in stereo each channel draws its own.
 *
 * Floats: 0 "Threshold", 1 "Depth", 2 "Tilt" (dB: "Red" .. "White" .. "Violet"). Ints: 0
 * "Mode" (0 "One", 1 "Two"), 1 "Stereo".
 *
 * Threads: the audio thread of the owning processor; nothing allocated, noise on the stack.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class NoiseAM : public core::VoiceEffectTemplateBase<VFXConfig>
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
        {
            auto r = ParamMetaData().asPercent().withName("Threshold");
            r.defaultValue = 0.75f;
            return r;
        }
        case 1:
        {
            auto r = ParamMetaData().asPercent().withName("Depth");
            r.defaultValue = 0.5f;
            return r;
        }
        case 2:
            return ParamMetaData()
                .withName("Tilt")
                .asDecibel(-12.f, 12.f, 0.f)
                .withValueLabel("Red", -12.f, 0.001f)
                .withValueLabel("White", 0.f, 0.001f)
                .withValueLabel("Violet", 12.f, 0.001f);
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
            return ParamMetaData()
                .withDiscreteValueMap({{0, "One"}, {1, "Two"}}, true)
                .withName("Mode");
        if (index == 1)
            return this->stereoParamMetaData();
        return ParamMetaData().withName("error");
    }

    /// Primes each channel's tilt filter with a few draws.
    void initVoiceEffect() noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            tiltFilter[c].reset();
            tiltFilter[c].set(1000.f, 0.f, this->getSampleRateInv());
            for (int k = 0; k < 11; ++k)
                tiltFilter[c].step(rng.bipolar());
        }
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        float n[2][blockSize];
        fillNoiseBlock(0, n[0]);
        if (this->getIntParam(1) > 0)
            fillNoiseBlock(1, n[1]);
        else
            std::copy_n(n[0], blockSize, n[1]);
        apply(inL, outL, n[0]);
        apply(inR, outR, n[1]);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        float n[blockSize];
        fillNoiseBlock(0, n);
        apply(in, out, n);
    }

  private:
    void fillNoiseBlock(int c, float* n) noexcept
    {
        const float tilt = std::clamp(this->getFloatParam(2), -12.f, 12.f);
        const float a = tilt > 0.f ? -4.f * tilt : tilt;
        const float level = std::pow(10.f, a / 20.f);
        const float half = std::clamp(0.5f * tilt, -6.f, 6.f);
        const float low = std::pow(10.f, -half / 20.f), high = std::pow(10.f, half / 20.f);
        auto& f = tiltFilter[c];
        f.set(1000.f, 0.f, this->getSampleRateInv());
        for (int i = 0; i < blockSize; ++i)
        {
            const auto o = f.step(rng.bipolar() * level);
            n[i] = low * o.low + high * (f.k * o.band + o.high);
        }
    }
    void apply(const float* x, float* y, const float* n) const noexcept
    {
        const float t = this->getFloatParam(0), d = this->getFloatParam(1);
        if (this->getIntParam(0) >= 1)
        {
            const float u = 2.f * t - 1.f;
            for (int i = 0; i < blockSize; ++i)
                y[i] = x[i] + std::min(0.f, x[i] + u) * d * n[i];
            return;
        }
        const float e = 0.75f * d * d * d;
        for (int i = 0; i < blockSize; ++i)
        {
            const float s = x[i] > 0.f ? -(n[i] + e) : n[i] + e;
            y[i] = x[i] + std::max(0.f, std::abs(x[i]) - t) * d * s;
        }
    }

    core::EffectRandom rng;
    core::ScalarSVF tiltFilter[2];
};
} // namespace nxa::voice_effects::modulation
