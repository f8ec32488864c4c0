/*
 * nxa::voice_effects::modulation::ShepardPhaser: a set of resonant peaks spread evenly in pitch
 * between a start and an end frequency that rise together without end: each peak fades in at
 * the start, sweeps up and fades out at the end while the next takes its place.
 *
 * Floats: 0 "Resonance", 1 "Rate" (log2 Hz of one peak's passage), 2 "Start Freq" and 3 "End
 * Freq" (semitones from A440). Ints: 0 "Stereo" (the right channel's peaks sit half a spacing
 * apart), 1 "Peaks" (4..12).
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class ShepardPhaser : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int maxPeaks{12};

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            auto r = ParamMetaData().asPercent().withName("Resonance");
            r.defaultValue = 0.8f;
            return r;
        }
        case 1:
        {
            auto r = ParamMetaData().asLfoRate(-6.f, 3.f).withName("Rate");
            r.defaultValue = -2.f;
            return r;
        }
        case 2:
        {
            auto r = ParamMetaData().asFrequencyInSemitones().withName("Start Freq");
            r.defaultValue = -36.f;
            return r;
        }
        case 3:
        {
            auto r = ParamMetaData().asFrequencyInSemitones().withName("End Freq");
            r.defaultValue = 36.f;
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
        {
            auto r = ParamMetaData().withBounds(4.f, 12.f).withName("Peaks");
            r.type = ParamMetaData::INTEGER;
            r.defaultValue = 8.f;
            return r;
        }
        return ParamMetaData().withName("Error");
    }

    /// Clears the peaks and starts the sweep at a random place.
    void initVoiceEffect() noexcept
    {
        for (auto& c : peaks)
            for (auto& f : c)
                f.reset();
        phase = rng.unipolar();
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        // The left input feeds both channels; the right one is not read.
        (void)inR;
        advance();
        run(inL, outL, 0, 0.f);
        run(inL, outR, 1, this->getIntParam(0) != 0 ? 0.5f : 0.f);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        advance();
        run(in, out, 0, 0.f);
    }

  private:
    int peakCount() const noexcept { return std::clamp<int>(this->getIntParam(1), 4, maxPeaks); }
    void advance() noexcept
    {
        this->updateTempo();
        const float ratio =
            Config::getIsTemposync(this) ? static_cast<float>(this->tempoRatio) : 1.f;
        const float r = std::clamp(this->getFloatParam(1), -12.f, 12.f);
        phase += std::exp2(r) * ratio * blockSize / std::max(1.f, this->getSampleRate()) /
                 static_cast<float>(peakCount());
        phase -= std::floor(phase);
    }
    void run(const float* in, float* out, int channel, float offset) noexcept
    {
        const int n = peakCount();
        const float lo = this->getFloatParam(2), hi = this->getFloatParam(3);
        const float res = 0.5f + 0.48f * std::clamp(this->getFloatParam(0), 0.f, 1.f);
        float gains[maxPeaks];
        float norm = 0.f;
        for (int p = 0; p < n; ++p)
        {
            float pos = (static_cast<float>(p) + phase + offset) / static_cast<float>(n);
            pos -= std::floor(pos);
            gains[p] = 0.5f - 0.5f * std::cos(2.f * std::numbers::pi_v<float> * pos);
            norm += gains[p];
            peaks[channel][p].set(440.f * this->noteToPitchRatio(lo + (hi - lo) * pos), res,
                                  this->getSampleRateInv());
        }
        const float scale = 2.f / std::max(norm, 1.f);
        for (int i = 0; i < blockSize; ++i)
        {
            float wet = 0.f;
            for (int p = 0; p < n; ++p)
                wet += gains[p] * peaks[channel][p].step(in[i]).band;
            out[i] = 0.5f * in[i] + wet * scale;
        }
    }

    core::EffectRandom rng;
    core::ScalarSVF peaks[2][maxPeaks];
    float phase{0.f};
};
} // namespace nxa::voice_effects::modulation
