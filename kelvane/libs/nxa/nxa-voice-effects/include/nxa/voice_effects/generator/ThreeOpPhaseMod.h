/*
 * nxa::voice_effects::generator::ThreeOpPhaseMod: three sine operators in phase modulation.
 * Operator 1 is the input; operators 2 and 3 are Hermite-table sines on 2^26-step integer
 * phases. Operator 1 modulates 2 and 3, operator 2 modulates 3, and 2 and 3 each feed back on
 * themselves through the mean of their last two outputs (squared for a negative feedback).
 * The output is half of each operator at its level, through a 15 Hz high-pass; the input
 * itself never reaches it.
 *
 * Operator frequencies are 220 Hz times 2^(value / 12) without key tracking and 220 Hz times
 * the note's ratio times 2^value with it. The phase steps come from the engine rate's steps per
 * hertz in both instances, so the oversampled instance, which runs at twice the rate, sounds
 * an octave higher than its frequencies; stored sounds rely on that.
 *
 * Floats: 0 "Op2 Freq" / "Op2 Ratio", 1 "Op3 Freq" / "Op3 Ratio", 2 "Op2 Feedback", 3 "Op3
 * Feedback", 4 "1->2 Depth", 5 "1->3 Depth", 6 "2->3 Depth", 7 "Op2 Level", 8 "Op3 Level".
 *
 * Threads: the audio thread of the owning processor; nothing allocated.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <nxa/basic_blocks/tables/PowerOfTwoLookup.h>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
/// x truncated toward zero; a value outside the signed 32-bit range, or not a number, gives
/// -2^31 (as the processor's own conversion does, without the undefined behaviour).
inline std::int32_t truncateToInt32(double x) noexcept
{
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

template <typename VFXConfig>
class ThreeOpPhaseMod : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        static constexpr const char* names[9][4]{{"Op2 Freq", "Freq 2", "Op2 Ratio", "Ratio 2"},
                                                 {"Op3 Freq", "Freq 3", "Op3 Ratio", "Ratio 3"},
                                                 {"Op2 Feedback", "Fdbk 2", "", ""},
                                                 {"Op3 Feedback", "Fdbk 3", "", ""},
                                                 {"1->2 Depth", "1->2", "", ""},
                                                 {"1->3 Depth", "1->3", "", ""},
                                                 {"2->3 Depth", "2->3", "", ""},
                                                 {"Op2 Level", "Level 2", "", ""},
                                                 {"Op3 Level", "Level 3", "", ""}};
        if (index < 0 || index > 8)
            return ParamMetaData().withName("Error");
        const auto* n = names[index];
        ParamMetaData r;
        if (index <= 1 && keytrack)
        {
            r = ParamMetaData().withBounds(-5.f, 5.f).withPowerOfTwoDisplay(1.f, 1.f, "x");
            r.decimals = 4;
            r.featureBits |= ParamMetaData::RECIPROCAL_BELOW_ONE | ParamMetaData::ACCEPTS_FRACTIONS;
            return named(r.withName(n[2]), n[3]);
        }
        if (index <= 1)
            r = ParamMetaData().asFrequencyInSemitones();
        else if (index <= 3)
            r = ParamMetaData().asPercentBipolar();
        else
            r = ParamMetaData().asPercent();
        r.hasTextForm = true;
        r.defaultValue = index == 8 ? 0.75f : 0.f;
        return named(r.withName(n[0]), n[1]);
    }

    /// Clears the working arrays and sets the 15 Hz high-pass for this rate; the operators'
    /// phases and histories, the high-pass's state and the ramps run on.
    void initVoiceEffect() noexcept
    {
        for (auto* a :
             {op2Frequency, op3Frequency, op2Feedback, op3Feedback, depth12, depth13, depth23})
            std::fill_n(a, blockSize, 0.f);
        const float x = std::clamp(15.f * this->getSampleRateInv(), 0.f, 0.499f);
        const float w = static_cast<float>(std::numbers::pi * static_cast<double>(x));
        const float w2 = w * w;
        const float g = w * (((w2 - 378.f) * w2 + 17325.f) * w2 - 135135.f) /
                        (((28.f * w2 - 3150.f) * w2 + 62370.f) * w2 - 135135.f);
        dc.a1 = 1.f / (g * (g + 2.f) + 1.f);
        dc.a2 = g * dc.a1;
        dc.a3 = g * dc.a2;
    }
    /// At note start both frequency ramps stand at the note's frequencies (a ramp not yet used
    /// still starts flat at its first block's value).
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        op2FrequencyRamp.setTargetInstantlyKeepingFirstUse(operatorFrequency(0, pitch));
        op3FrequencyRamp.setTargetInstantlyKeepingFirstUse(operatorFrequency(1, pitch));
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        updateBlockParameters(pitch);
        float o2[2][blockSize], o3[2][blockSize];
        std::int32_t m[2][blockSize];
        const float* in[2]{inL, inR};
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
                m[c][n] = modulation(in[c][n], depth12[n]);
        runOperator(operator2, 2, op2Frequency, op2Feedback, m, o2);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
                m[c][n] = modulation(in[c][n], depth13[n]) + modulation(o2[c][n], depth23[n]);
        runOperator(operator3, 2, op3Frequency, op3Feedback, m, o3);
        for (int n = 0; n < blockSize; ++n)
        {
            const float l = mix(o2[0][n], o3[0][n], n), r = mix(o2[1][n], o3[1][n], n);
            outL[n] = dc.step(0, l);
            outR[n] = dc.step(1, r);
        }
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        updateBlockParameters(pitch);
        float o2[1][blockSize], o3[1][blockSize];
        std::int32_t m[1][blockSize];
        for (int n = 0; n < blockSize; ++n)
            m[0][n] = modulation(in[n], depth12[n]);
        runOperator(operator2, 1, op2Frequency, op2Feedback, m, o2);
        for (int n = 0; n < blockSize; ++n)
            m[0][n] = modulation(in[n], depth13[n]) + modulation(o2[0][n], depth23[n]);
        runOperator(operator3, 1, op3Frequency, op3Feedback, m, o3);
        for (int n = 0; n < blockSize; ++n)
        {
            out[n] = dc.step(0, mix(o2[0][n], o3[0][n], n));
            dc.step(1, 0.f);
        }
    }

    bool keytrack{false};

  private:
    struct Operator
    {
        std::uint32_t phase[2]{};
        float y1[2]{}, y2[2]{};
    };
    /// The 15 Hz high-pass: a state-variable filter's input minus twice its band and its low
    /// output, on the left and right lanes.
    struct DcBlocker
    {
        float ic1[2]{}, ic2[2]{};
        float a1{0.f}, a2{0.f}, a3{0.f};

        float step(int lane, float x) noexcept
        {
            const float d = x - ic2[lane];
            const float bp = a1 * ic1[lane] + a2 * d;
            const float lp = (a2 * ic1[lane] + a3 * d) + ic2[lane];
            ic1[lane] = 2.f * bp - ic1[lane];
            ic2[lane] = 2.f * lp - ic2[lane];
            return 1.f * x + (-2.f * bp + -1.f * lp);
        }
    };

    static ParamMetaData named(ParamMetaData r, const char* shortName)
    {
        r.shortName = shortName;
        return r;
    }

    float operatorFrequency(int k, float pitch) const noexcept
    {
        const float v = this->getFloatParam(k);
        if (keytrack)
            return (this->noteToPitchRatio(pitch) *
                    nxa::basic_blocks::tables::powerOfTwoFromTable(Config::powerOfTwoTable(), v)) *
                   220.f;
        return this->noteToPitchRatio(v) * 220.f;
    }
    void updateBlockParameters(float pitch) noexcept
    {
        op2FrequencyRamp.setTarget(operatorFrequency(0, pitch));
        op3FrequencyRamp.setTarget(operatorFrequency(1, pitch));
        core::BlockRamp<blockSize>* rest[7]{&op2FeedbackRamp, &op3FeedbackRamp, &depth12Ramp,
                                            &depth13Ramp,     &depth23Ramp,     &op2LevelRamp,
                                            &op3LevelRamp};
        for (int i = 0; i < 7; ++i)
            rest[i]->setTarget(this->getFloatParam(2 + i));
        std::copy_n(op2FrequencyRamp.values, blockSize, op2Frequency);
        std::copy_n(op3FrequencyRamp.values, blockSize, op3Frequency);
        std::copy_n(op2FeedbackRamp.values, blockSize, op2Feedback);
        std::copy_n(op3FeedbackRamp.values, blockSize, op3Feedback);
        std::copy_n(depth12Ramp.values, blockSize, depth12);
        std::copy_n(depth13Ramp.values, blockSize, depth13);
        std::copy_n(depth23Ramp.values, blockSize, depth23);
    }
    /// A modulator's phase offset: depth 1 at amplitude 1 swings two cycles (2^27 steps).
    static std::int32_t modulation(float x, float depth) noexcept
    {
        return truncateToInt32(static_cast<double>(x * depth * 134217728.f));
    }
    float mix(float a, float b, int n) const noexcept
    {
        return 0.5f * (a * op2LevelRamp.values[n]) + 0.5f * (b * op3LevelRamp.values[n]);
    }
    /// One sample of an operator on one channel: the phase steps on, and the table is read at
    /// it plus the modulators' offset `m` and the feedback's (none without `feedback`: a
    /// feedback of 0 on a finite history offsets nothing).
    template <bool feedback>
    static float operatorStep(const nxa::basic_blocks::tables::SinorraWaveProvider& wave,
                              double scale, std::uint32_t& phase, float& y1, float& y2, float freq,
                              float fb, std::int32_t m) noexcept
    {
        phase += static_cast<std::uint32_t>(truncateToInt32(static_cast<double>(freq) * scale));
        std::int32_t offset = 0;
        if constexpr (feedback)
        {
            const double avg = static_cast<double>(y1 + y2) * 0.5;
            const double shape = std::signbit(fb) ? avg * avg : avg;
            offset = truncateToInt32(static_cast<double>(fb) * shape * 16777216.0);
        }
        const float y = wave.valueAt(phase + static_cast<std::uint32_t>(m) +
                                     static_cast<std::uint32_t>(offset));
        y2 = y1;
        y1 = y;
        return y;
    }
    template <bool feedback>
    static void runChannels(Operator& op, int channels, const float* freq, const float* fb,
                            const std::int32_t (*m)[blockSize], float (*out)[blockSize]) noexcept
    {
        const auto& wave = Config::waveProvider();
        const double scale = wave.phaseIncrementPerHz.load(std::memory_order_relaxed);
        // The channels' recurrences are independent: stepped side by side, one channel's table
        // read overlaps the other's.
        for (int n = 0; n < blockSize; ++n)
            for (int c = 0; c < channels; ++c)
                out[c][n] = operatorStep<feedback>(wave, scale, op.phase[c], op.y1[c], op.y2[c],
                                                   freq[n], fb[n], m[c][n]);
    }
    /// The operator over the block on its first `channels` channels.
    static void runOperator(Operator& op, int channels, const float* freq, const float* fb,
                            const std::int32_t (*m)[blockSize], float (*out)[blockSize]) noexcept
    {
        bool anyFeedback = false;
        for (int n = 0; n < blockSize; ++n)
            anyFeedback = anyFeedback || fb[n] != 0.f;
        if (anyFeedback)
            runChannels<true>(op, channels, freq, fb, m, out);
        else
            runChannels<false>(op, channels, freq, fb, m, out);
    }

    DcBlocker dc;
    Operator operator2, operator3;
    float op2Frequency[blockSize]{}, op3Frequency[blockSize]{}, op2Feedback[blockSize]{},
        op3Feedback[blockSize]{}, depth12[blockSize]{}, depth13[blockSize]{}, depth23[blockSize]{};
    core::BlockRamp<blockSize> op2FrequencyRamp, op2FeedbackRamp, op3FrequencyRamp, op3FeedbackRamp,
        depth12Ramp, depth13Ramp, depth23Ramp, op2LevelRamp, op3LevelRamp;
};
} // namespace nxa::voice_effects::generator
