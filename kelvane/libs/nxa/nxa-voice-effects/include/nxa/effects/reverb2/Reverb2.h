/*
 * nxa::effects::reverb2::Reverb2: the second stereo reverb. A long mono pre-delay feeds four
 * diffusing all-passes in series, then a ring of four blocks: each block takes the previous
 * block's output (the last one's carried to the next sample) plus the diffused input, runs it
 * through two all-passes, a one-pole high-frequency damping and a low removal, into a delay line
 * whose read is swept by a slow quadrature phasor (one turn every four seconds). Two fixed taps
 * per block's line make the left and right sums; the width stage and a dry/wet mix follow.
 *
 * Room Size scales every delay by 2^size (the lengths change at once, the lines keep their
 * contents). The loop gain makes one pass through the four block lines lose 60 dB over the decay
 * time at that scale; the all-passes inside the blocks lengthen the loop, so the measured decay
 * is somewhat longer. All controls glide across each block by addition.
 *
 * Memory: a pre-delay of 1,536,000 samples and sixteen lines of 131,072 samples, all inside the
 * object (about 14.5 MB). They are cleared after construction by `finishClearing` (the host does
 * this off the audio thread) or otherwise a megabyte per block, during which the effect adds
 * nothing. `reset` only re-derives the lengths, so a tail rings on across a rate change; a state
 * gone non-finite is cleared there too (again a slice per block).
 *
 * Threads: as the host's effect; `paramAt` allocates and reads no running state.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>

#include "nxa/effects/core/EffectTemplateBase.h"

namespace nxa::effects::reverb2
{
template <typename Config> class Reverb2 : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    static constexpr int numParams{10};
    static constexpr std::int32_t preDelayLength{1536000};
    static constexpr std::int32_t longestPreDelay{1151999};
    static constexpr std::uint32_t lineLength{1u << 17};
    static constexpr std::uint32_t lineMask{lineLength - 1};
    static constexpr int blocks{4};
    /// Samples of line memory cleared per block while clearing (1 MiB).
    static constexpr std::size_t clearedPerBlock{1u << 18};

    enum Params
    {
        preDelay,
        roomSize,
        decayTime,
        diffusion,
        buildup,
        modulation,
        lfDamping,
        hfDamping,
        width,
        mix
    };

    using Base::Base;

    ParamMetaData paramAt(int index) const override { return describe(index); }

    /// The description of parameter `index`; it reads no running state.
    static ParamMetaData describe(int index)
    {
        switch (index)
        {
        case preDelay:
            return core::logSecondsRange(-8.f, 1.f, -4.f)
                .withName("Pre-Delay")
                .withValueLabel("0s", -8.f, 1e-6f);
        case roomSize:
        {
            auto r = ParamMetaData().asPercentBipolar().withName("Room Size");
            r.defaultValue = 0.f;
            return r;
        }
        case decayTime:
        {
            auto r = core::logSecondsRange(-4.f, 6.f, 0.75f)
                         .withName("Decay Time")
                         .withValueLabel("0s", -4.f, 1e-6f);
            r.allowsTemposync = false;
            return r;
        }
        case diffusion:
            return core::namedPercent("Diffusion", 1.f);
        case buildup:
            return core::namedPercent("Buildup", 1.f);
        case modulation:
            return core::namedPercent("Modulation", 0.5f);
        case lfDamping:
            return core::namedPercent("LF Damping", 0.2f);
        case hfDamping:
            return core::namedPercent("HF Damping", 0.2f);
        case width:
            return Base::widthParamMetaData();
        case mix:
            return core::namedPercent("Mix", 0.33f);
        default:
            return ParamMetaData().asPercentBipolar().withName("ERROR " + std::to_string(index));
        }
    }

    void onSampleRateChanged() override { setUpDelays(1.f); }

    /// Re-derives the lengths at room scale 1; the lines are cleared only when the loop holds a
    /// non-finite value (the host resets an effect whose output went non-finite).
    void reset() noexcept
    {
        bool finite = std::isfinite(feedback);
        for (const auto& b : block)
            finite = finite && std::isfinite(b.low) && std::isfinite(b.low2);
        if (!finite)
            clearState();
        setUpDelays(1.f);
    }

    /// Clears whatever of the lines is not clear yet (the owner's serialization side does this
    /// for a new effect, so that its first block has nothing left to clear).
    void finishClearing() noexcept { clearSomeMemory(~std::size_t{0}); }

    void processBlock(float* left, float* right) noexcept
    {
        // Lines not clear yet (a new effect, or one reset after going non-finite) are cleared a
        // slice per block; meanwhile the effect adds nothing and the dry share passes.
        if (!clearSomeMemory(clearedPerBlock))
        {
            const float m = std::clamp(finiteOr(this->floatValue(mix), 0.f), 0.f, 1.f);
            for (int k = 0; k < blockSize; ++k)
            {
                left[k] *= 1.f - m;
                right[k] *= 1.f - m;
            }
            return;
        }
        const float sizeValue = std::clamp(finiteOr(this->floatValue(roomSize), 0.f), -1.f, 1.f);
        const float x = std::exp2(sizeValue);
        setUpDelays(x);
        const float decay = std::clamp(finiteOr(this->floatValue(decayTime), 0.75f), -4.f, 6.f);
        const auto unit = [this](Params p)
        { return std::clamp(finiteOr(this->floatValue(p), 0.f), 0.f, 1.f); };
        const float rate = static_cast<float>(this->sampleRate());
        loopGain.set(std::pow(0.001f, 0.5508f * x / (4.f * std::exp2(decay))));
        diffusionCoefficient.set(unit(diffusion) * 0.7f);
        buildupCoefficient.set(unit(buildup) * 0.7f);
        hfCoefficient.set(unit(hfDamping) * 0.8f);
        lfCoefficient.set(unit(lfDamping) * 0.2f);
        modulationDepth.set(unit(modulation) * rate * 0.001f * 5.f);

        mixGain.setTargetSmoothed(this->floatValue(mix));
        this->setWidth(this->floatValue(width));

        const double angle = std::numbers::pi / 2.0 / this->sampleRate();
        const float rotateCos = static_cast<float>(std::cos(angle));
        const float rotateSin = static_cast<float>(std::sin(angle));
        const float norm = std::sqrt(phasorX * phasorX + phasorY * phasorY);
        if (norm > 0.f && std::isfinite(norm))
        {
            phasorX /= norm;
            phasorY /= norm;
        }
        else
        {
            phasorX = startX;
            phasorY = startY;
        }

        const std::int32_t d = preDelaySamples();
        float wetL[blockSize], wetR[blockSize];
        for (int k = 0; k < blockSize; ++k)
        {
            writePosition = writePosition + 1 >= preDelayLength ? 0 : writePosition + 1;
            std::int32_t readAt = writePosition - d;
            if (readAt < 0)
                readAt += preDelayLength;
            float s = preDelayLine[readAt];
            preDelayLine[writePosition] = (left[k] + right[k]) * 0.5f;

            for (auto& a : inputAllpass)
                s = a.process(s, diffusionCoefficient.value);

            const float phase[blocks]{phasorX, phasorY, -phasorX, -phasorY};
            const float h = std::clamp(hfCoefficient.value, 0.01f, 0.99f);
            const float lk = std::clamp(lfCoefficient.value, 0.01f, 0.99f);
            float f = feedback, sumL = 0.f, sumR = 0.f;
            for (int b = 0; b < blocks; ++b)
            {
                auto& bl = block[b];
                float u = f + s;
                u = bl.allpassA.process(u, buildupCoefficient.value);
                u = bl.allpassB.process(u, buildupCoefficient.value);
                bl.low = h * bl.low + (1.f - h) * u;
                bl.low2 = (1.f - lk) * bl.low2 + lk * bl.low;
                const float v = bl.low - bl.low2;

                bl.position = (bl.position + 1) & lineMask;
                const float tapA = bl.line[(bl.position - bl.tapA) & lineMask];
                const float tapB = bl.line[(bl.position - bl.tapB) & lineMask];
                const auto m = static_cast<std::int32_t>(modulationDepth.value * phase[b] * 256.f);
                const std::uint32_t at =
                    (bl.position - bl.length + static_cast<std::uint32_t>(m >> 8)) & lineMask;
                const float fraction = static_cast<float>(m & 255) * (1.f / 256.f);
                const float y0 = bl.line[at], y1 = bl.line[(at + 1) & lineMask];
                const float modulated = y0 + (y1 - y0) * fraction;
                bl.line[bl.position] = v;

                sumL += tapA * tapGain[b];
                sumR += tapB * tapGain[b];
                f = modulated * loopGain.value;
            }
            feedback = f;
            wetL[k] = sumL;
            wetR[k] = sumR;

            for (auto* r : {&loopGain, &diffusionCoefficient, &buildupCoefficient, &hfCoefficient,
                            &lfCoefficient, &modulationDepth})
                r->value += r->increment;
            const float px = phasorX * rotateCos - phasorY * rotateSin;
            phasorY = phasorX * rotateSin + phasorY * rotateCos;
            phasorX = px;
        }
        this->apply(wetL, wetR);
        for (int k = 0; k < blockSize; ++k)
        {
            const float g = mixGain.values[k];
            left[k] = wetL[k] * g + left[k] * (1.f - g);
            right[k] = wetR[k] * g + right[k] * (1.f - g);
        }
    }

  private:
    static constexpr float inputMs[4]{4.76f, 6.81f, 10.13f, 16.72f};
    static constexpr float allpassAMs[blocks]{38.2f, 44.0f, 48.3f, 38.9f};
    static constexpr float allpassBMs[blocks]{53.4f, 41.0f, 60.5f, 42.2f};
    static constexpr float lineMs[blocks]{178.8f, 126.5f, 106.1f, 139.4f};
    static constexpr float tapAMs[blocks]{80.3f, 59.3f, 97.7f, 122.6f};
    static constexpr float tapBMs[blocks]{35.5f, 101.6f, 73.9f, 80.3f};
    static constexpr float tapGain[blocks]{0.375f, 0.3f, 0.25f, 0.2f};

    static float finiteOr(float v, float otherwise) noexcept
    {
        return std::isfinite(v) ? v : otherwise;
    }

    /// Feeds `x` through a delay of `length` samples (0 acts as 1) with coefficient `g`.
    struct Allpass
    {
        float buffer[lineLength]; // cleared by the effect a slice at a time
        std::int32_t length{0};
        std::int32_t position{0};

        float process(float x, float g) noexcept
        {
            position = position + 1 >= length ? 0 : position + 1;
            const float d = buffer[position];
            const float v = x - g * d;
            buffer[position] = v;
            return g * v + d;
        }
    };

    struct Block
    {
        Allpass allpassA, allpassB;
        float line[lineLength]; // cleared by the effect a slice at a time
        std::uint32_t length{0}, position{0}, tapA{0}, tapB{0};
        float low{0.f}, low2{0.f};
    };

    /// A value that moves from its previous target to a new one by equal steps over a block.
    struct SampleRamp
    {
        float value{0.f}, increment{0.f}, target{0.f};
        bool firstRun{true};

        void set(float t) noexcept
        {
            const float previous = firstRun ? t : target;
            firstRun = false;
            target = t;
            value = previous;
            increment = (t - previous) / static_cast<float>(blockSize);
        }
    };

    std::int32_t lengthOf(float ms, float rate, float x) const noexcept
    {
        return core::truncatedWithin(ms * rate * 0.001f * x, 0, static_cast<int>(lineMask));
    }

    void setUpDelays(float x) noexcept
    {
        const float rate = static_cast<float>(this->sampleRate());
        for (int i = 0; i < 4; ++i)
            inputAllpass[i].length = lengthOf(inputMs[i], rate, x);
        for (int b = 0; b < blocks; ++b)
        {
            auto& bl = block[b];
            bl.allpassA.length = lengthOf(allpassAMs[b], rate, x);
            bl.allpassB.length = lengthOf(allpassBMs[b], rate, x);
            bl.length = static_cast<std::uint32_t>(lengthOf(lineMs[b], rate, x));
            // The taps are not limited to the line: they are read modulo its length.
            bl.tapA = static_cast<std::uint32_t>(
                core::truncatedWithin(tapAMs[b] * rate * 0.001f * x, 0, 1 << 30));
            bl.tapB = static_cast<std::uint32_t>(
                core::truncatedWithin(tapBMs[b] * rate * 0.001f * x, 0, 1 << 30));
        }
    }

    std::int32_t preDelaySamples() const noexcept
    {
        const double samples = std::exp2(static_cast<double>(this->floatValue(preDelay))) *
                               this->sampleRate() / this->tempoSyncRatio();
        if (!(samples >= 2.0))
            return 1;
        return samples >= longestPreDelay ? longestPreDelay : static_cast<std::int32_t>(samples);
    }

    /// The lines as (start, length) runs, in the order they are cleared.
    std::array<std::pair<float*, std::size_t>, 13> buffers() noexcept
    {
        std::array<std::pair<float*, std::size_t>, 13> r{};
        r[0] = {preDelayLine, preDelayLength};
        for (int i = 0; i < 4; ++i)
            r[static_cast<std::size_t>(1 + i)] = {inputAllpass[i].buffer, lineLength};
        for (int b = 0; b < blocks; ++b)
        {
            r[static_cast<std::size_t>(5 + 2 * b)] = {block[b].allpassA.buffer, lineLength};
            r[static_cast<std::size_t>(6 + 2 * b)] = {block[b].allpassB.buffer, lineLength};
        }
        return r;
    }

    /// Zeroes up to `floats` more samples of the lines (the blocks' lines last); true once every
    /// line is clear.
    bool clearSomeMemory(std::size_t floats) noexcept
    {
        constexpr std::size_t total = preDelayLength + (4 + 3 * blocks) * std::size_t{lineLength};
        if (clearedFloats >= total)
            return true;
        const auto runs = buffers();
        std::size_t at = 0;
        const auto clearRun = [&](float* p, std::size_t n)
        {
            if (floats == 0 || clearedFloats >= at + n)
            {
                at += n;
                return;
            }
            const std::size_t from = clearedFloats - at;
            const std::size_t k = std::min(n - from, floats);
            std::memset(p + from, 0, k * sizeof(float));
            clearedFloats += k;
            floats -= k;
            at += n;
        };
        for (const auto& [p, n] : runs)
            clearRun(p, n);
        for (auto& b : block)
            clearRun(b.line, lineLength);
        return clearedFloats >= total;
    }

    void clearState() noexcept
    {
        clearedFloats = 0;
        for (auto& b : block)
            b.low = b.low2 = 0.f;
        feedback = 0.f;
    }

    SampleRamp loopGain, diffusionCoefficient, buildupCoefficient, hfCoefficient, lfCoefficient,
        modulationDepth;
    float feedback{0.f};
    // The phasor starts at (0, -1): blocks 1 and 3 begin at their longest and shortest reads,
    // blocks 0 and 2 unmoved.
    static constexpr float startX{0.f}, startY{-1.f};
    float phasorX{startX}, phasorY{startY};
    std::int32_t writePosition{0};
    typename Base::template Ramp<> mixGain;
    Allpass inputAllpass[4];
    Block block[blocks];
    float preDelayLine[preDelayLength]; // cleared by the effect a slice at a time
    std::size_t clearedFloats{0};
};
} // namespace nxa::effects::reverb2
