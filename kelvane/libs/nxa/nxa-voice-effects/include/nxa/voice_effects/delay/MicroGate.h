/*
 * nxa::voice_effects::delay::MicroGate: a gate that stutters. While the input stays below the
 * threshold only the "Thru Level" share of it passes; when it rises above, the gate opens: it
 * passes and records one repeat length of the input, then plays that piece again a number of
 * times before it listens for the next onset. Each channel records into its own line from the
 * host's memory pool, of the power-of-two size (2^12 .. 2^20 floats) that covers 250 ms.
 *
 * Floats: 0 "Repeats" (0..1: 1 to 16 repeats), 1 "Repeat Length" (ms, 1..250), 2 "Threshold"
 * (dB), 3 "Thru Level" (the share of the input that passes while the gate is closed).
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::delay
{
template <typename VFXConfig> class MicroGate : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Line = core::PoolDelayLine<VFXConfig>;

    MicroGate() { Line::reserveUsualClasses(this, 0.25); }
    ~MicroGate()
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
            auto r = ParamMetaData().asPercent().withName("Repeats");
            r.defaultValue = 0.2f;
            return r;
        }
        case 1:
        {
            auto r = ParamMetaData().withBounds(1.f, 250.f).withLinearDisplay("ms", 1.f, 0.f);
            r.name = "Repeat Length";
            r.defaultValue = 50.f;
            return r;
        }
        case 2:
            return ParamMetaData().withName("Threshold").asDecibel(-96.f, 0.f, -24.f);
        case 3:
            return ParamMetaData().asPercent().withName("Thru Level");
        default:
            return ParamMetaData().withName("Error");
        }
    }

    int sizeClass() const noexcept
    {
        return core::delaySizeClass(static_cast<double>(this->getSampleRate()) * 0.25);
    }
    int heldSizeClass() const noexcept { return storedClass; }

    void initVoiceEffect() noexcept
    {
        storedClass = sizeClass();
        for (auto& l : lines)
            l.prepare(this, storedClass);
        for (auto& s : gate)
            s = {};
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        if (!lines[0].data || !lines[1].data)
        {
            std::copy_n(inL, blockSize, outL);
            std::copy_n(inR, blockSize, outR);
            return;
        }
        // The two channels open together, on either one's onset.
        const Settings s = settings();
        for (int i = 0; i < blockSize; ++i)
        {
            const float level = std::max(std::abs(inL[i]), std::abs(inR[i]));
            stepGate(gate[0], s, level);
            outL[i] = output(gate[0], lines[0], s, inL[i]);
            outR[i] = output(gate[0], lines[1], s, inR[i]);
            advance(gate[0], s);
        }
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        if (!lines[0].data)
            return (void)std::copy_n(in, blockSize, out);
        const Settings s = settings();
        for (int i = 0; i < blockSize; ++i)
        {
            stepGate(gate[0], s, std::abs(in[i]));
            out[i] = output(gate[0], lines[0], s, in[i]);
            advance(gate[0], s);
        }
    }

  private:
    struct Settings
    {
        float threshold;
        float thru;
        std::uint32_t length;
        int repeats;
    };
    struct Gate
    {
        int mode{0}; // 0 listening, 1 recording, 2 repeating
        std::uint32_t position{0};
        int repeatsLeft{0};
    };

    Settings settings() const noexcept
    {
        const float ms = std::clamp(this->getFloatParam(1), 1.f, 250.f);
        const auto length = static_cast<std::uint32_t>(std::clamp(
            ms * this->getSampleRate() / 1000.f, 1.f, static_cast<float>(lines[0].length() - 1)));
        const int repeats =
            1 + static_cast<int>(std::lround(std::clamp(this->getFloatParam(0), 0.f, 1.f) * 15.f));
        return {this->dbToLinear(this->getFloatParam(2)),
                std::clamp(this->getFloatParam(3), 0.f, 1.f), length, repeats};
    }
    static void stepGate(Gate& g, const Settings& s, float level) noexcept
    {
        if (g.mode == 0 && level > s.threshold)
        {
            g.mode = 1;
            g.position = 0;
        }
    }
    float output(const Gate& g, Line& line, const Settings& s, float x) noexcept
    {
        if (g.mode == 1)
        {
            line.data[g.position & line.mask()] = std::isfinite(x) ? x : 0.f;
            return x;
        }
        if (g.mode == 2)
            return line.data[g.position & line.mask()];
        return x * s.thru;
    }
    static void advance(Gate& g, const Settings& s) noexcept
    {
        if (g.mode == 0)
            return;
        if (++g.position < s.length)
            return;
        g.position = 0;
        if (g.mode == 1)
        {
            g.mode = 2;
            g.repeatsLeft = s.repeats;
        }
        else if (--g.repeatsLeft <= 0)
            g.mode = 0;
    }

    Line lines[2];
    Gate gate[1];
    int storedClass{0};
};
} // namespace nxa::voice_effects::delay
