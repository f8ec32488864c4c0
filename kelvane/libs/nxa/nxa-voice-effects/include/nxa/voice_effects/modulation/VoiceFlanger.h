/*
 * nxa::voice_effects::modulation::VoiceFlanger: four taps of one delay line per channel, tuned
 * to a base pitch at the ratios 1, 1.5, 1.75 and 2.25 of its period, whose delays an LFO
 * rotates around a circle (tap k swings by cos(phase + k quarter turns) times the depth); the
 * taps' mean is fed back and mixed equally with the dry signal. Delay lines come from the host's
 * memory pool, of the power-of-two size that covers 50 ms at the processor's rate.
 *
 * Floats: 0 "Base Freq" (semitones from A440; "Base Offset" from the note while key tracked),
 * 1 "Feedback", 2 "Rate" (log2 Hz), 3 "Depth". Ints: 0 "Stereo" (default on: the right
 * channel's taps sit a quarter turn on), 1 "Polarity" (negative feedback and wet), 2
 * "Rotation" (the direction of the circle).
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class VoiceFlanger : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr float ratios[4]{1.f, 1.5f, 1.75f, 2.25f};
    static constexpr float laneFactors[4]{1.f, 0.f, -1.f, 0.f};
    using Line = core::PoolDelayLine<VFXConfig>;

    VoiceFlanger() { Line::reserveUsualClasses(this, 0.05); }
    ~VoiceFlanger()
    {
        for (auto& l : lines)
            l.release(this);
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            if (!keytrack)
                return ParamMetaData().asFrequencyInSemitones().withName("Base Freq");
            auto r = ParamMetaData().asSemitoneRange(-48.f, 48.f);
            r.name = "Base Offset";
            r.shortName = "Base";
            return r;
        }
        case 1:
            return ParamMetaData().asPercent().withName("Feedback");
        case 2:
            return ParamMetaData().asLfoRate(-3.f, 5.f).withName("Rate");
        case 3:
        {
            auto r = ParamMetaData().asPercent().withName("Depth");
            r.defaultValue = 0.5f;
            return r;
        }
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            auto r = this->stereoParamMetaData();
            r.defaultValue = 1.f;
            return r;
        }
        case 1:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Positive"}, {1, "Negative"}}, true)
                .withName("Polarity");
        case 2:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Forward"}, {1, "Backward"}}, true)
                .withName("Rotation");
        default:
            return ParamMetaData().withName("Error");
        }
    }

    int sizeClass() const noexcept
    {
        return core::delaySizeClass(static_cast<double>(this->getSampleRate()) * 50 * 0.001);
    }
    int heldSizeClass() const noexcept { return lines[0].sizeClass; }

    void initVoiceEffect() noexcept
    {
        for (auto& l : lines)
            l.prepare(this, sizeClass());
        phase = rng.unipolar();
        storedRate = this->getSampleRate();
    }

    /// The taps' starting delays for the note: the first block glides from them.
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        float d[4];
        baseDelays(pitch, d);
        const float depth = std::clamp(this->getFloatParam(3), 0.f, 1.f) * 0.95f;
        for (int k = 0; k < 4; ++k)
            lastDelay[0][k] = lastDelay[1][k] = d[k] * (1.f + laneFactors[k] * depth);
    }
    const float* tapDelays() const noexcept { return lastDelay[0]; }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        if (!lines[0].data || !lines[1].data)
        {
            std::copy_n(inL, blockSize, outL);
            std::copy_n(inR, blockSize, outR);
            return;
        }
        const float quarter = this->getIntParam(0) > 0 ? 0.5f * std::numbers::pi_v<float> : 0.f;
        advance();
        run(inL, outL, 0, pitch, 0.f);
        run(inR, outR, 1, pitch, quarter);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        if (!lines[0].data)
            return (void)std::copy_n(in, blockSize, out);
        advance();
        run(in, out, 0, pitch, 0.f);
    }
    /// A mono input becomes the right input of the stereo block beside a silent left one.
    void processMonoToStereoEffect(const float* in, float* outL, float* outR, float pitch)
    {
        const float silent[blockSize]{};
        processStereo(silent, in, outL, outR, pitch);
    }

    bool keytrack{false};

  private:
    void baseDelays(float pitch, float* d) const noexcept
    {
        float note =
            (keytrack ? (std::isfinite(pitch) ? pitch : 0.f) : 0.f) + this->getFloatParam(0);
        if (!std::isfinite(note))
            note = 0.f;
        while (note < -24.f)
            note += 12.f;
        const float f = 440.f * this->noteToPitchRatio(note);
        for (int k = 0; k < 4; ++k)
            d[k] = storedRate / (f * ratios[k]);
    }
    void advance() noexcept
    {
        this->updateTempo();
        const float ratio =
            Config::getIsTemposync(this) ? static_cast<float>(this->tempoRatio) : 1.f;
        const float r = std::clamp(this->getFloatParam(2), -12.f, 12.f);
        const float step = std::exp2(r) * ratio * blockSize / std::max(1.f, storedRate) * 2.f *
                           std::numbers::pi_v<float>;
        phase += this->getIntParam(2) > 0 ? -step : step;
        phase = std::fmod(phase, 2.f * std::numbers::pi_v<float>);
    }
    void run(const float* in, float* out, int c, float pitch, float offset) noexcept
    {
        float base[4], target[4], inc[4];
        baseDelays(pitch, base);
        const float depth = std::clamp(this->getFloatParam(3), 0.f, 1.f) * 0.95f;
        for (int k = 0; k < 4; ++k)
        {
            const float m = std::cos(phase + offset + 0.5f * std::numbers::pi_v<float> * k);
            target[k] = base[k] * (1.f + m * depth);
            inc[k] = (target[k] - lastDelay[c][k]) / blockSize;
        }
        const float sign = this->getIntParam(1) > 0 ? -1.f : 1.f;
        const float fb = std::clamp(this->getFloatParam(1), 0.f, 1.f) * 0.95f * sign;
        auto& line = lines[c];
        for (int i = 0; i < blockSize; ++i)
        {
            float wet = 0.f;
            for (int k = 0; k < 4; ++k)
            {
                lastDelay[c][k] += inc[k];
                wet += line.read(lastDelay[c][k]);
            }
            wet *= 0.25f;
            line.push(in[i] + fb * wet);
            out[i] = 0.5f * (in[i] + sign * wet);
        }
        for (int k = 0; k < 4; ++k)
            lastDelay[c][k] = target[k];
    }

    core::EffectRandom rng;
    Line lines[2];
    float lastDelay[2][4]{};
    float phase{0.f};
    float storedRate{0.f};
};
} // namespace nxa::voice_effects::modulation
