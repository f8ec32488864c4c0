/*
 * nxa::voice_effects::dynamics::AutoWah: a resonant state-variable filter whose pitch follows
 * the input's level. The mean of |L + R| over the last 1,023 samples, slew-limited to cross
 * 0..1 in "Speed" seconds, is taken in decibels; above the threshold (40 log10(1 -
 * Sensitivity)) every decibel raises the filter by 5 x "Depth" semitones. The filter runs twice
 * in series, each pass soft-clipped (the first with a 0.2 offset), then a 10 Hz high-pass and
 * a gain of 1.17.
 *
 * Floats: 0 "Sensitivity", 1 "Depth", 2 "Speed" (s), 3 "Center Freq" (semitones about 440 Hz;
 * an offset from the note while key tracking is on), 4 "Resonance". Int 0 "Mode" (0 "LP",
 * 1 "BP").
 *
 * The window is a block from the host's memory pool; without one the effect is silent. Speed is
 * held within its range.
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"
#include "nxa/voice_effects/dynamics/Compressor.h"

namespace nxa::voice_effects::dynamics
{
template <typename VFXConfig> class AutoWah : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr std::uint64_t windowBytes{4096};
    static constexpr std::size_t capacity{1024};

    AutoWah() { Config::preReservePool(this, windowBytes); }
    ~AutoWah()
    {
        if (windowBlock)
            Config::returnBlock(this, windowBlock, windowBytes);
        windowBlock = nullptr;
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            return this->percentWithDefault(0.5f).withName("Sensitivity");
        case 1:
            return this->percentWithDefault(0.3f).withName("Depth");
        case 2:
        {
            auto r = ParamMetaData().withBounds(0.015f, 0.3f).withLinearDisplay("ms", 1000.f, 0.f);
            r.defaultValue = 0.1f;
            r.decimals = 3;
            return r.withName("Speed");
        }
        case 3:
            if (keytrack)
                return this->named(ParamMetaData().withBounds(-48.f, 96.f).withSemitoneUnit(),
                                   "Center Freq Offset", "Base Freq");
            return this->named(ParamMetaData().asFrequencyInSemitones(), "Center Freq",
                               "Base Freq");
        case 4:
        {
            auto r = ParamMetaData().withBounds(0.f, 1.f).withLinearDisplay("", 1.f, 0.f);
            r.unitSeparator.clear();
            r.defaultValue = 0.7f;
            return r.withName("Resonance");
        }
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int) const
    {
        ParamMetaData r;
        r.type = ParamMetaData::SWITCH;
        return r.withDiscreteValueList({{0, "LP"}, {1, "BP"}}, false).withName("Mode");
    }

    void initVoiceEffect() noexcept
    {
        if (windowBlock)
            return;
        windowBlock = Config::checkoutBlock(this, windowBytes);
        if (!windowBlock)
            return;
        window = reinterpret_cast<float*>(windowBlock);
        std::memset(window, 0, windowBytes);
        writeIndex = 0;
        readIndex = 1;
        sum = 0.f;
        scale = 1.f / 1023.f;
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        if (!window)
        {
            std::fill_n(outL, blockSize, 0.f);
            std::fill_n(outR, blockSize, 0.f);
            return;
        }
        const float sens = 1.f - this->getFloatParam(0);
        const float s = sens * sens;
        const float threshold = s < 0.000001f ? -120.f : 20.f * std::log10(s);
        // Held within its range: a step of zero or below would let the envelope run away.
        const float sp = this->getFloatParam(2);
        const float speed = sp > 0.015f ? std::min(sp, 0.3f) : 0.015f;
        const float step = 1.f / (speed * 1000.f / 1000.f * this->getSampleRate());
        const bool bandPass = this->getIntParam(0) != 0;
        const float base =
            this->getFloatParam(3) + (keytrack && std::isfinite(pitch) ? pitch : 0.f);
        const float r = 0.5f * this->getFloatParam(4) + 0.5f;
        const float k = r > 0.98f ? 0.03999996f : 2.f - 2.f * std::max(r, 0.f);
        const float depth = this->getFloatParam(1);
        if (firstBlock)
            startFirstBlock();
        const float srInv = this->getSampleRateInv();
        for (int i = 0; i < blockSize; ++i)
        {
            window[writeIndex] = std::abs(inL[i] + inR[i]);
            sum += (window[writeIndex] - window[readIndex]) * scale;
            writeIndex = (writeIndex + 1) & (capacity - 1); // capacity is a power of two
            readIndex = (readIndex + 1) & (capacity - 1);
            if (!std::isfinite(sum))
                restartWindow();
            if (sum > envelope)
                envelope = std::min(sum, envelope + step);
            else if (sum < envelope)
                envelope = std::max(sum, envelope - step);
            else
                envelope = sum;
            const float level = envelope < 0.000001f ? -120.f : 20.f * std::log10(envelope);
            const float p = level > threshold ? base + (level - threshold) * depth * 5.f : base;
            const float f = 440.f * this->noteToPitchRatio(p);
            const float w = std::clamp(f * srInv, 0.f, 0.499f) * 3.1415927f;
            const float g = rationalTan(w);
            const float a1 = 1.f / (1.f + g * (g + k)), a2 = g * a1, a3 = g * a2;
            const float m1 = bandPass ? 1.f : 0.f, m2 = bandPass ? 0.f : 1.f;
            const float x[2]{inL[i], inR[i]};
            float* out[2]{outL, outR};
            for (int c = 0; c < 2; ++c)
            {
                float y1 = stage(first[c], x[c], a1, a2, a3, 0.f, m1, m2) + 0.2f;
                y1 = shape(y1);
                const float y2 = shape(stage(second[c], y1, a1, a2, a3, 0.f, m1, m2));
                const float y3 = stage(highPass[c], y2, hp[0], hp[1], hp[2], 1.f, -1.f, -1.f);
                out[c][i] = 1.17f * y3;
            }
        }
        // A non-finite input restarts the filters rather than sticking in them.
        if (!std::isfinite(first[0].s1 + first[1].s1 + highPass[0].s1 + highPass[1].s1))
            for (auto* st :
                 {&first[0], &first[1], &second[0], &second[1], &highPass[0], &highPass[1]})
                *st = {};
    }

    bool keytrack{false};

  private:
    struct State
    {
        float s1{0.f}, s2{0.f};
    };
    static float stage(State& st, float x, float a1, float a2, float a3, float m0, float m1,
                       float m2) noexcept
    {
        const float d = x - st.s2;
        const float bp = a1 * st.s1 + a2 * d;
        const float lp = st.s2 + a2 * st.s1 + a3 * d;
        st.s1 = 2.f * bp - st.s1;
        st.s2 = 2.f * lp - st.s2;
        return m0 * x + m1 * bp + m2 * lp;
    }
    static float shape(float y) noexcept
    {
        const double v = std::clamp(y, -1.5f, 1.5f);
        return static_cast<float>(v + v * v * v * -0.14814814814814814);
    }
    void restartWindow() noexcept
    {
        std::memset(window, 0, windowBytes);
        writeIndex = 0;
        readIndex = 1;
        sum = 0.f;
    }
    void startFirstBlock() noexcept
    {
        restartWindow();
        envelope = 0.f;
        first[0] = first[1] = second[0] = second[1] = {};
        const float w = std::clamp(10.f * this->getSampleRateInv(), 0.f, 0.499f) * 3.1415927f;
        const float g = rationalTan(w);
        hp[0] = 1.f / (1.f + g * (g + 1.f));
        hp[1] = g * hp[0];
        hp[2] = g * hp[1];
        firstBlock = false;
    }

    std::byte* windowBlock{nullptr};
    bool firstBlock{true};
    float envelope{0.f};
    float* window{nullptr};
    std::size_t writeIndex{0}, readIndex{0};
    float sum{0.f}, scale{1.f};
    State first[2]{}, second[2]{}, highPass[2]{};
    float hp[3]{0.f, 0.f, 0.f};
};
} // namespace nxa::voice_effects::dynamics
