/*
 * nxa::voice_effects::modulation::Chorus: each channel is written into its own delay line and
 * read back at a delay that the LFO swings about a base delay; the read-back signal, scaled by
 * the feedback and soft-saturated, joins the input on its way into the line. The output is the
 * delayed signal alone; the slot's mix blends in the dry one.
 *
 * Floats: 0 "Base Delay" (ms), 1 "Feedback", 2 "Rate" (log2 Hz, tempo-syncable), 3 "Depth" (the
 * swing as a fraction of the base delay). Ints: 0 "LFO shape", 1 "Stereo" (the right delay
 * moves opposite to the left).
 *
 * The lines are SincDelayLines of the size that covers 50 ms at the processor's rate, read
 * with the 12-tap sinc; every read delay is at least 12 samples and at most 50 ms. The feedback
 * saturator c - 4/27 c^3 (c within +-1.5) keeps the recirculated part within +-1. Without its
 * lines (no pool block) the chorus plays silence; a block that is not finite clears the lines.
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/DelayLineHolder.h"
#include "nxa/voice_effects/core/ModulationLFO.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class Chorus : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Holder = core::DelayLineHolder<nxa::basic_blocks::dsp::SincDelayLine>;
    static constexpr float maxDelayMs{50.f};
    static constexpr float minDelaySamples{12.f};

    Chorus() { Holder::template reserveUsualSizes<Config>(this, maxDelayMs); }
    ~Chorus()
    {
        left.template release<Config>(this);
        right.template release<Config>(this);
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            auto r = ParamMetaData().withBounds(0.f, 25.f).withLinearDisplay("ms", 1.f, 0.f);
            r.defaultValue = 7.5f;
            r.hasTextForm = true;
            return this->named(r, "Base Delay", "Time");
        }
        case 1:
            return ParamMetaData().asPercent().withName("Feedback");
        case 2:
            return ParamMetaData().asLfoRate(-3.f, 4.f).withName("Rate");
        case 3:
        {
            auto r = ParamMetaData().withBounds(0.f, 1.f).withLinearDisplay("%", 100.f, 0.f);
            r.defaultValue = 0.25f;
            r.hasTextForm = true;
            return r.withName("Depth");
        }
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
            return core::modulationShapeParamMetaData();
        if (index == 1)
            return this->stereoParamMetaData();
        return ParamMetaData().withName("Error");
    }

    int sizeId() const noexcept { return core::delayLineSizeId(this->getSampleRate(), maxDelayMs); }
    int heldSizeClass() const noexcept { return left.sizeId; }

    /// Takes and clears both lines for the current rate and sets the ramps flat at the
    /// unmodulated base delay; the LFO runs on.
    void initVoiceEffect() noexcept
    {
        const int n = sizeId();
        const auto setUp = [](auto& line) { line.table = &Config::sincTable(); };
        left.template prepare<Config>(this, n, setUp);
        right.template prepare<Config>(this, n, setUp);
        const float d =
            std::clamp(this->getFloatParam(0), 0.f, maxDelayMs) * this->getSampleRate() / 1000.f;
        delayL.setTargetInstantlyKeepingFirstUse(d);
        delayR.setTargetInstantlyKeepingFirstUse(d);
        feedback.setTargetInstantlyKeepingFirstUse(std::clamp(this->getFloatParam(1), 0.f, 1.f));
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        const bool stereo = this->getIntParam(1) != 0;
        setUpBlock(true, stereo);
        bool ran = false;
        left.visit(
            [&](auto& l)
            {
                using L = std::remove_reference_t<decltype(l)>;
                if (auto* r = right.template as<L>())
                {
                    ran = true;
                    for (int k = 0; k < blockSize; ++k)
                    {
                        const float yL = l.read(delayL.values[k]);
                        const float yR = r->read(delayR.values[k]);
                        outL[k] = yL;
                        outR[k] = yR;
                        l.write(inL[k] + saturate(yL * feedback.values[k]));
                        r->write(inR[k] + saturate(yR * feedback.values[k]));
                    }
                }
            });
        if (!ran || !core::blockIsFinite(outL, outR, blockSize))
            silence(outL, outR);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        setUpBlock(false, false);
        bool ran = false;
        left.visit(
            [&](auto& l)
            {
                ran = true;
                for (int k = 0; k < blockSize; ++k)
                {
                    const float y = l.read(delayL.values[k]);
                    out[k] = y;
                    l.write(in[k] + saturate(y * feedback.values[k]));
                }
            });
        if (!ran || !core::blockIsFinite(out, nullptr, blockSize))
            silence(out, nullptr);
    }

    /// c - 4/27 c^3 of x held within +-1.5: +-1.5 maps to +-1 with zero slope.
    static float saturate(float x) noexcept
    {
        const double c = std::clamp(static_cast<double>(x), -1.5, 1.5);
        return static_cast<float>(c + -0.14814814814814814 * c * c * c);
    }

  private:
    void setUpBlock(bool twoChannels, bool stereo) noexcept
    {
        const float v =
            lfo.step(this, this->getFloatParam(2), this->getIntParam(0), core::phaserShapeMap,
                     core::ModulationLFO<Config>::StartRule::random);
        const float base = this->getFloatParam(0);
        const float m = this->getFloatParam(3) * (v * base);
        const float samplesPerMs = this->getSampleRate() / 1000.f;
        const auto target = [&](float ms)
        { return std::max(minDelaySamples, std::clamp(ms, 0.f, maxDelayMs) * samplesPerMs); };
        delayL.setTarget(target(base + m));
        if (twoChannels)
            delayR.setTarget(target(stereo ? base - m : base + m));
        feedback.setTarget(std::clamp(this->getFloatParam(1), 0.f, 1.f));
    }

    /// Silence, and the lines cleared when they held anything that was not finite.
    void silence(float* l, float* r) noexcept
    {
        std::fill(l, l + blockSize, 0.f);
        if (r)
            std::fill(r, r + blockSize, 0.f);
        left.visit([](auto& line) { line.clear(); });
        right.visit([](auto& line) { line.clear(); });
    }

    core::ModulationLFO<Config> lfo;
    Holder left, right;
    core::BlockRamp<blockSize> feedback, delayL, delayR;
};
} // namespace nxa::voice_effects::modulation
