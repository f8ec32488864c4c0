/*
 * nxa::effects::floatydelay::FloatyDelay: a stereo delay whose read head plays the delayed
 * signal faster, slower or backwards ("Playrate") in windowed segments, while a sine and two
 * smooth random oscillators wobble the read distance ("Pitch Depth") and the cutoff of a
 * resonant low-pass on the input ("Filter Depth"). The loop has its own darkening low-pass (about
 * six times the cutoff), a cubic clipper that reaches +-1 at +-1.5 and a fixed 30 Hz high-pass;
 * the output has a low cut and a dry/wet mix.
 *
 * The play head keeps an offset S. At play rate p >= 0 the read distance is p T - S (T the delay
 * time in samples) and S moves by p - 1 per sample, so the line plays at speed p; a segment
 * restarts when |S| reaches p T, and each segment fades in and out over 256 samples of offset.
 * Below 0 the distance is S itself, growing by |p| + 1 per sample (the line plays backwards at
 * speed |p|), with 512-sample fades. At p = 1 the offset stands still: an ordinary delay.
 *
 * Each line holds 2^19 samples plus a guard of 13 whose first 12 repeat the line's first 12, so
 * every 12-tap read (the 0.455-cutoff kernel) runs over contiguous memory; a longer distance
 * reads the ring modulo its length. The object is about 4.2 MB, all of it its own members.
 *
 * The filters take their rate at every reset, and the reset designs the 30 Hz high-pass afresh,
 * so a rate change retunes all four. Under the slot's tempo sync the time is divided by the
 * host tempo / 120, as the dual delay's are, and so is the ring-out.
 *
 * The oscillators draw from a generator of the effect's own, seeded from the clock at
 * construction: two instances wobble differently.
 *
 * Threads: as the host's effect; `paramAt` allocates and reads no running state.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nxa/basic_blocks/dsp/RNG.h>
#include <nxa/basic_blocks/modulators/SimpleLFO.h>
#include <nxa/filters/CytomicSVF.h>

#include "nxa/effects/core/EffectTemplateBase.h"

namespace nxa::effects::floatydelay
{
template <typename Config> class FloatyDelay : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    static_assert(blockSize == 16);
    static constexpr int numParams{11};
    static constexpr std::uint32_t lineLength{1u << 19};
    static constexpr std::uint32_t lineMask{lineLength - 1};
    static constexpr int taps{12};
    static constexpr int guard{13};
    static constexpr float shortestDistance{12.f};

    enum Params
    {
        time,
        playrate,
        feedback,
        cutoff,
        resonance,
        rate,
        width,
        pitchDepth,
        filterDepth,
        lowCut,
        mix
    };

    FloatyDelay(typename Config::GlobalStorage* global,
                typename Config::EffectStorage* storage) noexcept
        : Base(global, storage)
    {
    }

    ParamMetaData paramAt(int index) const override { return describe(index); }

    /// The description of parameter `index`; it reads no running state.
    static ParamMetaData describe(int index)
    {
        const auto percent = core::namedPercent;
        auto frequency = [](const char* name, float dflt)
        {
            auto r = ParamMetaData().asFrequencyInSemitones().withName(name);
            r.defaultValue = dflt;
            return r;
        };
        switch (index)
        {
        case time:
            return core::logSecondsRange(-5.64385986328125f, 3.f, -1.7369699478149414f)
                .withName("Time");
        case playrate:
        {
            auto r = ParamMetaData().withBounds(-5.f, 5.f).withLinearDisplay("x", 1.f, 0.f);
            r.defaultValue = 1.f;
            r.decimals = 2;
            r.featureBits |= ParamMetaData::ACCEPTS_FRACTIONS;
            return r.withName("Playrate");
        }
        case feedback:
            return percent("Feedback", 0.5f);
        case cutoff:
            return frequency("Cutoff", 20.f);
        case resonance:
            return percent("Resonance", 0.5f);
        case rate:
        {
            auto r = ParamMetaData().asLfoRate(-3.f, 4.f).withName("Rate");
            r.allowsTemposync = false;
            return r;
        }
        case width:
            return percent("Width", 0.f);
        case pitchDepth:
            return percent("Pitch Depth", 0.f);
        case filterDepth:
            return percent("Filter Depth", 0.f);
        case lowCut:
            return frequency("Low Cut", -60.f);
        case mix:
            return percent("Mix", 0.3f);
        default:
            return {};
        }
    }

    void onSampleRateChanged() override { reset(); }

    /// 1.1 times the delay time, in samples.
    std::uint64_t tailLength() const noexcept override
    {
        const double samples = std::exp2(static_cast<double>(this->floatValue(time))) /
                               this->tempoSyncRatio() * 1.1 * this->sampleRate();
        return samples > 0.0 && samples < 1e18 ? static_cast<std::uint64_t>(samples) : 0;
    }

    void reset() noexcept
    {
        filterRate = static_cast<float>(this->sampleRate());
        filterRateInv = 1.f / filterRate;
        for (auto* f : {&inputLowPass, &loopLowPass, &loopHighPass, &lowCutFilter})
            f->clearState();
        loopHighPass.firstRun = true;
        loopHighPass.setCoefficientsRamped(
            blockSize, [this](auto& f)
            { f.setCoefficients(nxa::filters::CytomicSVF::HP, 30.f, 0.5f, filterRateInv); });
        loopHighPass.zeroDeltas();
        std::memset(lines, 0, sizeof(lines));
        sine.phase = 0.0;
        for (auto* o : {&randomB, &randomC})
        {
            o->needsNoiseRestart = true;
            o->phase = 1.000001;
        }
    }

    void processBlock(float* left, float* right) noexcept
    {
        const float r = this->floatValue(rate);
        sine.processBlock(r, 0.f, Lfo::SINE, false, 1.f, 0.f);
        randomB.processBlock(r + 1.f, 0.f, Lfo::SMOOTH_NOISE, false, 1.f, 0.f);
        randomC.processBlock(r + 1.f, 0.f, Lfo::SMOOTH_NOISE, false, 1.f, 0.f);
        const float a = sine.lastTarget, b = randomB.lastTarget, c = randomC.lastTarget;
        const float w = this->floatValue(width);
        const float wobble[2]{a + b, a + (1.f - w) * b + w * c};

        setUpFilters(wobble);

        const double seconds =
            std::clamp(std::exp2(static_cast<double>(this->floatValue(time))), 0.002, 8.0);
        const auto t = static_cast<float>(seconds / this->tempoSyncRatio() * this->sampleRate());
        const float scale = (t - 0.002f) * 0.01225f + 0.002f;
        const float depth = this->floatValue(pitchDepth);
        pitchOffset[0].setTargetUnsnapped(wobble[0] * depth * scale);
        pitchOffset[1].setTargetUnsnapped(wobble[1] * depth * scale);
        playRate.setTargetUnsnapped(this->floatValue(playrate));
        feedbackGain.setTargetUnsnapped(this->floatValue(feedback));
        mixGain.setTargetUnsnapped(this->floatValue(mix));

        // The input low-pass depends on the input alone: run it over the block first.
        alignas(16) float filtered[blockSize][4];
        for (int k = 0; k < blockSize; ++k)
            _mm_store_ps(filtered[k], inputLowPass.step(_mm_setr_ps(left[k], right[k], 0.f, 0.f)));

        alignas(16) float wet[blockSize][4];
        float fade = 256.f;
        for (int k = 0; k < blockSize; ++k)
        {
            const float window = advancePlayHead(playRate.values[k], t, fade);
            const float base = distanceBase;
            alignas(16) float tap[4]{
                readLine(lines[0], writeIndex[0],
                         std::max(shortestDistance, base + pitchOffset[0].values[k])) *
                    window,
                readLine(lines[1], writeIndex[1],
                         std::max(shortestDistance, base + pitchOffset[1].values[k])) *
                    window,
                0.f, 0.f};
            const auto wetPair = loopHighPass.step(_mm_load_ps(tap));
            _mm_store_ps(wet[k], wetPair);

            const auto fed = _mm_add_ps(_mm_load_ps(filtered[k]),
                                        _mm_mul_ps(_mm_set1_ps(feedbackGain.values[k]), wetPair));
            // Held to +-1.5, then x - (4/27) x^3, which reaches +-1 there.
            const auto v = _mm_min_ps(_mm_max_ps(loopLowPass.step(fed), _mm_set1_ps(-1.5f)),
                                      _mm_set1_ps(1.5f));
            alignas(16) float y[4];
            _mm_store_ps(y, _mm_sub_ps(v, _mm_mul_ps(_mm_set1_ps(0.14814814814814814f),
                                                     _mm_mul_ps(v, _mm_mul_ps(v, v)))));
            write(0, y[0]);
            write(1, y[1]);
        }

        for (int k = 0; k < blockSize; ++k)
        {
            _mm_store_ps(wet[k], lowCutFilter.step(_mm_load_ps(wet[k])));
            const float m = mixGain.values[k];
            left[k] = m * wet[k][0] + (1.f - m) * left[k];
            right[k] = m * wet[k][1] + (1.f - m) * right[k];
        }
    }

  private:
    using Lfo = nxa::basic_blocks::modulators::SimpleLFO<typename Config::BaseClass, blockSize>;
    using SVF = nxa::filters::CytomicSVF;

    static nxa::basic_blocks::dsp::RNG clockSeeded() noexcept
    {
        nxa::basic_blocks::dsp::RNG g;
        g.seedFromClock();
        return g;
    }

    // The input low-pass per channel (swept by the wobble), the loop low-pass and the low cut.
    void setUpFilters(const float (&wobble)[2]) noexcept
    {
        const float cut = this->floatValue(cutoff);
        const float res = this->floatValue(resonance);
        const float sweep = 24.f * this->floatValue(filterDepth);
        float hz[2];
        for (int ch = 0; ch < 2; ++ch)
            hz[ch] = std::clamp(440.f * this->noteToPitch(cut + sweep * wobble[ch]), 20.f, 20000.f);
        const float inv = filterRateInv;
        inputLowPass.setCoefficientsRamped(
            blockSize,
            [&](auto& f) { f.setCoefficients(SVF::LP, hz[0], hz[1], res, res, inv, 1.f, 1.f); });
        const float loopHz = 440.f * this->noteToPitch(cut + 31.02f);
        loopLowPass.setCoefficientsRamped(blockSize, [&](auto& f)
                                          { f.setCoefficients(SVF::LP, loopHz, 0.55f, inv); });
        const float lowHz = 440.f * this->noteToPitch(this->floatValue(lowCut));
        lowCutFilter.setCoefficientsRamped(blockSize, [&](auto& f)
                                           { f.setCoefficients(SVF::HP, lowHz, 0.55f, inv); });
        loopHighPass.zeroDeltas();
    }

    // One sample of the play head at play rate `p` with delay time `t`: sets `distanceBase`
    // and returns the segment window. `fade` is the fade length, carried through the block.
    float advancePlayHead(float p, float t, float& fade) noexcept
    {
        const float magnitude = std::fabs(p);
        const float k = magnitude * t;
        const float before = offset;
        const float m = k > std::fabs(before) ? before : 0.f;
        float next = p >= 0.f ? magnitude - 1.f + m : magnitude + 1.f + m;
        distanceBase = p >= 0.f ? k - m : m;
        float window;
        if (p == 1.f)
        {
            window = 1.f;
            if (!normalSpeed)
            {
                if (next > 1.f)
                    next -= 1.f;
                else if (next < 1.f)
                    next += 1.f;
                normalSpeed = true;
            }
        }
        else
        {
            normalSpeed = false;
            if (p < 0.f)
                fade = 512.f;
            const float e = std::min({k - std::fabs(before), std::fabs(before), fade});
            window = std::clamp(e, 0.f, fade) / fade;
        }
        offset = next;
        return window;
    }

    // The line read `d` samples behind the sample about to be written.
    float readLine(const float* line, std::uint32_t w, float d) const noexcept
    {
        const auto& kernel = this->sincTable().narrow;
        const int n = core::truncatedWithin(d, 12, 1 << 30);
        const int row = core::truncatedWithin((static_cast<float>(n) + 1.f - d) * 256.f, 0, 256);
        const std::uint32_t start = (w - static_cast<std::uint32_t>(n) - 6u) & lineMask;
        // Three four-tap products summed at once, rather than one chain of twelve.
        const float* x = line + start;
        const float* c = kernel[row];
        __m128 sum = _mm_mul_ps(_mm_loadu_ps(x), _mm_loadu_ps(c));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(x + 4), _mm_loadu_ps(c + 4)));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(x + 8), _mm_loadu_ps(c + 8)));
        sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
        sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
        return _mm_cvtss_f32(sum);
    }

    void write(int ch, float v) noexcept
    {
        const std::uint32_t w = writeIndex[ch];
        lines[ch][w] = v;
        if (w < static_cast<std::uint32_t>(taps))
            lines[ch][w + lineLength] = v;
        writeIndex[ch] = (w + 1) & lineMask;
    }

    nxa::basic_blocks::dsp::RNG generator{clockSeeded()};
    Lfo sine{this, &generator, &Config::powerOfTwoTable(this)};
    Lfo randomB{this, &generator, &Config::powerOfTwoTable(this)};
    Lfo randomC{this, &generator, &Config::powerOfTwoTable(this)};
    SVF inputLowPass, loopLowPass, loopHighPass, lowCutFilter;
    typename Base::template Ramp<> pitchOffset[2], playRate, feedbackGain, mixGain;
    float filterRate{48000.f}, filterRateInv{1.f / 48000.f};
    float offset{0.f};
    float distanceBase{0.f};
    bool normalSpeed{true};
    std::uint32_t writeIndex[2]{0, 0};
    float lines[2][lineLength + guard]; // cleared by `reset`, which runs before the first block
};
} // namespace nxa::effects::floatydelay
