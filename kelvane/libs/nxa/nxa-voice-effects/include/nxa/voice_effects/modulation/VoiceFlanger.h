/*
 * nxa::voice_effects::modulation::VoiceFlanger: four combs (lanes) a quarter turn apart on a
 * circle that turns at the LFO rate, or wanders along a cubic through random points. Lane k's
 * delay is the base frequency's period over its ratio (1, 1.5, 1.75, 2.25), swung by up to
 * 0.95 Depth of itself by the cosine of its angle; the sine of half its angle pans it with
 * equal-power gains, on the way in and on the way out. What a lane reads back is scaled by the
 * squared feedback, saturated (sqrt 2 x / (x^2 + 1), within +-0.707), low-passed near 18.8 kHz,
 * freed of DC, given the polarity and added to its input. The output is half the lane sum; the
 * slot's mix blends in the dry signal.
 *
 * Floats: 0 "Base Freq" (semitones from A440; "Base Offset" from the played pitch while key
 * tracked, raised by octaves to at least -24), 1 "Feedback", 2 "Rate" (log2 Hz,
 * tempo-syncable), 3 "Depth". Ints: 0 "Stereo", 1 "Polarity", 2 "Rotation".
 *
 * The lanes share one QuadDelayLine whose lanes each keep a quarter of its ring; the ring is
 * sized so that a quarter holds the longest delay (1.95 R / 110 samples) at every rate, and no
 * read delay is below 1 sample, so a lane never reads another lane's data. Without a line the
 * flanger plays silence; a block that is not finite clears the line and the filters.
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include <nxa/basic_blocks/dsp/RNG.h>
#include <nxa/filters/CytomicSVF.h>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/DelayLineHolder.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class VoiceFlanger : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using FourLane = nxa::basic_blocks::dsp::FourLane;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Holder = core::DelayLineHolder<nxa::basic_blocks::dsp::QuadDelayLine>;
    static constexpr float maxDelayMs{50.f};
    static constexpr float ratios[4]{1.f, 1.5f, 1.75f, 2.25f};
    static constexpr float offsets[4]{0.f, 0.25f, 0.5f, 0.75f};

    VoiceFlanger() { Holder::template reserveUsualSizes<Config>(this, maxDelayMs); }
    ~VoiceFlanger() { line.template release<Config>(this); }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            if (keytrack)
                return this->named(ParamMetaData().asSemitoneRange(-36.f, 36.f), "Base Offset",
                                   "Base");
            return this->named(ParamMetaData().withBounds(-24.f, 24.f).withHertzDisplay(),
                               "Base Freq", "Base");
        case 1:
            return this->percentWithDefault(0.75f).withName("Feedback");
        case 2:
        {
            auto r = ParamMetaData().asLfoRate(-7.f, std::log2(10.f)).withName("Rate");
            r.defaultValue = -2.f;
            return r;
        }
        case 3:
            return this->percentWithDefault(0.5f).withName("Depth");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            auto r = this->stereoParamMetaData();
            r.defaultValue = 1.f;
            return r;
        }
        case 1:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Norm"}, {1, "Inv"}}, true)
                .withName("Polarity");
        case 2:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Steady"}, {1, "Random"}}, true)
                .withName("Rotation");
        default:
            return ParamMetaData().withName("Error");
        }
    }

    /// The line's size id: 50 ms, and at least four times the longest delay plus its read
    /// reach, so that a lane's quarter of the ring always holds its own history.
    int sizeId() const noexcept
    {
        const double rate = this->getSampleRate();
        const double quad = 4.0 * (1.95 * rate / 110.0 + 2.0);
        int n = core::delayLineSizeId(rate, maxDelayMs);
        while (n < core::largestDelaySizeId && static_cast<double>(1 << n) < quad)
            ++n;
        return n;
    }
    int heldSizeClass() const noexcept { return line.sizeId; }
    /// The delay targets of the last block (or priming), in samples.
    const float* tapDelays() const noexcept { return delayTarget; }

    void initVoiceEffect() noexcept
    {
        line.template prepare<Config>(this, sizeId(), [](auto& l) { l.setUp(); });
        for (int k = 3; k >= 0; --k)
            points[k] = rng.unipolar();
        keptRate = this->getSampleRate();
        const float l0[4]{0.f, 0.707f, 1.f, 0.707f}, r0[4]{1.f, 0.707f, 0.f, 0.707f};
        std::copy_n(l0, 4, leftTarget);
        std::copy_n(r0, 4, rightTarget);
        feedback.setTargetInstantlyKeepingFirstUse(this->getFloatParam(1));
        const float srInv = this->getSampleRateInv();
        lowPass.clearState();
        dcBlock.clearState();
        const float lp = 440.f * this->noteToPitchRatio(65.f);
        const float dc = 440.f * this->noteToPitchRatio(-60.f);
        const float lpLanes[4]{lp, lp, lp, lp}, dcLanes[4]{dc, dc, dc, dc};
        core::setStateVariableLanes(lowPass, nxa::filters::CytomicSVF::LP, lpLanes, 0.f, srInv);
        core::setStateVariableLanes(dcBlock, nxa::filters::CytomicSVF::HP, dcLanes, 0.f, srInv);
        lowPass.zeroDeltas();
        dcBlock.zeroDeltas();
    }

    /// Primes the delay targets at rotation position 0 for `pitch`.
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        float base[4];
        baseDelays(pitch, base);
        const float d = depth();
        const float c[4]{1.f, 0.f, -1.f, 0.f};
        for (int k = 0; k < 4; ++k)
            delayTarget[k] = base[k] * (1.f + d * c[k]);
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        setUpBlock(pitch, false);
        run(inL, inR, outL, outR);
    }
    void processMonoToStereoEffect(const float* in, float* outL, float* outR, float pitch)
    {
        setUpBlock(pitch, false);
        run(silentBlock, in, outL, outR);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        setUpBlock(pitch, true);
        run(in, nullptr, out, nullptr);
    }

    bool keytrack{false};

  private:
    float depth() const noexcept { return 0.95f * std::clamp(this->getFloatParam(3), 0.f, 1.f); }
    void baseDelays(float pitch, float* out) const noexcept
    {
        float p = (keytrack ? pitch : 0.f) + this->getFloatParam(0);
        // Whole octaves up to at least -24; a value that is not finite plays the lowest base.
        if (!std::isfinite(p))
            p = -24.f;
        else if (p < -24.f)
            p = -24.f + std::fmod(std::fmod(p + 24.f, 12.f) + 12.f, 12.f);
        const float f = 440.f * this->noteToPitchRatio(p);
        for (int k = 0; k < 4; ++k)
            out[k] = keptRate / (f * ratios[k]);
    }
    float sine(float u) const noexcept
    {
        const float* t = Config::sineTable();
        const auto i = static_cast<int>(u);
        const float f = u - static_cast<float>(i);
        return (1.f - f) * t[i & 8191] + f * t[(i + 1) & 8191];
    }
    static float frac(float y) noexcept { return y - std::floor(y); }

    void setUpBlock(float pitch, bool mono) noexcept
    {
        double inc = std::exp2(static_cast<double>(this->getFloatParam(2))) * blockSize /
                     static_cast<double>(this->getSampleRate());
        if (Config::getIsTemposync(this))
        {
            this->updateTempo();
            inc *= this->tempoRatio;
        }
        if (!std::isfinite(inc))
            inc = 0.0;
        phase = std::fmod(phase + inc, 1.0);
        float h = static_cast<float>(phase);
        if (this->getIntParam(2) != 0)
        {
            if (phase - inc <= 0.0)
            {
                points[0] = points[1];
                points[1] = points[2];
                points[2] = points[3];
                points[3] = rng.unipolar();
            }
            const float x = static_cast<float>(phase);
            const float a = points[3] - points[2] - points[0] + points[1];
            const float b = points[0] - points[1] - a;
            const float c = points[2] - points[0];
            h = ((a * x + b) * x + c) * x + points[1];
        }
        float base[4];
        baseDelays(pitch, base);
        const float d = depth();
        float A[4], G[4];
        for (int k = 0; k < 4; ++k)
        {
            const float m = frac(h + offsets[k]);
            A[k] = sine(m * 8192.f);
            G[k] = sine((mono ? frac(static_cast<float>(phase) + offsets[k]) : m) * 0.5f * 8192.f);
        }
        float delays[4], lefts[4], rights[4];
        for (int k = 0; k < 4; ++k)
        {
            delays[k] = std::max(1.f, base[k] * (1.f + d * A[(k + 1) & 3]));
            lefts[k] = G[k];
            rights[k] = G[(k + 2) & 3];
        }
        rampLanes(delayTarget, delays, delayRamp);
        rampLanes(leftTarget, lefts, leftRamp);
        if (!mono)
            rampLanes(rightTarget, rights, rightRamp);
        const float fb = std::clamp(this->getFloatParam(1), 0.f, 1.f);
        feedback.setTarget(fb * fb);
        polarity = 1.f - 2.f * static_cast<float>(this->getIntParam(1));
    }

    /// Sample j runs from the stored target to one step short of the new one, which is stored.
    static void rampLanes(float* stored, const float* next, float (&ramp)[blockSize][4]) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            const float step = (next[k] - stored[k]) / static_cast<float>(blockSize);
            for (int j = 0; j < blockSize; ++j)
                ramp[j][k] = stored[k] + static_cast<float>(j) * step;
            stored[k] = next[k];
        }
    }

    /// One block; `inR` null for the mono path (one output, the left gains only).
    void run(const float* inL, const float* inR, float* outL, float* outR) noexcept
    {
        bool ran = false;
        line.visit(
            [&](auto& l)
            {
                ran = true;
                const FourLane root2 = _mm_set1_ps(1.4142135f), one = _mm_set1_ps(1.f);
                const FourLane s = _mm_set1_ps(polarity);
                for (int j = 0; j < blockSize; ++j)
                {
                    const FourLane tap = l.read(_mm_load_ps(delayRamp[j]));
                    const FourLane gl = _mm_load_ps(leftRamp[j]);
                    alignas(16) float t[4], a[4];
                    _mm_store_ps(t, _mm_mul_ps(gl, tap));
                    outL[j] = 0.5f * ((t[0] + t[1]) + (t[2] + t[3]));
                    FourLane in = _mm_mul_ps(_mm_set1_ps(inL[j]), gl);
                    if (inR)
                    {
                        const FourLane gr = _mm_load_ps(rightRamp[j]);
                        _mm_store_ps(a, _mm_mul_ps(gr, tap));
                        outR[j] = 0.5f * ((a[0] + a[1]) + (a[2] + a[3]));
                        in = _mm_add_ps(in, _mm_mul_ps(_mm_set1_ps(inR[j]), gr));
                    }
                    const FourLane x = _mm_mul_ps(_mm_set1_ps(feedback.values[j]), tap);
                    const FourLane sat =
                        _mm_div_ps(_mm_mul_ps(root2, x), _mm_add_ps(_mm_mul_ps(x, x), one));
                    const FourLane y = dcBlock.step(lowPass.step(sat));
                    l.write(_mm_add_ps(_mm_mul_ps(s, y), in));
                }
            });
        if (ran && core::blockIsFinite(outL, outR, blockSize))
            return;
        std::fill(outL, outL + blockSize, 0.f);
        if (outR)
            std::fill(outR, outR + blockSize, 0.f);
        line.visit([](auto& l) { l.clear(); });
        lowPass.clearState();
        dcBlock.clearState();
    }

    static constexpr float silentBlock[blockSize]{};

    nxa::basic_blocks::dsp::RNG rng{
        nxa::basic_blocks::dsp::RNG::stateFromSeed(core::EffectRandom::seedNext())};
    Holder line;
    core::BlockRamp<blockSize> feedback;
    nxa::filters::CytomicSVF lowPass, dcBlock;
    double phase{0.0};
    float points[4]{};
    float keptRate{0.f};
    alignas(16) float leftRamp[blockSize][4]{};
    alignas(16) float rightRamp[blockSize][4]{};
    alignas(16) float delayRamp[blockSize][4]{};
    float leftTarget[4]{}, rightTarget[4]{}, delayTarget[4]{};
    float polarity{1.f};
};
} // namespace nxa::voice_effects::modulation
