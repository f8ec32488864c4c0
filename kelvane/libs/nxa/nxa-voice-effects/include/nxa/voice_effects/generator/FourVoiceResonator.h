/*
 * nxa::voice_effects::generator::FourVoiceResonator: four feedback combs tuned to the notes of
 * a chord on a base pitch, which the input excites. The chord's ratios come in just and equal
 * tunings; an inversion lifts its lower notes by an octave; "Polarity" lifts the whole chord
 * an octave. In stereo each voice is placed by a sine law from a random start. Each channel's
 * four lines come from the host's memory pool, sized to cover 100 ms at the processor's rate.
 *
 * Floats: 0 "Base Freq" (semitones from A440; "Base Offset" from the note while key tracked),
 * 1 "Decay" (s). Ints: 0 "Stereo", 1 "Polarity", 2 "Chord", 3 "Inversion", 4 "Tuning".
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig>
class FourVoiceResonator : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Line = core::PoolDelayLine<VFXConfig>;

    static constexpr float chords[2][6][4]{{{1.f, 5.f / 4, 3.f / 2, 15.f / 8},
                                            {1.f, 5.f / 4, 3.f / 2, 7.f / 4},
                                            {1.f, 6.f / 5, 3.f / 2, 9.f / 5},
                                            {1.f, 9.f / 8, 4.f / 3, 3.f / 2},
                                            {1.f, 7.f / 6, 7.f / 5, 7.f / 4},
                                            {1.f, 7.f / 6, 7.f / 5, 5.f / 3}},
                                           {{1.f, 1.2599210f, 1.4983071f, 1.8877486f},
                                            {1.f, 1.2599210f, 1.4983071f, 1.7817974f},
                                            {1.f, 1.1892071f, 1.4983071f, 1.7817974f},
                                            {1.f, 1.1224620f, 1.3348399f, 1.4983071f},
                                            {1.f, 1.1892071f, 1.4142135f, 1.7817974f},
                                            {1.f, 1.1892071f, 1.4142135f, 1.6817929f}}};
    static constexpr float inversions[4][4]{
        {1.f, 1.f, 1.f, 1.f}, {2.f, 1.f, 1.f, 1.f}, {2.f, 2.f, 1.f, 1.f}, {2.f, 2.f, 2.f, 1.f}};

    FourVoiceResonator() { Line::reserveUsualClasses(this, 0.1); }
    ~FourVoiceResonator()
    {
        for (auto& c : lines)
            for (auto& l : c)
                l.release(this);
    }

    ParamMetaData paramAt(int index) const
    {
        if (index == 0)
        {
            if (!keytrack)
                return ParamMetaData().asFrequencyInSemitones().withName("Base Freq");
            auto r = ParamMetaData().asSemitoneRange(-48.f, 48.f);
            r.name = "Base Offset";
            r.shortName = "Base";
            return r;
        }
        if (index == 1)
        {
            auto r = ParamMetaData().withBounds(0.01f, 10.f).withLinearDisplay("s", 1.f, 0.f);
            r.name = "Decay";
            r.defaultValue = 1.f;
            return r;
        }
        return ParamMetaData().withName("Error");
    }
    ParamMetaData intParamAt(int index) const
    {
        switch (index)
        {
        case 0:
            return this->stereoParamMetaData();
        case 1:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Base"}, {1, "Octave Up"}}, true)
                .withName("Polarity");
        case 2:
            return ParamMetaData()
                .withDiscreteValueMap(
                    {{0, "∆"}, {1, "7"}, {2, "m7"}, {3, "11"}, {4, "half-dim"}, {5, "dim"}}, true)
                .withName("Chord");
        case 3:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Root"}, {1, "1st"}, {2, "2nd"}, {3, "3rd"}}, true)
                .withName("Inversion");
        case 4:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Just"}, {1, "Equal"}}, true)
                .withName("Tuning");
        default:
            return ParamMetaData().withName("Error");
        }
    }

    int sizeClass() const noexcept
    {
        return core::delaySizeClass(static_cast<double>(this->getSampleRate() * 100.f) * 0.001);
    }

    void initVoiceEffect() noexcept
    {
        for (auto& c : lines)
            for (auto& l : c)
                l.prepare(this, sizeClass());
        for (auto& s : rates)
            s = this->getSampleRate();
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
                placement[c][k] = 1.f;
        if (this->getIntParam(0) > 0)
        {
            const float r = rng.unipolar();
            for (int k = 0; k < 4; ++k)
            {
                float f = r + 0.25f * static_cast<float>(k);
                f -= std::floor(f);
                placement[0][k] = std::sin(std::numbers::pi_v<float> * f);
            }
            for (int k = 0; k < 4; ++k)
                placement[1][k] = placement[0][(k + 2) & 3];
        }
    }
    void setKeytrackPitchEffect(float pitch) noexcept { computeDelays(pitch); }
    const float* delays() const noexcept { return delay; }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        if (!ready())
            return silence(outL, outR);
        computeDelays(pitch);
        run(inL, outL, 0);
        run(inR, outR, 1);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        if (!ready())
            return silence(out, nullptr);
        computeDelays(pitch);
        run(in, out, 0);
    }
    /// A silenced copy of the input feeds the left channel and the input the right one.
    void processMonoToStereoEffect(const float* in, float* outL, float* outR, float pitch)
    {
        float copy[blockSize];
        for (int i = 0; i < blockSize; ++i)
            copy[i] = in[i] * -0.f;
        processStereo(copy, in, outL, outR, pitch);
    }

    bool keytrack{false};

  private:
    // Every one of the eight lines held (the pool may run out part way).
    bool ready() const noexcept
    {
        for (const auto& c : lines)
            for (const auto& l : c)
                if (!l.data)
                    return false;
        return true;
    }
    static void silence(float* a, float* b) noexcept
    {
        std::fill_n(a, blockSize, 0.f);
        if (b)
            std::fill_n(b, blockSize, 0.f);
    }
    void computeDelays(float pitch) noexcept
    {
        float a = (keytrack && std::isfinite(pitch) ? pitch : 0.f) + this->getFloatParam(0);
        if (!std::isfinite(a))
            a = 0.f;
        while (a < -36.f)
            a += 12.f;
        // Integer values from stored state are held within the tables.
        const int polarity = std::clamp<int>(this->getIntParam(1), 0, 1);
        const int chord = std::clamp<int>(this->getIntParam(2), 0, 5);
        const int inversion = std::clamp<int>(this->getIntParam(3), 0, 3);
        const int tuning = std::clamp<int>(this->getIntParam(4), 0, 1);
        const float f = 440.f * this->noteToPitchRatio(a + 12.f * static_cast<float>(polarity));
        for (int k = 0; k < 4; ++k)
            delay[k] = rates[k] / (f * chords[tuning][chord][k] * inversions[inversion][k]);
        const float decay = std::clamp(this->getFloatParam(1), 0.01f, 10.f);
        for (int k = 0; k < 4; ++k)
            gain[k] = rates[k] > 0.f ? std::pow(10.f, -3.f * delay[k] / (decay * rates[k])) : 0.f;
    }
    void run(const float* in, float* out, int c) noexcept
    {
        for (int i = 0; i < blockSize; ++i)
        {
            float y = 0.f;
            for (int k = 0; k < 4; ++k)
            {
                auto& line = lines[c][k];
                const float v = line.read(std::max(1.f, delay[k]));
                line.push(in[i] + gain[k] * v);
                y += placement[c][k] * v;
            }
            out[i] = 0.25f * y;
        }
    }

    core::EffectRandom rng;
    Line lines[2][4];
    float rates[4]{};
    float delay[4]{}, gain[4]{};
    float placement[2][4]{};
};
} // namespace nxa::voice_effects::generator
