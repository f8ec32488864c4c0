// The voice's output stage: the block's gain, its pan law and the sends it is written to.
#include "tamsel/voice/Voice.h"

#include "tamsel/EngineResources.h"
#include "tamsel/buffers/BufferPool.h"
#include "tamsel/buffers/SIMDHelpers.h"
#include "tamsel/concurrency/AvxClones.h"
#include "tamsel/concurrency/CpuFeatures.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/dsp/Cents.h"
#include "tamsel/dsp/DecibelGains.h"
#include "tamsel/dsp/Tuning.h"
#include "tamsel/layer/Layer.h"
#include "tamsel/midi/Curve.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"
#include "tamsel/region/Region.h"
#include "tamsel/voice/VoiceLanes.h"

#include <algorithm>
#include <bit>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sfz
{
namespace
{
/// Equal-power pan gains for p in -1..1, 1 on both sides at the centre.
void panGains(float p, float& left, float& right) noexcept
{
    p = std::clamp(p, -1.0f, 1.0f);
    const float angle = (p + 1.0f) * static_cast<float>(std::numbers::pi / 4.0);
    left = std::numbers::sqrt2_v<float> * std::cos(angle);
    right = std::numbers::sqrt2_v<float> * std::sin(angle);
}

/// Sum of a block, in eight running partial sums that run side by side.
float sumOf(const float* values, std::size_t frames) noexcept
{
    std::array<float, 8> partial{};
    std::size_t i = 0;
    for (; i + 8 <= frames; i += 8)
        for (std::size_t k = 0; k < 8; ++k)
            partial[k] += values[i + k];
    float sum = 0.0f;
    for (; i < frames; ++i)
        sum += values[i];
    for (const float p : partial)
        sum += p;
    return sum;
}

/// The voice's last stage: `frame(i, left, right)` gives each output frame, which overwrites
/// `out`, or with sends is added into each send's pair times its gain. One pass per send, with
/// no stop in between (a copy in `out` and a second pass for the sends would cost more).
template <class Frame>
void emitFrames(const AudioSpan<float>& out, std::span<const VoiceSend> sends,
                Frame&& frame) noexcept
{
    const std::size_t frames = out.getNumFrames();
    if (sends.empty())
    {
        float* left = out.getChannel(0);
        float* right = out.getChannel(1);
        for (std::size_t i = 0; i < frames; ++i)
        {
            float l, r;
            frame(i, l, r);
            left[i] = l;
            right[i] = r;
        }
        return;
    }
    for (const VoiceSend& send : sends)
    {
        float* __restrict left = send.left;
        float* __restrict right = send.right;
        const float gain = send.gain;
        for (std::size_t i = 0; i < frames; ++i)
        {
            float l, r;
            frame(i, l, r);
            left[i] += l * gain;
            right[i] += r * gain;
        }
    }
}

/// The gain of a block whose envelope and amplitude controllers hold still: one value.
struct SteadyGain
{
    float value;
    float operator()(std::size_t) const noexcept { return value; }
};

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define TAMSEL_AVX_GAINS 1
/// Whether the processor runs the 256-bit gain pass; found once, when the library loads.
const bool avxGains = CpuFeatures::detect()->hasAVX();

/// The vector form of a steady frame: eight frames of `left` (and `right`) into l and r.
struct SteadyFrames8
{
    __m256 gain, panLeft, panRight, width;

    template <bool stereo>
    __attribute__((target("avx"))) void compute(const float* left, const float* right, __m256& l,
                                                __m256& r) const noexcept
    {
        const __m256 a = _mm256_loadu_ps(left);
        if constexpr (stereo)
        {
            const __m256 half = _mm256_set1_ps(0.5f);
            const __m256 b = _mm256_loadu_ps(right);
            const __m256 mid = _mm256_mul_ps(half, _mm256_add_ps(a, b));
            const __m256 side = _mm256_mul_ps(_mm256_mul_ps(half, _mm256_sub_ps(a, b)), width);
            l = _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(mid, side), gain), panLeft);
            r = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(mid, side), gain), panRight);
        }
        else
        {
            const __m256 x = _mm256_mul_ps(a, gain);
            l = _mm256_mul_ps(x, panLeft);
            r = _mm256_mul_ps(x, panRight);
        }
    }
};

/// emitFrames for a steady gain and pan law, eight frames at a time with 256-bit vectors (no
/// fused multiply-adds, so every product and sum rounds as frame by frame): a mono frame x
/// gives x g gl and x g gr; a stereo frame its mid and side (the side times the width `w`),
/// each sum times g, then times gl or gr.
template <bool stereo>
__attribute__((target("avx"))) void emitSteadyFramesAvx(const AudioSpan<float>& out,
                                                        std::span<const VoiceSend> sends, float g,
                                                        float gl, float gr, float w) noexcept
{
    const std::size_t frames = out.getNumFrames();
    float* left = out.getChannel(0);
    float* right = out.getChannel(1);
    const SteadyFrames8 steady{_mm256_set1_ps(g), _mm256_set1_ps(gl), _mm256_set1_ps(gr),
                               _mm256_set1_ps(w)};
    auto frame1 = [&](std::size_t i, float& l, float& r) noexcept
    {
        if constexpr (stereo)
        {
            const float mid = 0.5f * (left[i] + right[i]);
            const float side = 0.5f * (left[i] - right[i]) * w;
            l = (mid + side) * g * gl;
            r = (mid - side) * g * gr;
        }
        else
        {
            const float x = left[i] * g;
            l = x * gl;
            r = x * gr;
        }
    };
    if (sends.empty())
    {
        std::size_t i = 0;
        for (; i + 8 <= frames; i += 8)
        {
            __m256 l, r;
            steady.compute<stereo>(left + i, right + i, l, r);
            _mm256_storeu_ps(left + i, l);
            _mm256_storeu_ps(right + i, r);
        }
        for (; i < frames; ++i)
            frame1(i, left[i], right[i]);
        return;
    }
    for (const VoiceSend& send : sends)
    {
        float* __restrict sendLeft = send.left;
        float* __restrict sendRight = send.right;
        const __m256 sendGain = _mm256_set1_ps(send.gain);
        std::size_t i = 0;
        for (; i + 8 <= frames; i += 8)
        {
            __m256 l, r;
            steady.compute<stereo>(left + i, right + i, l, r);
            _mm256_storeu_ps(sendLeft + i, _mm256_add_ps(_mm256_loadu_ps(sendLeft + i),
                                                         _mm256_mul_ps(l, sendGain)));
            _mm256_storeu_ps(sendRight + i, _mm256_add_ps(_mm256_loadu_ps(sendRight + i),
                                                          _mm256_mul_ps(r, sendGain)));
        }
        for (; i < frames; ++i)
        {
            float l, r;
            frame1(i, l, r);
            sendLeft[i] += l * send.gain;
            sendRight[i] += r * send.gain;
        }
    }
}
#endif

/// Adds the frames of `out` times each send's gain into the send's pair.
void addToSends(const AudioSpan<float>& out, std::span<const VoiceSend> sends) noexcept
{
    const std::size_t frames = out.getNumFrames();
    for (const VoiceSend& send : sends)
    {
        simd::multiplyAddConstant(send.gain, {out.getChannel(0), frames}, {send.left, frames});
        simd::multiplyAddConstant(send.gain, {out.getChannel(1), frames}, {send.right, frames});
    }
}

/// sumOf over `frames` copies of `value`, with the same additions in the same order.
float sumOfSteady(float value, std::size_t frames) noexcept
{
    float partial = 0.0f;
    for (std::size_t i = 0; i + 8 <= frames; i += 8)
        partial += value;
    float sum = 0.0f;
    for (std::size_t i = frames - frames % 8; i < frames; ++i)
        sum += value;
    for (int k = 0; k < 8; ++k)
        sum += partial;
    return sum;
}

} // namespace

void Voice::updateAverageEnvelope(std::size_t frames) noexcept
{
    if (frames == 0)
        averageEnvelope_ = 0.0f;
    else if (ampEnvelopeSteady_)
    {
        // A held level gives the same average block after block.
        const auto key = std::bit_cast<std::uint32_t>(ampEnvelopeLevel_);
        if (key != steadyAverageKey_ || frames != steadyAverageFrames_)
        {
            steadyAverageKey_ = key;
            steadyAverageFrames_ = static_cast<std::uint32_t>(frames);
            steadyAverage_ = sumOfSteady(ampEnvelopeLevel_, frames) / static_cast<float>(frames);
        }
        averageEnvelope_ = steadyAverage_;
    }
    else
        averageEnvelope_ = sumOf(ampEnvelopeBlock_, frames) / static_cast<float>(frames);
}

void Voice::panLaw(float position, float& left, float& right) noexcept
{
    // The pan law of the last position asked for is kept.
    if (position != panInput_)
    {
        panInput_ = position;
        panGains(position, panLeft_, panRight_);
    }
    left = panLeft_;
    right = panRight_;
}

bool Voice::fitsLanes(const VoiceLanes& lanes, std::size_t frames, std::size_t numSends) noexcept
{
    // A master amplitude other than the envelope takes the voice's own output stage; so do
    // amplitude and pan controllers that move within the block.
    if (numChannels_ != 1 || numActiveFilters_ != 1 || numActiveEqs_ != 0 ||
        !filters_[0].isSingleBiquad() || targets_.masterAmplitude >= 0 ||
        !lanes.canJoin(frames, numSends))
        return false;
    ModMatrix& matrix = resources_.getModMatrix();
    return (targets_.amplitude < 0 || matrix.isConstantBlock(targets_.amplitude)) &&
           (targets_.pan < 0 || matrix.isConstantBlock(targets_.pan));
}

void Voice::joinLanes(VoiceLanes& lanes, float* input, std::span<const VoiceSend> sends,
                      std::span<float> work) noexcept
{
    const std::size_t frames = ampEnvelopeFrames_;
    ModMatrix& matrix = resources_.getModMatrix();
    auto mod = [&](int target) noexcept -> const float*
    { return target >= 0 ? matrix.getModulation(target) : nullptr; };
    // The targets that applyGainAndPan reads, so that the same sources run (fitsLanes found
    // the amplitude and pan steady, and no master amplitude).
    const float* amplitude = mod(targets_.amplitude);
    const float* volume = mod(targets_.volume);
    const float* pan = mod(targets_.pan);
    mod(targets_.width);
    mod(targets_.position);

    VoiceLanes::Entry entry;
    entry.voice = this;
    entry.filter = &filters_[0];
    // The filter's parameters at the block's last frame, as applyFiltersAndEqs takes them.
    auto modAt = [&](int target) noexcept
    { return target >= 0 ? matrix.getModulationAtLastFrame(target) : 0.0f; };
    const FilterSettings& settings = firstFilterSettings_;
    const float cutoff = settings.baseCutoff * centsToRatio(modAt(settings.targets.cutoff));
    entry.glide =
        filters_[0].glideFor(cutoff, settings.baseResonance + modAt(settings.targets.resonance),
                             settings.baseGain + modAt(settings.targets.gain));

    // The gains of applyGainAndPan's mono forms, to the bit.
    const float base = baseGain_ * crossfadeControllerGain();
    const float baseVolume = baseVolumeGain_;
    if (volume != nullptr)
    {
        // The gains of a volume modulation, as applyGainAndPan writes them, over the envelope
        // block (still in the level-1 cache, and read by nothing else in this block).
        updateAverageEnvelope(frames);
        const std::span<float> gain(ampEnvelope_.data(), frames);
        SharedVolumeGains shared{&lanes};
        writeVolumeGains(gain, work, heldEnvelopeOrBlock(), ampEnvelopeLevel_, base, volume,
                         amplitude, amplitude != nullptr, &shared);
        entry.gainsKey = shared.key;
        if (shared.gains == nullptr)
        {
            // The block holds the gains now, not the held level.
            ampEnvelopeWritten_ = true;
            ampEnvelopeBlock_ = gain.data();
            shared.gains = gain.data();
        }
        // Times 1 is exact: the lanes' gains are these.
        entry.envelope = shared.gains;
        entry.base = 1.0f;
        entry.baseVolume = 1.0f;
        entry.amplitude = 1.0f;
    }
    else if (ampEnvelopeSteady_)
    {
        updateAverageEnvelope(frames);
        const float level = ampEnvelopeLevel_;
        entry.steadyGain = amplitude ? base * level * baseVolume * std::max(amplitude[0], 0.0f)
                                     : base * level * baseVolume;
    }
    else
    {
        // The lanes sum the envelope for the block's average as they read it.
        entry.envelope = amplitudeEnvelopeBlock().data();
        entry.averagesEnvelope = true;
        entry.base = base;
        entry.baseVolume = baseVolume;
        // Times 1 is exact: the frames without amplitude controllers keep their bits.
        entry.amplitude = amplitude ? std::max(amplitude[0], 0.0f) : 1.0f;
    }
    panLaw(basePan_ + (pan ? pan[0] : 0.0f), entry.panLeft, entry.panRight);
    lanes.join(entry, input, sends, frames);
}

TAMSEL_AVX_CLONES
void Voice::writeVolumeGains(std::span<float> gain, std::span<float> work, const float* envelope,
                             float heldLevel, float base, const float* volume,
                             const float* amplitude, bool steadyAmplitude,
                             SharedVolumeGains* shared) noexcept
{
    const std::size_t frames = gain.size();
    // base × the held level is what base × envelope[i] gives at every frame.
    const float baseLevel = base * heldLevel;
    if (resources_.getModMatrix().isConstantBlock(targets_.volume))
    {
        // A volume that holds still over the block (controllers): one level.
        const float volumeGain =
            volume[0] != 0.0f ? dbToGain(baseVolumeDb_ + volume[0]) : baseVolumeGain_;
        if (envelope == nullptr)
            std::fill_n(gain.data(), frames, baseLevel * volumeGain);
        else
            for (std::size_t i = 0; i < frames; ++i)
                gain[i] = base * envelope[i] * volumeGain;
    }
    else
    {
        // A moving volume (an LFO): the levels of the block (baseVolumeDb_ + volume[i]) in
        // one pass, their gains read where the cache keeps them when it has them.
        std::uint64_t stamp = 0;
        const float* const levelGains = resources_.getDecibelGainCache().gainsOf(
            baseVolumeDb_, {volume, frames}, work.first(frames),
            resources_.getModMatrix().blockVersion(targets_.volume), stamp);
        if (envelope == nullptr)
        {
            // A held level: the gains are those of another voice of the lanes with the same
            // levels, level and factor, when there is one.
            if (shared != nullptr && stamp != 0 && (steadyAmplitude || amplitude == nullptr))
            {
                shared->key = {stamp, baseLevel,
                               steadyAmplitude ? std::max(amplitude[0], 0.0f) : 1.0f,
                               steadyAmplitude};
                if ((shared->gains = shared->lanes->gainsLike(shared->key)) != nullptr)
                    return;
            }
            for (std::size_t i = 0; i < frames; ++i)
                gain[i] = baseLevel * levelGains[i];
        }
        else
            for (std::size_t i = 0; i < frames; ++i)
                gain[i] = base * envelope[i] * levelGains[i];
    }
    if (steadyAmplitude)
    {
        const float factor = std::max(amplitude[0], 0.0f);
        for (std::size_t i = 0; i < frames; ++i)
            gain[i] *= factor;
    }
    else if (amplitude)
        for (std::size_t i = 0; i < frames; ++i)
            gain[i] *= std::max(amplitude[i], 0.0f);
}

void Voice::applyGainAndPan(const AudioSpan<float>& out, std::span<float> gain,
                            std::span<const VoiceSend> sends) noexcept
{
    const std::size_t frames = out.getNumFrames();
    ModMatrix& matrix = resources_.getModMatrix();
    float* left = out.getChannel(0);
    float* right = out.getChannel(1);
    auto mod = [&](int target) noexcept -> const float*
    { return target >= 0 ? matrix.getModulation(target) : nullptr; };

    // Gain: base gain, controller crossfades, amplitude and volume targets, the envelope.
    const float base = baseGain_ * crossfadeControllerGain();
    const float* masterAmp = mod(targets_.masterAmplitude);
    const float* amplitude = mod(targets_.amplitude);
    const float* volume = mod(targets_.volume);
    const float baseVolume = baseVolumeGain_;
    updateAverageEnvelope(frames);
    const float* pan = mod(targets_.pan);
    const float* width = mod(targets_.width);
    const float* position = mod(targets_.position);
    const Region& region = *region_;

    // The pan stage over the gain of each frame, `gainAt(i)`. With a steady pan, width and
    // position, the gain, the pan and the sends go in one pass; otherwise the frames are worked
    // out in `out` first.
    auto panStage = [&](auto gainAt) noexcept
    {
        if (numChannels_ == 1)
        {
            float gl, gr;
            panLaw(basePan_ + (pan ? pan[0] : 0.0f), gl, gr);
            if (pan == nullptr || matrix.isConstantBlock(targets_.pan))
            {
#if defined(TAMSEL_AVX_GAINS)
                if constexpr (std::is_same_v<decltype(gainAt), SteadyGain>)
                    if (avxGains)
                    {
                        emitSteadyFramesAvx<false>(out, sends, gainAt.value, gl, gr, 0.0f);
                        return;
                    }
#endif
                emitFrames(out, sends,
                           [=](std::size_t i, float& l, float& r) noexcept
                           {
                               const float x = left[i] * gainAt(i);
                               l = x * gl;
                               r = x * gr;
                           });
                return;
            }
            float lastPan = pan[0];
            for (std::size_t i = 0; i < frames; ++i)
            {
                if (pan[i] != lastPan)
                {
                    lastPan = pan[i];
                    panGains(basePan_ + lastPan, gl, gr);
                }
                const float x = left[i] * gainAt(i);
                left[i] = x * gl;
                right[i] = x * gr;
            }
            addToSends(out, sends);
            return;
        }

        float gl, gr;
        if ((pan == nullptr || matrix.isConstantBlock(targets_.pan)) &&
            (position == nullptr || matrix.isConstantBlock(targets_.position)) &&
            (width == nullptr || matrix.isConstantBlock(targets_.width)))
        {
            const float w = region.width + (width ? width[0] : 0.0f);
            const float panOffset = (pan ? pan[0] : 0.0f) + (position ? position[0] : 0.0f);
            if (panOffset != 0.0f)
                panLaw(basePan_ + region.position + panOffset, gl, gr);
            else
                panLaw(basePan_ + region.position, gl, gr);
#if defined(TAMSEL_AVX_GAINS)
            if constexpr (std::is_same_v<decltype(gainAt), SteadyGain>)
                if (avxGains)
                {
                    emitSteadyFramesAvx<true>(out, sends, gainAt.value, gl, gr, w);
                    return;
                }
#endif
            emitFrames(out, sends,
                       [=](std::size_t i, float& l, float& r) noexcept
                       {
                           const float mid = 0.5f * (left[i] + right[i]);
                           const float side = 0.5f * (left[i] - right[i]) * w;
                           const float g = gainAt(i);
                           l = (mid + side) * g * gl;
                           r = (mid - side) * g * gr;
                       });
            return;
        }
        panGains(basePan_ + region.position, gl, gr);
        float lastPanOffset = 0.0f;
        for (std::size_t i = 0; i < frames; ++i)
        {
            const float w = region.width + (width ? width[i] : 0.0f);
            if (pan || position)
            {
                const float panOffset = (pan ? pan[i] : 0.0f) + (position ? position[i] : 0.0f);
                if (panOffset != lastPanOffset)
                {
                    lastPanOffset = panOffset;
                    panGains(basePan_ + region.position + panOffset, gl, gr);
                }
            }
            const float mid = 0.5f * (left[i] + right[i]);
            const float side = 0.5f * (left[i] - right[i]) * w;
            const float g = gainAt(i);
            left[i] = (mid + side) * g * gl;
            right[i] = (mid - side) * g * gr;
        }
        addToSends(out, sends);
    };

    // Amplitude controllers that hold still over the block (the usual case) give one factor,
    // so that no voice reads their block frame by frame.
    const bool steadyAmplitude = amplitude != nullptr && matrix.isConstantBlock(targets_.amplitude);
    if (masterAmp == nullptr && ampEnvelopeSteady_ && volume == nullptr &&
        (amplitude == nullptr || steadyAmplitude))
    {
        // A held envelope and steady amplitude controllers: one gain for the block.
        const float level = ampEnvelopeLevel_;
        const float steadyGain = amplitude
                                     ? base * level * baseVolume * std::max(amplitude[0], 0.0f)
                                     : base * level * baseVolume;
        panStage(SteadyGain{steadyGain});
        return;
    }
    if (volume)
    {
        writeVolumeGains(gain.first(frames), gain, masterAmp ? masterAmp : heldEnvelopeOrBlock(),
                         ampEnvelopeLevel_, base, volume, amplitude, steadyAmplitude);
        const float* const blockGain = gain.data();
        panStage([=](std::size_t i) noexcept { return blockGain[i]; });
        return;
    }
    const float* envelope = masterAmp ? masterAmp : amplitudeEnvelopeBlock().data();
    if (steadyAmplitude)
    {
        const float factor = std::max(amplitude[0], 0.0f);
        panStage([=](std::size_t i) noexcept { return base * envelope[i] * baseVolume * factor; });
    }
    else if (amplitude)
        panStage([=](std::size_t i) noexcept
                 { return base * envelope[i] * baseVolume * std::max(amplitude[i], 0.0f); });
    else
        panStage([=](std::size_t i) noexcept { return base * envelope[i] * baseVolume; });
}
} // namespace sfz
