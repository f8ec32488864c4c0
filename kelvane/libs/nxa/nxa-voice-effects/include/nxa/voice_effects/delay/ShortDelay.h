/*
 * nxa::voice_effects::delay::ShortDelay: each channel delayed by up to 250 ms with feedback;
 * with "Stereo" each channel has its own time and the two cross-feed. A high cut (a matched
 * second-order low-pass) and a low cut (a second-order high-pass) sit in the delayed path,
 * inside the loop, and a cubic soft clipper bounds what is fed back. The output is the delayed
 * signal alone; the slot's mix (0.3 by default) blends in the dry one.
 *
 * Floats: 0 "Time L" ("Time" without Stereo) and 1 "Time R" (ms), 2 "Feedback", 3 "Crossfeed",
 * 4 "Lo Cut" and 5 "Hi Cut" (semitones from A440; each may be switched off). Int: 0 "Stereo".
 *
 * The lines are SincDelayLines of the size that covers 250 ms at the processor's rate, read
 * with the 12-tap sinc before the sample is written; a read delay is at least 12 samples.
 * Times, feedback and crossfeed ramp across the block, the filter coefficients glide per
 * sample. Without its lines (no pool block) the delay plays silence; a block that is not
 * finite clears the lines and the filters.
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include <nxa/basic_blocks/dsp/BlockInterpolator.h>
#include <nxa/filters/Biquad.h>

#include "nxa/voice_effects/core/DelayLineHolder.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::delay
{
/// c - 4/27 c^3 of x held within +-1.5 (in double): +-1.5 maps to +-1 with zero slope.
inline float cubicClip(float x) noexcept
{
    const float c = std::clamp(x, -1.5f, 1.5f);
    const double d = c;
    return static_cast<float>(((d * -0.14814814814814814) * d) * d + d);
}

template <typename VFXConfig> class ShortDelay : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Holder = core::DelayLineHolder<nxa::basic_blocks::dsp::SincDelayLine>;
    using Ramp = nxa::basic_blocks::dsp::BlockInterpolator<blockSize>;
    static constexpr float maxTimeMs{250.f};
    static constexpr float minDelaySamples{12.f};

    ShortDelay() { Holder::template reserveUsualSizes<Config>(this, maxTimeMs); }
    ~ShortDelay()
    {
        leftLines.template release<Config>(this);
        rightLines.template release<Config>(this);
    }

    ParamMetaData paramAt(int index) const
    {
        const bool stereo = this->getIntParam(0) > 0;
        switch (index)
        {
        case 0:
        case 1:
        {
            auto r = ParamMetaData().withBounds(0.f, maxTimeMs).withLinearDisplay("ms", 1.f, 0.f);
            r.defaultValue = 50.f;
            r.hasTextForm = true;
            return r.withName(stereo ? (index == 0 ? "Time L" : "Time R")
                                     : (index == 0 ? "Time" : ""));
        }
        case 2:
            return ParamMetaData().asPercent().withName("Feedback");
        case 3:
        {
            auto r = ParamMetaData().asPercent().withName(stereo ? "Crossfeed" : "");
            r.shortName = "Crossfeed";
            return r;
        }
        case 4:
        case 5:
        {
            auto r =
                ParamMetaData().asFrequencyInSemitones().withName(index == 4 ? "Lo Cut" : "Hi Cut");
            r.defaultValue = index == 4 ? -60.f : 70.f;
            r.allowsDeactivation = true;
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
        return ParamMetaData().withName("Error");
    }

    int sizeId() const noexcept { return core::delayLineSizeId(this->getSampleRate(), maxTimeMs); }
    int heldSizeClass() const noexcept { return leftLines.sizeId; }

    void initVoiceEffect() noexcept
    {
        const int n = sizeId();
        const auto setUp = [](auto& line) { line.table = &Config::sincTable(); };
        leftLines.template prepare<Config>(this, n, setUp);
        rightLines.template prepare<Config>(this, n, setUp);
        const float perMs = this->getSampleRate() / 1000.f;
        timeL.jumpTo(std::clamp(this->getFloatParam(0), 0.f, maxTimeMs) * perMs);
        timeR.jumpTo(std::clamp(this->getFloatParam(1), 0.f, maxTimeMs) * perMs);
        feedback.jumpTo(std::clamp(this->getFloatParam(2), 0.f, 1.f));
        crossfeed.jumpTo(std::clamp(this->getFloatParam(3), 0.f, 1.f));
        hiCut.reset();
        loCut.reset();
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        const bool stereo = this->getIntParam(0) != 0;
        timeL.setTarget(delaySamples(this->getFloatParam(0)));
        timeR.setTarget(delaySamples(this->getFloatParam(stereo ? 1 : 0)));
        feedback.setTarget(std::clamp(this->getFloatParam(2), 0.f, 1.f));
        crossfeed.setTarget(std::clamp(this->getFloatParam(3), 0.f, 1.f));
        const auto [loOn, hiOn] = designFilters();
        bool ran = false;
        leftLines.visit(
            [&](auto& l)
            {
                using L = std::remove_reference_t<decltype(l)>;
                auto* r = rightLines.template as<L>();
                if (!r)
                    return;
                ran = true;
                for (int k = 0; k < blockSize; ++k)
                {
                    float wL = l.read(timeL.ramp[k]), wR = r->read(timeR.ramp[k]);
                    if (hiOn)
                        hiCut.step(wL, wR, wL, wR);
                    if (loOn)
                        loCut.step(wL, wR, wL, wR);
                    outL[k] = wL;
                    outR[k] = wR;
                    float fbL = feedback.ramp[k] * wL, fbR = feedback.ramp[k] * wR;
                    if (stereo)
                    {
                        fbL += crossfeed.ramp[k] * wR;
                        fbR += crossfeed.ramp[k] * wL;
                    }
                    l.write(inL[k] + cubicClip(fbL));
                    r->write(inR[k] + cubicClip(fbR));
                }
            });
        finishBlock(ran, outL, outR);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        timeL.setTarget(delaySamples(this->getFloatParam(0)));
        feedback.setTarget(std::clamp(this->getFloatParam(2), 0.f, 1.f));
        const auto [loOn, hiOn] = designFilters();
        bool ran = false;
        leftLines.visit(
            [&](auto& l)
            {
                ran = true;
                float unused = 0.f;
                for (int k = 0; k < blockSize; ++k)
                {
                    float w = l.read(timeL.ramp[k]);
                    if (hiOn)
                        hiCut.step(w, 0.f, w, unused);
                    if (loOn)
                        loCut.step(w, 0.f, w, unused);
                    out[k] = w;
                    l.write(in[k] + cubicClip(feedback.ramp[k] * w));
                }
            });
        finishBlock(ran, out, nullptr);
    }

  private:
    float delaySamples(float ms) const noexcept
    {
        return std::max(minDelaySamples,
                        std::clamp(ms, 0.f, maxTimeMs) * this->getSampleRate() / 1000.f);
    }
    double omega(float note) const noexcept
    {
        return static_cast<double>(this->noteToPitchRatio(note)) * 2764.601535159018 *
               static_cast<double>(this->getSampleRateInv());
    }
    /// New targets for the cuts that are on; a cut that is off keeps everything it had.
    std::pair<bool, bool> designFilters() noexcept
    {
        const bool loOn = !this->getIsDeactivated(4), hiOn = !this->getIsDeactivated(5);
        if (hiOn)
            hiCut.coeffLowPassMatched(omega(this->getFloatParam(5)), 0.707);
        if (loOn)
            loCut.coeffHighPass(omega(this->getFloatParam(4)), 0.707);
        return {loOn, hiOn};
    }
    void finishBlock(bool ran, float* l, float* r) noexcept
    {
        hiCut.flushDenormals();
        loCut.flushDenormals();
        if (ran && core::blockIsFinite(l, r, blockSize))
            return;
        std::fill(l, l + blockSize, 0.f);
        if (r)
            std::fill(r, r + blockSize, 0.f);
        leftLines.visit([](auto& line) { line.clear(); });
        rightLines.visit([](auto& line) { line.clear(); });
        hiCut.reset();
        loCut.reset();
    }

    Holder leftLines, rightLines;
    Ramp timeL, timeR, feedback, crossfeed;
    nxa::filters::Biquad::BiquadFilter hiCut, loCut;
};
} // namespace nxa::voice_effects::delay
