/*
 * klvn::voice::VoiceRenderState: what one voice keeps from block to block to render its sound,
 * and the kernels that render it.
 *
 * A voice plays up to 16 sample generators (one per variant it sounds), each reading a view of
 * one sample's frames through its playback kernel (voice/SampleGenerators.h), scaled by the
 * variant's level and pan. The
 * amplitude envelope (delay, attack, hold, decay, sustain, release, straight segments) is
 * evaluated once per block and applied as a per-sample ramp from the previous block's value. A
 * running quick fade lowers the gain block by block. The render writes stereo blocks of 16
 * frames, or 32 at twice the rate when its group is oversampled.
 *
 * The voice's owner (the engine side, which knows zones and groups) binds the generators at note
 * start and hands each block its inputs (`BlockInputs`); nothing here looks at the tree.
 *
 * Threads: the audio thread only. Nothing here allocates or locks.
 */
#pragma once

#include <array>
#include <cstdint>

#include "dsp/SamplePlayback.h"

namespace klvn::voice
{
/// The frames of one loaded sample as a generator reads them: float or 16-bit channels (the
/// second null for mono), each readable from the first to the last frame.
struct SampleFrames
{
    const float* floatData[2]{nullptr, nullptr};
    const std::int16_t* int16Data[2]{nullptr, nullptr};
    std::int32_t channels{0};
    std::int64_t frameCount{0};
    double sampleRate{48000.0};

    bool empty() const noexcept
    {
        return channels <= 0 || frameCount <= 0 || (!floatData[0] && !int16Data[0]);
    }
};

/// One sample generator: the playback state of one variant, the kernel chosen for it at note
/// start, and how loud it mixes into the voice.
struct SampleGenerator
{
    SampleFrames frames{};
    dsp::SamplePlayhead playhead{};
    dsp::PlaybackBuffers buffers{};
    dsp::PlaybackKernel kernel{nullptr};
    /// Kernel options of the note: the loop is engaged, forward (else alternate), and left when
    /// the note is released or its count is played ("while_gated", "for_count").
    bool loopEngaged{false};
    bool forwardLoop{true};
    bool exitableLoop{false};
    bool mono{true};
    /// The variant's loop mode (2 "for_count" repeats `loopCountWhenCounted` times in all).
    std::int32_t loopMode{0};
    std::int32_t loopCountWhenCounted{0};
    /// The read position in frames (with its fraction) after the last block, for displays.
    double position{0.0};
    /// After the last block: the position's place in the loop (0..1, while in the loop) and in
    /// the play region (0..1); 0 for an empty loop or region.
    float loopPosition{0.f};
    float samplePosition{0.f};
    /// Variant level and pan as two channel gains.
    float gainLeft{1.f};
    float gainRight{1.f};
    bool playing{false};
    /// The zone variant the generator plays.
    std::int16_t variant{-1};
};

/// The amplitude envelope: one value per block, straight segments.
struct AmplitudeEnvelope
{
    enum Stage : std::int32_t
    {
        delay = 0,
        attack = 1,
        hold = 2,
        decay = 3,
        sustain = 4,
        release = 5,
        finished = 9
    };
    /// Stage lengths as normalised times (0..1, 0 skips the stage; 1 is about 25 s) and the
    /// sustain level 0..1, as the zone's envelope storage holds them.
    struct Settings
    {
        float delay{0.f};
        float attack{0.f};
        float hold{0.f};
        float decay{0.f};
        float sustain{1.f};
        float release{0.5f};
    };

    Stage stage{finished};
    float phase{0.f};
    float output{0.f};
    float releaseStart{0.f};
    float previousOutput{0.f};

    /// Seconds of a stage of normalised time x: 2 * 12501^x - 2 milliseconds.
    static double secondsForTime(float x) noexcept;
    /// A fresh start from 0: delay, or attack when there is none, or hold at 1.0 when neither.
    void start(const Settings& s) noexcept;
    /// Advances one block of `frames` samples at `sampleRate` under `gate`.
    void advance(const Settings& s, bool gate, int frames, double sampleRate) noexcept;
};

struct VoiceRenderState
{
    static constexpr int maxGenerators{16};
    static constexpr int maxFrames{32};

    std::array<SampleGenerator, maxGenerators> generators{};
    std::int16_t generatorCount{0};
    /// Some generator played in the last block.
    bool anyGeneratorPlaying{false};
    /// Position sources of the last block: the loop and play-region positions of the last
    /// generator that wrote them, 1 when any generator is in its loop, and the loop progress
    /// (passes of the first generator over its count, while in a counted loop).
    float loopPositionSource{0.f};
    float samplePositionSource{0.f};
    float inLoopSource{0.f};
    float loopProgressSource{0.f};
    AmplitudeEnvelope amplitudeEnvelope{};

    /// The last block's output gain, the start of this block's ramp.
    float previousGain{0.f};
    bool gainPrimed{false};

    alignas(16) float output[2][maxFrames]{};

    /// What the owner hands each block.
    struct BlockInputs
    {
        AmplitudeEnvelope::Settings envelope{};
        /// Output gain before the envelope and fade (0 silences the voice, as a muted group).
        float gain{1.f};
        /// The render's rate: the host rate, or twice it when oversampled.
        double sampleRate{48000.0};
        int frames{16};
    };

    /// The voice's own note state the block reads: its gate, whether it is parked silent
    /// (dormant), and its quick fade (blocks left, -1 none, counted down here, of a total).
    struct NoteState
    {
        bool gated{false};
        bool dormant{false};
        std::int16_t& fadeBlocksLeft;
        std::int32_t fadeBlocksTotal{8};
    };

    /// Renders one block into `output`. Returns whether the voice still plays afterwards: false
    /// once the envelope finished, no generator plays, or a fade reached 0 (then `fadeEnded`).
    bool renderBlock(const BlockInputs& in, const NoteState& note, bool& fadeEnded) noexcept;
};
} // namespace klvn::voice
