/*
 * The voice's sample generators: how a voice sets one up per variant at note start (markers,
 * direction, loop rule, kernel), turns its pitch into the generator's fixed-point increment
 * through the pitch tables, runs it for one block, applies the sample-start offset and picks up
 * edited markers while it plays.
 *
 * The owner (the engine side, which knows zones) copies each variant's settings into a
 * `GeneratorVariant`; nothing here looks at the zone tree.
 *
 * Threads: the audio thread (or the thread that owns the engine's audio state). Nothing here
 * allocates, locks or logs.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "voice/VoiceRenderState.h"

namespace klvn::voice
{
/// What a generator takes from its variant. Markers below 0 stand for the sample's own bounds
/// (start 0, end the frame count; the loop the play region).
struct GeneratorVariant
{
    std::int64_t startSample{-1};
    std::int64_t endSample{-1};
    std::int64_t startLoop{-1};
    std::int64_t endLoop{-1};
    std::int32_t interpolationType{0};
    bool loopActive{false};
    bool playReverse{false};
    std::int32_t loopMode{0};      // 0 "during_voice", 1 "while_gated", 2 "for_count"
    std::int32_t loopDirection{0}; // 0 "forward", 1 "alternate"
    std::int32_t loopCountWhenCounted{0};
    std::int64_t loopFade{0};
    float loopCurve{0.80473787f};
};

/// Rates above this (about 1.2 semitones over the sample's own rate) ask for twice the rate.
inline constexpr std::int64_t automaticOversamplingIncrement{18'000'000};

/// Whether the variant's loop is engaged for a note: its loop is active and, when the amplitude
/// envelope follows the sample (`sampleGated`), only a "for_count" loop, so that such a voice
/// always reaches the sample's end.
bool generatorLoopEngaged(const GeneratorVariant& v, bool sampleGated) noexcept;

/// The increment for a pitch `semitones` above the sample's root (the voice's pitch minus the
/// root key, plus the part's tuning and the variant's offset), read through the note and fine
/// pitch tables and saturating about 256 semitones either way: ratio x 2^24 x `sampleRate` x
/// `outputRateInverse`.
std::int64_t generatorIncrement(double semitones, double sampleRate,
                                double outputRateInverse) noexcept;

/// Whether a generator at `increment` with interpolation `interpolationType` asks for the
/// automatic twice-the-rate rendering (never for the two hold interpolations).
bool generatorWantsOversampling(std::int64_t increment, std::int32_t interpolationType) noexcept;

/// Note set-up of generator `g` over `frames`: the playhead at the variant's start (at its end
/// in reverse), the loop engaged or not, the increment and block size, and the kernel of the
/// sample's channels, data type and loop options. False (and not playing) for a sample without
/// frames.
bool startSampleGenerator(SampleGenerator& g, const SampleFrames& frames, const GeneratorVariant& v,
                          bool loopEngaged, std::int64_t increment,
                          std::int16_t blockSize) noexcept;

/// One block of `frameCount` frames (16 or 32) into `left` and `right` (each at least that
/// long; a one-channel sample is copied to both unless `copyMonoToRight` is false, when a voice
/// that keeps its signal mono reads only `left`): sets whether the loop still repeats
/// ("for_count": until its count is played, else while `gated`), runs the kernel unless
/// finished, and updates `playing` and (unless `withReadouts` is false, for a voice whose rows
/// read no position source) the loop and play-region readouts. Every frame of `left` (and of
/// `right`, but for an uncopied one-channel sample) is written, zeros after the sample's end.
/// Inline, so that the voice's block pays no call for it.
inline void runSampleGenerator(SampleGenerator& g, float* left, float* right, int frameCount,
                               bool gated, bool copyMonoToRight = true,
                               bool withReadouts = true) noexcept;
/// The same for a frame count `n` already within 0..VoiceRenderState::maxFrames (the voice's
/// block: 16 or 32), which is taken as it is.
inline void runSampleGeneratorFrames(SampleGenerator& g, float* left, float* right, int n,
                                     bool gated, bool copyMonoToRight,
                                     bool withReadouts = true) noexcept;

/// runSampleGeneratorFrames for a block whose frames nobody hears: the generator moves on as
/// that call would move it, leaving `playing` and the readouts as it leaves them, without
/// rendering the block where the playhead can move on alone (`dsp::skipPlainBlock`); any other
/// block renders into `left` and `right` (one channel only, for a one-channel sample).
inline void skipSampleGeneratorFrames(SampleGenerator& g, float* left, float* right, int n,
                                      bool gated, bool withReadouts) noexcept;

namespace detail
{
/// The block of a generator that no longer plays: zeros, and `playing` cleared.
void silenceSampleGenerator(SampleGenerator& g, float* left, float* right, int n) noexcept;

/// The loop and play-region readouts of the playhead's present position.
[[gnu::always_inline]] inline void takeGeneratorReadouts(dsp::SamplePlayhead& ph) noexcept
{
#if defined(__SSE2__)
    // Both in one pair of lanes: lane by lane the same conversions and division.
    const __m128i offsets =
        _mm_sub_epi32(_mm_set1_epi32(ph.position),
                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ph.readoutStarts)));
    const __m128 readouts = _mm_and_ps(
        _mm_cvtpd_ps(_mm_div_pd(_mm_cvtepi32_pd(offsets), _mm_loadu_pd(ph.readoutLengths))),
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ph.readoutMasks))));
    if (ph.inLoop)
        ph.loopReadout = _mm_cvtss_f32(readouts);
    ph.sampleReadout = _mm_cvtss_f32(_mm_shuffle_ps(readouts, readouts, 1));
#else
    const auto readout = [&ph](int k) noexcept
    {
        return ph.readoutMasks[k] != 0
                   ? static_cast<float>((ph.position - ph.readoutStarts[k]) / ph.readoutLengths[k])
                   : 0.f;
    };
    if (ph.inLoop)
        ph.loopReadout = readout(0);
    ph.sampleReadout = readout(1);
#endif
}
} // namespace detail

/// Moves the start by `target` (0..1) of the sample's length: forward from the start (at most the
/// end), in reverse back from the end (at least the start, at most the last frame).
void applyGeneratorStartOffset(SampleGenerator& g, float target) noexcept;

/// Re-reads the variant's markers (clamped into the sample) and loop settings into a playing
/// generator, keeping its loop options from note start; does nothing when the sample's frame
/// count differs from the one the generator was set up with.
void refreshSampleGenerator(SampleGenerator& g, const GeneratorVariant& v,
                            std::int64_t sampleFrames) noexcept;

inline void runSampleGenerator(SampleGenerator& g, float* left, float* right, int frameCount,
                               bool gated, bool copyMonoToRight, bool withReadouts) noexcept
{
    runSampleGeneratorFrames(g, left, right, std::clamp(frameCount, 0, VoiceRenderState::maxFrames),
                             gated, copyMonoToRight, withReadouts);
}

[[gnu::always_inline]] inline void runSampleGeneratorFrames(SampleGenerator& g, float* left,
                                                            float* right, int n, bool gated,
                                                            bool copyMonoToRight,
                                                            bool withReadouts) noexcept
{
    auto& ph = g.playhead;
    if (!g.playing || !g.kernel || ph.finished) [[unlikely]]
        return detail::silenceSampleGenerator(g, left, right, n);
    // The playhead's derived values follow its markers: startPlayhead and updatePlaybackBounds,
    // the only writers of a generator's markers, recompute them.
    ph.keepLooping = g.loopMode == 2 ? (g.loopCountWhenCounted - 1 > ph.loopCount) : gated;
    ph.blockSize = static_cast<std::int16_t>(n);
    g.buffers.outputLeft = left;
    g.buffers.outputRight = right;
    g.buffers.copyMonoToRight = copyMonoToRight;
    g.kernel(ph, g.buffers);
    g.playing = !ph.finished;
    // The readouts (position - start) / length, each rounded from double to float, 0 for an
    // empty loop or region.
    if (withReadouts)
        detail::takeGeneratorReadouts(ph);
}

inline void skipSampleGeneratorFrames(SampleGenerator& g, float* left, float* right, int n,
                                      bool gated, bool withReadouts) noexcept
{
    auto& ph = g.playhead;
    if (g.playing && g.kernel && !ph.finished)
    {
        // The loop state and block size the kernel's call would be given.
        ph.keepLooping = g.loopMode == 2 ? (g.loopCountWhenCounted - 1 > ph.loopCount) : gated;
        ph.blockSize = static_cast<std::int16_t>(n);
        // A plain block never reaches the end, so the generator plays on.
        if (dsp::skipPlainBlock(ph, g.buffers))
        {
            if (withReadouts)
                detail::takeGeneratorReadouts(ph);
            return;
        }
    }
    runSampleGeneratorFrames(g, left, right, n, gated, false, withReadouts);
}
} // namespace klvn::voice
