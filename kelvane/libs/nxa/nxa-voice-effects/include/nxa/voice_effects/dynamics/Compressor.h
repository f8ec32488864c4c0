/*
 * nxa::voice_effects::dynamics::Compressor: a feed-forward, hard-knee compressor. The detector
 * hears the mono sum through a two-stage tilt (a low shelf by 1/A^2 and a high shelf by A^2
 * about "Tilt Freq", which may follow the note), follows its peak or its running mean over a
 * window of 1,024 samples at 96 kHz, and smooths that with one-pole attack and release times.
 * Above the threshold the level is reduced by (L - T)(1 - 1/ratio) dB; a make-up gain follows.
 *
 * Floats: 0 "Threshold" (dB), 1 "Ratio", 2 "Attack" (s), 3 "Release" (s), 4 "Makeup Gain" (dB),
 * 5 "SC Tilt", 6 "Tilt Freq" (semitones about 440 Hz; an offset while key tracking is on).
 * Int 0 "Detector" (0 "Peak", 1 "RMS"). Attack, release and ratio are held within their ranges
 * (modulation past them would make the envelope diverge).
 *
 * The running-mean window is a block from the host's memory pool; without one the running-mean
 * detector is silent.
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::dynamics
{
/// tan(w) by the rational approximation the state-variable filters use (w below pi / 2).
inline float rationalTan(float w) noexcept
{
    const float w2 = w * w;
    return w * (((w2 - 378.f) * w2 + 17325.f) * w2 - 135135.f) /
           (((28.f * w2 - 3150.f) * w2 + 62370.f) * w2 - 135135.f);
}

template <typename VFXConfig> class Compressor : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ~Compressor()
    {
        if (historyBlock)
            Config::returnBlock(this, historyBlock, historyBytes);
        historyBlock = nullptr;
    }

    ParamMetaData paramAt(int index) const
    {
        auto linear = [](float lo, float hi, float dflt, const char* unit, float scale)
        {
            auto r = ParamMetaData().withBounds(lo, hi).withLinearDisplay(unit, scale, 0.f);
            r.defaultValue = dflt;
            return r;
        };
        switch (index)
        {
        case 0:
        {
            auto r = ParamMetaData().asDecibel(-48.f, 0.f, 0.f).withName("Threshold");
            r.featureBits |= ParamMetaData::EFFECT_FEATURE;
            return r;
        }
        case 1:
        {
            auto r = linear(1.f, 12.f, 2.f, "1", 1.f).withName("Ratio"); // 2.00:1
            r.unitSeparator.assign(1, ':');
            return r;
        }
        case 2:
            return linear(0.000001f, 0.1f, 0.01f, "ms", 1000.f).withName("Attack");
        case 3:
            return linear(0.000001f, 0.5f, 0.2f, "ms", 1000.f).withName("Release");
        case 4:
            return this->named(ParamMetaData().asDecibel(0.f, 24.f, 0.f), "Makeup Gain", "Makeup");
        case 5:
            return linear(-18.f, 18.f, 0.f, "db", 1.f).withName("SC Tilt");
        case 6:
            if (keytrack)
            {
                auto r = ParamMetaData().withBounds(-48.f, 48.f).withSemitoneUnit();
                r.defaultValue = 0.f;
                return r.withName("Tilt Freq");
            }
            return ParamMetaData().asFrequencyInSemitones().withName("Tilt Freq");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int) const
    {
        ParamMetaData r;
        r.type = ParamMetaData::SWITCH;
        return r.withDiscreteValueList({{0, "Peak"}, {1, "RMS"}}, false).withName("Detector");
    }

    void initVoiceEffect() noexcept
    {
        const int size = static_cast<int>(this->getSampleRate() * 1024.f / 96000.f);
        historySize = std::max(size, 2);
        const auto bytes = static_cast<std::uint64_t>(historySize) * sizeof(float);
        Config::preReservePool(this, bytes);
        // A plain processor (a slot's description among them) also reserves for its
        // oversampled twin, whose window at twice the rate is twice as long.
        if constexpr (Config::oversamplingFactor == 1)
            Config::preReservePool(this, static_cast<std::uint64_t>(static_cast<int>(
                                             this->getSampleRate() * 2.f * 1024.f / 96000.f)) *
                                             sizeof(float));
        if (!historyBlock)
        {
            historyBlock = Config::checkoutBlock(this, bytes);
            if (historyBlock)
            {
                historyBytes = bytes;
                history = reinterpret_cast<float*>(historyBlock);
                historyLength = static_cast<std::size_t>(historySize);
                entryWeight = static_cast<float>(1.0 / static_cast<double>(historyLength - 1));
            }
        }
        if (history)
            std::memset(history, 0, historyLength * sizeof(float));
        writeIndex = 0;
        readIndex = 1;
        runningMean = 0.f;
        negativeSamplePeriod = -1.f / this->getSampleRate();
    }

    void setKeytrackPitchEffect(float pitch) noexcept
    {
        designFrequency(pitch);
        for (int s = 0; s < 2; ++s)
        {
            cur.m0[s] = 1.f;
            cur.m1[s] = 0.f;
            cur.m2[s] = 0.f;
        }
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        if (!prepareBlock(pitch))
        {
            std::fill_n(outL, blockSize, 0.f);
            std::fill_n(outR, blockSize, 0.f);
            return;
        }
        for (int k = 0; k < blockSize; ++k)
        {
            const float g = gainFor((inL[k] + inR[k]) * 0.5f);
            outL[k] = inL[k] * g;
            outR[k] = inR[k] * g;
        }
        makeup.multiplyBlock(outL);
        makeup.multiplyBlock(outR);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        if (!prepareBlock(pitch))
        {
            std::fill_n(out, blockSize, 0.f);
            return;
        }
        for (int k = 0; k < blockSize; ++k)
            out[k] = in[k] * gainFor(in[k]);
        makeup.multiplyBlock(out);
    }

    bool keytrack{false};

  private:
    static constexpr float k{1.86f};

    struct Coefficients
    {
        float a1{0.f}, a2{0.f}, a3{0.f};
        float m0[2]{}, m1[2]{}, m2[2]{};
    };

    void designFrequency(float pitch) noexcept
    {
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        const float f = 440.f * this->noteToPitchRatio(kt + this->getFloatParam(6));
        const float ratio = std::clamp(f * this->getSampleRateInv(), 0.f, 0.499f);
        const float g =
            rationalTan(static_cast<float>(static_cast<double>(ratio) * 3.141592653589793));
        cur.a1 = 1.f / (1.f + g * (g + k));
        cur.a2 = g * cur.a1;
        cur.a3 = g * cur.a2;
    }

    /// The block's make-up, time constants and side-chain glide; false without a window.
    bool prepareBlock(float pitch) noexcept
    {
        makeup.setTargetUnsnapped(this->dbToLinear(this->getFloatParam(4)));
        const float ratio = std::clamp(this->getFloatParam(1), 1.f, 12.f);
        ratioFactor = 1.f / (ratio == ratio ? ratio : 1.f);
        threshold = this->getFloatParam(0);
        if (!(threshold == threshold))
            threshold = 0.f;
        meanMode = this->getIntParam(0) != 0;
        auto coefficient = [this](float seconds, float lo, float hi)
        {
            const float t = seconds > lo ? std::min(seconds, hi) : lo; // NaN-safe
            return std::exp(negativeSamplePeriod / t);
        };
        const float attack = coefficient(this->getFloatParam(2), 0.000001f, 0.1f);
        const float release = coefficient(this->getFloatParam(3), 0.000001f, 0.5f);
        attackStep = 1.f - attack;
        releaseStep = 1.f - release;

        const Coefficients kept = cur;
        designFrequency(pitch);
        const float A = this->dbToLinear(this->getFloatParam(5) * 0.5f);
        cur.m0[0] = 1.f;
        cur.m1[0] = k * (1.f / A - 1.f);
        cur.m2[0] = 1.f / (A * A) - 1.f;
        cur.m0[1] = A * A;
        cur.m1[1] = k * A * (1.f - A);
        cur.m2[1] = 1.f - A * A;
        const Coefficients target = cur;
        if (firstUse)
            firstUse = false;
        else
            cur = kept;
        const float inv = 1.f / static_cast<float>(blockSize);
        step.a1 = (target.a1 - cur.a1) * inv;
        step.a2 = (target.a2 - cur.a2) * inv;
        step.a3 = (target.a3 - cur.a3) * inv;
        for (int s = 0; s < 2; ++s)
        {
            step.m0[s] = (target.m0[s] - cur.m0[s]) * inv;
            step.m1[s] = (target.m1[s] - cur.m1[s]) * inv;
            step.m2[s] = (target.m2[s] - cur.m2[s]) * inv;
        }
        return history != nullptr || !meanMode;
    }

    float sideChain(float x) noexcept
    {
        for (int s = 0; s < 2; ++s)
        {
            const float e = x - s2[s];
            const float bp = cur.a1 * s1[s] + cur.a2 * e;
            const float lp = s2[s] + cur.a2 * s1[s] + cur.a3 * e;
            s1[s] = 2.f * bp - s1[s];
            s2[s] = 2.f * lp - s2[s];
            x = cur.m0[s] * x + cur.m1[s] * bp + cur.m2[s] * lp;
        }
        cur.a1 += step.a1;
        cur.a2 += step.a2;
        cur.a3 += step.a3;
        for (int s = 0; s < 2; ++s)
        {
            cur.m0[s] += step.m0[s];
            cur.m1[s] += step.m1[s];
            cur.m2[s] += step.m2[s];
        }
        return x;
    }

    float gainFor(float x) noexcept
    {
        float d = std::abs(sideChain(x));
        if (!std::isfinite(d))
        {
            // A non-finite input restarts the detector rather than sticking in it.
            s1[0] = s1[1] = s2[0] = s2[1] = 0.f;
            d = 0.f;
        }
        if (meanMode)
        {
            history[writeIndex] = d;
            runningMean += (history[writeIndex] - history[readIndex]) * entryWeight;
            if (++writeIndex == historyLength)
                writeIndex = 0;
            if (++readIndex == historyLength)
                readIndex = 0;
            d = runningMean;
        }
        envelope += (d - envelope) * (d > envelope ? attackStep : releaseStep);
        const float level = envelope < 0.000001f ? -120.f : 20.f * std::log10(envelope);
        if (!(threshold < level))
            return 1.f;
        return this->dbToLinear((level - threshold) * ratioFactor + threshold - level);
    }

    std::byte* historyBlock{nullptr};
    std::uint64_t historyBytes{0};
    float* history{nullptr};
    std::size_t historyLength{0}, writeIndex{0}, readIndex{0};
    float runningMean{0.f}, entryWeight{1.f};
    int historySize{2};
    core::BlockRamp<blockSize> makeup;
    float attackStep{0.f}, releaseStep{0.f}, negativeSamplePeriod{0.f}, envelope{0.f};
    float ratioFactor{1.f}, threshold{0.f};
    bool meanMode{false};
    float s1[2]{}, s2[2]{};
    Coefficients cur{}, step{};
    bool firstUse{true};
};
} // namespace nxa::voice_effects::dynamics
