/*
 * nxa::effects::reverb1::Reverb1: the first stereo reverb. A mono pre-delay feeds 16
 * recirculating delay lines that share one feedback term (each line gets the pre-delayed input
 * minus an eighth of the sum of all line outputs, so the network itself is lossless), each line
 * with a one-pole damping filter and its own decay gain; the lines are panned across the stereo
 * field, then a low cut, a peaking band and a high cut shape the wet signal, the width stage
 * and a dry/wet mix follow.
 *
 * Four room shapes give the 16 base delays (in 1/256 sample); Size scales them (0 .. 2 times).
 * Each line's decay gain makes it fall 60 dB over the Decay Time counted in its own
 * recirculations, with a line never shorter than one sample, so even Size 0 (every line a single
 * sample) rings out. The delays are whole samples and do not follow the rate: at 96 kHz the room
 * is half its size at 48 kHz, while the decay time holds. A shape change clears the lines (the
 * tail stops); a Size change only rescales them. Filters and Size are picked up once per 32
 * blocks, shape and decay at every block.
 *
 * The lines and the pre-delay are 32,768 samples each, all inside the object (about 2.2 MB),
 * cleared by `reset` (which the owner runs before the first block), not by construction.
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

#include "nxa/effects/core/EffectTemplateBase.h"

namespace nxa::effects::reverb1
{
template <typename Config> class Reverb1 : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    static constexpr int numParams{11};
    static constexpr int lines{16};
    static constexpr std::uint32_t memoryLength{1u << 15};
    static constexpr std::uint32_t memoryMask{memoryLength - 1};

    enum Params
    {
        preDelay,
        roomShape,
        size,
        decayTime,
        hfDamping,
        lowCut,
        peakFreq,
        peakGain,
        highCut,
        mix,
        width
    };

    using Base::Base;

    ParamMetaData paramAt(int index) const override { return describe(index); }

    /// The description of parameter `index`; it reads no running state.
    static ParamMetaData describe(int index)
    {
        const auto frequency = [](const char* name, float dflt, bool deactivates)
        {
            auto r = ParamMetaData().asFrequencyInSemitones().withName(name);
            r.defaultValue = dflt;
            r.allowsDeactivation = deactivates;
            return r;
        };
        switch (index)
        {
        case preDelay:
            return core::logSecondsRange(-8.f, 5.f, -4.f).withName("Pre-Delay");
        case roomShape:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Type 1"}, {1, "Type 2"}, {2, "Type 3"}, {3, "Type 4"}},
                                      true)
                .withName("Room Shape");
        case size:
            return core::namedPercent("Size", 0.5f);
        case decayTime:
        {
            auto r = ParamMetaData().withBounds(-4.f, 6.f).withPowerOfTwoDisplay(1.f, 1.f, "s");
            r.defaultValue = 1.f;
            return r.withName("Decay Time");
        }
        case hfDamping:
            return core::namedPercent("HF Damping", 0.2f);
        case lowCut:
            return frequency("Low Cut", -24.f, true);
        case peakFreq:
            return frequency("Peak Freq", 0.f, false);
        case peakGain:
            return ParamMetaData().asDecibel(-48.f, 48.f, 0.f).withName("Peak Gain");
        case highCut:
            return frequency("High Cut", 70.f, true);
        case mix:
            return core::namedPercent("Mix", 0.5f);
        case width:
            return Base::widthParamMetaData();
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    void onSampleRateChanged() override { reset(); }

    void reset() noexcept
    {
        for (auto* f : {&lowCutFilter, &peakFilter, &highCutFilter})
            f->reset();
        loadShape(0);
        writePosition = 0;
        for (auto* r : {&mixGain, &this->sideGain, &this->midGain})
        {
            r->target = 1.f;
            std::fill(std::begin(r->values), std::end(r->values), 1.f);
        }
        for (int i = 0; i < lines; ++i)
        {
            const float p = 2.f * static_cast<float>(i) / 15.f - 1.f;
            leftWeight[i] = std::sqrt(0.5f - 0.495f * p);
            rightWeight[i] = std::sqrt(0.5f + 0.495f * p);
            damped[i] = 0.f;
        }
        std::memset(preDelayLine, 0, sizeof(preDelayLine));
        std::memset(network, 0, sizeof(network));
    }

    void processBlock(float* left, float* right) noexcept
    {
        const int shape = shapeOf(this->floatValue(roomShape));
        if (shape != currentShape)
            loadShape(shape);
        if (blockCounter == 0 && std::fabs(this->floatValue(size) - lastSize) > 0.001f)
            loadShape(currentShape);
        if (std::fabs(this->floatValue(decayTime) - lastDecay) > 0.001f)
            computeDecayGains();
        if (blockCounter == 0)
            computeFilterTargets();
        blockCounter = (blockCounter + 1) % 32;

        mixGain.setTargetSmoothed(this->floatValue(mix));
        this->setWidth(this->floatValue(width));

        const std::uint32_t d = preDelaySamples();
        const float a = std::clamp(this->floatValue(hfDamping), 0.01f, 0.99f);
        std::uint32_t readBack[lines];
        for (int i = 0; i < lines; ++i)
            readBack[i] = static_cast<std::uint32_t>(delay[i] / 256);

        float wetL[blockSize], wetR[blockSize];
        for (int k = 0; k < blockSize; ++k)
        {
            const std::uint32_t w = writePosition;
            const float p = preDelayLine[(w - d) & memoryMask];
            float sum = 0.f;
            for (int i = 0; i < lines; ++i)
            {
                damped[i] = a * damped[i] + (1.f - a) * network[(w - readBack[i]) & memoryMask][i];
                sum += damped[i];
            }
            const float f = p - 0.125f * sum;
            writePosition = (w + 1) & memoryMask;
            preDelayLine[writePosition] = (left[k] + right[k]) * 0.5f;
            float* frame = network[writePosition];
            float l = 0.f, r = 0.f;
            for (int i = 0; i < lines; ++i)
            {
                frame[i] = (f + damped[i]) * decayGain[i];
                l += damped[i] * leftWeight[i];
                r += damped[i] * rightWeight[i];
            }
            wetL[k] = l;
            wetR[k] = r;
        }
        for (auto* f : {&lowCutFilter, &peakFilter, &highCutFilter})
            f->processStereoBlock(wetL, wetR, wetL, wetR, blockSize);
        this->apply(wetL, wetR);
        for (int k = 0; k < blockSize; ++k)
        {
            const float m = mixGain.values[k];
            left[k] = wetL[k] * m + left[k] * (1.f - m);
            right[k] = wetR[k] * m + right[k] * (1.f - m);
        }
    }

  private:
    using Biquad = nxa::filters::Biquad::BiquadFilter;

    static constexpr std::int32_t baseDelays[4][lines]{
        {1339934, 962710, 1004427, 1103966, 1198575, 1743348, 1033425, 933313, 949407, 1402754,
         1379894, 1225304, 1135598, 1402107, 956152, 1137737},
        {1265607, 844703, 856159, 1406425, 786608, 1163557, 1091206, 1129434, 1270379, 896997,
         1415393, 782808, 868582, 1234463, 1000336, 968299},
        {1293101, 1334867, 1178781, 1850949, 1663760, 1982922, 1211021, 1824481, 1520266, 1351822,
         1102711, 1513696, 1057618, 1671799, 1406360, 1170468},
        {1833435, 2462309, 2711583, 2219764, 1664194, 2109157, 1626137, 1434473, 2271242, 1621375,
         1831218, 2640903, 1577737, 1871624, 2439164, 1427343}};

    // The stored shape rounded (halves away from zero) and kept to the four shapes; a value
    // outside them can only come from edited data, and rescaling the delays again for it would
    // grow them without bound.
    static int shapeOf(float value) noexcept
    {
        return core::truncatedWithin(std::round(value), 0, 3);
    }

    void loadShape(int shape) noexcept
    {
        if (shape != currentShape)
        {
            std::memset(preDelayLine, 0, sizeof(preDelayLine));
            std::memset(network, 0, sizeof(network));
        }
        currentShape = shape;
        const float s = this->floatValue(size);
        const float scale = 2.f * (s == s ? std::clamp(s, 0.f, 1.f) : 0.f);
        for (int i = 0; i < lines; ++i)
            delay[i] = static_cast<std::int32_t>(static_cast<float>(baseDelays[shape][i]) * scale);
        lastSize = s;
        computeDecayGains();
    }

    void computeDecayGains() noexcept
    {
        const float t = this->floatValue(decayTime);
        lastDecay = t;
        const double length = std::exp2(static_cast<double>(t)) * this->sampleRate() * 256.0;
        for (int i = 0; i < lines; ++i)
        {
            // At least one sample of recirculation, so that a room of Size 0 decays too.
            const double d = std::max(delay[i], std::int32_t{256});
            const double g = std::pow(0.001, d / length);
            decayGain[i] = g == g ? static_cast<float>(g) : 0.f;
        }
    }

    std::uint32_t preDelaySamples() const noexcept
    {
        // A synced pre-delay follows the tempo as the other synced times do: slower tempo,
        // longer time.
        const double rate = std::trunc(this->sampleRate());
        const double samples = std::exp2(static_cast<double>(this->floatValue(preDelay))) * rate /
                               this->tempoSyncRatio();
        // Held to the line: a longer time would wrap round it and come out short.
        if (!(samples >= 0.0))
            return 0;
        return samples >= memoryMask ? memoryMask : static_cast<std::uint32_t>(samples);
    }

    double omegaOf(float semitones) const noexcept
    {
        return 2.0 * std::numbers::pi * 440.0 * this->noteToPitch(semitones) *
               this->sampleRateInv();
    }

    void computeFilterTargets() noexcept
    {
        lowCutFilter.coeffHighPass(omegaOf(this->floatValue(lowCut)), 0.5);
        const float g = this->floatValue(peakGain);
        peakFilter.coeffOrfanidisEQ(omegaOf(this->floatValue(peakFreq)), 2.0, this->dbToLinear(g),
                                    this->dbToLinear(g * 0.5f), 1.0);
        highCutFilter.coeffLowPassMatched(omegaOf(this->floatValue(highCut)), 0.5);
    }

    std::int32_t delay[lines]{};
    float decayGain[lines]{};
    float damped[lines]{};
    float leftWeight[lines]{};
    float rightWeight[lines]{};
    int currentShape{-1};
    float lastSize{0.f};
    float lastDecay{0.f};
    int blockCounter{0};
    std::uint32_t writePosition{0};
    Biquad lowCutFilter, peakFilter, highCutFilter;
    typename Base::template Ramp<> mixGain;
    // Not initialised here: `reset`, which runs before the first block, clears them.
    float preDelayLine[memoryLength];
    alignas(64) float network[memoryLength][lines];
};
} // namespace nxa::effects::reverb1
