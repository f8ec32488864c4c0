/*
 * nxa::voice_effects::delay::Widener: splits the signal into mid and side, takes a blend of the
 * two as its source, delays the source by up to 100 ms and adds the delayed copy, scaled by
 * "Amplitude", to the side before turning mid and side back into left and right. The mid
 * passes unchanged.
 *
 * Floats: 0 "Amplitude" (dB), 1 "Delay" (ms), 2 "Source (M/S)" (0 mid .. 1 side).
 *
 * The source runs through one SincDelayLine of 2^14 samples (2^16 above 163,840 Hz), written
 * before it is read, so a delay of d samples lags by d - 1; the read delay is at least 7
 * samples, which keeps every tap on written history (a smaller delay would reach into the
 * oldest samples of the ring). Without its line the widener passes its input through.
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>

#include <nxa/basic_blocks/dsp/BlockInterpolator.h>

#include "nxa/voice_effects/core/DelayLineHolder.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::delay
{
template <typename VFXConfig> class Widener : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Holder = core::DelayLineHolder<nxa::basic_blocks::dsp::SincDelayLine>;
    using Ramp = nxa::basic_blocks::dsp::BlockInterpolator<blockSize>;
    static constexpr float minReadDelay{7.f};

    Widener()
    {
        Config::preReservePool(this, Holder::bytesFor(14));
        Config::preReservePool(this, Holder::bytesFor(16));
    }
    ~Widener() { line.template release<Config>(this); }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        case 1:
        {
            auto r = ParamMetaData().withLinearDisplay(index == 0 ? "db" : "ms", 1.f, 0.f);
            r = r.withBounds(index == 0 ? -24.f : 0.f, index == 0 ? 24.f : 100.f);
            r.defaultValue = index == 0 ? 6.f : 30.f;
            r.hasTextForm = true;
            return r.withName(index == 0 ? "Amplitude" : "Delay");
        }
        case 2:
        {
            auto r = this->percentWithDefault(0.5f).withName("Source (M/S)");
            r.shortName = "Source";
            r = r.withValueLabel("Side", r.maximum, 1e-6f);
            return r.withValueLabel("Mid", r.minimum, 1e-6f);
        }
        default:
            return ParamMetaData().withName("Error");
        }
    }

    int sizeId() const noexcept { return sizeIdAt(this->getSampleRate()); }
    int heldSizeClass() const noexcept { return line.sizeId; }

    void initVoiceEffect() noexcept
    {
        line.template prepare<Config>(
            this, sizeId(), [](auto& l) { l.table = &Config::sincTable(); },
            sizeIdAt(2.f * this->getSampleRate()));
        amplitude.jumpTo(amplitudeTarget());
        source.jumpTo(sourceTarget());
        delay.jumpTo(delayTarget());
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        amplitude.setTarget(amplitudeTarget());
        source.setTarget(sourceTarget());
        delay.setTarget(delayTarget());
        const float rate = this->getSampleRate();
        bool ran = false;
        line.visit(
            [&](auto& l)
            {
                ran = true;
                for (int k = 0; k < blockSize; ++k)
                {
                    const float mid = (inL[k] + inR[k]) * 0.5f;
                    float side = (inL[k] - inR[k]) * 0.5f;
                    const float s = source.ramp[k];
                    l.write(s * side + (1.f - s) * mid);
                    const float delayed = l.read(std::max(minReadDelay, rate * delay.ramp[k]));
                    side += amplitude.ramp[k] * delayed;
                    outL[k] = mid + side;
                    outR[k] = mid - side;
                }
            });
        if (!ran)
        {
            std::copy_n(inL, blockSize, outL);
            std::copy_n(inR, blockSize, outR);
        }
    }

  private:
    static int sizeIdAt(float rate) noexcept
    {
        return static_cast<double>(rate) * 0.1 > 16384.0 ? 16 : 14;
    }
    float amplitudeTarget() const noexcept { return this->dbToLinear(this->getFloatParam(0)); }
    float sourceTarget() const noexcept { return std::clamp(this->getFloatParam(2), 0.f, 1.f); }
    float delayTarget() const noexcept
    {
        return std::clamp(this->getFloatParam(1) / 1000.f, 0.f, 0.1f);
    }

    Holder line;
    Ramp amplitude, source, delay;
};
} // namespace nxa::voice_effects::delay
