/*
 * nxa::voice_effects::delay::ShortDelay: a stereo delay of up to 250 ms per channel with
 * feedback, crossfeed between the channels and a low cut and a high cut on the echoes (each
 * skipped while its parameter is deactivated). The output is the echoes alone; the slot's mix
 * adds the dry signal. Each channel's line comes from the host's memory pool, of the smallest
 * power-of-two size (2^12 .. 2^20 floats) that covers 250 ms at the processor's rate.
 *
 * Floats: 0 "Left" and 1 "Right" (ms), 2 "Feedback", 3 "Crossfeed", 4 "Lo Cut" and 5 "Hi Cut"
 * (semitones from A440). Int 0 "Stereo" (a mono input then becomes stereo).
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::delay
{
template <typename VFXConfig> class ShortDelay : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Line = core::PoolDelayLine<VFXConfig>;
    static constexpr float unset{-188888.f};

    ShortDelay() { Line::reserveUsualClasses(this, 0.25); }
    ~ShortDelay()
    {
        for (auto& l : lines)
            l.release(this);
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        case 1:
        {
            auto r = ParamMetaData().withBounds(0.f, 250.f).withLinearDisplay("ms", 1.f, 0.f);
            r.name = index == 0 ? "Left" : "Right";
            r.defaultValue = index == 0 ? 100.f : 150.f;
            return r;
        }
        case 2:
        {
            auto r = ParamMetaData().asPercent().withName("Feedback");
            r.defaultValue = 0.3f;
            return r;
        }
        case 3:
            return ParamMetaData().asPercent().withName("Crossfeed");
        case 4:
        {
            auto r = ParamMetaData().asFrequencyInSemitones().withName("Lo Cut");
            r.defaultValue = -60.f;
            r.allowsDeactivation = true;
            return r;
        }
        case 5:
        {
            auto r = ParamMetaData().asFrequencyInSemitones().withName("Hi Cut");
            r.defaultValue = 70.f;
            r.allowsDeactivation = true;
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

    /// The size class for the processor's current rate: 250 ms rounded up to a power of two.
    int sizeClass() const noexcept
    {
        return core::delaySizeClass(static_cast<double>(this->getSampleRate()) * 250 * 0.001);
    }
    int heldSizeClass() const noexcept { return lines[0].sizeClass; }

    void initVoiceEffect() noexcept
    {
        for (auto& l : lines)
            l.prepare(this, sizeClass());
        for (auto& f : lowCut)
            f.reset();
        for (auto& f : highCut)
            f.reset();
        for (auto& c : cached)
            c = unset;
        for (auto& t : time)
            t.firstUse = true;
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        if (!ready())
        {
            std::fill_n(outL, blockSize, 0.f);
            std::fill_n(outR, blockSize, 0.f);
            return;
        }
        update();
        const float fb = std::clamp(this->getFloatParam(2), 0.f, 1.f);
        const float cross = std::clamp(this->getFloatParam(3), 0.f, 1.f);
        for (int i = 0; i < blockSize; ++i)
        {
            const float wl = shape(0, lines[0].read(time[0].values[i]));
            const float wr = shape(1, lines[1].read(time[1].values[i]));
            lines[0].push(inL[i] + fb * wl + cross * wr);
            lines[1].push(inR[i] + fb * wr + cross * wl);
            outL[i] = wl;
            outR[i] = wr;
        }
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        if (!ready())
            return (void)std::fill_n(out, blockSize, 0.f);
        update();
        const float fb = std::clamp(this->getFloatParam(2), 0.f, 1.f);
        for (int i = 0; i < blockSize; ++i)
        {
            const float w = shape(0, lines[0].read(time[0].values[i]));
            lines[0].push(in[i] + fb * w);
            out[i] = w;
        }
    }

  private:
    // The lines of the class the current rate needs (init prepares them).
    bool ready() const noexcept
    {
        return lines[0].data && lines[1].data && lines[0].sizeClass == sizeClass();
    }
    void update() noexcept
    {
        const float sr = this->getSampleRate();
        for (int c = 0; c < 2; ++c)
            time[c].setTarget(
                std::max(1.f, std::clamp(this->getFloatParam(c), 0.f, 250.f) * sr / 1000.f));
        const float lo = this->getFloatParam(4), hi = this->getFloatParam(5);
        if (lo != cached[4] || hi != cached[5])
        {
            cached[4] = lo;
            cached[5] = hi;
            for (auto& f : lowCut)
                f.set(440.f * this->noteToPitchRatio(lo), 0.f, this->getSampleRateInv());
            for (auto& f : highCut)
                f.set(440.f * this->noteToPitchRatio(hi), 0.f, this->getSampleRateInv());
        }
        useLowCut = !this->getIsDeactivated(4);
        useHighCut = !this->getIsDeactivated(5);
    }
    float shape(int c, float x) noexcept
    {
        if (useLowCut)
            x = lowCut[c].step(x).high;
        if (useHighCut)
            x = highCut[c].step(x).low;
        return x;
    }

    Line lines[2];
    core::BlockRamp<blockSize> time[2];
    core::ScalarSVF lowCut[2], highCut[2];
    float cached[6]{unset, unset, unset, unset, unset, unset};
    bool useLowCut{true}, useHighCut{true};
};
} // namespace nxa::voice_effects::delay
