/*
 * nxa::effects::rotaryspeaker::RotarySpeaker: a speaker cabinet with a rotating horn for the
 * highs and a rotating drum for the mids. The stereo input is summed to mono, driven through one
 * of eight waveshaper models and split at 800 Hz and at 199.65 Hz. The band above 800 Hz enters
 * a delay line read by two taps whose delays follow the horn's distance from two listening
 * points, (-1, -2) and (1, -2), with the horn turning on the unit circle (Doppler), each tap
 * scaled by how directly the horn faces its listener (tremolo). The band from 199.65 to 800 Hz
 * is scaled by the drum's angle; the lowest band passes. Width stage and dry/wet mix follow.
 *
 * The horn turns 2^Horn Rate times a second (times the tempo ratio under tempo sync), one step
 * per block; the drum Rotor Rate times as fast, one step per sample. Turning carries on across
 * resets. The horn line (2^18 samples) is read through the 12-tap 0.85-cutoff kernel, never
 * closer than 16 whole samples.
 *
 * Threads: as the host's effect; `paramAt` allocates and reads no running state.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>

#include <nxa/filters/Biquad.h>
#include <nxa/waveshapers/ShaperTables.h>
#include <nxa/waveshapers/Waveshapers.h>

#include "nxa/effects/core/EffectTemplateBase.h"

namespace nxa::effects::rotaryspeaker
{
template <typename Config> class RotarySpeaker : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    static_assert(blockSize == 16);
    static constexpr int numParams{8};
    static constexpr std::uint32_t lineLength{1u << 18};
    static constexpr std::uint32_t lineMask{lineLength - 1};
    static constexpr int taps{12};

    enum Params
    {
        hornRate,
        doppler,
        tremolo,
        rotorRate,
        drive,
        model,
        width,
        mix
    };

    RotarySpeaker(typename Config::GlobalStorage* global,
                  typename Config::EffectStorage* storage) noexcept
        : Base(global, storage)
    {
        nxa::waveshapers::buildShaperTables();
    }

    ParamMetaData paramAt(int index) const override { return describe(index); }

    /// The description of parameter `index`; it reads no running state.
    static ParamMetaData describe(int index)
    {
        switch (index)
        {
        case hornRate:
        {
            auto r = ParamMetaData().asLfoRate(-7.f, 9.f).withName("Horn Rate");
            r.defaultValue = 0.f;
            r.allowsTemposync = true;
            return r;
        }
        case doppler:
            return core::namedPercent("Doppler", 0.f);
        case tremolo:
            return core::namedPercent("Tremolo", 0.f);
        case rotorRate:
            return core::namedPercent("Rotor Rate", 0.f).withBounds(0.f, 2.f);
        case drive:
        {
            auto r = core::namedPercent("Drive", 0.f);
            r.allowsDeactivation = true;
            return r;
        }
        case model:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Soft"},
                                       {1, "Hard"},
                                       {2, "Asymmetric"},
                                       {3, "Sine"},
                                       {4, "Digital"},
                                       {5, "OJD"},
                                       {6, "Full Wave"},
                                       {7, "Fuzz Soft Clip"}},
                                      true)
                .withName("Model");
        case width:
            return Base::widthParamMetaData();
        case mix:
            return core::namedPercent("Mix", 0.33f);
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    void onSampleRateChanged() override { reset(); }

    /// Clears the crossover and the horn line and snaps the drive; the horn and drum stay where
    /// they are.
    void reset() noexcept
    {
        for (auto* f : {&crossover800, &crossover200})
            f->reset();
        std::memset(line, 0, sizeof(line));
        writePosition = 0;
        const auto inv = static_cast<float>(this->sampleRateInv());
        crossover800.coeffLowPassMatched(omegaOf(inv, this->noteToPitch(10.349945068359375f)),
                                         0.707);
        crossover200.coeffLowPassMatched(omegaOf(inv, this->noteToPitch(-13.67999267578125f)),
                                         0.707);
        driveValue = finiteOr(this->floatValue(drive), 0.f);
        driveSeeded = true;
        shaperState.reset();
    }

    void processBlock(float* left, float* right) noexcept
    {
        const float driveTarget = finiteOr(this->floatValue(drive), 0.f);
        if (!driveSeeded)
        {
            driveValue = driveTarget;
            driveSeeded = true;
        }
        this->setWidth(this->floatValue(width));
        mixGain.setTargetSmoothed(this->floatValue(mix));

        const double rate = this->sampleRate();
        const double fh = std::exp2(static_cast<double>(
                              std::clamp(finiteOr(this->floatValue(hornRate), 0.f), -7.f, 9.f))) *
                          this->tempoSyncRatio();
        const double fr = std::clamp(finiteOr(this->floatValue(rotorRate), 0.f), 0.f, 2.f) * fh;
        const double hornStep = 2.0 * std::numbers::pi * fh * blockSize / rate;
        const double rotorStep = 2.0 * std::numbers::pi * fr / rate;
        const float hc = static_cast<float>(std::cos(hornStep));
        const float hs = static_cast<float>(std::sin(hornStep));
        const float rc = static_cast<float>(std::cos(rotorStep));
        const float rs = static_cast<float>(std::sin(rotorStep));
        normalise(horn);
        normalise(rotor);

        const float x = horn[0], y = horn[1];
        const float dL = std::sqrt((-1.f - x) * (-1.f - x) + (-2.f - y) * (-2.f - y));
        const float dR = std::sqrt((1.f - x) * (1.f - x) + (-2.f - y) * (-2.f - y));
        const float dp = std::clamp(finiteOr(this->floatValue(doppler), 0.f), 0.f, 1.f);
        const float tr = std::clamp(finiteOr(this->floatValue(tremolo), 0.f), 0.f, 1.f);
        const auto samples = static_cast<float>(rate * 0.0018);
        delayRamp[0].set(dL * dp * samples);
        delayRamp[1].set(dR * dp * samples);
        const float cL = ((-1.f - x) * x + (-2.f - y) * y) / dL;
        const float cR = ((1.f - x) * x + (-2.f - y) * y) / dR;
        gainRamp[0].set(1.f - 0.6f * tr + 0.6f * tr * cL);
        gainRamp[1].set(1.f - 0.6f * tr + 0.6f * tr * cR);
        horn[0] = x * hc - y * hs;
        horn[1] = y * hc + x * hs;

        // The drive stage on the mono sum.
        const int m = modelOf(this->floatValue(model));
        const Model& mo = models[m];
        const float d = driveValue;
        const float divisor = d < mo.knee ? 1.f : 1.f + mo.slope * compensationTerm(m, d - mo.knee);
        const float g = 1.f + 15.f * d * d;
        float shaped[blockSize];
        for (int k = 0; k < blockSize; ++k)
        {
            const float s = 0.5f * (left[k] + right[k]);
            shaped[k] = shape(mo, s, g) * mo.gain / divisor;
        }
        driveValue = 0.996f * driveValue + 0.004f * driveTarget;

        const float* kernel = &this->sincTable().wide[0][0];
        float wetL[blockSize], wetR[blockSize];
        float lows[blockSize], bottoms[blockSize];
        crossover800.processMonoBlock(shaped, lows, blockSize);
        crossover200.processMonoBlock(lows, bottoms, blockSize);
        for (int k = 0; k < blockSize; ++k)
        {
            const float low = lows[k];
            const float high = shaped[k] - low;
            const std::uint32_t w = (writePosition + static_cast<std::uint32_t>(k)) & lineMask;
            line[w] = high;
            float hornOut[2];
            for (int c = 0; c < 2; ++c)
            {
                const float v = delayRamp[c].at(k);
                const int n = core::truncatedWithin(v, 16, 262131);
                const int row =
                    core::truncatedWithin((static_cast<float>(n) + 1.f - v) * 256.f, 0, 255);
                const std::uint32_t start = w - static_cast<std::uint32_t>(n) - 11u;
                const float* kr = kernel + taps * row + 1;
                float sum = 0.f;
                for (int j = 0; j < taps; ++j)
                    sum += line[(start + static_cast<std::uint32_t>(j)) & lineMask] * kr[j];
                hornOut[c] = sum;
            }
            const float bottom = bottoms[k];
            const float middle = low - bottom;
            const float drum = bottom + middle * (0.3f + 0.6f * rotor[0]);
            const float rx = rotor[0] * rc - rotor[1] * rs;
            rotor[1] = rotor[1] * rc + rotor[0] * rs;
            rotor[0] = rx;
            wetL[k] = hornOut[0] * gainRamp[0].at(k) + drum;
            wetR[k] = hornOut[1] * gainRamp[1].at(k) + drum;
        }
        this->apply(wetL, wetR);
        for (int k = 0; k < blockSize; ++k)
        {
            const float mg = mixGain.values[k];
            left[k] = mg * wetL[k] + (1.f - mg) * left[k];
            right[k] = mg * wetR[k] + (1.f - mg) * right[k];
        }
        writePosition = (writePosition + blockSize) & lineMask;
    }

  private:
    struct Model
    {
        int shaper;  // the waveshaper type
        bool table;  // read from its start-up table row
        float gain;  // output gain
        float knee;  // the drive below which nothing is compensated
        float slope; // the compensation's factor
    };
    // Soft, Hard, Asymmetric, Sine, Digital, OJD, Full Wave, Fuzz Soft Clip.
    static constexpr Model models[8]{{1, true, 1.f, 0.18f, 4.f},   {2, true, 1.15f, 0.05f, 9.f},
                                     {3, true, 1.15f, 0.05f, 9.f}, {4, false, 4.4f, 0.f, 10.f},
                                     {5, false, 1.f, 0.f, 4.f},    {41, false, 1.f, 0.18f, 4.f},
                                     {10, false, 1.f, 0.f, 2.f},   {25, false, 1.f, 0.f, 2.f}};

    // "Sine" compensates with the square of the drive, the others linearly.
    static float compensationTerm(int m, float over) noexcept
    {
        return m == 3 ? over * over : over;
    }

    // Nearest integer, halves away from zero; anything outside the eight models is model 0.
    static int modelOf(float v) noexcept
    {
        const float r = std::round(v);
        return r >= 0.f && r <= 7.f ? static_cast<int>(r) : 0;
    }

    static float finiteOr(float v, float otherwise) noexcept
    {
        return std::isfinite(v) ? v : otherwise;
    }

    static void normalise(float* p) noexcept
    {
        const float n = std::sqrt(p[0] * p[0] + p[1] * p[1]);
        if (n > 0.f && std::isfinite(n))
        {
            p[0] /= n;
            p[1] /= n;
        }
        else
        {
            p[0] = 0.f;
            p[1] = -1.f;
        }
    }

    float shape(const Model& mo, float s, float g) noexcept
    {
        if (mo.table)
        {
            const auto& row = nxa::waveshapers::startupTables().row[mo.shaper];
            const double t = static_cast<double>(s) * g * 32.0 + 512.0;
            if (!(t > 0.0))
                return -1.f;
            if (t >= 1022.0)
                return 1.f;
            const int i = static_cast<int>(t);
            if (i <= 0)
                return -1.f;
            const auto f = static_cast<float>(t - i);
            return row[i] * (1.f - f) + row[i + 1] * f;
        }
        const auto fn = nxa::waveshapers::shaperForType(mo.shaper);
        if (!fn)
            return s;
        const auto out =
            fn(shaperState, nxa::basic_blocks::dsp::lanes(s), nxa::basic_blocks::dsp::lanes(g));
        return _mm_cvtss_f32(out);
    }

    using MonoBiquad = nxa::filters::Biquad::BiquadFilter;

    /// A value stepping from its last target to the new one over a block.
    struct BlockStep
    {
        float previous{0.f}, target{0.f}, step{0.f};
        bool firstUse{true};
        void set(float t) noexcept
        {
            previous = firstUse ? t : target;
            firstUse = false;
            target = t;
            step = (t - previous) / static_cast<float>(blockSize);
        }
        float at(int k) const noexcept { return previous + static_cast<float>(k) * step; }
    };

    // The crossover's low-passes are the delay's high cut at 440 Hz x `pitch`.
    static double omegaOf(float rateInv, float pitch) noexcept
    {
        return static_cast<double>(rateInv) * static_cast<double>(pitch) * 2764.601535159018;
    }

    typename Base::template Ramp<> mixGain;
    nxa::waveshapers::ShaperState shaperState;
    MonoBiquad crossover800, crossover200;
    float horn[2]{0.f, -1.f};
    float rotor[2]{0.f, -1.f};
    BlockStep delayRamp[2], gainRamp[2];
    float driveValue{0.f};
    bool driveSeeded{false};
    std::uint32_t writePosition{0};
    float line[lineLength]; // cleared by `reset`, which runs before the first block
};
} // namespace nxa::effects::rotaryspeaker
