/*
 * The comb filter: the filter effect on the library's comb (model 128, always its bipolar
 * variable-mix form), with its own delay memory and an equal-power blend.
 *
 * Each channel runs in two lanes of the four-lane unit, one comb with negative and one with
 * positive feedback, both fully wet (lanes 0 and 1 the left or mono channel, 2 and 3 the
 * right); float 3 "Blend -/+" mixes the two by an equal-power law, and the resonance becomes the
 * feedback through a fourth root. The four delay lines (4,096 floats and 12 guard floats each)
 * live in one 65,728-byte block of the host's memory pool: reserved at construction, taken by
 * the first `initVoiceEffect`, given back by the destructor. Without a block the comb is silent.
 *
 * Its blocks are its own: the batched mono block it inherits (`processMonoToMonoInBatch`, with
 * its end) runs the filter effect's mono block, and what it inherits of `restsInSilence` and
 * `linearInSignal` speaks of the filter effect's signal, so a host runs it through these blocks
 * alone and takes neither answer from it.
 *
 * Threads: the audio thread of the owning processor; the pool calls follow the pool's rules.
 */
#pragma once

#include <cstddef>
#include <cstring>

#include "nxa/voice_effects/filter/FiltersPlusPlus.h"

namespace nxa::voice_effects::filter
{
template <typename VFXConfig> class CombFiltersPlusPlus : public FiltersPlusPlus<VFXConfig, 128>
{
    using Base = FiltersPlusPlus<VFXConfig, 128>;
    using Form = typename Base::Form;

  public:
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr std::size_t lineFloats{4096 + 12};
    static constexpr std::size_t lineBytes{lineFloats * sizeof(float)}; // 16,432
    static constexpr std::uint64_t blockBytes{4 * lineBytes};           // 65,728

    CombFiltersPlusPlus()
    {
        this->keytrack = true;
        for (auto& a : this->filter.laneActive)
            a = 1;
        VFXConfig::preReservePool(this, blockBytes);
    }
    ~CombFiltersPlusPlus()
    {
        if (delayBlock)
            VFXConfig::returnBlock(this, delayBlock, blockBytes);
        delayBlock = nullptr;
    }
    CombFiltersPlusPlus(const CombFiltersPlusPlus&) = delete;
    CombFiltersPlusPlus& operator=(const CombFiltersPlusPlus&) = delete;

    void initVoiceEffect() noexcept
    {
        for (auto* r : {&negativeGain, &positiveGain})
            r->hold();
        if (!delayBlock)
        {
            delayBlock = VFXConfig::checkoutBlock(this, blockBytes);
            if (delayBlock)
                std::memset(delayBlock, 0, blockBytes);
        }
        for (std::size_t i = 0; i < 4; ++i)
        {
            this->filter.laneDelayLines[i] =
                delayBlock ? reinterpret_cast<float*>(delayBlock + i * lineBytes) : nullptr;
            this->filter.state.writePositions[i] = 0;
        }
        Base::initVoiceEffect();
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        if (!delayBlock)
            return silence(outL, outR);
        updateCombCoefficients(pitch, this->getIntParam(0) > 0 ? Form::stereo : Form::linked);
        nxa::filters::LaneCoefficients::copyToUnitState(this->filter);
        updateBlend();
        float check{0.f};
        for (int i = 0; i < blockSize; ++i)
        {
            alignas(16) float y[4];
            _mm_store_ps(y, this->filter.kernel(this->filter.state,
                                                _mm_setr_ps(inL[i], inL[i], inR[i], inR[i])));
            outL[i] = negativeGain.values[i] * y[0] + positiveGain.values[i] * y[1];
            outR[i] = negativeGain.values[i] * y[2] + positiveGain.values[i] * y[3];
            check += (outL[i] + outR[i]) * 0.f;
        }
        this->filter.copyCoefficientsBackToMakers();
        if (check != 0.f)
            recover(outL, outR);
    }

    void processMonoToMono(const float* in, float* out, float pitch)
    {
        if (!delayBlock)
            return silence(out, out);
        updateCombCoefficients(pitch, Form::mono);
        nxa::filters::LaneCoefficients::copyToUnitState(this->filter);
        updateBlend();
        float check{0.f};
        for (int i = 0; i < blockSize; ++i)
        {
            alignas(16) float y[4];
            _mm_store_ps(
                y, this->filter.kernel(this->filter.state, _mm_setr_ps(in[i], in[i], 0.f, 0.f)));
            out[i] = negativeGain.values[i] * y[0] + positiveGain.values[i] * y[1];
            check += out[i] * 0.f;
        }
        this->filter.copyCoefficientsBackToMakers();
        if (check != 0.f)
            recover(out, out);
    }

    bool holdsDelayBlock() const noexcept { return delayBlock != nullptr; }

  private:
    // One gain smoothed across a block: the first block takes its target at once.
    struct GainRamp
    {
        float target{0.f};
        bool firstBlock{true};
        float values[blockSize]{};

        void hold() noexcept
        {
            for (auto& v : values)
                v = target;
        }
        void moveTo(float t) noexcept
        {
            if (firstBlock)
            {
                firstBlock = false;
                for (auto& v : values)
                    v = t;
            }
            else
                for (int s = 0; s < blockSize; ++s)
                    values[s] = target + (t - target) * static_cast<float>(s + 1) /
                                             static_cast<float>(blockSize);
            target = t;
        }
    };

    static float sineSeries(float t) noexcept
    {
        return (t * t * 0.008333334f - 0.16666667f) * t * t * t + t;
    }

    void updateBlend() noexcept
    {
        float b = (Base::finiteOr(this->getFloatParam(3), 1.f) + 1.f) * 0.5f;
        b = std::clamp(b, 0.f, 1.f);
        float gN = 1.f, gP = 1.f;
        if (b != 0.5f)
        {
            const float a = b * 1.5707964f;
            gN = 1.4142135f * sineSeries(1.5707964f - a);
            gP = 1.4142135f * sineSeries(a);
        }
        negativeGain.moveTo(gN);
        positiveGain.moveTo(gP);
    }

    void updateCombCoefficients(float pitch, Form form) noexcept
    {
        float values[4];
        auto* m = this->filter.makers;
        if (!this->detectChanges(pitch, form, this->floatValues, this->intValues, values))
        {
            m[0].smoothTowards(m[0].lastRequested);
            m[1].smoothTowards(m[1].lastRequested);
            if (form == Form::stereo)
            {
                m[2].smoothTowards(m[2].lastRequested);
                m[3].smoothTowards(m[3].lastRequested);
            }
            else if (form == Form::linked)
            {
                m[2] = m[0];
                m[3] = m[1];
            }
            return;
        }
        const float fb = static_cast<float>(
            std::pow(static_cast<double>(std::clamp(values[2], 0.f, 1.f)), 0.25));
        const auto type = static_cast<std::uint32_t>(this->filter.type);
        const auto subType = static_cast<std::uint32_t>(this->filter.subType);
        m[0].computeCoefficients(values[0], fb, type, subType, -1.f);
        m[1].computeCoefficients(values[0], fb, type, subType, 1.f);
        ++this->coefficientUpdates;
        for (int lane = 0; lane < 4; ++lane)
            this->filter.laneActive[lane] = form == Form::mono && lane >= 2 ? 0 : 1;
        if (form == Form::stereo)
        {
            m[2].computeCoefficients(values[1], fb, type, subType, -1.f);
            m[3].computeCoefficients(values[1], fb, type, subType, 1.f);
        }
        else if (form == Form::linked)
        {
            m[2] = m[0];
            m[3] = m[1];
        }
    }

    void silence(float* outL, float* outR) noexcept
    {
        for (int i = 0; i < blockSize; ++i)
            outL[i] = outR[i] = 0.f;
    }

    void recover(float* outL, float* outR) noexcept
    {
        this->recoverFromNonFinite(outL, outR);
        std::memset(delayBlock, 0, blockBytes);
    }

    std::byte* delayBlock{nullptr};
    GainRamp negativeGain, positiveGain;
};
} // namespace nxa::voice_effects::filter
