/*
 * nxa::effects::nimbus::Nimbus: the granular texture bus effect. It wraps the 32 kHz granular
 * engine (GranularEngine.h): the bus's 16-frame blocks are converted to 32 kHz, cut into
 * 8-frame chunks of 16-bit integers (up to 7 frames carried to the next block), processed, and
 * converted back; the result waits in a small output ring until more than a few chunks' worth
 * has arrived (24 frames at 22.05 to 48 kHz), so the wet signal starts silent and then follows
 * without gaps. The twelve stored values are mapped onto the engine's controls (Mode and
 * Quality once per block, the rest before every chunk) and Mix crossfades dry and wet.
 *
 * The engine's memories, the engine and both converters are part of the effect object, so
 * building it is one allocation on the serialization thread and a reset (initialisation or a
 * new sample rate) resets the converters in place without touching the heap.
 *
 * Threads: as the host's effect; `paramAt` allocates and reads no running state.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nxa/effects/core/EffectTemplateBase.h"
#include "nxa/effects/nimbus/GranularEngine.h"
#include "nxa/effects/nimbus/Resampler.h"

namespace nxa::effects::nimbus
{
/// `x` limited to lo .. hi; NaN gives lo.
inline float heldWithin(float x, float lo, float hi) noexcept
{
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

template <typename Config> class Nimbus : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    static constexpr int numParams{12};
    static constexpr int ringFrames{1024};

    enum Params
    {
        mode,
        quality,
        position,
        size,
        pitch,
        density,
        texture,
        spread,
        freeze,
        feedback,
        reverb,
        mix
    };

    Nimbus(typename Config::GlobalStorage* global, typename Config::EffectStorage* storage) noexcept
        : Base(global, storage),
          engine(memoryA.data(), memoryA.size(), memoryB.data(), memoryB.size())
    {
    }

    ParamMetaData paramAt(int index) const override { return describe(index); }

    /// The description of parameter `index`; a default description beyond the twelve.
    static ParamMetaData describe(int index)
    {
        const auto list =
            [](const char* name, const std::vector<std::pair<std::int32_t, std::string>>& labels)
        {
            auto r = ParamMetaData();
            r.type = ParamMetaData::INTEGER;
            r = r.withBounds(0.f, 3.f).withName(name);
            r.defaultValue = 0.f;
            return r.withDiscreteValueList(labels, false);
        };
        const auto percent = [](const char* name, bool bipolar, float dflt = 0.f)
        {
            auto r = bipolar ? ParamMetaData().withName(name).asPercentBipolar()
                             : ParamMetaData().withName(name).asPercent();
            r.defaultValue = dflt;
            return r;
        };
        switch (index)
        {
        case mode:
            return list("Mode", {{0, "Granularizer"},
                                 {1, "Pitch Shifter"},
                                 {2, "Looping Delay"},
                                 {3, "Spectral Madness"}});
        case quality:
            return list("Quality", {{0, "32k 16-bit Stereo"},
                                    {1, "32k 16-bit Mono"},
                                    {2, "16k 8-bit Stereo"},
                                    {3, "16k 8-bit Mono"}});
        case position:
            return percent("Position", false);
        case size:
            return percent("Size", true);
        case pitch:
            return ParamMetaData().withName("Pitch").asSemitoneRange(-48.f, 48.f);
        case density:
            return percent("Density", true);
        case texture:
            return percent("Texture", true);
        case spread:
            return percent("Spread", false);
        case freeze:
            return ParamMetaData().withName("Freeze").withLinearDisplay("", 1.f, 0.f);
        case feedback:
            return percent("Feedback", false);
        case reverb:
            return percent("Reverb", false);
        case mix:
            return percent("Mix", false, 0.5f);
        default:
            return ParamMetaData();
        }
    }

    std::uint64_t tailLength() const noexcept override
    {
        return static_cast<std::uint64_t>(this->sampleRate() * 5.0);
    }

    void onSampleRateChanged() override { reset(); }

    /// The mix jumps to fully wet, the converters start empty at the current rate and the
    /// output ring is cleared; the engine's recording and the carried frames stay.
    void reset() noexcept
    {
        mixRamp.setTargetInstantly(1.f);
        const auto rate = static_cast<float>(this->sampleRate());
        toEngine.reset(rate, 32000.f);
        fromEngine.reset(32000.f, rate);
        convertersReady = true;
        ringLeft.fill(0.f);
        ringRight.fill(0.f);
        readIndex = 0;
        writeIndex = 1;
        written = 0;
        started = false;
    }

    void processBlock(float* left, float* right) noexcept
    {
        if (!convertersReady)
            return;
        for (int i = 0; i < blockSize; ++i)
            toEngine.push(left[i], right[i]);
        std::array<float, 128> inL, inR;
        const int got = toEngine.pull(inL.data(), inR.data(), 128);
        if (got > 0)
        {
            writeBlockControls();
            std::array<float, 136> outL, outR;
            int processed = 0;
            int next = 0;
            while (pendingCount + (got - next) >= GranularEngine::chunk)
            {
                std::array<std::int16_t, 2 * GranularEngine::chunk> chunkIn, chunkOut;
                for (int f = 0; f < GranularEngine::chunk; ++f)
                {
                    float l, r;
                    if (f < pendingCount)
                    {
                        l = pendingLeft[static_cast<std::size_t>(f)];
                        r = pendingRight[static_cast<std::size_t>(f)];
                    }
                    else
                    {
                        l = inL[static_cast<std::size_t>(next)];
                        r = inR[static_cast<std::size_t>(next)];
                        ++next;
                    }
                    chunkIn[static_cast<std::size_t>(2 * f)] = toSample(l);
                    chunkIn[static_cast<std::size_t>(2 * f + 1)] = toSample(r);
                }
                pendingCount = 0;
                writeChunkControls();
                engine.prepare();
                engine.process(chunkIn.data(), chunkOut.data());
                for (int f = 0; f < GranularEngine::chunk; ++f)
                {
                    outL[static_cast<std::size_t>(processed)] =
                        static_cast<float>(chunkOut[static_cast<std::size_t>(2 * f)]) / 32767.f;
                    outR[static_cast<std::size_t>(processed)] =
                        static_cast<float>(chunkOut[static_cast<std::size_t>(2 * f + 1)]) / 32767.f;
                    ++processed;
                }
            }
            for (; next < got; ++next, ++pendingCount)
            {
                pendingLeft[static_cast<std::size_t>(pendingCount)] =
                    inL[static_cast<std::size_t>(next)];
                pendingRight[static_cast<std::size_t>(pendingCount)] =
                    inR[static_cast<std::size_t>(next)];
            }
            if (processed > 0)
            {
                for (int f = 0; f < processed; ++f)
                    fromEngine.push(outL[static_cast<std::size_t>(f)],
                                    outR[static_cast<std::size_t>(f)]);
                std::array<float, 128> backL, backR;
                const int back = fromEngine.pull(backL.data(), backR.data(), 128);
                for (int f = 0; f < back; ++f)
                {
                    ringLeft[static_cast<std::size_t>(writeIndex)] =
                        backL[static_cast<std::size_t>(f)];
                    ringRight[static_cast<std::size_t>(writeIndex)] =
                        backR[static_cast<std::size_t>(f)];
                    writeIndex = (writeIndex + 1) % ringFrames;
                }
                written = std::min(written + back, std::int32_t{1} << 30);
            }
        }

        const double perFrame =
            static_cast<double>(this->sampleRate()) * static_cast<double>(3.1250001e-5f);
        const int threshold = 16 * std::max(2, static_cast<int>(std::ceil(perFrame))) - 8;
        if (written > threshold)
            started = true;
        std::array<float, blockSize> wetL, wetR;
        for (int i = 0; i < blockSize; ++i)
        {
            wetL[static_cast<std::size_t>(i)] = ringLeft[static_cast<std::size_t>(readIndex)];
            wetR[static_cast<std::size_t>(i)] = ringRight[static_cast<std::size_t>(readIndex)];
            if (started)
                readIndex = (readIndex + 1) % ringFrames;
        }

        mixRamp.setTargetSmoothed(heldWithin(this->floatValue(mix), 0.f, 1.f));
        for (int i = 0; i < blockSize; ++i)
        {
            const float m = mixRamp.values[i];
            left[i] = m * wetL[static_cast<std::size_t>(i)] + (1.f - m) * left[i];
            right[i] = m * wetR[static_cast<std::size_t>(i)] + (1.f - m) * right[i];
        }
    }

    /// The engine, for what tests inspect of it (its recording, its mode).
    const GranularEngine& granularEngine() const noexcept { return engine; }

  private:
    static std::int16_t toSample(float x) noexcept
    {
        return static_cast<std::int16_t>(heldWithin(x, -1.f, 1.f) * 32767.f);
    }
    /// `x` rounded to the nearest integer, halves away from zero; NaN gives 0.
    static long roundedOf(float x) noexcept
    {
        if (!(std::fabs(x) < 1e9f))
            return x > 0.f ? 1000000000L : (x < 0.f ? -1000000000L : 0L);
        return std::lround(x);
    }

    void writeBlockControls() noexcept
    {
        engine.requestedMode =
            static_cast<int>(std::clamp(roundedOf(this->floatValue(mode)), 0L, 3L));
        const long q = roundedOf(this->floatValue(quality));
        const bool lowFi = static_cast<unsigned long>(q) >= 2u;
        engine.setQuality(2 - static_cast<int>(q & 1L), lowFi);
    }

    void writeChunkControls() noexcept
    {
        auto& p = engine.parameters;
        p.position = heldWithin(this->floatValue(position), 0.f, 1.f);
        p.size = heldWithin(this->floatValue(size), 0.f, 1.f);
        p.pitch = heldWithin(this->floatValue(pitch), -48.f, 48.f);
        p.density = heldWithin((this->floatValue(density) + 1.f) / 2.f, 0.f, 1.f);
        p.texture = heldWithin((this->floatValue(texture) + 1.f) / 2.f, 0.f, 1.f);
        p.spread = heldWithin(this->floatValue(spread), 0.f, 1.f);
        p.feedback = heldWithin(this->floatValue(feedback), 0.f, 1.f);
        p.reverb = heldWithin(this->floatValue(reverb), 0.f, 1.f);
        p.freeze = this->floatValue(freeze) > 0.5f;
        p.gate = p.freeze;
        p.dryWet = 0.99999f;
    }

    typename Base::template Ramp<> mixRamp;
    std::array<std::byte, GranularEngine::memoryASize> memoryA{};
    std::array<std::byte, GranularEngine::memoryBSize> memoryB{};
    GranularEngine engine;
    Resampler toEngine, fromEngine;
    bool convertersReady{false};
    std::array<float, ringFrames> ringLeft{}, ringRight{};
    int readIndex{0};
    int writeIndex{1};
    std::int32_t written{0};
    bool started{false};
    std::array<float, 8> pendingLeft{}, pendingRight{};
    int pendingCount{0};
};
} // namespace nxa::effects::nimbus
