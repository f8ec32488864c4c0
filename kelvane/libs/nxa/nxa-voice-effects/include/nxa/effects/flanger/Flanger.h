/*
 * nxa::effects::flanger::Flanger: a stereo bank of four tuned comb voices per channel. Each
 * voice's delay is one period of a note (Base Pitch, plus Spacing semitones per voice), swept by
 * its own LFO (six waveforms); the combs feed back through a saturating, damped stage. The
 * voices sound together (up to Count of them) or one after another (the arp modes, the right
 * channel half a step ahead of the left). A saturating output stage, whose sum holds the mix,
 * and the width stage follow.
 *
 * Per-block values glide linearly across the block from their previous target (sample k sees
 * previous + k (target - previous) / 16). The lines are 32,768 samples per channel, inside the
 * object. Noise and sample-and-hold draw from a generator of the effect's own.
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

#include <nxa/basic_blocks/dsp/RNG.h>

#include "nxa/effects/core/EffectTemplateBase.h"

namespace nxa::effects::flanger
{
// Turns the parameters into targets once per block, then runs the combs over the two channel
// buffers in place, sample by sample. The first half of `processBlock` moves the phases, converts
// notes to delays and derives the feedback level from them; the second half reads both lines,
// shapes the feedback, writes input minus feedback back and mixes the output. Voices carry their
// phase, held value and ramps from block to block. `reset` has to run before the first block,
// because it fills the sine table and spreads the phases; a sample rate change runs it again.
template <typename Config> class Flanger : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    static constexpr int numParams{11};
    static constexpr int voices{4};
    // A power of two, so masking wraps a position, even one that has gone below zero in unsigned
    // arithmetic.
    static constexpr std::uint32_t lineLength{1u << 15};
    static constexpr std::uint32_t lineMask{lineLength - 1};
    static constexpr int sineSize{8192};

    enum Params
    {
        mode,
        waveform,
        rate,
        depth,
        count,
        basePitch,
        spacing,
        feedback,
        hfDamping,
        width,
        mix
    };

    using Base::Base;

    ParamMetaData paramAt(int index) const override
    {
        switch (index)
        {
        case mode:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Dry + Combs"},
                                       {1, "Combs Only"},
                                       {2, "Dry + Arp Combs"},
                                       {3, "Arp Combs Only"}},
                                      true)
                .withName("Mode");
        case waveform:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Sine"},
                                       {1, "Triangle"},
                                       {2, "Sawtooth"},
                                       {3, "Noise"},
                                       {4, "Sample & Hold"},
                                       {5, "Square"}},
                                      true)
                .withName("Waveform");
        case rate:
        {
            auto r = ParamMetaData().asLfoRate(-7.f, 9.f).withName("Rate");
            r.defaultValue = -2.f;
            r.decimals = 3;
            return r;
        }
        case depth:
            return core::namedPercent("Depth", 1.f);
        case count:
        {
            // Continuous rather than stepped: a fractional count fades the next voice in, see the
            // gains in `processBlock`.
            auto r = ParamMetaData().withBounds(1.f, 4.f).withLinearDisplay("Voices", 1.f, 0.f);
            r.defaultValue = 4.f;
            return r.withName("Count");
        }
        case basePitch:
        {
            auto r =
                ParamMetaData().withBounds(0.f, 127.f).withLinearDisplay("semitones", 1.f, 0.f);
            r.defaultValue = 60.f;
            r.snapMode = 1;
            r.snapParam = 1.f;
            return r.withName("Base Pitch");
        }
        case spacing:
            return ParamMetaData()
                .withBounds(0.f, 12.f)
                .withLinearDisplay("semitones", 1.f, 0.f)
                .withName("Spacing");
        case feedback:
            return core::namedPercent("Feedback", 0.f);
        case hfDamping:
            return core::namedPercent("HF Damping", 0.1f);
        case width:
            return Base::widthParamMetaData();
        case mix:
        {
            // Bipolar: a negative mix subtracts the combs from the dry signal instead of adding
            // them.
            auto r = ParamMetaData().asPercentBipolar().withName("Mix");
            r.defaultValue = 0.8f;
            return r;
        }
        default:
            // Asked only by mistake; a description, not an exception, so the caller survives.
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    void onSampleRateChanged() override { reset(); }

    void reset() noexcept
    {
        for (int j = 0; j < voices; ++j)
        {
            // Voices start a quarter cycle apart, and the right channel an eighth of a cycle after
            // the left, so its phases fall between the left ones: 0, 0.25, 0.5, 0.75 against
            // 0.125, 0.375, 0.625, 0.875.
            voice[0][j].phase = 0.25f * static_cast<float>(j);
            voice[1][j].phase = 0.125f + 0.25f * static_cast<float>(j);
            voice[0][j].held = voice[1][j].held = 0.f;
        }
        arp[0] = 0.f;
        arp[1] = 0.5f;
        std::memset(lines, 0, sizeof(lines));
        writePosition[0] = writePosition[1] = 0;
        for (int i = 0; i < sineSize + 1; ++i)
            sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / sineSize));
        // Makes the next block take Base Pitch at once instead of gliding to it from the old note.
        pitchSeeded = false;
    }

    void processBlock(float* left, float* right) noexcept
    {
        const float base = this->floatValue(basePitch);
        if (!pitchSeeded || base <= 0.f)
        {
            smoothedPitch = base;
            pitchSeeded = true;
        }
        else
        {
            // The same step runs again after the voices are set, so the pitch keeps 0.996 squared,
            // about 0.992, of its distance to the target per block.
            smoothedPitch = 0.996f * smoothedPitch + 0.004f * base;
        }

        const float r = this->powerOfTwo(std::clamp(this->floatValue(rate), -8.f, 10.f));
        const auto ratio = static_cast<float>(this->tempoSyncRatio());
        const auto sr = static_cast<float>(this->sampleRate());
        // Phase advance per block, in cycles. Rate -2 is 0.25 Hz; at 48 kHz with 16-sample blocks
        // and no tempo sync that is 0.25 * 16 / 48000, about 0.000083.
        const float k = r * blockSize / sr * ratio;
        for (auto& a : arp)
            a = std::fmod(a + k, 4.f);

        // Values outside the list land on -1 or 4 (NaN on -1), which match no mode: the voices
        // sound together, dry stays in and the output gain gets no mode term. The waveform is
        // treated alike, and its unmatched values give an LFO of 0.
        const int m = core::truncatedWithin(std::round(this->floatValue(mode)), -1, 4);
        const int w = core::truncatedWithin(std::round(this->floatValue(waveform)), -1, 6);
        const float d = std::clamp(this->floatValue(depth), 0.f, 2.f);
        const bool arpMode = m == 2 || m == 3;

        float periodSum = 0.f;
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < voices; ++j)
            {
                auto& v = voice[c][j];
                float q = v.phase + k;
                const bool wrapped = q > 1.f;
                if (wrapped)
                    q -= 1.f;
                v.phase = q;
                // In the arp modes the voices of a channel share the position within the current
                // step, so a step is one LFO cycle. The voices' own phases still run, since their
                // wraps time the new held values.
                const float f = arpMode ? arp[c] - std::floor(arp[c]) : q;
                if (wrapped && (w == 3 || w == 4))
                    v.held = random.unipolar() - 1.f;
                v.lfo.set(lfoValue(w, f, v, k));

                const float n = static_cast<float>(j) * this->floatValue(spacing) + smoothedPitch;
                // 0.1223122 is the period in seconds of note 0, where `noteToPitch` gives 1. Note
                // 60 gives 32, so at 48 kHz the delay is 5871 / 32, about 183.5 samples.
                float period = sr * 0.1223122f / this->noteToPitch(n);
                // The furthest the sweep can read back, with the LFO at 1. If that would leave the
                // line, the period shrinks to fit: note 0 at 192 kHz and full depth reaches 46,969
                // samples, so 23,484 becomes about 16,367.
                const float reach = period * (1.f + d) + 1.f;
                if (reach >= static_cast<float>(lineLength))
                    period *= 0.999f * static_cast<float>(lineLength) / reach;
                // Catches NaN, including the one an infinite period turns into when scaled above.
                if (!(period == period))
                    period = 1.f;
                v.delay.set(period);
                periodSum += period;
            }
        smoothedPitch = 0.996f * smoothedPitch + 0.004f * base;

        // Mean period over the eight voices times LFO rate and depth: a measure of how fast the
        // delays move. A mean of 183.5 samples at 0.25 Hz and full depth gives about 45.9, hence a
        // base feedback of 0.348; the clamp keeps that base between about 0.226 and 0.379.
        const float s = periodSum / 8.f * r * ratio * d;
        float g0 = 0.4f * std::sqrt((std::clamp(s, 2.f, 60.f) + 30.f) / 100.f);
        // `countRamp` is set further down, so this is the previous block's count. Fewer voices get
        // more feedback: 4 add nothing, 1 adds 0.45.
        if (m == 0 || m == 1)
            g0 += (4.f - countRamp.target) * 0.15f;
        else if (m == 2)
            g0 += 0.3f;
        else if (m == 3)
            g0 += 0.5f;
        if (w == 2 || w == 4)
            g0 *= 0.7f;
        // The root lifts low settings, 0.25 becoming 0.5; values at or below 0, or from 1 up, pass
        // unchanged.
        float x = this->floatValue(feedback);
        if (x > 0.f && x < 1.f)
            x = std::sqrt(x);

        depthRamp.set(d);
        mixRamp.set(this->floatValue(mix));
        const float clampedCount = std::clamp(this->floatValue(count), 1.f, 4.f);
        // `std::clamp` lets NaN through, and the count is later converted to an integer, so NaN
        // becomes 1 here.
        countRamp.set(clampedCount == clampedCount ? clampedCount : 1.f);
        feedbackRamp.set(g0 * x);
        dampingRamp.set(this->floatValue(hfDamping) * 0.4f);

        float gain[2][voices]{};
        for (int c = 0; c < 2; ++c)
        {
            if (!arpMode)
            {
                // A count of 2.5 gives gains 1, 1, 0.5, 0. Gains hold for the whole block.
                const float cc = countRamp.target;
                const int whole = static_cast<int>(std::floor(cc));
                for (int j = 0; j < voices; ++j)
                    gain[c][j] = j < whole ? 1.f : j == whole ? cc - std::floor(cc) : 0.f;
            }
            else
            {
                int i = static_cast<int>(std::floor(arp[c]));
                if (i >= 4 || i < 0)
                    i = 0;
                const float phi = arp[c] - std::floor(arp[c]);
                // The last tenth of a step crossfades to the next voice at equal power, voice 3
                // handing over to voice 0. At 0.95, y is 0.5 and both gains are 0.707.
                if (phi > 0.9f)
                {
                    const float y = (phi - 0.9f) * 10.f;
                    gain[c][i] = std::sqrt(1.f - y);
                    gain[c][(i + 1) % voices] = std::sqrt(y);
                }
                else
                {
                    gain[c][i] = 1.f;
                }
            }
        }

        const float dryFactor = (m == 1 || m == 3) ? 0.f : 1.f;
        float* io[2]{left, right};
        for (int n = 0; n < blockSize; ++n)
        {
            float comb[2];
            for (int c = 0; c < 2; ++c)
            {
                float sum = 0.f;
                for (int j = 0; j < voices; ++j)
                {
                    auto& v = voice[c][j];
                    if (gain[c][j] > 0.f)
                    {
                        // An LFO of 0 reads one period back; depth scales the swing around it.
                        // Depth above 1 can make this negative, which the limits below turn into
                        // the newest sample.
                        const float at =
                            (v.lfo.value * depthRamp.value + 1.f) * v.delay.value + 1.f;
                        // The limit of 32766 leaves room for the older neighbour at `p - 1`, still
                        // inside the line. The write position has not moved yet, so 0 means the
                        // sample written in the previous step.
                        const int whole = core::truncatedWithin(at, 0, 32766);
                        const float frac = std::clamp(at - static_cast<float>(whole), 0.f, 1.f);
                        const std::uint32_t p =
                            writePosition[c] - static_cast<std::uint32_t>(whole);
                        const float a = lines[c][p & lineMask];
                        const float b = lines[c][(p - 1) & lineMask];
                        sum += gain[c][j] * (a + (b - a) * frac);
                    }
                    v.lfo.advance();
                    v.delay.advance();
                }
                comb[c] = sum;
            }
            float fed[2]{0.f, 0.f};
            if (feedbackRamp.value > 0.f)
            {
                const float e = std::clamp(dampingRamp.value, 0.01f, 0.99f);
                for (int c = 0; c < 2; ++c)
                {
                    // The clamp must come before the cubic, which is flat at 1 and folds back
                    // beyond it: an input of 2 would give -1.
                    float y = std::clamp(comb[c] * feedbackRamp.value, -1.f, 1.f);
                    y = 1.5f * y - 0.5f * y * y * y;
                    // `low` follows the shaped signal through one pole and is then subtracted, so
                    // a constant level in the loop dies away rather than building up.
                    low[c] = (1.f - e) * low[c] + e * y;
                    fed[c] = y - low[c];
                }
            }
            // Lowers the output as more voices sound. The count of 1 to 4 keeps the roots'
            // arguments at 3 or more. The arp constants are the one-voice values of the matching
            // modes, -1 / sqrt(6) and -1 / sqrt(7).
            float wOut = 0.f;
            if (m == 0)
                wOut = -1.f / std::sqrt(7.f - countRamp.value);
            else if (m == 1)
                wOut = -1.f / std::sqrt(8.f - countRamp.value);
            else if (m == 2)
                wOut = -0.4082483f;
            else if (m == 3)
                wOut = -0.37796447f;
            const float outGain = 1.f + wOut - 0.07f * mixRamp.value;
            for (int c = 0; c < 2; ++c)
            {
                const float in = io[c][n];
                // Both combs have been read by now, so advancing and writing here cannot disturb
                // this sample's reads. The line takes the input even in the modes without dry
                // output.
                writePosition[c] = (writePosition[c] + 1) & lineMask;
                lines[c][writePosition[c]] = in - fed[c];
                const float z =
                    std::clamp((in * dryFactor + comb[c] * mixRamp.value) * outGain, -1.f, 1.f);
                io[c][n] = 1.5f * z - 0.5f * z * z * z;
            }
            for (auto* ramp : {&depthRamp, &mixRamp, &feedbackRamp, &dampingRamp, &countRamp})
                ramp->advance();
        }
        this->setWidth(this->floatValue(width));
        this->apply(left, right);
    }

  private:
    // A value gliding linearly over a block from its previous target to the new one.
    struct LinearRamp
    {
        float target{0.f}, value{0.f}, step{0.f};
        bool first{true};
        void set(float t) noexcept
        {
            // Starts from the old target, not the accumulated value, so rounding in `advance` does
            // not carry into the next block. The first value is taken without a glide.
            const float previous = first ? t : target;
            first = false;
            target = t;
            value = previous;
            step = (t - previous) / static_cast<float>(blockSize);
        }
        void advance() noexcept { value += step; }
    };
    struct Voice
    {
        float phase{0.f};
        float held{0.f};
        LinearRamp lfo, delay;
    };

    float lfoValue(int w, float f, const Voice& v, float k) const noexcept
    {
        switch (w)
        {
        case 0:
        {
            const float at = std::clamp(f, 0.f, 1.f) * sineSize;
            // A phase of exactly 1 is possible, as wrapping happens above 1. It gives index 8191
            // with fraction 1, which reads the extra last entry of the table.
            const int i = std::min(static_cast<int>(at), sineSize - 1);
            return sine[i] + (sine[i + 1] - sine[i]) * (at - static_cast<float>(i));
        }
        case 1:
            return std::fabs(2.f * f - 1.f) * 2.f - 1.f;
        case 2:
            // Rises over 98% of the cycle and falls back over the rest, passing 0 at 0.99, so the
            // delay does not jump.
            return f < 0.98f ? f / 0.98f * 2.f - 1.f
                             : ((f - 0.98f) / -0.01999998f + 1.f) * 2.f - 1.f;
        case 3:
            // Moves from the previous block's value towards the held one by a share of 2k, so
            // `lfo.target` must still be the old one when this runs.
            return v.lfo.target + (v.held - v.lfo.target) * 2.f * k;
        case 4:
            return v.held;
        case 5:
            if (f < 0.49f)
                return 1.f;
            // Short slopes join the two levels: 1 at 0.49, 0 at 0.5, -1 at 0.51, and back up from
            // 0.98 to 1.
            if (f <= 0.51f)
                return 50.f - 100.f * f;
            if (f <= 0.98f)
                return -1.f;
            return 100.f * f - 99.f;
        default:
            return 0.f;
        }
    }

    Voice voice[2][voices];
    float arp[2]{0.f, 0.5f};
    // Low-pass state of the feedback path per channel; it stands still while the feedback gain is
    // 0 or below.
    float low[2]{0.f, 0.f};
    float smoothedPitch{0.f};
    bool pitchSeeded{false};
    LinearRamp depthRamp, mixRamp, countRamp, feedbackRamp, dampingRamp;
    nxa::basic_blocks::dsp::RNG random;
    std::uint32_t writePosition[2]{0, 0};
    float sine[sineSize + 1]{};
    float lines[2][lineLength]{};
};
} // namespace nxa::effects::flanger
