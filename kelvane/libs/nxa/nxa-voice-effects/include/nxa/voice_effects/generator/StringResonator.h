/*
 * nxa::voice_effects::generator::StringResonator: the input excites one or two strings, each a
 * SincDelayLine one period long whose output is fed back with a loop gain just below one
 * ("Decay"). "Stiffness" below 0 puts a low-pass into the loop, above 0 a high-pass, and shifts
 * both strings' tuning by the fraction of a semitone that the filter pulls the pitch away. The
 * strings follow the played note while key tracked (the frequencies are then offsets), else
 * they sit at their frequencies about A440. The output is the strings alone; the slot's mix
 * blends in the dry signal.
 *
 * Floats: 0 "Level" / "Level One", 1 "Level Two", 2 "Frequency (Offset) (One)", 3 the same for
 * string two, 4 "Pan" / "Pan One", 5 "Pan Two", 6 "Decay", 7 "Stiffness". Ints: 0 "Stereo"
 * (the pans apply; otherwise both strings sit in the middle), 1 "Dual String". Names of the
 * controls that do not apply in the current mode are empty.
 *
 * Pans are positions 0 (left) .. 1 (right) on the voice effects' equal-power law `panGain`,
 * sqrt(2) times the fifth-order sine series: a centred string reaches each side at unit gain
 * (1.0001), a hard-panned one its side at 1.4206 (the same power). The excitation takes the
 * inputs by the same law, except at exactly 0, 0.5 and 1 (left alone, the plain sum, right
 * alone). Both strings share the two loop filters; in dual mode the filters
 * are tuned to string two.
 *
 * The lines hold at least 100 ms at the processor's rate (2^12 .. 2^20 samples) and are read
 * before the sample is written. A period is read no shorter than 6 samples, where the sinc taps
 * would reach past the newest sample into the oldest ones; a period longer than the line reads
 * the position wrapped by the line length. Without its lines (no pool block) the resonator plays
 * silence; a block that is not finite clears the lines and the filters and plays silence.
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>

#include <nxa/basic_blocks/dsp/BlockInterpolator.h>
#include <nxa/filters/Biquad.h>

#include "nxa/voice_effects/core/DelayLineHolder.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig>
class StringResonator : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Holder = core::DelayLineHolder<nxa::basic_blocks::dsp::SincDelayLine>;
    using Lerp = nxa::basic_blocks::dsp::BlockInterpolator<blockSize>;
    static constexpr float lineMilliseconds{100.f};
    static constexpr float shortestPeriod{6.f};

    StringResonator() { Holder::template reserveUsualSizes<Config>(this, lineMilliseconds); }
    ~StringResonator()
    {
        delayLinesOne.template release<Config>(this);
        delayLinesTwo.template release<Config>(this);
    }

    ParamMetaData paramAt(int index) const
    {
        const bool dual = this->getIntParam(1) > 0, stereo = this->getIntParam(0) > 0;
        switch (index)
        {
        case 0:
        case 1:
        {
            auto r = ParamMetaData().asPercent().withName(
                index == 0 ? (dual ? "Level One" : "Level") : (dual ? "Level Two" : ""));
            r.defaultValue = index == 0 && !dual ? 1.f : 0.85f;
            return r;
        }
        case 2:
        case 3:
        {
            const char* names[2][2][2] = {
                {{"Frequency", ""}, {"Frequency One", "Frequency Two"}},
                {{"Frequency Offset", ""}, {"Frequency Offset One", "Frequency Offset Two"}}};
            const auto r = keytrack ? ParamMetaData().asSemitoneRange(-48.f, 48.f)
                                    : ParamMetaData().asFrequencyInSemitones();
            return r.withName(names[keytrack][dual][index - 2]);
        }
        case 4:
        case 5:
        {
            auto r = ParamMetaData()
                         .asPercentBipolar()
                         .withValueLabel("L", -1.f, 0.000001f)
                         .withValueLabel("R", 1.f, 0.000001f)
                         .withValueLabel("C", 0.f, 0.005f);
            r.defaultValue = index == 5 ? 1.f : (dual ? -1.f : 0.f);
            const bool named = stereo && (index == 4 || dual);
            return r.withName(!named ? "" : index == 5 ? "Pan Two" : dual ? "Pan One" : "Pan");
        }
        case 6:
        {
            auto r = ParamMetaData().withBounds(0.f, 1.f).withLinearDisplay("", 1.f, 0.f);
            r.defaultValue = 0.8f;
            return r.withName("Decay");
        }
        case 7:
            return ParamMetaData().asPercentBipolar().withName("Stiffness");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
            return this->stereoParamMetaData();
        if (index == 1)
        {
            auto r = ParamMetaData().asSwitch();
            r.defaultValue = 1.f;
            return r.withName("Dual String");
        }
        return ParamMetaData().withName("Error");
    }

    int sizeId() const noexcept
    {
        return core::delayLineSizeId(this->getSampleRate(), lineMilliseconds);
    }

    /// Takes (or keeps) and clears both strings' lines of the current rate's size, whatever the
    /// string mode. The smoothers and the loop filters keep their state.
    void initVoiceEffect() noexcept { reserveDelayMemory(); }
    void reserveDelayMemory() noexcept
    {
        const int n = sizeId();
        const auto setUp = [](auto& line) { line.table = &Config::sincTable(); };
        delayLinesOne.template prepare<Config>(this, n, setUp, 0, false);
        delayLinesTwo.template prepare<Config>(this, n, setUp, 0, false);
        delayLinesOne.visit([this](auto& line) { fillOne.start(line); });
        delayLinesTwo.visit([this](auto& line) { fillTwo.start(line); });
    }

    /// Presets both strings' periods for the note's pitch, so that a processor that has run
    /// blocks starts its next period ramps there; a fresh one still starts at its first targets.
    void setKeytrackPitchEffect(float pitch) noexcept { setInitialPitch(pitch); }
    void setInitialPitch(float pitch) noexcept
    {
        const float c = stiffnessCorrection(this->getFloatParam(7));
        periodOneLerp.jumpTo(period(stringPitch(2, pitch, c)));
        periodTwoLerp.jumpTo(period(stringPitch(3, pitch, c)));
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        const bool dual = this->getIntParam(1) != 0;
        const bool stereo = this->getIntParam(0) != 0;
        const float s = this->getFloatParam(7);
        panOneLerp.setTarget(stereo ? clamp01(this->getFloatParam(4) * 0.5f + 0.5f) : 0.5f);
        if (dual)
            panTwoLerp.setTarget(stereo ? clamp01(this->getFloatParam(5) * 0.5f + 0.5f) : 0.5f);
        prepareBlock(pitch, dual, s);

        const bool ran = runStrings(
            dual, [&](auto& one) { processSingleString(one, s, inL, inR, outL, outR); },
            [&](auto& one, auto& two) { processDualString(one, two, s, inL, inR, outL, outR); });
        finishBlock(ran, outL, outR);
    }

    /// One mono block: the input excites each string, the output is the strings by their
    /// levels; the pans and "Stereo" play no part.
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        const bool dual = this->getIntParam(1) != 0;
        const float s = this->getFloatParam(7);
        prepareBlock(pitch, dual, s);

        const bool ran = runStrings(
            dual, [&](auto& one) { processMonoSingle(one, s, in, out); },
            [&](auto& one, auto& two) { processMonoDual(one, two, s, in, out); });
        finishBlock(ran, out, nullptr);
    }

    /// The semitones by which a stiffness s retunes both strings, against the pitch pull of its
    /// loop filter: up to 0.759 up at -1 (the low-pass flattens), 0.87 down at 1.
    static float stiffnessCorrection(float s) noexcept
    {
        static constexpr float below[5] = {-0.0591202f, -0.122405f, -0.225738f, -0.406056f,
                                           -0.7590243f};
        static constexpr float above[5] = {0.02752047f, 0.09026062f, 0.31f, 0.615f, 0.87f};
        const float* t;
        float h;
        if (s < 0.f)
        {
            h = std::min(4.f, -4.f * s);
            t = below;
        }
        else if (s > 0.f)
        {
            h = std::clamp(4.f * s, 0.f, 4.f);
            t = above;
        }
        else
            return 0.f;
        const int m = std::clamp(static_cast<int>(h), 0, 3);
        const float g = h - static_cast<float>(m);
        return (1.f - g) * t[m] + g * t[m + 1];
    }

    bool keytrack{true};

  private:
    static float clamp01(float x) noexcept { return x > 0.f ? (x < 1.f ? x : 1.f) : 0.f; }

    /// The pitch of the string whose frequency is float `index`, in semitones about A440.
    float stringPitch(int index, float pitch, float correction) const noexcept
    {
        return this->getFloatParam(index) + (keytrack ? pitch : 0.f) - correction;
    }

    /// The string's period in samples, at least `shortestPeriod`; an enormous one (a pitch at
    /// the bottom of the table) is wrapped by the longest line first, which keeps the position
    /// it reads and keeps the delay within what the read's integer part holds.
    float period(float p) const noexcept
    {
        float d = this->getSampleRate() / (440.f * this->noteToPitchRatio(p));
        constexpr float wrapAbove{16777216.f}; // 2^24, a multiple of every line length
        if (!(d < wrapAbove))
            d = std::isfinite(d) ? std::fmod(d, static_cast<float>(1 << 20)) : 0.f;
        return std::max(d, shortestPeriod);
    }

    /// Runs the kernel of the string mode on the lines of the size held (string one's alone, or
    /// both strings'); false without the lines it needs.
    template <typename Single, typename Dual>
    bool runStrings(bool dual, Single&& single, Dual&& both) noexcept
    {
        bool ran = false;
        delayLinesOne.visit(
            [&](auto& one)
            {
                using L = std::remove_reference_t<decltype(one)>;
                if (!dual)
                {
                    ran = true;
                    fillOne.clearAhead(one, periodOneLerp);
                    single(one);
                    fillOne.noteWritten(one);
                }
                else if (auto* two = delayLinesTwo.template as<L>())
                {
                    ran = true;
                    fillOne.clearAhead(one, periodOneLerp);
                    fillTwo.clearAhead(*two, periodTwoLerp);
                    both(one, *two);
                    fillOne.noteWritten(one);
                    fillTwo.noteWritten(*two);
                }
            });
        return ran;
    }

    /// The block's levels, periods and loop gain, and the loop filters' targets: for string one
    /// alone, or for both strings (the filters then left tuned to string two). String two's
    /// smoothers are left as they are while it does not run.
    void prepareBlock(float pitch, bool dual, float s) noexcept
    {
        const float c = stiffnessCorrection(s);
        levelOneLerp.setTarget(clamp01(this->getFloatParam(0)));
        if (dual)
            levelTwoLerp.setTarget(clamp01(this->getFloatParam(1)));
        const float p1 = stringPitch(2, pitch, c), p2 = stringPitch(3, pitch, c);
        prepareLoopFilters(p1, s);
        if (dual)
            prepareLoopFilters(p2, s);
        periodOneLerp.setTarget(period(p1));
        if (dual)
            periodTwoLerp.setTarget(period(p2));
        feedbackLerp.setTarget(feedback(this->getFloatParam(6)));
    }

    static float feedback(float decay) noexcept
    {
        return static_cast<float>(
            std::min(std::sqrt(0.12 * static_cast<double>(clamp01(decay)) + 0.88), 0.99999));
    }

    double omega(float note) const noexcept
    {
        return static_cast<double>(this->noteToPitchRatio(note)) * 2764.601535159018 *
               static_cast<double>(this->getSampleRateInv());
    }

    /// Both loop filters' targets for a string at pitch p and stiffness s: the low-pass cutoff
    /// 69 + 40 s semitones above the string, the high-pass 80 s - 61 semitones above it; the
    /// filter that does not apply sits out of the way (the low-pass above Nyquist passes, the
    /// high-pass at 7.7 Hz).
    void prepareLoopFilters(float p, float s) noexcept
    {
        const float n = p + 69.f;
        float lowNote = 100.f, highNote = -70.f;
        if (s > 0.f)
            highNote = n + (80.f * s - 70.f) - 60.f;
        else
            lowNote = n + 40.f * s;
        lowpass.coeffLowPass(omega(lowNote), 0.707);
        highpass.coeffHighPass(omega(highNote), 0.707);
    }

    /// The equal-power pan law for an angle v in radians: sqrt(2) sin v by its fifth-order
    /// series (single precision).
    static float panGain(float v) noexcept
    {
        return 1.4142135f * (v + v * v * v * (0.008333334f * v * v - 0.16666667f));
    }

    /// The (right, left) angles of a pan position q, 0 left .. 1 right.
    struct PanAngles
    {
        float a, b;
        explicit PanAngles(float q) noexcept
            : a(static_cast<float>(static_cast<double>(q) * (std::numbers::pi / 2))),
              b(static_cast<float>(std::numbers::pi / 2 - static_cast<double>(a)))
        {
        }
    };

    /// The pan law's gains of each sample of a pan ramp, computed ahead of the sample loop.
    struct PanGains
    {
        float left[blockSize], right[blockSize];
        explicit PanGains(const Lerp& q) noexcept
        {
            for (int j = 0; j < blockSize; ++j)
            {
                const PanAngles g(q.ramp[j]);
                left[j] = panGain(g.b);
                right[j] = panGain(g.a);
            }
        }
        /// The excitation of a string at pan position q: the exact positions take the left
        /// alone, the sum or the right alone, the others weigh both sides by the pan law.
        float excitation(float l, float r, float q, int j) const noexcept
        {
            if (q == 0.5f)
                return l + r;
            if (q == 0.f)
                return l;
            if (q == 1.f)
                return r;
            return l * left[j] + r * right[j];
        }
    };

    /// Both lanes through the loop filter the stiffness selects; at 0 (or NaN) neither runs.
    void loopFilter(float s, float& y1, float& y2) noexcept
    {
        if (s < 0.f)
            lowpass.step(y1, y2, y1, y2);
        else if (s > 0.f)
            highpass.step(y1, y2, y1, y2);
    }

    template <typename L>
    void processDualString(L& one, L& two, float s, const float* inL, const float* inR, float* outL,
                           float* outR) noexcept
    {
        const PanGains g1(panOneLerp), g2(panTwoLerp);
        for (int j = 0; j < blockSize; ++j)
        {
            const float l = inL[j], r = inR[j];
            const float e1 = g1.excitation(l, r, panOneLerp.ramp[j], j);
            const float e2 = g2.excitation(l, r, panTwoLerp.ramp[j], j);
            const float o1 = one.read(periodOneLerp.ramp[j]), o2 = two.read(periodTwoLerp.ramp[j]);
            const float f = feedbackLerp.ramp[j];
            float w1 = e1 + f * o1, w2 = e2 + f * o2;
            loopFilter(s, w1, w2);
            one.write(w1);
            two.write(w2);
            const float s1 = w1 * levelOneLerp.ramp[j], s2 = w2 * levelTwoLerp.ramp[j];
            outL[j] = g1.left[j] * s1 + g2.left[j] * s2;
            outR[j] = g1.right[j] * s1 + g2.right[j] * s2;
        }
    }

    template <typename L>
    void processSingleString(L& one, float s, const float* inL, const float* inR, float* outL,
                             float* outR) noexcept
    {
        const PanGains g(panOneLerp);
        for (int j = 0; j < blockSize; ++j)
        {
            const float e = g.excitation(inL[j], inR[j], panOneLerp.ramp[j], j);
            float w = one.read(periodOneLerp.ramp[j]) * feedbackLerp.ramp[j] + e, unused = 0.f;
            loopFilter(s, w, unused);
            one.write(w);
            const float v = w * levelOneLerp.ramp[j];
            outL[j] = g.left[j] * v;
            outR[j] = g.right[j] * v;
        }
    }

    template <typename L>
    void processMonoDual(L& one, L& two, float s, const float* in, float* out) noexcept
    {
        for (int j = 0; j < blockSize; ++j)
        {
            const float x = in[j], f = feedbackLerp.ramp[j];
            float w1 = one.read(periodOneLerp.ramp[j]) * f + x;
            float w2 = two.read(periodTwoLerp.ramp[j]) * f + x;
            loopFilter(s, w1, w2);
            one.write(w1);
            two.write(w2);
            out[j] = w1 * levelOneLerp.ramp[j] + w2 * levelTwoLerp.ramp[j];
        }
    }

    template <typename L>
    void processMonoSingle(L& one, float s, const float* in, float* out) noexcept
    {
        for (int j = 0; j < blockSize; ++j)
        {
            float w = one.read(periodOneLerp.ramp[j]) * feedbackLerp.ramp[j] + in[j], unused = 0.f;
            loopFilter(s, w, unused);
            one.write(w);
            out[j] = w * levelOneLerp.ramp[j];
        }
    }

    /// Silence without lines; a block that is not finite clears the strings and the filters.
    void finishBlock(bool ran, float* l, float* r) noexcept
    {
        lowpass.flushDenormals();
        highpass.flushDenormals();
        if (ran && core::blockIsFinite(l, r, blockSize))
            return;
        std::fill(l, l + blockSize, 0.f);
        if (r)
            std::fill(r, r + blockSize, 0.f);
        delayLinesOne.visit([](auto& line) { line.clear(); });
        delayLinesTwo.visit([](auto& line) { line.clear(); });
        fillOne.full = fillTwo.full = true;
        lowpass.reset();
        highpass.reset();
    }

    /// How much of a line initialisation has made silent. A voice start would otherwise clear
    /// both whole lines (up to 512 KB each); instead the write position starts at 0 and, until
    /// the writes have gone round once, each block first clears the stretch behind the oldest
    /// written sample that its reads can reach (its longest period and the taps), so that
    /// nothing a line held before is ever heard.
    struct LineFill
    {
        bool full{true};             // every sample written (or cleared) since initialisation
        std::int32_t clearedFrom{0}; // ring samples from here on are silent or written

        template <typename L> void start(L& line) noexcept
        {
            line.writePosition = 0;
            std::fill_n(line.buffer + L::length, L::taps, 0.f); // the copy of samples 0..11
            full = false;
            clearedFrom = L::length;
        }
        template <typename L> void clearAhead(L& line, const Lerp& period) noexcept
        {
            if (full)
                return;
            constexpr std::int32_t n = L::length;
            const std::int32_t t = line.writePosition; // samples written so far
            const float longest = std::max(period.ramp[0], period.ramp[blockSize - 1]) + 7.f;
            const std::int32_t low = longest >= static_cast<float>(n)
                                         ? t
                                         : std::max(t, n + t - static_cast<std::int32_t>(longest));
            if (low < clearedFrom)
            {
                std::fill(line.buffer + low, line.buffer + clearedFrom, 0.f);
                clearedFrom = low;
            }
        }
        template <typename L> void noteWritten(const L& line) noexcept
        {
            if (line.writePosition == 0) // block lengths divide the line: the writes went round
                full = true;
        }
    };

    Holder delayLinesOne, delayLinesTwo;
    LineFill fillOne, fillTwo;
    Lerp levelOneLerp, levelTwoLerp, panOneLerp, panTwoLerp, periodOneLerp, periodTwoLerp,
        feedbackLerp;
    nxa::filters::Biquad::BiquadFilter lowpass, highpass;
};
} // namespace nxa::voice_effects::generator
