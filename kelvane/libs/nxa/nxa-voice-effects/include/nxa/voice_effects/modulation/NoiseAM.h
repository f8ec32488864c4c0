/*
 * nxa::voice_effects::modulation::NoiseAM: amplitude modulation of the signal by tilted noise,
 * only where the signal passes a threshold. Mode "One": where the magnitude exceeds the
 * threshold, noise (plus an offset pulling toward zero) is added in proportion to the excess;
 * mode "Two": where the signal lies below 1 - 2 x threshold, in proportion to how far below.
 * The noise is uniform, levelled for its tilt and coloured by the eleven-section tilt filter
 * (-6 dB per octave "Red" .. "White" .. +6 dB "Violet"); in stereo each channel draws its own.
 *
 * Floats: 0 "Threshold", 1 "Depth", 2 "Tilt" (dB per octave, -6..6). Ints: 0 "Mode" (0 "One",
 * 1 "Two", default Two), 1 "Stereo".
 *
 * Threads: the audio thread of the owning processor; nothing allocated, noise on the stack.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/TiltedNoise.h"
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
            return core::tiltSlopeParamMetaData();
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
        {
            auto r =
                ParamMetaData().asSwitch().withDiscreteValueList({{0, "One"}, {1, "Two"}}, false);
            r.defaultValue = 1.f;
            return r.withName("Mode");
        }
        if (index == 1)
            return this->stereoParamMetaData();
        return ParamMetaData().withName("error");
    }

    /// Fills both tilt filters' pipelines with unscaled draws, so noise comes out at once.
    void initVoiceEffect() noexcept
    {
        core::primeTiltFilters(
            tiltFilter, [this] { return rng.bipolar(); }, tiltArgument(),
            1.0 / static_cast<double>(this->getSampleRate()), db());
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        float n[2][blockSize];
        const bool stereo = this->getIntParam(1) != 0;
        fillNoise(n[0], stereo ? n[1] : nullptr);
        if (!stereo)
            std::copy_n(n[0], blockSize, n[1]);
        const bool modeTwo = this->getIntParam(0) >= 1; // out-of-range modes read as One
        apply(inL, outL, n[0], modeTwo);
        apply(inR, outR, n[1], modeTwo);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        float n[blockSize];
        fillNoise(n, nullptr);
        apply(in, out, n, this->getIntParam(0) >= 1);
    }

  private:
    using TiltFilter = nxa::basic_blocks::dsp::TiltFilter<blockSize>;

    auto db() const noexcept
    {
        return [this](float d) { return this->dbToLinear(d); };
    }
    float tiltArgument() const noexcept
    {
        const float t = this->getFloatParam(2);
        return (t > -6.f ? std::min(t, 6.f) : -6.f) * 0.5f; // NaN-safe
    }

    /// Draws at the level that evens out the colouring (left and right alternating when `r` is
    /// given), each channel through its own tilt filter.
    void fillNoise(float* l, float* r) noexcept
    {
        const float tilt = this->getFloatParam(2);
        level.setTarget(this->dbToLinear(tilt > 0.f ? -4.f * tilt : tilt));
        for (int i = 0; i < blockSize; ++i)
        {
            l[i] = rng.bipolar() * level.values[i];
            if (r)
                r[i] = rng.bipolar() * level.values[i];
        }
        const float h = tiltArgument();
        tiltFilter[0].setCoefficients(h, db());
        if (r)
            tiltFilter[1].setCoefficients(h, db());
        tiltFilter[0].processBlock(l, l);
        if (r)
            tiltFilter[1].processBlock(r, r);
    }
    void apply(const float* x, float* y, const float* n, bool modeTwo) const noexcept
    {
        const float t = this->getFloatParam(0), d = this->getFloatParam(1);
        if (modeTwo)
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
    TiltFilter tiltFilter[2];
    core::BlockRamp<blockSize> level;
};
} // namespace nxa::voice_effects::modulation
