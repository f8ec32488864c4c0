/*
 * nxa::voice_effects::generator::FourVoiceResonator: four feedback delay lines, the voices of a
 * four-note chord, rung by the input. Each voice's delay is one period of its chord tone; what
 * it reads is scaled by the feedback gain (0.65 .. 1 from "Feedback"), softly saturated by
 * sqrt(2) x / (x^2 + 1), low-passed at 65 semitones above A440, high-passed three octaves
 * below the tone and written back together with the input. The small-signal loop gain is
 * sqrt(2) times the feedback gain, so the voices ring on by themselves above a gain of about
 * 0.71 ("Feedback" about 0.17) and the saturation holds them at a bounded level.
 *
 * "Chord" (six kinds in just or equal "Tuning") and "Inversion" (the lower voices an octave
 * up) set the four ratios; "Polarity" "Inv" tunes the loop an octave up and inverts what is fed
 * back. The root lies no lower than 55 Hz: a lower base is lifted by octaves. With "Stereo" on
 * each voice sits at its own place in a constant-power spread that a random draw rotates at
 * every initialisation.
 *
 * The four voices share one ring from the host's memory pool, N = 2^sizeId floats covering at
 * least 100 ms at the processor's rate, their write heads N/4 apart; the four voices are the
 * four lanes of one vector. Without a ring (none initialised, or the pool ran out) and after a
 * non-finite sample the effect writes silence; the latter also clears the ring and filters.
 *
 * Floats: 0 "Base Freq" / "Base Offset", 1 "Feedback". Ints: 0 "Stereo", 1 "Polarity", 2
 * "Chord", 3 "Inversion", 4 "Tuning" (each held within its range).
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <xmmintrin.h>

#include <nxa/filters/FilterModels.h>
#include <nxa/filters/FilterUnit.h>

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

    static constexpr float chordRatios[2][6][4]{{{1.f, 5.f / 4, 3.f / 2, 15.f / 8},
                                                 {1.f, 5.f / 4, 3.f / 2, 7.f / 4},
                                                 {1.f, 6.f / 5, 3.f / 2, 9.f / 5},
                                                 {1.f, 9.f / 8, 4.f / 3, 3.f / 2},
                                                 {1.f, 7.f / 6, 7.f / 5, 7.f / 4},
                                                 {1.f, 7.f / 6, 7.f / 5, 5.f / 3}},
                                                {{1.f, 1.259921f, 1.4983071f, 1.887748f},
                                                 {1.f, 1.259921f, 1.4983071f, 1.7817974f},
                                                 {1.f, 1.1892071f, 1.4983071f, 1.7817974f},
                                                 {1.f, 1.1224622f, 1.3348399f, 1.4983071f},
                                                 {1.f, 1.1892071f, 1.4142137f, 1.7817974f},
                                                 {1.f, 1.1892071f, 1.4142137f, 1.6817929f}}};
    static constexpr float inversionOctaves[4][4]{
        {1.f, 1.f, 1.f, 1.f}, {2.f, 1.f, 1.f, 1.f}, {2.f, 2.f, 1.f, 1.f}, {2.f, 2.f, 2.f, 1.f}};

    /// A ring of size id `id` and its header.
    static constexpr std::uint64_t bytesFor(int id) noexcept
    {
        return (std::uint64_t{1} << id) * 4u + 96u;
    }

    /// The ring sizes of the usual engine rates (48 and 96 kHz) are reserved before the rate is
    /// known, so that a slot's description leaves the pool ready for its voices.
    FourVoiceResonator()
    {
        Config::preReservePool(this, bytesFor(core::delaySizeClass(4800.0)));
        Config::preReservePool(this, bytesFor(core::delaySizeClass(9600.0)));
    }
    ~FourVoiceResonator() { releaseRing(); }
    FourVoiceResonator(const FourVoiceResonator&) = delete;
    FourVoiceResonator& operator=(const FourVoiceResonator&) = delete;

    ParamMetaData paramAt(int index) const
    {
        if (index == 0)
        {
            if (keytrack)
            {
                auto r = ParamMetaData().asSemitoneRange(-36.f, 36.f).withName("Base Offset");
                r.shortName = "Base";
                return r;
            }
            auto r =
                ParamMetaData().withHertzDisplay().withBounds(-24.f, 24.f).withName("Base Freq");
            r.defaultValue = 0.f;
            r.shortName = "Base";
            return r;
        }
        if (index == 1)
        {
            auto r = ParamMetaData().asPercent().withName("Feedback");
            r.hasTextForm = true;
            r.defaultValue = 0.75f;
            return r;
        }
        return ParamMetaData().withName("Error");
    }
    ParamMetaData intParamAt(int index) const
    {
        auto labelled = [](const std::vector<std::pair<int32_t, std::string>>& labels, float hi,
                           const char* name)
        {
            auto r = ParamMetaData().withDiscreteValueList(labels, false);
            r.minimum = 0.f;
            r.maximum = hi;
            r.defaultValue = 0.f;
            return r.withName(name);
        };
        switch (index)
        {
        case 0:
        {
            auto r = this->stereoParamMetaData();
            r.defaultValue = 1.f;
            return r;
        }
        case 1:
            return labelled({{0, "Norm"}, {1, "Inv"}}, 1.f, "Polarity");
        case 2:
            return labelled({{0, "∆"}, {1, "7"}, {2, "m7"}, {3, "11"}, {4, "half-dim"}, {5, "dim"}},
                            5.f, "Chord");
        case 3:
            return labelled({{0, "Root"}, {1, "First"}, {2, "Second"}, {3, "Third"}}, 3.f,
                            "Inversion");
        case 4:
            return labelled({{0, "Just"}, {1, "Equal"}}, 1.f, "Tuning");
        default:
        {
            auto r = ParamMetaData().withName("Error");
            r.type = ParamMetaData::INTEGER;
            return r;
        }
        }
    }

    /// The smallest i >= 1 with 2^i at least 100 ms of samples, held within 12 .. 20.
    int sizeId() const noexcept
    {
        return core::delaySizeClass(static_cast<double>(this->getSampleRate() * 100.f) * 0.001);
    }

    void initVoiceEffect() noexcept
    {
        prepareRing(sizeId());
        if (this->getIntParam(0) > 0)
        {
            const float u = rng.uniform24(0.f, 1.f);
            const float* sine = Config::sineTable();
            float g[4];
            for (int v = 0; v < 4; ++v)
            {
                float p = u + static_cast<float>(v) * 0.25f;
                p -= std::floor(p);
                const float x = p * 0.5f * 8192.f;
                const int i = static_cast<int>(x);
                const float t = x - static_cast<float>(i);
                g[v] = (1.f - t) * sine[i & 8191] + t * sine[(i + 1) & 8191];
            }
            for (int v = 0; v < 4; ++v)
            {
                panLeft[v] = g[v];
                panRight[v] = g[(v + 2) & 3];
            }
        }
        else
            for (int v = 0; v < 4; ++v)
                panLeft[v] = panRight[v] = 1.f;
        ringRate = this->getSampleRate();
        feedbackTarget = this->getFloatParam(1);
        prepareFilters();
    }
    /// The delays of the note's chord, which the first block ramps to.
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        float d[4];
        chordDelays(pitch, d);
        std::copy_n(d, 4, delayTarget);
    }
    const float* delayTargets() const noexcept { return delayTarget; }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        if (!ring)
            return silence(outL, outR);
        run(inL, inR, outL, outR, pitch);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        if (!ring)
            return silence(out, nullptr);
        run(in, nullptr, out, nullptr, pitch);
    }
    /// The mono input feeds the voices through their right gains only: the left input is the
    /// input times -0 (silent for every finite sample).
    void processMonoToStereoEffect(const float* in, float* outL, float* outR, float pitch)
    {
        float left[blockSize];
        for (int i = 0; i < blockSize; ++i)
            left[i] = in[i] * -0.f;
        processStereo(left, in, outL, outR, pitch);
    }

    bool keytrack{false};

  private:
    static void silence(float* a, float* b) noexcept
    {
        std::fill_n(a, blockSize, 0.f);
        if (b)
            std::fill_n(b, blockSize, 0.f);
    }

    void releaseRing() noexcept
    {
        if (ring)
            Config::returnBlock(this, reinterpret_cast<std::byte*>(ring), bytesFor(ringId));
        ring = nullptr;
        ringId = 0;
    }
    /// Holds a cleared ring of size id `id`, its write heads a quarter apart. A plain processor
    /// (a slot's description among them) also reserves for its oversampled twin's size.
    void prepareRing(int id) noexcept
    {
        if (ring && ringId != id)
            releaseRing();
        if constexpr (Config::oversamplingFactor == 1)
            if (id < 20)
                Config::preReservePool(this, bytesFor(id + 1));
        if (!ring)
        {
            Config::preReservePool(this, bytesFor(id));
            ring = reinterpret_cast<float*>(Config::checkoutBlock(this, bytesFor(id)));
            ringId = ring ? id : 0;
        }
        if (!ring)
            return;
        const std::uint32_t n = std::uint32_t{1} << id;
        std::memset(ring, 0, n * sizeof(float));
        mask = n - 1u;
        for (std::uint32_t v = 0; v < 4; ++v)
            wp[v] = v * (n / 4u);
    }

    void prepareUnit(nxa::filters::FourLaneFilter& unit, std::int32_t passband) noexcept
    {
        unit.model = 32;
        unit.configuration = {passband, 0, 0, 0};
        unit.valid = false;
        unit.sampleRate = static_cast<double>(ringRate);
        unit.sampleRateReciprocal = 1.0 / static_cast<double>(ringRate);
        for (auto& m : unit.makers)
        {
            m.sampleRate = ringRate;
            m.sampleRateReciprocal = 1.f / ringRate;
            m.blockSize = blockSize;
            m.blockSizeReciprocal = 1.f / static_cast<float>(blockSize);
        }
        for (auto& a : unit.laneActive)
            a = 1;
        // The library serves both configurations; a unit it refused would pass its input.
        if (!unit.prepare())
            unit.kernel = nxa::filters::passThroughKernel;
    }
    void prepareFilters() noexcept
    {
        prepareUnit(lowpass, nxa::filters::passband::Lowpass);
        prepareUnit(dcBlocker, nxa::filters::passband::Highpass);
        lowpass.makers[0].computeCoefficients(65.f, 0.f, static_cast<std::uint32_t>(lowpass.type),
                                              static_cast<std::uint32_t>(lowpass.subType), 0.f);
        for (int v = 1; v < 4; ++v)
            lowpass.makers[v] = lowpass.makers[0];
    }

    /// The tone pitch (semitones from A440) of the loop: the base, lifted by octaves to no lower
    /// than -36, plus an octave for "Inv".
    float tonePitch(float pitch, int polarity) const noexcept
    {
        float b = (keytrack ? pitch : 0.f) + this->getFloatParam(0);
        if (!std::isfinite(b))
            b = 0.f;
        if (b < -36.f)
        {
            float r = std::fmod(b + 36.f, 12.f);
            if (r < 0.f)
                r += 12.f;
            b = -36.f + r;
        }
        return b + 12.f * static_cast<float>(polarity);
    }
    int polarity() const noexcept { return std::clamp<int>(this->getIntParam(1), 0, 1); }
    void chordDelays(float pitch, float* d) const noexcept
    {
        const int chord = std::clamp<int>(this->getIntParam(2), 0, 5);
        const int inversion = std::clamp<int>(this->getIntParam(3), 0, 3);
        const int tuning = std::clamp<int>(this->getIntParam(4), 0, 1);
        const float f0 = this->noteToPitchRatio(tonePitch(pitch, polarity())) * 440.f;
        for (int v = 0; v < 4; ++v)
        {
            const float r = chordRatios[tuning][chord][v] * inversionOctaves[inversion][v];
            d[v] = (1.f / (r * f0)) * ringRate;
            // The longest period asked for is 55 Hz's; a delay beyond a fiftieth of a second
            // (or not a number, from tables not yet built) is held there.
            if (!(d[v] <= ringRate * 0.02f))
                d[v] = ringRate * 0.02f;
        }
    }

    void run(const float* inL, const float* inR, float* outL, float* outR, float pitch) noexcept
    {
        const int pol = polarity();
        const float c = tonePitch(pitch, pol);
        // The delay ramp: from the previous target, by repeated addition.
        float target[4], step[4], delays[blockSize][4];
        chordDelays(pitch, target);
        for (int v = 0; v < 4; ++v)
        {
            step[v] = (target[v] - delayTarget[v]) * (1.f / static_cast<float>(blockSize));
            float d = delayTarget[v];
            for (int n = 0; n < blockSize; ++n)
            {
                delays[n][v] = d;
                d += step[v];
            }
            delayCurrent[v] = d;
            delayTarget[v] = target[v];
        }
        // The feedback gain, ramped to reach this block's value on its last sample.
        const float g = std::clamp(this->getFloatParam(1), 0.f, 1.f) * 0.35f + 0.65f;
        float previous = feedbackTarget;
        feedbackTarget = g;
        if (feedbackFirstBlock)
        {
            feedbackFirstBlock = false;
            previous = g;
        }
        float gains[blockSize];
        for (int n = 0; n < blockSize; ++n)
            gains[n] = previous +
                       (g - previous) * static_cast<float>(n + 1) / static_cast<float>(blockSize);
        const float sign = 1.f - 2.f * static_cast<float>(pol);
        // One high-pass for all four voices, three octaves below the tone.
        auto& m0 = dcBlocker.makers[0];
        m0.computeCoefficients(c - 36.f, 0.f, static_cast<std::uint32_t>(dcBlocker.type),
                               static_cast<std::uint32_t>(dcBlocker.subType), 0.f);
        for (int v = 1; v < 4; ++v)
            dcBlocker.makers[v] = m0;
        nxa::filters::LaneCoefficients::copyToUnitState(lowpass);
        nxa::filters::LaneCoefficients::copyToUnitState(dcBlocker);

        const __m128 sqrt2 = _mm_set1_ps(1.4142135f), one = _mm_set1_ps(1.f);
        const __m128 pl = _mm_loadu_ps(panLeft), pr = _mm_loadu_ps(panRight);
        bool finite = true;
        for (int n = 0; n < blockSize; ++n)
        {
            alignas(16) float tap[4];
            for (int v = 0; v < 4; ++v)
            {
                const float d = delays[n][v];
                // A delay that is not a number, or beyond the ring, reads as none.
                const auto k =
                    d >= 0.f && d < static_cast<float>(mask) ? static_cast<std::uint32_t>(d) : 0u;
                const float fr = d - static_cast<float>(k);
                const std::uint32_t gi = (wp[v] - k) & mask, hi = (gi - 1u) & mask;
                tap[v] = (1.f - fr) * ring[gi] + fr * ring[hi];
            }
            const __m128 t = _mm_load_ps(tap);
            __m128 e;
            if (outR)
            {
                alignas(16) float l[4], r[4];
                _mm_store_ps(l, _mm_mul_ps(pl, t));
                _mm_store_ps(r, _mm_mul_ps(pr, t));
                outL[n] = (l[2] + l[3]) + (l[0] + l[1]);
                outR[n] = (r[2] + r[3]) + (r[0] + r[1]);
                e = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(inL[n]), pl),
                               _mm_mul_ps(_mm_set1_ps(inR[n]), pr));
            }
            else
            {
                outL[n] = 0.5f * ((tap[2] + tap[3]) + (tap[0] + tap[1]));
                e = _mm_set1_ps(inL[n]);
            }
            const __m128 x = _mm_mul_ps(_mm_set1_ps(gains[n]), t);
            const __m128 y = _mm_div_ps(_mm_mul_ps(x, sqrt2), _mm_add_ps(_mm_mul_ps(x, x), one));
            const __m128 u = lowpass.kernel(lowpass.state, y);
            const __m128 w = dcBlocker.kernel(dcBlocker.state, u);
            alignas(16) float z[4];
            _mm_store_ps(z, outR ? _mm_add_ps(_mm_mul_ps(_mm_set1_ps(sign), w), e)
                                 : _mm_add_ps(e, _mm_mul_ps(_mm_set1_ps(sign), w)));
            for (int v = 0; v < 4; ++v)
            {
                finite = finite && std::isfinite(z[v]);
                ring[wp[v]] = z[v];
                wp[v] = (wp[v] + 1u) & mask;
            }
        }
        lowpass.copyCoefficientsBackToMakers();
        dcBlocker.copyCoefficientsBackToMakers();
        if (outR)
            for (int n = 0; n < blockSize; ++n)
            {
                outL[n] *= 0.5f;
                outR[n] *= 0.5f;
            }
        // A non-finite sample would keep the voices non-finite: the block is silenced and the
        // ring and filters start again.
        if (!finite)
        {
            silence(outL, outR);
            prepareRing(ringId);
            prepareFilters();
        }
    }

    core::EffectRandom rng;
    float* ring{nullptr};
    int ringId{0};
    std::uint32_t mask{0};
    std::uint32_t wp[4]{};
    float feedbackTarget{0.f};
    bool feedbackFirstBlock{true};
    nxa::filters::FourLaneFilter lowpass{}, dcBlocker{};
    float panLeft[4]{1.f, 1.f, 1.f, 1.f}, panRight[4]{1.f, 1.f, 1.f, 1.f};
    float ringRate{0.f}; // the rate the delays are computed for, set by initialisation
    float delayTarget[4]{}, delayCurrent[4]{};
};
} // namespace nxa::voice_effects::generator
