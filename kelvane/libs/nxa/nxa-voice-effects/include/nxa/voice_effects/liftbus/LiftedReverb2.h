/*
 * nxa::voice_effects::liftbus::LiftedReverb2: the second bus reverb as a processor. Its engine:
 * a pre-delay, a chain of all-pass diffusers (their count set by the build-up, their gain by the
 * diffusion), then a feedback network of eight delay lines mixed by a Householder matrix, each
 * line's length scaled by the room size and slowly modulated, its gain set for the decay time
 * and its loop damped at both ends of the spectrum.
 *
 * Engine parameters: 0 "Pre-Delay" (ms), 1 "Room Size", 2 "Decay Time" (s), 3 "Diffusion", 4
 * "Buildup", 5 "Modulation", 6 "LF Damping", 7 "HF Damping", 9 "Mix"; processor float j is
 * engine parameter j.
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
template <int Factor> struct Reverb2Engine
{
    static constexpr int lineCount{8};
    static constexpr int diffuserCount{6};
    static constexpr float linesMs[lineCount]{37.1f, 41.9f, 47.3f, 53.9f,
                                              59.1f, 67.3f, 73.7f, 83.9f};
    static constexpr float diffuserMs[diffuserCount]{4.1f, 5.3f, 6.7f, 8.9f, 11.3f, 13.1f};

    static ParamMetaData paramAt(int index)
    {
        switch (index)
        {
        case 0:
            return msParam("Pre-Delay", 250.f, 0.f);
        case 1:
            return percentParam("Room Size", 0.5f);
        case 2:
            return secondsParam("Decay Time", 0.1f, 30.f, 2.f);
        case 3:
            return percentParam("Diffusion", 0.6f);
        case 4:
            return percentParam("Buildup", 0.5f);
        case 5:
            return percentParam("Modulation", 0.2f);
        case 6:
            return percentParam("LF Damping", 0.f);
        case 7:
            return percentParam("HF Damping", 0.3f);
        case 9:
            return percentParam("Mix", 1.f);
        default:
            return ParamMetaData().withName("Error");
        }
    }
    static void fill(float* bus, const float* floats, const int32_t*) noexcept
    {
        for (int j = 0; j < 8; ++j)
            bus[j] = floats[j];
        bus[8] = 0.f;
        bus[9] = 1.f;
    }

    void prepare(float sampleRate, const float* bus) noexcept
    {
        rate = sampleRate;
        for (auto& l : lines)
            l.clear();
        for (auto& c : diffusers)
            for (auto& d : c)
                d.clear();
        for (auto& p : pre)
            p.clear();
        for (auto& f : hf)
            f = {};
        for (auto& f : lf)
            f = {};
        phase = 0.f;
        updated = false;
        update(bus);
    }
    void process(float* l, float* r, int n, const float* bus) noexcept
    {
        update(bus);
        float* io[2]{l, r};
        const float modDepth = std::clamp(bus[5], 0.f, 1.f) * 0.002f * std::min(rate, maxRate);
        for (int i = 0; i < n; ++i)
        {
            float in[2]{l[i], r[i]};
            for (int c = 0; c < 2; ++c)
            {
                pre[c].push(in[c]);
                float x = preDelay > 0.5f ? pre[c].read(preDelay) : in[c];
                for (int d = 0; d < activeDiffusers; ++d)
                {
                    const float v = diffusers[c][d].read(diffuserDelay[d]);
                    const float w = x + diffusion * v;
                    diffusers[c][d].push(w);
                    x = v - diffusion * w;
                }
                in[c] = x;
            }
            phase += 0.7f / std::max(rate, 1.f);
            if (phase >= 1.f)
                phase -= 1.f;
            float y[lineCount];
            float sum = 0.f;
            for (int k = 0; k < lineCount; ++k)
            {
                const float m = std::sin(2.f * std::numbers::pi_v<float> * (phase + 0.125f * k));
                y[k] = lines[k].read(delay[k] + modDepth * (1.f + m));
                y[k] = lf[k].high(hf[k].low(y[k])) * lfMix + hf[k].y * (1.f - lfMix);
                sum += y[k];
            }
            const float house = 2.f / lineCount * sum;
            for (int k = 0; k < lineCount; ++k)
                lines[k].push(in[k & 1] + gain[k] * (y[k] - house));
            float outL = 0.f, outR = 0.f;
            for (int k = 0; k < lineCount; k += 2)
            {
                outL += y[k];
                outR += y[k + 1];
            }
            io[0][i] = outL * 0.5f;
            io[1][i] = outR * 0.5f;
        }
    }

  private:
    static constexpr float maxRate{96000.f * Factor};
    void update(const float* bus) noexcept
    {
        bool changed = !updated;
        for (int i = 0; i < 8; ++i)
            changed = changed || bus[i] != last[i];
        if (!changed)
            return;
        updated = true;
        std::copy_n(bus, 8, last);
        const float sr = std::min(rate, maxRate);
        preDelay = std::clamp(bus[0], 0.f, 250.f) * sr / 1000.f;
        const float scale = 0.4f + 1.6f * std::clamp(bus[1], 0.f, 1.f);
        const float decay = std::clamp(std::isfinite(bus[2]) ? bus[2] : 2.f, 0.1f, 30.f);
        diffusion = 0.75f * std::clamp(bus[3], 0.f, 1.f);
        activeDiffusers =
            static_cast<int>(std::lround(std::clamp(bus[4], 0.f, 1.f) * diffuserCount));
        for (int d = 0; d < diffuserCount; ++d)
            diffuserDelay[d] = diffuserMs[d] * sr / 1000.f;
        const float hfDamp = std::clamp(bus[7], 0.f, 1.f), lfDamp = std::clamp(bus[6], 0.f, 1.f);
        lfMix = lfDamp > 0.f ? 1.f : 0.f;
        for (int k = 0; k < lineCount; ++k)
        {
            const float ms = linesMs[k] * scale;
            delay[k] = ms * sr / 1000.f;
            gain[k] = std::pow(10.f, -3.f * ms / 1000.f / decay);
            if (hfDamp > 0.f)
                hf[k].setCutoff(20000.f * std::pow(0.025f, hfDamp), rate);
            else
                hf[k].a = 1.f;
            lf[k].setCutoff(20.f + 400.f * lfDamp, rate);
        }
    }

    FixedLine<Factor == 1 ? 14 : 15> lines[lineCount];
    FixedLine<Factor == 1 ? 15 : 16> pre[2];
    FixedLine<Factor == 1 ? 11 : 12> diffusers[2][diffuserCount];
    OnePole hf[lineCount], lf[lineCount];
    float delay[lineCount]{}, gain[lineCount]{}, diffuserDelay[diffuserCount]{};
    float preDelay{0.f}, diffusion{0.f}, lfMix{0.f}, phase{0.f}, rate{48000.f};
    int activeDiffusers{0};
    float last[8]{};
    bool updated{false};
};

template <typename VFXConfig>
class LiftedReverb2
    : public LiftedEngineEffect<VFXConfig, Reverb2Engine<VFXConfig::oversamplingFactor>,
                                Reverb2Engine<2>>
{
  public:
    nxa::basic_blocks::params::ParamMetaData paramAt(int index) const
    {
        return Reverb2Engine<VFXConfig::oversamplingFactor>::paramAt(index);
    }
};
} // namespace nxa::voice_effects::liftbus
