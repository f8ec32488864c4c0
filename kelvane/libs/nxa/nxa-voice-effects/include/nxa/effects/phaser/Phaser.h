/*
 * nxa::effects::phaser::Phaser: the stereo phaser. Each channel runs up to 16 second-order
 * all-pass stages in series with feedback from the channel's last output, the stages spread in
 * pitch above a centre and swept by a four-phase LFO (seven shapes, the right channel up to a
 * quarter cycle ahead with Stereo); a low-pass and a high-pass tone filter, the width stage and a
 * dry/wet mix follow.
 *
 * Controls are taken every eighth block (128 samples): stage and tone coefficients then glide
 * per sample (0.996 current + 0.004 target), the feedback gain ramps over 128 samples and the
 * tone over 16. All 32 stage filters are part of the object, so any Count (held to 1 .. 16)
 * runs without allocating; only the first Count stages of each channel run. The signal entering
 * the stages is held to +-32.
 *
 * The random shapes draw from a minimal-standard generator seeded from the clock at creation
 * (`seed` sets it, for tests).
 *
 * Threads: as the host's effect; `paramAt` allocates and reads no running state.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>

#include <nxa/basic_blocks/dsp/RNG.h>

#include <nxa/filters/Biquad.h>

#include "nxa/effects/core/EffectTemplateBase.h"

namespace nxa::effects::phaser
{
// Work runs at two speeds: `updateControls` turns parameters and the LFO into targets once per
// control interval, and `processBlock` runs the sample loop that moves toward them. The two meet
// in the stage targets, `feedbackRamp`, `toneRamp` and `activeStages`.
template <typename Config> class Phaser : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    static constexpr int numParams{12};
    static constexpr int maxStages{16};
    static constexpr int sineSize{8192};
    // The LFO increment and the span of the feedback ramp both scale with this, so the sweep keeps
    // its speed if it changes. At 48 kHz, 8 blocks of 16 samples give 375 updates a second.
    static constexpr int controlInterval{8}; // blocks between control updates

    // The values count from 0 and are the indices that `describe` switches on, so a new entry
    // needs a case there and a larger `numParams`.
    enum Params
    {
        center,
        feedback,
        sharpness,
        rate,
        depth,
        stereo,
        mix,
        width,
        count,
        spread,
        waveform,
        tone
    };

    Phaser(typename Config::GlobalStorage* global, typename Config::EffectStorage* storage) noexcept
        : Base(global, storage)
    {
        random.seedFromClock();
        // Runs to `sineSize` inclusive: the extra entry lets `shapeAt` read `sine[i + 1]` at the
        // last index, 8,191, without wrapping.
        for (int i = 0; i <= sineSize; ++i)
            sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / sineSize));
    }

    ParamMetaData paramAt(int index) const override { return describe(index); }

    /// The description of parameter `index`; it reads no running state.
    static ParamMetaData describe(int index)
    {
        const auto bipolar = [](const char* name)
        {
            auto r = ParamMetaData().asPercentBipolar().withName(name);
            r.defaultValue = 0.f;
            return r;
        };
        switch (index)
        {
        case center:
            return bipolar("Center");
        case feedback:
            return bipolar("Feedback");
        case sharpness:
            return bipolar("Sharpness");
        case rate:
        {
            auto r = ParamMetaData().asLfoRate(-7.f, 9.f).withName("Rate");
            r.defaultValue = 0.f;
            r.allowsTemposync = true;
            r.allowsDeactivation = true;
            return r;
        }
        case depth:
            return core::namedPercent("Depth", 0.f);
        case stereo:
            return core::namedPercent("Stereo", 0.f);
        case mix:
            return core::namedPercent("Mix", 0.5f);
        case width:
            return Base::widthParamMetaData();
        case count:
        {
            std::map<std::int32_t, std::string> labels;
            for (int k = 1; k < maxStages; ++k)
                labels[k] = std::to_string(k) + " stages";
            labels[maxStages] = "Legacy (4 Stages)";
            auto r = ParamMetaData().withDiscreteValueMap(labels, true).withName("Count");
            r.defaultValue = 4.f;
            return r;
        }
        case spread:
            return core::namedPercent("Spread", 0.f);
        case waveform:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Sine"},
                                       {1, "Triangle"},
                                       {2, "Ramp"},
                                       {3, "Saw"},
                                       {4, "Square"},
                                       {5, "Noise"},
                                       {6, "Sample & Hold"}},
                                      true)
                .withName("Waveform");
        case tone:
        {
            auto r = bipolar("Tone");
            r.allowsDeactivation = true;
            return r;
        }
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    void onSampleRateChanged() override { reset(); }

    /// Seeds the random shapes' generator (0 counts as 1).
    void seed(std::uint32_t s) noexcept
    {
        // Only later draws are affected. Values already in `drawnValue` stay until the phase next
        // wraps, so a repeatable run needs the seed set before the first block that uses a random
        // shape.
        random.state = nxa::basic_blocks::dsp::RNG::stateFromSeed(s);
    }

    // Clears the audio state but leaves the LFO phase, the random lanes and `feedbackRamp` as they
    // are, so the sweep carries on from where it was.
    void reset() noexcept
    {
        for (auto& channel : stages)
            for (auto& s : channel)
                s = Stage{};
        lowTone.reset();
        highTone.reset();
        last[0] = last[1] = 0.f;
        // Jumps rather than ramps, so the tone filters start at the stored setting and do not
        // slide in from an older one.
        toneRamp.jump(std::clamp(finiteOr(this->floatValue(tone), 0.f), -1.f, 1.f));
        mixGain.target = 1.f;
        std::fill(std::begin(mixGain.values), std::end(mixGain.values), 1.f);
        // Makes the next block begin with a control update. After a rate change this matters,
        // because the stage and tone frequencies are computed from the sample rate.
        blockCounter = 0;
    }

    void processBlock(float* left, float* right) noexcept
    {
        if (blockCounter == 0)
            updateControls();
        blockCounter = (blockCounter + 1) % controlInterval;

        float wetL[blockSize], wetR[blockSize];
        for (int k = 0; k < blockSize; ++k)
        {
            const float g = feedbackRamp.value;
            // The feedback is the previous sample's raw stage output, taken before the tone
            // filters, width and mix, so those never colour the loop. The clamp bounds what enters
            // the stages even when input and feedback add up.
            double x[2]{std::clamp(left[k] + g * last[0], -32.f, 32.f),
                        std::clamp(right[k] + g * last[1], -32.f, 32.f)};
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < activeStages; ++i)
                    x[c] = stages[c][i].process(x[c]);
                last[c] = static_cast<float>(x[c]);
            }
            wetL[k] = last[0];
            wetR[k] = last[1];
            feedbackRamp.advance();
            toneRamp.advance();
        }
        for (auto& channel : stages)
            for (auto& s : channel)
                s.flush();
        lowTone.processStereoBlock(wetL, wetR, wetL, wetR, blockSize);
        highTone.processStereoBlock(wetL, wetR, wetL, wetR, blockSize);
        this->apply(wetL, wetR);
        mixGain.setTargetSmoothed(std::clamp(this->floatValue(mix), 0.f, 1.f));
        this->setWidth(this->floatValue(width));
        // `left` and `right` still hold the dry input here, since the wet signal was built in its
        // own buffers; each sample is overwritten only once it has been mixed.
        for (int k = 0; k < blockSize; ++k)
        {
            const float m = mixGain.values[k];
            left[k] = wetL[k] * m + left[k] * (1.f - m);
            right[k] = wetR[k] * m + right[k] * (1.f - m);
        }
    }

  private:
    using Coefficients = core::BiquadCoefficients;

    using Stage = core::GlidingMonoBiquad;

    /// A value that moves to each new target by equal steps over `span` samples, then holds.
    struct SpanRamp
    {
        float value{0.f}, target{0.f}, increment{0.f};
        int remaining{0};
        bool firstRun{true};

        // The very first call starts at the target, giving an increment of 0 instead of a sweep up
        // from 0. `span` must be above 0, as it divides.
        void set(float t, int span) noexcept
        {
            if (firstRun)
                value = t;
            firstRun = false;
            target = t;
            increment = (t - value) / static_cast<float>(span);
            remaining = span;
        }
        void jump(float t) noexcept
        {
            value = target = t;
            increment = 0.f;
            remaining = 0;
            firstRun = false;
        }
        // The last step assigns the target instead of adding, so rounding errors do not build up.
        // From 0 to 1 over 16 samples, 15 additions of 0.0625 reach 0.9375 and the sixteenth call
        // lands on 1.
        void advance() noexcept
        {
            if (remaining > 0 && --remaining == 0)
                value = target;
            else if (remaining > 0)
                value += increment;
        }
    };

    // Needed before `std::clamp`, which lets a NaN through.
    static float finiteOr(float v, float otherwise) noexcept
    {
        return std::isfinite(v) ? v : otherwise;
    }

    // Maps the generator's 1 .. 2,147,483,646 onto -1 .. 1: a draw of 1 gives exactly -1, and the
    // largest draw rounds to 1 as a float.
    float randomBipolar() noexcept
    {
        return static_cast<float>(static_cast<double>(random.next() - 1) / 2147483646.0 * 2.0 -
                                  1.0);
    }

    // `phase` is expected in 0 .. 1. The random shapes ignore it and return the value `stepLfo`
    // left in `lanes[lane]`.
    float shapeAt(int w, float phase, int lane) const noexcept
    {
        switch (w)
        {
        case 0:
        {
            const float at = phase * sineSize;
            const int i = std::clamp(static_cast<int>(at), 0, sineSize - 1);
            return sine[i] + (sine[i + 1] - sine[i]) * (at - static_cast<float>(i));
        }
        case 1:
            // Starts at the top: phase 0 gives 1, 0.25 gives 0 and 0.5 gives -1.
            return std::fabs(2.f * phase - 1.f) * 2.f - 1.f;
        case 2:
        case 3:
        {
            // Rises over 98% of the cycle and falls back over the last 2%, which avoids a hard
            // jump at the wrap. Phase 0.49 gives 0, 0.98 gives 1 and 0.99 is back at 0.
            const float r =
                (phase < 0.98f ? phase / 0.98f : 1.f - (phase - 0.98f) / 0.02f) * 2.f - 1.f;
            return w == 2 ? r : -r;
        }
        case 4:
            if (phase < 0.49f)
                return 1.f;
            if (phase < 0.5f)
                return 50.f - 100.f * phase;
            if (phase < 0.99f)
                return -1.f;
            return 100.f * phase - 99.f;
        default:
            return lanes[lane];
        }
    }

    void stepLfo() noexcept
    {
        const float r = this->powerOfTwo(
            std::clamp(finiteOr(this->floatValue(rate), 0.f) + 15.f, 0.f, 32.f) - 15.f);
        // Cycles per control update, not per sample. With a rate of 1 Hz at 48 kHz and no tempo
        // scaling, 16 * 8 / 48,000 is about 0.0027.
        const float increment = static_cast<float>(r * 16.0 * this->sampleRateInv() *
                                                   this->tempoSyncRatio() * controlInterval);
        const float s = std::clamp(finiteOr(this->floatValue(stereo), 0.f), 0.f, 1.f);
        const int w = core::truncatedWithin(std::round(this->floatValue(waveform)), 0, 6);
        phase += std::isfinite(increment) ? increment : 0.f;
        // Must be read before the whole cycles are removed on the next line, or the wrap that
        // triggers a new random draw would be lost.
        const bool wrapped = phase >= 1.f;
        phase -= std::floor(phase);
        if (w >= 5 && (wrapped || !drawn))
        {
            drawn = true;
            for (auto& v : drawnValue)
                v = randomBipolar();
            // Pulls the two channels' draws together as Stereo falls. At 0 the pull is 0.5 and
            // both become their mean; at 1 it is 0 and they stay independent.
            const float pull = (1.f - s * s * s) * 0.5f;
            const float a = drawnValue[0], b = drawnValue[1];
            drawnValue[0] = a + (b - a) * pull;
            drawnValue[1] = b + (a - b) * pull;
        }
        // Noise closes a fraction of the remaining distance at each update, about 86% over one
        // slow cycle, while Sample & Hold takes the draw at once. The clamp catches overshoot when
        // the increment exceeds 0.5.
        if (w == 5)
            for (int k = 0; k < 4; ++k)
                lanes[k] =
                    std::clamp(lanes[k] + (drawnValue[k] - lanes[k]) * increment * 2.f, -1.f, 1.f);
        else if (w == 6)
            for (int k = 0; k < 4; ++k)
                lanes[k] = drawnValue[k];
        for (int k = 0; k < 2; ++k)
        {
            // The right channel's lead is wrapped again: phase 0.9 with full Stereo gives 1.15,
            // read as 0.15.
            float q = phase + static_cast<float>(k) * s * 0.25f;
            q -= std::floor(q);
            modulation[k] = shapeAt(w, q, k);
        }
    }

    // The numerator is the denominator reversed, so the gain is 1 at every frequency and only the
    // phase turns. For `w` of pi / 2 and `sharp` 0, `alpha` is 0.5, `a1` is 0, and `a2` and `b0`
    // are both 1/3.
    Coefficients allpassOf(double w, float sharp) const noexcept
    {
        // Written as a negated range so that a NaN also takes this branch.
        if (!(w >= 0.0 && w <= std::numbers::pi))
            return {0.0, 0.0, 1.0, 0.0, 0.0};
        // Spans 0.2 .. 1.8 as Sharpness goes from -1 to 1, so the division below never meets 0.
        const double q = sharp * 0.8 + 1.0;
        const double alpha = std::sin(w) / (2.0 * q);
        const double k = 1.0 / (1.0 + alpha);
        Coefficients c;
        c.a1 = -2.0 * std::cos(w) * k;
        c.a2 = (1.0 - alpha) * k;
        c.b0 = c.a2;
        c.b1 = c.a1;
        c.b2 = 1.0;
        return c;
    }

    // `p` counts octaves from 440 Hz: 2 means 1,760 Hz and -2 means 110 Hz, the two ends of
    // Center.
    double omegaOfOctaves(float p) const noexcept
    {
        return 2.0 * std::numbers::pi * 440.0 * this->noteToPitch(12.f * p) * this->sampleRateInv();
    }

    void updateControls() noexcept
    {
        activeStages = core::truncatedWithin(std::round(this->floatValue(count)), 1, maxStages);
        stepLfo();
        const float d = std::clamp(finiteOr(this->floatValue(depth), 0.f), 0.f, 2.f);
        const float c2 = 2.f * std::clamp(finiteOr(this->floatValue(center), 0.f), -1.f, 1.f);
        const float sp = std::clamp(finiteOr(this->floatValue(spread), 0.f), 0.f, 1.f);
        const float sharp = std::clamp(finiteOr(this->floatValue(sharpness), 0.f), -1.f, 1.f);
        for (int c = 0; c < 2; ++c)
        {
            const float m = modulation[c] * d;
            if (activeStages >= 2)
                for (int i = 0; i < activeStages; ++i)
                {
                    // Spread places stage `i` at 2^(2(i + 1) / count) octaves, so four stages at
                    // full Spread sit about 1.41, 2, 2.83 and 4 octaves up. Modulation shrinks
                    // along the chain: 2 octaves for the first stage, half an octave for the
                    // fourth.
                    const float p = c2 +
                                    sp * std::exp2(2.f * static_cast<float>(i + 1) /
                                                   static_cast<float>(activeStages)) +
                                    2.f / static_cast<float>(i + 1) * m;
                    stages[c][i].setTargets(allpassOf(omegaOfOctaves(p), sharp));
                }
            else
            {
                // A single stage ignores Spread and sits a fixed eighth of an octave above the
                // centre.
                stages[c][0].setTargets(allpassOf(omegaOfOctaves(c2 + 0.125f + 2.f * m), sharp));
                stages[c][1].setTargets(allpassOf(omegaOfOctaves(c2 + 1.625f + 1.5f * m), sharp));
            }
        }
        // The 0.95 keeps the loop gain below 1 at full Feedback, so with all-pass stages the
        // resonance dies away. The span equals the time between updates, so the ramp ends just as
        // the next target arrives.
        feedbackRamp.set(std::clamp(finiteOr(this->floatValue(feedback), 0.f), -1.f, 1.f) * 0.95f,
                         controlInterval * blockSize);
        toneRamp.set(std::clamp(finiteOr(this->floatValue(tone), 0.f), -1.f, 1.f), blockSize);

        // Read straight after `set`, this is still the value before the ramp moves, so a new Tone
        // setting reaches the filters at the next control update.
        const float t = toneRamp.value;
        // Tone at 0 or above parks the low-pass at 43 semitones over 440 Hz, about 5.3 kHz; at -1
        // it comes down to 55 Hz.
        lowTone.coeffLowPass(omegaOfOctaves(((t > 0.f ? 67.f : 67.f + 79.f * t) - 24.f) / 12.f),
                             0.707);
        // The mirror case: at 0 or below the high-pass rests near 16 Hz, and at 1 it climbs to
        // about 5.3 kHz.
        highTone.coeffHighPass(omegaOfOctaves(((t > 0.f ? 100.f * t - 33.f : -33.f) - 24.f) / 12.f),
                               0.707);
    }

    Stage stages[2][maxStages];
    int activeStages{4};
    float last[2]{};
    nxa::filters::Biquad::BiquadFilter lowTone, highTone;
    SpanRamp feedbackRamp, toneRamp;
    typename Base::template Ramp<> mixGain;
    int blockCounter{0};
    nxa::basic_blocks::dsp::RNG random;
    float phase{0.f};
    float lanes[4]{};
    float drawnValue[4]{};
    // Lets the first use of a random shape draw at once instead of holding zeros until the phase
    // wraps.
    bool drawn{false};
    float modulation[2]{};
    float sine[sineSize + 1]{};
};
} // namespace nxa::effects::phaser
