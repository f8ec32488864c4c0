/*
 * nxa::effects::delay::Delay: the stereo dual delay. Each side has its own time (a power-of-two
 * exponent of seconds, following the host tempo while the slot is tempo-synced), with feedback
 * and crossfeed between the two lines, an input router (Channel) that can send both inputs into
 * one line, a slow sweep that pushes the two times apart and back, a high cut and a low cut on
 * the delayed signal inside the loop, the width stage and a dry/wet mix.
 *
 * The times glide (a 0.9999 one-pole per sample), so a time change bends the pitch of what is in
 * the lines; the lines are read through the 12-tap 0.85-cutoff interpolation kernel. Each line
 * holds 2^18 samples plus 12 guard samples that repeat the first 12, whatever the rate, so the
 * longest delay is 262,138 samples (5.46 s at 48 kHz); the object is about 2.1 MB, all of it its
 * own members, and nothing is allocated after construction.
 *
 * Nothing limits the loop: feedback and crossfeed both at 1 give a loop gain of 2.
 *
 * Threads: as the host's effect; `paramAt` allocates and reads no running state.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include <nxa/filters/Biquad.h>

#include "nxa/effects/core/EffectTemplateBase.h"

namespace nxa::effects::delay
{
template <typename Config> class Delay : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    static_assert(blockSize == 16);
    static constexpr int numParams{12};
    static constexpr std::uint32_t lineLength{1u << 18};
    static constexpr std::uint32_t lineMask{lineLength - 1};
    static constexpr int taps{12};
    static constexpr int longestWholeDelay{262131};
    static constexpr int shortestWholeDelay{16};
    /// The block the sweep steps by, once per such block: the host's own block where it runs
    /// this algorithm several 16-sample steps at a time, so the sweep's depth and rate in seconds
    /// are the same at every host rate and block.
    static constexpr int modulationBlock = []
    {
        if constexpr (requires { Config::modulationBlockSize; })
            return Config::modulationBlockSize;
        else
            return blockSize;
    }();
    static_assert(modulationBlock % blockSize == 0);

    enum Params
    {
        leftTime,
        rightTime,
        feedback,
        crossfeed,
        lowCut,
        highCut,
        rate,
        depth,
        channel,
        unused,
        mix,
        width
    };

    using Base::Base;

    ParamMetaData paramAt(int index) const override { return describe(index); }

    /// The description of parameter `index`; it reads no running state.
    static ParamMetaData describe(int index)
    {
        switch (index)
        {
        case leftTime:
            return core::logSecondsRange(-8.f, 5.f, -1.f).withName("Left");
        case rightTime:
        {
            auto r = core::logSecondsRange(-8.f, 5.f, -1.f).withName("Right");
            r.allowsDeactivation = true;
            return r;
        }
        case feedback:
            return core::extendablePercent().withName("Feedback");
        case crossfeed:
            return core::extendablePercent().withName("Crossfeed");
        case lowCut:
        case highCut:
        {
            auto r = ParamMetaData().asFrequencyInSemitones().withName(
                index == lowCut ? "Low Cut" : "High Cut");
            r.defaultValue = index == lowCut ? -60.f : 70.f;
            r.allowsDeactivation = true;
            return r;
        }
        case rate:
            return ParamMetaData().asLfoRate(-7.f, 9.f).withName("Rate");
        case depth:
        {
            auto r = ParamMetaData().withBounds(0.f, 2.f).withLinearDisplay("cents", 100.f, 0.f);
            r.allowsExtension = true;
            r.extensionScale = 6.f;
            r.extensionOffset = 0.f;
            return r.withName("Depth");
        }
        case channel:
            return ParamMetaData()
                .asPercentBipolar()
                .withName("Channel")
                .withValueLabel("100.00 % (Right)", 1.f, 0.000001f)
                .withValueLabel("-100.00 % (Left)", -1.f, 0.000001f)
                .withValueLabel("0.00 % (Stereo)", 0.f, 0.005f);
        case unused:
        {
            ParamMetaData r;
            r.type = ParamMetaData::PLACEHOLDER;
            return r;
        }
        case mix:
        {
            auto r = ParamMetaData().asPercent().withName("Mix");
            r.defaultValue = 0.5f;
            return r;
        }
        case width:
            return Base::widthParamMetaData();
        default:
            return {};
        }
    }

    void onSampleRateChanged() override { reset(); }

    /// 1.1 times the longer of the two times, in samples.
    std::uint64_t tailLength() const noexcept override
    {
        const double longer = std::max(this->floatValue(leftTime), this->floatValue(rightTime));
        const double samples =
            std::exp2(longer) / this->tempoSyncRatio() * 1.1 * this->sampleRate();
        return samples > 0.0 && samples < 1e18 ? static_cast<std::uint64_t>(samples) : 0;
    }

    void reset() noexcept
    {
        phase = 0.0;
        sweep = 0.f;
        sweepRising = true;
        writePosition = 0;
        std::memset(lines, 0, sizeof(lines));
        highCutFilter.reset();
        lowCutFilter.reset();
        modulationStep = 0;
        setUpBlock(true);
        modulationStep = 0; // the next host block starts with a sweep step
    }

    void processBlock(float* left, float* right) noexcept
    {
        setUpBlock(false);
        float wetL[blockSize], wetR[blockSize];
        readTap(lines[0], time[0], wetL);
        readTap(lines[1], time[1], wetR);
        highCutFilter.processStereoBlock(wetL, wetR, wetL, wetR, blockSize);
        lowCutFilter.processStereoBlock(wetL, wetR, wetL, wetR, blockSize);

        float* toL = lines[0] + writePosition;
        float* toR = lines[1] + writePosition;
        for (int k = 0; k < blockSize; ++k)
        {
            const float c = channelGain.values[k];
            const float inL = left[k], inR = right[k];
            float l, r;
            if (c >= 0.f)
            {
                l = (1.f - c) * inL;
                r = inR + c * inL;
            }
            else
            {
                l = inL - c * inR;
                r = (1.f + c) * inR;
            }
            const float fb = feedbackGain.values[k], cf = crossfeedGain.values[k];
            toL[k] = l + fb * wetL[k] + cf * wetR[k];
            toR[k] = r + fb * wetR[k] + cf * wetL[k];
        }
        if (writePosition == 0)
            for (auto& line : lines)
                std::memcpy(line + lineLength, line, taps * sizeof(float));

        this->apply(wetL, wetR);
        for (int k = 0; k < blockSize; ++k)
        {
            const float m = mixGain.values[k];
            left[k] = m * wetL[k] + (1.f - m) * left[k];
            right[k] = m * wetR[k] + (1.f - m) * right[k];
        }
        writePosition = (writePosition + blockSize) & lineMask;
    }

  private:
    struct TimeSmoother
    {
        float value{0.f};
        float target{0.f};
    };
    using Biquad = nxa::filters::Biquad::BiquadFilter;

    void setUpBlock(bool snap) noexcept
    {
        const float fbValue = std::fabs(this->floatValue(feedback));
        feedbackGain.setTargetSmoothed(fbValue * fbValue * fbValue);
        const float cfValue = std::max(this->floatValue(crossfeed), 0.f);
        crossfeedGain.setTargetSmoothed(cfValue * cfValue * cfValue);

        const double ratio = this->tempoSyncRatio();
        const double rateSr = this->sampleRate();
        if (modulationStep == 0)
        {
            phase += this->powerOfTwo(this->floatValue(rate)) * modulationBlock / rateSr * ratio;
            if (phase > 0.5)
            {
                phase -= 1.0;
                sweepRising = !sweepRising;
            }
            const float push =
                static_cast<float>(modulationBlock) *
                (std::exp2(this->floatValue(depth) * 0.083333336f) + 0.00000000001f - 1.f);
            sweep = 0.99f * sweep + (sweepRising ? push : -push);
        }
        modulationStep = (modulationStep + 1) % (modulationBlock / blockSize);

        auto samples = [&](float t)
        { return static_cast<float>(this->noteToPitch(12.f * t) * rateSr / ratio); };
        time[0].target = samples(this->floatValue(leftTime)) + sweep - 6.f;
        time[1].target = samples(this->floatValue(rightTime)) - sweep - 6.f;

        const float w = this->floatValue(width);
        mixGain.setTargetSmoothed(this->floatValue(mix));
        this->setWidth(w);
        channelGain.setTargetSmoothed(std::clamp(this->floatValue(channel), -1.f, 1.f));

        // After a reset both filters take their first design at once.
        highCutFilter.coeffLowPassMatched(filterOmega(this->floatValue(highCut)), 0.707);
        lowCutFilter.coeffHighPass(filterOmega(this->floatValue(lowCut)), 0.707);
        if (snap)
            for (auto& t : time)
                t.value = t.target;
    }

    double filterOmega(float semitones) const noexcept
    {
        const auto inv = static_cast<float>(this->sampleRateInv());
        return static_cast<double>(inv) * static_cast<double>(this->noteToPitch(semitones)) *
               2764.601535159018;
    }

    // Reads one block from `line` `t` samples behind the block about to be written.
    void readTap(const float* line, TimeSmoother& t, float* out) const noexcept
    {
        const auto& kernel = this->sincTable().wide;
        for (int k = 0; k < blockSize; ++k)
        {
            t.value = 0.9999f * t.value + 0.0001f * t.target;
            const float v = t.value;
            const int n = core::truncatedWithin(v, shortestWholeDelay, longestWholeDelay);
            const int row =
                core::truncatedWithin((static_cast<float>(n) + 1.f - v) * 256.f, 0, 255);
            const std::uint32_t start =
                (writePosition + static_cast<std::uint32_t>(k) - static_cast<std::uint32_t>(n) -
                 static_cast<std::uint32_t>(taps)) &
                lineMask;
            float sum = 0.f;
            for (int j = 0; j < taps; ++j)
                sum += line[start + static_cast<std::uint32_t>(j)] * kernel[row][j];
            out[k] = sum;
        }
    }

    typename Base::template Ramp<> feedbackGain, crossfeedGain, channelGain, mixGain;
    TimeSmoother time[2];
    double phase{0.0};
    float sweep{0.f};
    bool sweepRising{true};
    int modulationStep{0}; // the 16-sample step within the sweep's block
    std::uint32_t writePosition{0};
    Biquad highCutFilter, lowCutFilter;
    float lines[2][lineLength + taps]; // cleared by `reset`, which runs before the first block
};
} // namespace nxa::effects::delay
