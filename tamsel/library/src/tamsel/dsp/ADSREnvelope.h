/*
 * ADSREnvelope: the classic SFZ envelope generator, delay - attack - hold - decay - sustain -
 * release, with a start level.
 *
 * The attack rises linearly from the start level to 1; decay and release are exponential: each
 * approaches its target (sustain, then 0) with a time constant such that the remaining distance
 * has fallen by 60 dB at the end of the segment's time, where the segment snaps to its target.
 * Times are in seconds, levels 0 to 1. The envelope is triggered with a frame delay inside the
 * next block and released at a frame delay; a release that arrives during delay, attack, hold or
 * decay starts from the level reached. Rendering never allocates.
 */
#pragma once

#include "tamsel/dsp/MissedBlockKeeping.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfz
{
struct ADSRParameters
{
    float delay{0.0f};
    float attack{0.0f};
    float hold{0.0f};
    float decay{0.0f};
    float sustain{1.0f};
    float release{0.0f};
    float start{0.0f};
};

class ADSRBlockCache;

class ADSREnvelope
{
  public:
    enum class State : std::uint8_t
    {
        Idle,
        Delay,
        Attack,
        Hold,
        Decay,
        Sustain,
        Release,
        Done,
    };

    /// Remaining distance to the target at the end of an exponential segment (-60 dB).
    static constexpr float exponentialResidual = 0.001f;

    void setSampleRate(float sampleRate) noexcept;
    /// Starts the envelope with these parameters `delayFrames` into the next block.
    void reset(const ADSRParameters& parameters, int delayFrames = 0) noexcept;
    /// Releases `delayFrames` into the next block (ignored when already released or done).
    void startRelease(int delayFrames = 0) noexcept;
    /// Changes the release time; applies to a release that has not started yet.
    void setReleaseTime(float seconds) noexcept;
    /// Takes back a release, pending or under way: the level returns from where it is to the
    /// sustain level over the decay time. Nothing happens outside a release.
    void cancelRelease() noexcept;
    /// Writes the next `output.size()` levels.
    /// With a cache, a moving block that starts in the state of the cache's last block is
    /// copied from it (the same samples), and one that does not is kept there.
    void getBlock(std::span<float> output, ADSRBlockCache* cache = nullptr) noexcept;
    /// True when the next `frames` levels are all one decay or release (no other segment and
    /// no release due within them): such blocks of several envelopes can be written side by
    /// side by renderDecays.
    bool decaysThrough(std::size_t frames) const noexcept;
    /// How many decays run side by side at most.
    static constexpr std::size_t maxDecayLanes = 16;
    /// Writes the next `frames` levels of each envelope (each of which decaysThrough them)
    /// into its output, as getBlock would, several envelopes at a time in the lanes of vectors
    /// (each lane steps as one envelope alone steps, so the levels are the same).
    static void renderDecays(std::span<ADSREnvelope* const> envelopes,
                             std::span<float* const> outputs, std::size_t frames) noexcept;
    /// renderDecays without moving the envelopes on: each envelope's next getBlock of `frames`
    /// takes its block from its output (which must stay as it is until then) and moves on as
    /// rendering it would have. The first of several envelopes in the same state to the bit
    /// (`sameAs[e]` the index of that first one, or e itself) renders the block, the others
    /// take its output. Any other change to the envelope (reset, release) drops the block.
    /// An envelope whose `lastFrameAlone[e]` is set (one whose block is read at its last frame
    /// alone) moves on as the others do, but only the last frame of its output is written.
    static void prepareDecays(std::span<ADSREnvelope* const> envelopes,
                              std::span<float* const> outputs, std::span<const std::size_t> sameAs,
                              std::span<const bool> lastFrameAlone, std::size_t frames) noexcept;
    /// The block prepareDecays left for a getBlock of `frames`, the envelope moved on as that
    /// getBlock moves it; null when there is none. Either way the block is dropped, as by a
    /// getBlock. It stays as it is until the next prepareDecays.
    const float* takePreparedBlock(std::size_t frames) noexcept;
    /// Drops a block prepareDecays left for the next getBlock.
    void dropPreparedBlock() noexcept { prepared_ = nullptr; }
    /// Whether the two are in the same state to the bit (so that they render the same block).
    bool sameState(const ADSREnvelope& other) const noexcept;

    State getState() const noexcept { return state_; }
    bool isReleased() const noexcept { return releasePending_ || state_ == State::Release; }
    /// True while the envelope still has something to play (not idle and not done).
    bool isSmoothing() const noexcept { return state_ != State::Idle && state_ != State::Done; }
    float getLevel() const noexcept { return level_; }
    /// True when the next block is the sustain level throughout (held, no release pending):
    /// getBlock would fill it with getLevel() and change nothing else.
    bool isSteady() const noexcept { return state_ == State::Sustain && !releasePending_; }
    /// When the next `frames` levels are all getLevel() (held at the sustain, or in a hold
    /// that lasts through them, no release due), moves on over them as getBlock would and
    /// returns true; otherwise false, nothing changed.
    bool passHeldFrames(std::size_t frames) noexcept { return isSteady() || passHold(frames); }

  private:
    friend class ADSRBlockCache;
    void renderBlock(std::span<float> output) noexcept;
    /// passHeldFrames for a hold.
    bool passHold(std::size_t frames) noexcept;
    int toFrames(float seconds) const noexcept;
    float coefficientFor(int frames) const noexcept;
    void enter(State state) noexcept;
    /// Writes at most `frames` levels of the current state (fewer when the state ends first,
    /// after its last frame); returns how many.
    std::size_t runState(float* output, std::size_t frames) noexcept;
    /// After `frames` levels of a decay or release written elsewhere: the counts move on and
    /// the segment ends when its last frame was among them.
    void finishDecayFrames(std::size_t frames, float level) noexcept;
    /// The next `frames` decay levels of up to maxDecayLanes envelopes side by side, written to
    /// their outputs (with `lastFrameAlone`, the last frame's alone); the level after the last
    /// frame of each in `ends`. The envelopes do not move on.
    static void decayLanes(ADSREnvelope* const envelopes[], float* const outputs[],
                           std::size_t count, std::size_t frames, float ends[],
                           bool lastFrameAlone = false) noexcept;

    // The running state comes first: a block reads it, and the sample rate and parameters
    // only when a segment starts or two envelopes are compared. An envelope on a cache line of
    // its own then has what every block reads in that one line.
    State state_{State::Idle};
    float level_{0.0f};
    int remaining_{0};     // frames left in the current segment
    float step_{0.0f};     // attack increment
    float coefficient_{0}; // exponential multiplier of the distance to the target
    float target_{0.0f};
    int triggerDelay_{0};
    bool releasePending_{false};
    int releaseDelay_{0};
    /// A block prepareDecays wrote for the next getBlock, its length and the level after it.
    const float* prepared_{nullptr};
    std::size_t preparedFrames_{0};
    float preparedEnd_{0.0f};
    float sampleRate_{48000.0f};
    ADSRParameters parameters_{};
};

/// The last block that an envelope rendered through a moving segment, with the state it started
/// from and the one it ended in. The block depends on that state alone, so an envelope that
/// starts a block in the same state (the voices of a chord struck together) takes a copy in
/// place of rendering it. One cache serves one kind of envelope of many voices, one voice after
/// another.
class ADSRBlockCache
{
  public:
    /// Room for blocks of up to this many frames (allocates: not while a render runs).
    void setSamplesPerBlock(std::size_t frames);

  private:
    friend class ADSREnvelope;
    std::vector<float> block_;
    ADSREnvelope start_{};
    ADSREnvelope end_{};
    std::size_t frames_{0};
    MissedBlockKeeping keeping_;
    bool valid_{false};
};
} // namespace sfz
