/*
 * nxa::effects::bonsai::Bonsai: the stereo colouring chain. An input gain (-24 dB fixed offset)
 * and a 10 Hz DC blocker feed four stages in series: a bass stage that adds clipped
 * low-frequency harmonics in parallel, a saturation stage (emphasis, one of four curves,
 * de-emphasis, make-up, a gentle limiter and a high restore that follows how little the curve
 * distorted), a noise stage whose filtered noise follows the signal's steepness, and a dulling
 * stage (four band saturators, a variable low-pass and high-pass, a soft clip). An output DC
 * blocker, the output gain (+20 dB fixed offset) and a dry/wet mix follow.
 *
 * Every filter is the same first-order one-pole, with coefficients from a table of fixed
 * frequencies computed at reset; every smoothed value is that one-pole at 20 Hz, starting from
 * zero after a reset, so the first blocks fade from the dry signal into the processed one.
 * "Distort" is held to 0 .. 1: above 1.5 the bass stage's second clip level would reach zero
 * and divide zero by zero into its filter states.
 *
 * Threads: as the host's effect; `paramAt` allocates and reads no running state.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "nxa/effects/core/EffectTemplateBase.h"

namespace nxa::effects::bonsai
{
// Running state falls into three groups that reset clears together: the glides shared by both
// channels, the two noise generators, and one Channel of filter memories per side. reset must run,
// with the sample rate known, before the first processBlock. The coefficient table starts as
// zeros, and with a zero coefficient the glides would stay at zero, although several of them are
// divisors.
template <typename Config> class Bonsai : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    // Must equal the number of entries in Params, whose order is also the index passed to
    // floatValue and describe.
    static constexpr int numParams{11};

    enum Params
    {
        inputGain,
        bassAmount,
        bassDistort,
        biasFilter,
        saturationType,
        saturationAmount,
        noiseSensitivity,
        noiseGain,
        dull,
        outputGain,
        mix
    };

    Bonsai(typename Config::GlobalStorage* global, typename Config::EffectStorage* storage) noexcept
        : Base(global, storage)
    {
    }

    ParamMetaData paramAt(int index) const override { return describe(index); }

    /// The description of parameter `index`; index `numParams` is a caller's error.
    static ParamMetaData describe(int index)
    {
        const auto decibel = [](const char* name, float dflt)
        {
            auto r = ParamMetaData().withName(name).asDecibel(-24.f, 24.f, 0.f);
            r.defaultValue = dflt;
            return r;
        };
        switch (index)
        {
        case inputGain:
            return decibel("Gain", 0.f);
        case bassAmount:
        {
            auto r = decibel("Amount", 0.f);
            r.allowsExtension = true;
            return r;
        }
        case bassDistort:
        {
            // A percentage without the percentage's snapping.
            auto r = core::namedPercent("Distort", 0.25f);
            const ParamMetaData plain;
            r.snapMode = plain.snapMode;
            r.snapParam = plain.snapParam;
            return r;
        }
        case biasFilter:
            return ParamMetaData()
                .withName("Bias Filter")
                .withDiscreteValueList({{0, "Tilt"}, {1, "Pull Mids"}}, true);
        case saturationType:
            return ParamMetaData().withName("Type").withDiscreteValueList(
                {{0, "Gentle"}, {1, "Normal"}, {2, "Hard"}, {3, "Harsh"}}, true);
        case saturationAmount:
            return core::namedPercent("Amount", 0.25f);
        case noiseSensitivity:
            return core::namedPercent("Sensitivity", 0.25f);
        case noiseGain:
            return decibel("Gain", -12.f);
        case dull:
            return core::namedPercent("Dull", 0.f);
        case outputGain:
            return decibel("Gain", 0.f);
        case mix:
            return core::namedPercent("Mix", 1.f);
        // Index 11 throws, while other indices outside the list get a placeholder: 12 is described
        // as "Unknown 12".
        case numParams:
            throw std::logic_error("getParam called with num_params");
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    // The coefficients depend on the rate, so a new rate rebuilds the table; filter memories and
    // glides start over with it.
    void onSampleRateChanged() override { reset(); }

    void reset() noexcept
    {
        inSmooth = {};
        bass = {};
        saturation = {};
        noise = {};
        dulling = {};
        for (auto& c : channels)
            c = Channel{};
        noise.generator[0] = 1.f;
        noise.generator[1] = 2.f;
        const double rate = this->sampleRate();
        rateFloat = static_cast<float>(rate);
        for (int i = 0; i < numFrequencies; ++i)
            table[static_cast<std::size_t>(i)] = coefficientOf(tableFrequencies[i], rateFloat);
    }

    void processBlock(float* left, float* right) noexcept
    {
        float p[numParams];
        // Parameters are read once per block; the 20 Hz glides turn the resulting steps into
        // gradual changes.
        for (int i = 0; i < numParams; ++i)
            p[i] = this->floatValue(i);

        float gIn[blockSize], gOut[blockSize], m[blockSize];
        // With both gains at 0 dB, the input glide heads for -24 dB, a factor of about 0.063, and
        // the output glide for +20 dB, a factor of 10.
        smooth(this->dbToLinear(p[inputGain] - 24.f), inSmooth[0], gIn);
        smooth(this->dbToLinear(p[outputGain] + 20.f), inSmooth[1], gOut);
        smooth(p[mix], inSmooth[2], m);

        float dry[2][blockSize], wet[2][blockSize];
        float* io[2]{left, right};
        const float g10 = coefficient(f10);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
            {
                // The dry copy is taken before the input gain and the blocker, so a mix of 0
                // returns the input as it came. It is also needed because the result is written
                // over the same buffers.
                dry[c][n] = io[c][n];
                wet[c][n] = highPass(io[c][n] * gIn[n], channels[c].inputBlocker, g10);
            }

        // Distort reaches the bass stage as 0 to 3, so the default of 0.25 arrives as 0.75.
        processBassStage(wet, this->dbToLinear(p[bassAmount]),
                         3.f * std::fmin(std::fmax(p[bassDistort], 0.f), 1.f));
        processSaturationStage(wet, std::fmin(std::fmax(p[saturationAmount], 0.f), 1.f),
                               roundedChoice(p[saturationType]), roundedChoice(p[biasFilter]));
        processNoiseStage(wet, p[noiseSensitivity], this->dbToLinear(p[noiseGain]));
        processDullStage(wet, p[dull]);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
            {
                const float w = highPass(wet[c][n], channels[c].outputBlocker, g10);
                // Linear crossfade: dry 0.4, processed 0.8 and a mix of 0.25 give 0.4 + 0.25 * 0.4
                // = 0.5.
                io[c][n] = dry[c][n] + m[n] * (w * gOut[n] - dry[c][n]);
            }
    }

    /// The one-pole coefficient for `hz` at `rate`: a rational tangent of min(pi f / rate,
    /// pi / 2) that stays finite at pi / 2, so the coefficient stays just below 1.
    static float coefficientOf(double hz, float rate) noexcept
    {
        // The limit takes effect once `hz` reaches half the rate, as 11000 Hz does at a rate of
        // 22000. For 1000 Hz at 48000, x is about 0.0654, t about 0.0655 and the coefficient about
        // 0.0615.
        const auto x =
            static_cast<float>(std::fmin(3.141592653589793 * hz / rate, 3.141592653589793 / 2.0));
        const double xd = x;
        const auto t = static_cast<float>(xd * (1.00005 + xd * (0.0388452 - 0.0896638 * xd)) /
                                          (1.0 + xd * (0.0404318 - 0.430871 * xd)));
        return t / (1.f + t);
    }

    /// The rational tanh, not limited: close to tanh up to |z| of about 5, then it falls back
    /// toward zero.
    static float rationalTanh(float z) noexcept
    {
        // The denominator is at least 2027025, so it cannot be zero. For z = 1 the quotient is
        // 2304261 / 3025576, about 0.7616. The top power is 7 above and 8 below, so large inputs
        // approach 36 / z.
        const float z2 = z * z;
        return z * (2027025.f + z2 * (270270.f + z2 * (6930.f + 36.f * z2))) /
               (2027025.f + z2 * (945945.f + z2 * (51975.f + z2 * (630.f + z2))));
    }

  private:
    using Block = float[2][blockSize];

    // The frequencies of the coefficient table, and their places in it.
    static constexpr int numFrequencies{23};
    // Entry k belongs to enumerator k of Frequency: entry 4 is 50 and f50 has the value 4. A new
    // frequency goes into both lists at the same place, and numFrequencies grows with them.
    static constexpr double tableFrequencies[numFrequencies]{
        0.001, 10,   20,   30,   50,   70,   99,   100,  160,  200,  500,  700,
        900,   1000, 1200, 1280, 1300, 2000, 3000, 4690, 6000, 8000, 11000};
    enum Frequency
    {
        f0_001,
        f10,
        f20,
        f30,
        f50,
        f70,
        f99,
        f100,
        f160,
        f200,
        f500,
        f700,
        f900,
        f1000,
        f1200,
        f1280,
        f1300,
        f2000,
        f3000,
        f4690,
        f6000,
        f8000,
        f11000
    };

    float coefficient(Frequency f) const noexcept { return table[static_cast<std::size_t>(f)]; }

    /// The one-pole low-pass with coefficient `g` on state `s`.
    static float lowPass(float in, float& s, float g) noexcept
    {
        // The state runs ahead of the output by `v`. With g = 0.25, s = 0 and a constant input of
        // 1, the first call returns 0.25 and leaves s at 0.5; the second returns 0.625 and leaves
        // 0.75. Each call is one sample step, so a state belongs to one filter and is advanced
        // once per sample.
        const float v = (in - s) * g;
        const float y = s + v;
        s = y + v;
        return y;
    }
    // Advances the same state as lowPass, so calling both on one state for the same sample would
    // step it twice.
    static float highPass(float in, float& s, float g) noexcept { return in - lowPass(in, s, g); }

    /// Sixteen values of the 20 Hz smoother gliding toward `target`.
    void smooth(float target, float& s, float* out) const noexcept
    {
        // Call this once per block for each state, outside the channel loop. Both channels then
        // read the same values, and the glide is not advanced twice.
        const float g = coefficient(f20);
        for (int n = 0; n < blockSize; ++n)
            out[n] = lowPass(target, s, g);
    }

    /// 0.5 asinh(2 z), as sign(z) 0.5 ln(2|z| + sqrt(4 z^2 + 1)).
    static float halfAsinhOfDouble(float z) noexcept
    {
        // Working on |z| avoids subtracting two nearly equal numbers when z is large and negative.
        // The slope at zero is 1, so quiet input passes almost unchanged, while z = 1 gives about
        // 0.72.
        const float a = std::fabs(z);
        const float r = 0.5f * std::log(2.f * a + std::sqrt(4.f * z * z + 1.f));
        return z > 0.f ? r : (z < 0.f ? -r : 0.f);
    }

    /// The nearest integer, halves away from zero; far values stay far outside every list.
    static int roundedChoice(float v) noexcept
    {
        // Written as a negated comparison so that NaN also returns -1; converting NaN or a huge
        // float to int would be undefined.
        if (!(std::fabs(v) < 1000.f))
            return -1;
        // The constant is the largest float below 0.5. Adding 0.5 itself would round 0.49999997 up
        // to 1, whereas this sum still truncates to 0, and 0.5 still becomes 1.
        return static_cast<int>(v + std::copysign(0.49999997f, v));
    }

    // ---- bass stage ----

    void processBassStage(Block& x, float gain, float a) noexcept
    {
        // Undoes the factor of 3 from processBlock, so `d` runs from 0 to 1.
        const double d = static_cast<double>(a) / 3.0;
        const float a2 = a * a;
        const auto dm = static_cast<float>(1.0 - d);
        float c[blockSize], h[blockSize], m[blockSize], t[blockSize], s[blockSize], g[blockSize];
        // `c`, `t` and `s` are divisors in the loop, so their targets stay above zero: from none
        // to full distortion they go from 0.025 to 0.01, 0.075 to 0.025 and 0.1 to 0.075.
        smooth(0.025f - 0.015f * (1.f - dm * dm), bass[0], c);
        // The two drives rise with the square of `a`: `h` from 0.5 to 86, and `m` from 1 to 37.
        smooth(9.5f * a2 + 0.5f, bass[1], h);
        smooth(4.f * a2 + 1.f, bass[2], m);
        smooth(static_cast<float>(0.075 - 0.05 * d), bass[3], t);
        smooth(static_cast<float>(0.1 - 0.025 * d), bass[4], s);
        smooth(gain, bass[5], g);
        const float g20 = coefficient(f20), g30 = coefficient(f30), g50 = coefficient(f50);
        const float g200 = coefficient(f200), g500 = coefficient(f500);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& st = channels[ch].bass;
            for (int n = 0; n < blockSize; ++n)
            {
                const float in = x[ch][n];
                // First path: content around and below 50 Hz is clipped softly at about `c`, and
                // the second 50 Hz low-pass takes off much of the harmonics this creates.
                const float b0 = in - lowPass(in, st[0], g20);
                const float b1 = lowPass(b0, st[1], g50);
                const float b2 = c[n] * rationalTanh(b1 / c[n]);
                const float b3 = lowPass(b2, st[2], g50);
                // Second path: the band between 30 and 200 Hz, low-passed twice, feeds both
                // clippers below and is also mixed in unclipped.
                const float e1 = lowPass(in - lowPass(in, st[3], g30), st[4], g200);
                const float e2 = lowPass(e1, st[5], g200);
                // A hard clip at 0.01, of which only the part above 200 Hz is kept, so mostly its
                // harmonics are added.
                const float k = std::clamp(e2, -0.01f, 0.01f);
                const float kr = k - lowPass(k, st[6], g200);
                // `m` drives the band into a ceiling near `t`; quiet input comes out as m * e2,
                // whatever `t` is.
                const float q = t[n] * rationalTanh(m[n] * e2 / t[n]);
                const float ql = lowPass(q, st[7], g200);
                const float w = 2.f * ql + h[n] * kr;
                const float wh = w - lowPass(w, st[8], g30);
                const float v = lowPass((wh + 20.f * b3 + 5.f * e2) * 0.16666667f, st[9], g500);
                // Scaling by `s` before and after keeps the small-signal gain at `g`; louder input
                // grows only logarithmically.
                const float y = s[n] * halfAsinhOfDouble(g[n] * v / s[n]);
                x[ch][n] = lowPass(y, st[10], g500) + in;
            }
        }
    }

    // ---- saturation stage ----

    float tiltEmphasis(float d, std::array<float, 4>& st) const noexcept
    {
        // Far above both corners the gain is 1 + 4.73 = 5.73, far below them 1 - 0.82 = 0.18, so
        // the highs reach the curve much hotter than the lows.
        return d + 4.7315125f * highPass(d, st[0], coefficient(f4690)) -
               0.8222426f * lowPass(d, st[1], coefficient(f1280));
    }
    float pullMidsEmphasis(float d, std::array<float, 4>& st) const noexcept
    {
        const float p1 = d + 7.9432826f * highPass(d, st[0], coefficient(f11000)) -
                         0.17782794f * lowPass(d, st[1], coefficient(f6000));
        // The second pair of filters works on the output of the first pair, so `p1` must be
        // complete before this step.
        return 1.4125376f * (p1 + lowPass(p1, st[2], coefficient(f10)) -
                             0.70794576f * lowPass(p1, st[3], coefficient(f3000)));
    }
    float tiltDeEmphasis(float s, std::array<float, 4>& st) const noexcept
    {
        // Tilts the other way from tiltEmphasis: about 5.73 for the lows and 1 - 0.85 = 0.15 for
        // the highs.
        return s - 0.85113806f * highPass(s, st[0], coefficient(f160)) +
               4.7315125f * lowPass(s, st[1], coefficient(f99));
    }
    float pullMidsDeEmphasis(float s, std::array<float, 4>& st) const noexcept
    {
        const float q1 = s + 0.25118864f * lowPass(s, st[1], coefficient(f700)) -
                         0.9172759f * highPass(s, st[0], coefficient(f1300));
        return 0.70794576f * (q1 + 2.818383f * lowPass(q1, st[2], coefficient(f900)) -
                              3.1622777f * lowPass(q1, st[3], coefficient(f70)));
    }

    /// The curve `type` at level `b` on `e`.
    static float curve(int type, float e, float b) noexcept
    {
        // Dividing by `b` here and multiplying by it in each case makes `b` the level around which
        // the curve bends, without changing the gain for quiet input. It must not be zero.
        const float c = e / b;
        switch (type)
        {
        case 0:
            return b * halfAsinhOfDouble(c);
        case 2:
        {
            // For c = 1 this gives 115 / 139.8, about 0.82. The denominator grows faster than the
            // numerator, so very loud input falls back toward zero.
            const float c2 = c * c;
            const float num = 5.f * c * (2.f * c2 + 21.f);
            const double den =
                0.6825 * static_cast<double>(c2) * static_cast<double>(6.f * c2 + 45.f) + 105.0;
            return b * static_cast<float>(static_cast<double>(num) / den);
        }
        case 3:
        {
            // `sech` falls from 1 toward 0 as the level rises, so the weight of the sine drops
            // from 1.125 to 0.125. The sine makes this curve fold back instead of levelling out.
            const float z = c / 8.f;
            const float sech = 2.f / (std::exp(z) + std::exp(-z));
            const double sum =
                0.5 * static_cast<double>(rationalTanh(z)) +
                static_cast<double>(std::sin(c)) * static_cast<double>(sech + 0.125f);
            return b * static_cast<float>(sum);
        }
        // Takes type 1 and also values outside the list, including the -1 from roundedChoice.
        default:
            return b * rationalTanh(c);
        }
    }

    void processSaturationStage(Block& x, float amount, int type, int emphasis) noexcept
    {
        // Rises quickly at first: an amount of 0.25 gives 0.4375, which puts the curve's level
        // target at about 0.095 instead of 0.15.
        const float shaped = 1.f - (1.f - amount) * (1.f - amount);
        float makeup[blockSize], level[blockSize], drive[blockSize];
        // The make-up runs from 0.5 dB at no amount to 3 dB at full, against a drive of 0 to 12
        // dB.
        smooth(this->dbToLinear(1.25f * (amount * amount + amount) + 0.5f), saturation[0], makeup);
        smooth(0.15f - 0.125f * shaped, saturation[1], level);
        smooth(this->dbToLinear(12.f * amount), saturation[2], drive);
        // Values other than 1 select the tilt, so an invalid choice still has a defined path.
        const bool pullMids = emphasis == 1;
        const float g20 = coefficient(f20), g3000 = coefficient(f3000), g8000 = coefficient(f8000);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& st = channels[ch].saturation;
            for (int n = 0; n < blockSize; ++n)
            {
                const float d = x[ch][n] * drive[n];
                const float e =
                    pullMids ? pullMidsEmphasis(d, st.emphasis) : tiltEmphasis(d, st.emphasis);
                const float s = curve(type, e, level[n]);
                const float r = pullMids ? pullMidsDeEmphasis(s, st.deEmphasis)
                                         : tiltDeEmphasis(s, st.deEmphasis);
                // Unity gain for quiet signals, with limiting that sets in around 0.1.
                const float y0 = 0.1f * halfAsinhOfDouble(10.f * r * makeup[n]);
                // Compares the stage's output level with the clean driven level, averaged at 20
                // Hz. The `measure` state is signed, so gains and losses in level can cancel out
                // over time.
                const float e20 =
                    lowPass(std::fabs(6.f * y0) - std::fabs(6.f * d * makeup[n]), st.measure, g20);
                // No difference gives 1 and full restore. A difference of 1 gives 0.5, which
                // leaves a quarter of the highs above 3000 Hz and an eighth of those above 8000
                // Hz. The divisor is never below 1.
                const float hGain = 1.f / (1.f + std::fabs(e20));
                const float y1 = y0 + hGain * hGain * highPass(y0, st.restore3000, g3000);
                x[ch][n] = y1 + hGain * hGain * hGain * highPass(y1, st.restore8000, g8000);
            }
        }
    }

    // ---- noise stage ----

    /// Sixteen values of one generator; its state keeps only what a float holds of the last
    /// integer.
    static void noiseBlock(float& state, float* out) noexcept
    {
        // Rounding to float can lift a state near the top of the range to 2147483648, which int32
        // cannot hold, so the range is tested before the cast.
        std::uint32_t s = state >= -2147483648.f && state < 2147483648.f
                              ? static_cast<std::uint32_t>(static_cast<std::int32_t>(state))
                              : 0x80000000u;
        for (int n = 0; n < blockSize; ++n)
        {
            // Unsigned arithmetic, so the overflow wraps as intended. State 1 becomes 1103527590,
            // which scales to about 0.514.
            s = s * 1103515245u + 12345u;
            out[n] = static_cast<float>(static_cast<std::int32_t>(s)) * 4.6567e-10f;
        }
        state = static_cast<float>(static_cast<std::int32_t>(s));
    }

    void processNoiseStage(Block& x, float sensitivity, float level) noexcept
    {
        float na[blockSize], nb[blockSize];
        // Both generators run once per block, ahead of the channel loop, so that the two channels
        // are mixed from the same values.
        noiseBlock(noise.generator[0], na);
        noiseBlock(noise.generator[1], nb);
        const float ae = 1.f - (1.f - sensitivity) * (1.f - sensitivity);
        const float g50 = coefficient(f50), g500 = coefficient(f500);
        float gn[blockSize], ce[blockSize], th[blockSize], kw[blockSize];
        smooth(0.25f * level, noise.smoothers[0], gn);
        // Glides between two coefficients, not two frequencies. More sensitivity moves the
        // envelope from 500 Hz toward 50 Hz, so the noise dies away more slowly.
        smooth(g500 + (g50 - g500) * ae, noise.smoothers[1], ce);
        // The steepness threshold drops from 0.125 to 0 as sensitivity rises, letting gentler
        // slopes trigger noise.
        smooth(0.125f - 0.125f * ae, noise.smoothers[2], th);
        smooth(100.f - 50.f * sensitivity, noise.smoothers[3], kw);
        for (int ch = 0; ch < 2; ++ch)
        {
            // The second generator enters the channels with opposite signs: they share `na`,
            // cancel `nb` when summed, and so sound wide in stereo.
            const float side = ch == 0 ? 0.5f : -0.5f;
            float nz[blockSize];
            for (int n = 0; n < blockSize; ++n)
                nz[n] = na[n] + side * nb[n];
            noiseChannel(x[ch], nz, channels[ch].noise, gn, ce, th, kw);
        }
    }

    struct NoiseChannel
    {
        float noise1000{0}, noise50a{0}, noise50b{0}, input50{0}, detector1000{0}, previous{0},
            envelope{0}, high500{0}, out2000{0};
    };

    void noiseChannel(float* x, const float* nz, NoiseChannel& st, const float* gn, const float* ce,
                      const float* th, const float* kw) const noexcept
    {
        const float g50 = coefficient(f50), g500 = coefficient(f500), g1000 = coefficient(f1000),
                    g2000 = coefficient(f2000);
        // Turns a difference per sample into one per millisecond, so detection does not depend on
        // the sample rate. At 48000 a step of 0.01 counts as 0.48; less a threshold of 0.125 and
        // squared, that is about 0.126.
        const auto perMs = static_cast<float>(static_cast<double>(rateFloat) * 0.001);
        for (int n = 0; n < blockSize; ++n)
        {
            const float in = x[n];
            // The mix of two generators can reach 1.5, hence the clamp.
            const float z0 = std::clamp(nz[n], -1.f, 1.f);
            const float nl = lowPass(z0, st.noise1000, g1000);
            const float rum = lowPass(lowPass(z0, st.noise50a, g50), st.noise50b, g50);
            // Low-passed noise is added to the detector input, so the slope varies a little even
            // when the signal is steady.
            const float z =
                lowPass(in + lowPass(in, st.input50, g50) + rum, st.detector1000, g1000);
            const float slope = std::fmax(std::fabs(z - st.previous) * perMs - th[n], 0.f);
            st.previous = z;
            const float env = lowPass(slope * slope * kw[n], st.envelope, ce[n]);
            const float o = highPass(env * nl, st.high500, g500);
            // Quiet noise passes at gain `gn`, while bursts level off near 0.1.
            const float q = 0.1f * rationalTanh(10.f * gn[n] * o);
            x[n] = in + lowPass(q, st.out2000, g2000);
        }
    }

    // ---- dulling stage ----

    /// Adds the band saturator of gain `k`, input scale `b`, to `in` for the band value `v`.
    static float bandSaturator(float in, float v, float b, float k) noexcept
    {
        return in + k * halfAsinhOfDouble(b * v);
    }
    static float highBandSaturator(float in, float gain, float& s, float g, float b,
                                   float k) noexcept
    {
        // The gain acts before the saturator, so a larger one also saturates harder; a negative
        // one subtracts the band.
        return bandSaturator(in, gain * highPass(in, s, g), b, k);
    }
    static float lowBandSaturator(float in, float gain, float& s, float g, float b,
                                  float k) noexcept
    {
        return bandSaturator(in, gain * lowPass(in, s, g), b, k);
    }

    void processDullStage(Block& x, float amount) noexcept
    {
        const float a = 1.f - (1.f - amount) * (1.f - amount);
        float gr[blockSize], cl[blockSize], chp[blockSize], lv[blockSize];
        // The band gain runs from -36 dB, almost nothing, to +3 dB.
        smooth(this->dbToLinear(39.f * a - 36.f), dulling[0], gr);
        // The cutoff falls from 20000 to 2000 Hz; an amount of 0.5 gives a = 0.75 and 6500 Hz. It
        // is not a table frequency, so its coefficient is computed for each block.
        smooth(coefficientOf(std::fmax(20000.f - 18000.f * a, 0.001f), rateFloat), dulling[1], cl);
        // Moves with the square of the amount from 0.001 Hz, in effect no high-pass, toward 100
        // Hz; half the amount goes a quarter of the way.
        smooth(coefficient(f0_001) + amount * amount * (coefficient(f100) - coefficient(f0_001)),
               dulling[2], chp);
        // Also a divisor in the loop; the target stays between 0.25 and 0.075.
        smooth(0.25f - 0.175f * a, dulling[3], lv);
        const float g700 = coefficient(f700), g1200 = coefficient(f1200),
                    g2000 = coefficient(f2000), g3000 = coefficient(f3000);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& st = channels[ch].dull;
            for (int n = 0; n < blockSize; ++n)
            {
                // In all four calls the input scale times the last factor is 1 (50 * 0.02, 20 *
                // 0.05 and so on), so a quiet band is added or subtracted at plain gain `gr`.
                // Louder bands are compressed, and the opposite signs within each pair then no
                // longer balance.
                float v = highBandSaturator(x[ch][n], -gr[n], st[0], g3000, 50.f, 0.02f);
                v = highBandSaturator(v, gr[n], st[1], g2000, 20.f, 0.05f);
                v = lowBandSaturator(v, -gr[n], st[2], g700, 13.333333f, 0.075f);
                v = lowBandSaturator(v, gr[n], st[3], g1200, 25.f, 0.04f);
                const float l = lowPass(v, st[4], cl[n]);
                const float h = l - lowPass(l, st[5], chp[n]);
                x[ch][n] = lv[n] * rationalTanh(h / lv[n]);
            }
        }
    }

    struct SaturationChannel
    {
        // The two emphasis choices share their filter states, and so do the de-emphases.
        std::array<float, 4> emphasis{}, deEmphasis{};
        float measure{0}, restore3000{0}, restore8000{0};
    };

    struct Channel
    {
        float inputBlocker{0}, outputBlocker{0};
        // One state per one-pole of the bass stage; sharing an index between two filters would mix
        // their memories.
        std::array<float, 11> bass{};
        SaturationChannel saturation;
        NoiseChannel noise;
        std::array<float, 6> dull{};
    };

    struct NoiseShared
    {
        // The seeds must differ, or both generators would produce the same sequence and the
        // channels would differ in level only.
        float generator[2]{1.f, 2.f};
        float smoothers[4]{};
    };

    std::array<float, numFrequencies> table{};
    // Kept after reset because the noise detector and the dulling cutoff need the rate in each
    // block.
    float rateFloat{48000.f};
    // Input gain, output gain and mix, in that order.
    std::array<float, 3> inSmooth{};
    std::array<float, 6> bass{};
    std::array<float, 3> saturation{};
    NoiseShared noise;
    std::array<float, 4> dulling{};
    Channel channels[2];
};
} // namespace nxa::effects::bonsai
