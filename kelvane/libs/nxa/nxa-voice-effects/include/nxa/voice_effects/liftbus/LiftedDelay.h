/*
 * nxa::voice_effects::liftbus::LiftedDelay: the bus dual delay as a processor. Its engine: a
 * line per channel with its own time (a power-of-two exponent of seconds, following the tempo
 * under tempo sync), feedback, crossfeed, a low and a high cut in the loop and a slow
 * modulation of the times.
 *
 * Engine parameters: 0 "Left" and 1 "Right" (log2 seconds), 2 "Feedback", 3 "Crossfeed", 4
 * "Low Cut", 5 "High Cut" (semitones), 6 "Rate" (log2 Hz), 7 "Depth", 8 "Channel", 10 "Mix";
 * processor float j is engine parameter j.
 *
 * Threads: the audio thread of the owning processor.
 */
#pragma once

#include <cmath>
#include <numbers>

#include "nxa/voice_effects/liftbus/LiftedEngineEffect.h"
#include "nxa/voice_effects/liftbus/ReverbParts.h"

namespace nxa::voice_effects::liftbus
{
template <int Factor> struct DelayEngine
{
    static constexpr float maxRate{96000.f * Factor};

    static ParamMetaData paramAt(int index)
    {
        switch (index)
        {
        case 0:
        case 1:
        {
            auto r = ParamMetaData().withBounds(-8.f, 1.f).withPowerOfTwoDisplay(1.f, 0.f, "s");
            r.name = index == 0 ? "Left" : "Right";
            r.defaultValue = -2.f;
            r.allowsTemposync = true;
            return r;
        }
        case 2:
            return percentParam("Feedback", 0.3f);
        case 3:
            return percentParam("Crossfeed", 0.f);
        case 4:
            return pitchParam("Low Cut", -60.f);
        case 5:
            return pitchParam("High Cut", 70.f);
        case 6:
            return ParamMetaData().asLfoRate(-3.f, 5.f).withName("Rate");
        case 7:
            return percentParam("Depth", 0.f);
        case 8:
            return ParamMetaData().withName("Channel");
        case 10:
            return percentParam("Mix", 1.f);
        default:
            return ParamMetaData().withName("Error");
        }
    }
    static void fill(float* bus, const float* floats, const int32_t*) noexcept
    {
        for (int j = 0; j < 8; ++j)
            bus[j] = floats[j];
        bus[8] = bus[9] = 0.f;
        bus[10] = 1.f;
        bus[11] = 0.f;
    }

    void prepare(float sampleRate, const float*) noexcept
    {
        rate = sampleRate;
        for (auto& l : lines)
            l.clear();
        for (auto& f : lowCut)
            f = {};
        for (auto& f : highCut)
            f = {};
        phase = 0.f;
        first = true;
    }
    void process(float* l, float* r, int n, const float* bus) noexcept
    {
        const float sr = std::min(rate, maxRate);
        float target[2];
        for (int c = 0; c < 2; ++c)
            target[c] =
                std::min(std::exp2(std::clamp(std::isfinite(bus[c]) ? bus[c] : -2.f, -12.f, 1.f)) *
                             sr / static_cast<float>(tempoRatio > 0.0 ? tempoRatio : 1.0),
                         static_cast<float>(Line::size - 4));
        if (first)
            time[0] = target[0], time[1] = target[1];
        first = false;
        const float fb = std::clamp(bus[2], 0.f, 1.f), cross = std::clamp(bus[3], 0.f, 1.f);
        for (int c = 0; c < 2; ++c)
        {
            lowCut[c].setCutoff(pitchToHz(bus[4]), rate);
            highCut[c].setCutoff(pitchToHz(bus[5]), rate);
        }
        const bool noHighCut = bus[5] >= 69.f, noLowCut = bus[4] <= -59.f;
        const float depth = std::clamp(bus[7], 0.f, 1.f) * 0.01f * sr;
        const float step = std::exp2(std::clamp(bus[6], -12.f, 12.f)) / std::max(rate, 1.f);
        float* io[2]{l, r};
        for (int i = 0; i < n; ++i)
        {
            phase += step;
            if (phase >= 1.f)
                phase -= 1.f;
            const float m = depth * (1.f + std::sin(2.f * std::numbers::pi_v<float> * phase));
            float w[2];
            for (int c = 0; c < 2; ++c)
            {
                time[c] += (target[c] - time[c]) / static_cast<float>(n);
                float y = lines[c].read(time[c] + m);
                if (!noLowCut)
                    y = lowCut[c].high(y);
                if (!noHighCut)
                    y = highCut[c].low(y);
                w[c] = y;
            }
            for (int c = 0; c < 2; ++c)
            {
                lines[c].push(io[c][i] + fb * w[c] + cross * w[1 - c]);
                io[c][i] = w[c];
            }
        }
    }

    /// About 1.1 times the longer delay, recomputed only when the longer time changed.
    int tailSamples(float sampleRate, const float* bus) const noexcept
    {
        const float t = std::max(bus[0], bus[1]);
        if (t != lastTailTime)
        {
            lastTailTime = t;
            lastTail =
                static_cast<int>(static_cast<double>(sampleRate) *
                                 std::exp2(static_cast<double>(std::clamp(t, -12.f, 1.f))) * 1.1);
        }
        return lastTail;
    }

    double tempoRatio{1.0};

  private:
    using Line = FixedLine<Factor == 1 ? 18 : 19>;
    Line lines[2];
    OnePole lowCut[2], highCut[2];
    float time[2]{};
    float phase{0.f}, rate{48000.f};
    bool first{true};
    mutable float lastTailTime{-100000.f};
    mutable int lastTail{0};
};

template <typename VFXConfig>
class LiftedDelay : public LiftedEngineEffect<VFXConfig, DelayEngine<VFXConfig::oversamplingFactor>,
                                              DelayEngine<2>>
{
  public:
    nxa::basic_blocks::params::ParamMetaData paramAt(int index) const
    {
        return DelayEngine<VFXConfig::oversamplingFactor>::paramAt(index);
    }
};
} // namespace nxa::voice_effects::liftbus
