/*
 * nxa::voice_effects::liftbus::LiftedReverb1: the first bus reverb as a processor. Its engine:
 * a pre-delay, eight damped feedback combs per channel (tuned by the room shape and scaled by
 * the size, their feedback set for the decay time), two all-pass diffusers, then a low cut, a
 * peak and a high cut on the reverberation.
 *
 * Engine parameters: 0 "Pre-Delay" (ms), 1 "Room Shape" (0..3), 2 "Size", 3 "Decay Time" (s),
 * 4 "HF Damping", 5 "Low Cut", 6 "Peak Freq" (semitones), 7 "Peak Gain" (dB), 8 "High Cut"
 * (semitones), 9 "Mix". Processor floats 0..7 are engine parameters 0 and 2..8; int 0 is the
 * room shape.
 *
 * Threads: the audio thread of the owning processor.
 */
#pragma once

#include <cmath>

#include "nxa/voice_effects/liftbus/LiftedEngineEffect.h"
#include "nxa/voice_effects/liftbus/ReverbParts.h"

namespace nxa::voice_effects::liftbus
{
template <int Factor> struct Reverb1Engine
{
    static constexpr int combs{8};
    static constexpr int parameterCount{10};
    // Comb lengths in milliseconds of the four room shapes (the right channel's a little longer).
    static constexpr float shapes[4][combs]{
        {25.3f, 26.9f, 28.9f, 30.8f, 32.2f, 33.8f, 35.3f, 36.7f},
        {19.1f, 23.7f, 27.3f, 31.9f, 36.1f, 40.3f, 44.9f, 49.7f},
        {31.1f, 33.3f, 37.9f, 41.3f, 45.7f, 48.1f, 52.9f, 55.3f},
        {13.7f, 17.9f, 21.1f, 25.9f, 29.3f, 33.1f, 37.7f, 41.9f}};
    static constexpr float allpassMs[2]{5.f, 1.7f};

    static ParamMetaData paramAt(int index)
    {
        switch (index)
        {
        case 0:
            return msParam("Pre-Delay", 250.f, 0.f);
        case 1:
        {
            auto r = ParamMetaData().withDiscreteValueMap(
                {{0, "Room"}, {1, "Hall"}, {2, "Chamber"}, {3, "Plate"}}, true);
            return r.withName("Room Shape");
        }
        case 2:
            return percentParam("Size", 0.5f);
        case 3:
            return secondsParam("Decay Time", 0.1f, 20.f, 1.5f);
        case 4:
            return percentParam("HF Damping", 0.3f);
        case 5:
            return pitchParam("Low Cut", -60.f);
        case 6:
            return pitchParam("Peak Freq", 12.f);
        case 7:
            return ParamMetaData().withName("Peak Gain").asDecibel(-24.f, 24.f, 0.f);
        case 8:
            return pitchParam("High Cut", 70.f);
        case 9:
            return percentParam("Mix", 1.f);
        default:
            return ParamMetaData().withName("Error");
        }
    }
    static void fill(float* bus, const float* floats, const int32_t* ints) noexcept
    {
        bus[0] = floats[0];
        bus[1] = static_cast<float>(ints[0]);
        for (int j = 1; j < 8; ++j)
            bus[j + 1] = floats[j];
        bus[9] = 1.f;
        bus[10] = 0.f;
    }

    void prepare(float sampleRate, const float* bus) noexcept
    {
        rate = sampleRate;
        for (auto& c : lines)
            for (auto& l : c)
                l.clear();
        for (auto& c : diffusers)
            for (auto& l : c)
                l.clear();
        pre.clear();
        for (auto& f : damping)
            for (auto& d : f)
                d = {};
        for (auto& f : post)
            f = {};
        updated = false;
        update(bus);
    }
    void process(float* l, float* r, int n, const float* bus) noexcept
    {
        update(bus);
        float* io[2]{l, r};
        for (int i = 0; i < n; ++i)
        {
            pre.push(0.5f * (l[i] + r[i]));
            const float x = preDelay > 0.5f ? pre.read(preDelay) : 0.5f * (l[i] + r[i]);
            for (int c = 0; c < 2; ++c)
            {
                float sum = 0.f;
                for (int k = 0; k < combs; ++k)
                {
                    const float y = lines[c][k].read(delay[c][k]);
                    sum += y;
                    lines[c][k].push(x + feedback[c][k] * damping[c][k].low(y));
                }
                float y = sum * (1.f / combs);
                for (int a = 0; a < 2; ++a)
                {
                    const float v = diffusers[c][a].read(apDelay[a]);
                    const float w = y + 0.5f * v;
                    diffusers[c][a].push(w);
                    y = v - 0.5f * w;
                }
                y = post[c].lowCut.high(y);
                const float band = post[c].peakLow.low(y) - post[c].peakHigh.low(y);
                y += (peakGain - 1.f) * band;
                y = post[c].highCut.low(y);
                io[c][i] = y;
            }
        }
    }

  private:
    static constexpr float maxRate{96000.f * Factor};
    void update(const float* bus) noexcept
    {
        bool changed = !updated;
        for (int i = 0; i < 9; ++i)
            changed = changed || bus[i] != last[i];
        if (!changed)
            return;
        updated = true;
        std::copy_n(bus, 9, last);
        const float sr = std::min(rate, maxRate);
        preDelay = std::clamp(bus[0], 0.f, 250.f) * sr / 1000.f;
        const int shape = std::clamp(static_cast<int>(bus[1]), 0, 3);
        const float scale = 0.5f + 1.5f * std::clamp(bus[2], 0.f, 1.f);
        const float decay = std::clamp(std::isfinite(bus[3]) ? bus[3] : 1.f, 0.1f, 20.f);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < combs; ++k)
            {
                const float ms = shapes[shape][k] * scale * (c ? 1.037f : 1.f);
                delay[c][k] = ms * sr / 1000.f;
                feedback[c][k] = std::pow(10.f, -3.f * ms / 1000.f / decay);
                if (bus[4] > 0.f)
                    damping[c][k].setCutoff(20000.f * std::pow(0.02f, std::clamp(bus[4], 0.f, 1.f)),
                                            rate);
                else
                    damping[c][k].a = 1.f; // no damping at all
            }
        for (int a = 0; a < 2; ++a)
            apDelay[a] = allpassMs[a] * sr / 1000.f;
        for (auto& p : post)
        {
            p.lowCut.setCutoff(pitchToHz(bus[5]), rate);
            p.peakLow.setCutoff(pitchToHz(bus[6]) * 1.5f, rate);
            p.peakHigh.setCutoff(pitchToHz(bus[6]) / 1.5f, rate);
            p.highCut.setCutoff(pitchToHz(bus[8]), rate);
        }
        peakGain = std::pow(10.f, std::clamp(bus[7], -24.f, 24.f) / 20.f);
    }

    struct Post
    {
        OnePole lowCut, peakLow, peakHigh, highCut;
    };
    FixedLine<Factor == 1 ? 14 : 15> lines[2][combs];
    FixedLine<Factor == 1 ? 15 : 16> pre;
    FixedLine<Factor == 1 ? 10 : 11> diffusers[2][2];
    OnePole damping[2][combs];
    Post post[2];
    float delay[2][combs]{}, feedback[2][combs]{}, apDelay[2]{};
    float preDelay{0.f}, peakGain{1.f}, rate{48000.f};
    float last[9]{};
    bool updated{false};
};

template <typename VFXConfig>
class LiftedReverb1
    : public LiftedEngineEffect<VFXConfig, Reverb1Engine<VFXConfig::oversamplingFactor>,
                                Reverb1Engine<2>>
{
    using EngineType = Reverb1Engine<VFXConfig::oversamplingFactor>;

  public:
    nxa::basic_blocks::params::ParamMetaData paramAt(int index) const
    {
        return EngineType::paramAt(index == 0 ? 0 : index + 1);
    }
    nxa::basic_blocks::params::ParamMetaData intParamAt(int index) const
    {
        return index == 0 ? EngineType::paramAt(1) : ParamMetaData().withName("Error");
    }
};
} // namespace nxa::voice_effects::liftbus
