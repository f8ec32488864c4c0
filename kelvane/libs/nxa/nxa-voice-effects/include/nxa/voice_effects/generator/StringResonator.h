/*
 * nxa::voice_effects::generator::StringResonator: one or two plucked-string resonators that the
 * input excites. Each string is a delay line one period of its pitch long, fed back through a
 * damping low-pass with the gain that makes it ring down 60 dB in the decay time. The strings'
 * pitches are offsets from the played note while key tracked, else from A440. Each string's
 * line comes from the host's memory pool, sized to cover 100 ms at the processor's rate.
 *
 * Floats: 0 "Offset 1" and 1 "Offset 2" (semitones), 2 "Decay" (s), 3 "Damping", 4 "Level 1"
 * and 5 "Level 2" (dB), 6 "Pan 1" and 7 "Pan 2". Ints: 0 "Stereo" (the strings spread by their
 * pans), 1 "Dual String" (the second string sounds).
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig>
class StringResonator : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Line = core::PoolDelayLine<VFXConfig>;

    StringResonator() { Line::reserveUsualClasses(this, 0.1); }
    ~StringResonator()
    {
        for (auto& l : strings)
            l.release(this);
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        case 1:
        {
            auto r = keytrack ? ParamMetaData().asSemitoneRange(-48.f, 48.f)
                              : ParamMetaData().asFrequencyInSemitones();
            r.name = index == 0 ? "Offset 1" : "Offset 2";
            r.defaultValue = index == 0 ? 0.f : 7.f;
            return r;
        }
        case 2:
        {
            auto r = ParamMetaData().withBounds(0.01f, 10.f).withLinearDisplay("s", 1.f, 0.f);
            r.name = "Decay";
            r.defaultValue = 1.f;
            return r;
        }
        case 3:
        {
            auto r = ParamMetaData().asPercent().withName("Damping");
            r.defaultValue = 0.2f;
            return r;
        }
        case 4:
        case 5:
            return ParamMetaData()
                .withName(index == 4 ? "Level 1" : "Level 2")
                .asDecibel(-48.f, 6.f, index == 4 ? 0.f : -6.f);
        case 6:
        case 7:
        {
            auto r = ParamMetaData().asPanPosition();
            r.name = index == 6 ? "Pan 1" : "Pan 2";
            r.shortName = r.name;
            r.defaultValue = index == 6 ? -0.5f : 0.5f;
            return r;
        }
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
            return this->stereoParamMetaData();
        if (index == 1)
            return ParamMetaData().asSwitch().withName("Dual String");
        return ParamMetaData().withName("Error");
    }

    int sizeClass() const noexcept
    {
        return core::delaySizeClass(static_cast<double>(this->getSampleRate()) * 100 * 0.001);
    }

    void initVoiceEffect() noexcept
    {
        for (auto& l : strings)
            l.prepare(this, sizeClass());
        for (auto& d : damping)
            d = 0.f;
        for (auto& p : period) // the first block tunes at once, at this rate
            p.firstUse = true;
    }
    /// Both strings take the note's tuning at once.
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        for (int s = 0; s < 2; ++s)
        {
            period[s].firstUse = true;
            period[s].setTarget(periodFor(s, pitch));
        }
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        if (!ready())
            return silence(outL, outR);
        prepare(pitch);
        const bool stereo = this->getIntParam(0) > 0;
        float pl[2], pr[2];
        for (int s = 0; s < 2; ++s)
        {
            if (stereo)
                core::equalPowerPanGains(std::clamp(this->getFloatParam(6 + s), -1.f, 1.f), pl[s],
                                         pr[s]);
            else
                pl[s] = pr[s] = 1.f;
        }
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = 0.5f * (inL[i] + inR[i]);
            float l = 0.f, r = 0.f;
            for (int s = 0; s < active(); ++s)
            {
                const float y = ring(s, x, i) * level[s];
                l += y * pl[s];
                r += y * pr[s];
            }
            outL[i] = l;
            outR[i] = r;
        }
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        if (!ready())
            return silence(out, nullptr);
        prepare(pitch);
        for (int i = 0; i < blockSize; ++i)
        {
            float y = 0.f;
            for (int s = 0; s < active(); ++s)
                y += ring(s, in[i], i) * level[s];
            out[i] = y;
        }
    }

    bool keytrack{false};

  private:
    bool ready() const noexcept { return strings[0].data && strings[1].data; }
    int active() const noexcept { return this->getIntParam(1) > 0 ? 2 : 1; }
    static void silence(float* a, float* b) noexcept
    {
        std::fill_n(a, blockSize, 0.f);
        if (b)
            std::fill_n(b, blockSize, 0.f);
    }
    float periodFor(int s, float pitch) const noexcept
    {
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        const float hz = 440.f * this->noteToPitchRatio(this->getFloatParam(s) + kt);
        return this->getSampleRate() / std::max(hz, 1.f);
    }
    void prepare(float pitch) noexcept
    {
        const float decay = std::clamp(this->getFloatParam(2), 0.01f, 10.f);
        const float damp = std::clamp(this->getFloatParam(3), 0.f, 1.f);
        for (int s = 0; s < 2; ++s)
        {
            period[s].setTarget(periodFor(s, pitch));
            const float p = period[s].target;
            gain[s] = std::pow(10.f, -3.f * p / (decay * this->getSampleRate()));
            level[s] = this->dbToLinear(this->getFloatParam(4 + s));
        }
        lowpass = 1.f - 0.9f * damp;
    }
    // One sample of string s: the line one period long, its loop damped and decaying.
    float ring(int s, float x, int i) noexcept
    {
        auto& line = strings[s];
        // The loop's one-pole low-pass delays by (1 - a) / a samples: the read is that much
        // shorter so the string keeps its pitch.
        const float lag = (1.f - lowpass) / lowpass;
        const float y = line.read(std::max(1.f, period[s].values[i] - lag));
        damping[s] += lowpass * (y - damping[s]);
        line.push(x + gain[s] * damping[s]);
        return y;
    }

    Line strings[2];
    core::BlockRamp<blockSize> period[2];
    float gain[2]{}, level[2]{}, damping[2]{};
    float lowpass{1.f};
};
} // namespace nxa::voice_effects::generator
