/*
 * Sample playback: the state of one playing sample variant (`SamplePlayhead`), the buffers a
 * kernel reads and writes (`PlaybackBuffers`), the twenty playback kernels chosen by
 * `selectPlaybackKernel`, and `updatePlaybackBounds`, which moves a playing variant onto edited
 * markers.
 *
 * Positions are a frame number with a 24-bit fraction; rates are signed 8.24 fixed point
 * (1.0 = 16,777,216 frames per output frame). A kernel renders one block of `blockSize` frames
 * per call: it reads the sample at the playhead with one of five interpolations
 * (SampleInterpolators.h), steps the playhead, and applies the play region and the loop (one-shot,
 * forward or alternate, repeating for the whole note or only while `keepLooping` is set) with its
 * crossfade at the seam.
 *
 * Every sample channel is readable from frame -8 to frame count + 7 (zero frames around the
 * data); the kernels keep positions inside [0, frame count] and clamp the markers they are given
 * into the sample, so no read leaves those buffers whatever the playhead holds.
 *
 * Threads: the audio thread. Kernels allocate nothing, lock nothing and touch only the playhead
 * and the outputs; several voices may read the same sample data at once.
 */
#pragma once

#include <cstdint>

namespace klvn::dsp
{
/// A variant's interpolation; stored as "sinc", "lin", "zaa", "zoh", "cub".
enum InterpolationTypes : std::int32_t
{
    interpolationSinc = 0,
    interpolationLinear = 1,
    interpolationAntiAliasedHold = 2,
    interpolationHold = 3,
    interpolationCubic = 4,
};

/// 1.0 in the 8.24 fixed point of positions and rates.
inline constexpr std::int64_t playbackUnity{1 << 24};
inline constexpr std::int32_t playbackFractionMask{0xFFFFFF};

struct SamplePlayhead
{
    // A generator keeps the playhead right after its kernel and buffers, so that what a plain
    // block of a one-shot kernel reads or writes (the position and step, the plan's keys and
    // flags, the plan and the lane offsets of its step) ends with the generator's third line.
    // A loop kernel's block also reads the next line (the loop's plan, the direction and the
    // caller's readouts); a block that finds a plan, and the loop-end seam block, the one after
    // (the lane offsets' step, the interpolation, the loop's markers, the seam's state and the
    // plan's bounds).
    // The play region's markers and the fade, which the full kernel reads, come last.
    std::int32_t position{0};
    std::int32_t fraction{0}; // 24 bits
    std::int64_t increment{playbackUnity};
    /// The sense the last kernel call travelled in (`direction` times the sign of `increment`).
    std::int16_t lastDirection{0};
    std::int16_t blockSize{16};
    /// Plain blocks are those of a plan whose key (`planIncrementKey`, `planBlockSizeKey`,
    /// `planKindKey`) matches the playhead's increment, block size and bounds kind (below).
    std::int16_t planBlockSizeKey{0};
    /// Loop passes completed; -1 until the loop region is first reached.
    std::int16_t loopCount{-1};
    std::uint8_t finished{true};
    /// Set by the caller before every call: a conditional loop still repeats.
    std::uint8_t keepLooping{false};
    std::uint8_t inLoop{false};
    std::uint8_t planKindKey{0};
    /// The sample frame count the plain-block bounds below were found for (set by
    /// `startPlayhead`); a kernel given another count renders every block through its full form.
    std::int32_t boundsFrames{0};
    /// The plain-block plan: found for one increment, block size and bounds kind (with the form
    /// that renders it) by the first kernel call that finds the key changed, and dropped by
    /// `recomputeDerived`. A block whose first position (8.24) lies in [planFirstLow,
    /// planFirstHigh) travels forwards through plain frames only; it moves the position on by
    /// `planAdvance` and leaves the playhead in the loop when its end position lies in
    /// [planInLoopLow, planInLoopHigh). The plan also finds the lane offsets of its step.
    std::int64_t planIncrementKey{0};
    std::int64_t planFirstLow{0};
    std::int64_t planFirstHigh{INT64_MIN};
    std::int64_t planAdvance{0};
    /// For the 256-bit forms, found with the plain-block plan whenever its step differs from
    /// `laneStep` (-1: none yet): the whole frames and the fractions (without their carry) of 8 x
    /// step, and of k x step for the lanes k = 0..7.
    std::int32_t laneEightWhole{0};
    std::int32_t laneEightFraction{0};
    std::int32_t laneWhole[8]{};
    std::int32_t laneFraction[8]{};

    /// +1 or -1: frames are stepped in the sense of `increment` times this sign.
    std::int16_t direction{0};
    std::int16_t startDirection{1};
    /// The lowest position a loop kernel's plain block starts at once the loop has wrapped (its
    /// reads before the loop start would need the seam copy).
    std::int32_t plainFloorLooped{0};
    std::int64_t planInLoopLow{0};
    std::int64_t planInLoopHigh{0};
    /// For the caller's position readouts, the loop's (index 0) and the play region's (index 1):
    /// the start frames, the lengths in frames (end minus start; 1 for an empty one) and a mask
    /// of all ones for a region that is not empty (an empty one reads 0).
    std::int32_t readoutStarts[2]{0, 0};
    double readoutLengths[2]{1.0, 1.0};
    std::uint32_t readoutMasks[2]{0xFFFFFFFFu, 0xFFFFFFFFu};
    /// The caller's readouts after its last block: the position's place in the loop (0..1, from
    /// the last block that ended in the loop) and in the play region (0..1); 0 for an empty loop
    /// or region. No kernel reads or writes them.
    float loopReadout{0.f};
    float sampleReadout{0.f};

    /// What a block that finds a plan reads besides, and what the loop-end seam block reads,
    /// on one line of the generator's: the step the lane offsets were found for, the
    /// interpolation, the loop's markers, the seam's state and the plain-block bounds.
    std::int64_t laneStep{-1};
    std::int32_t interpolation{interpolationSinc};
    std::int32_t loopStart{0};
    std::int32_t loopEnd{1};
    /// Whether the blocks of the present plain-block plan that cross a forward loop's end may
    /// render through the loop-end seam block (its checks that do not depend on the position,
    /// decided by the first such block after the plan is found and dropped with the plan).
    enum SeamPlan : std::uint8_t
    {
        seamUndecided,
        seamNotPlanned,
        seamPlanned,
    };
    std::uint8_t seamPlan{seamUndecided};
    std::uint8_t hasLooped{false};
    /// Exclusive 8.24 bounds of the last position a plain block reads and of the position it
    /// steps to, by the kernel's state: a loop kernel whose loop repeats, a one-shot kernel, a
    /// loop kernel whose loop no longer repeats (the last step bound is the only one on the
    /// next line). 0: no plain blocks.
    enum PlainKind : std::uint8_t
    {
        plainLoopRepeating,
        plainOneShot,
        plainLoopReleased,
    };
    std::int64_t plainReadBound[3]{};
    std::int64_t plainStepBound[3]{};

    std::int32_t playStart{0};
    std::int32_t playEnd{1};
    float playLengthInv{1.f};
    float loopLengthInv{1.f};
    std::int32_t loopFade{0};
    float loopCurve{0.80473787f};

    /// `playLengthInv` and `loopLengthInv` (a length below 2 counts as 1), the two lengths and the
    /// plain-block bounds from the present markers, fade and `boundsFrames`, and drops the
    /// plain-block plan. `startPlayhead` and `updatePlaybackBounds` call it; a caller that writes
    /// those fields itself, or the direction, the interpolation or `finished` (which the plan
    /// was found for), calls it before the next kernel call. Stale bounds or plans never let a
    /// kernel read outside the sample it was started on.
    void recomputeDerived() noexcept;
};

struct PlaybackBuffers
{
    float* outputLeft{nullptr};
    float* outputRight{nullptr};
    /// Frame 0 of the sample's channels, int16 or float frames as the kernel reads them; the
    /// second is read only by two-channel kernels.
    const void* channel0{nullptr};
    const void* channel1{nullptr};
    std::int32_t sampleFrames{0};
    /// A one-channel kernel also writes its frames into `outputRight` (else it leaves it alone).
    bool copyMonoToRight{false};
};

using PlaybackKernel = void (*)(SamplePlayhead&, PlaybackBuffers&);

/// One of the twenty kernels, by index stereo x 16 + floatData x 8 + looping x 4 +
/// forwardLoop x 2 + conditionalLoop; without `looping` the last two flags are ignored.
PlaybackKernel selectPlaybackKernel(bool stereo, bool floatData, bool looping, bool forwardLoop,
                                    bool conditionalLoop) noexcept;
/// The same by the table index 0..31 (others are masked).
PlaybackKernel playbackKernelAt(int index) noexcept;

/// The kernel of the same flags (or index) made for one interpolation (values that are no
/// interpolation type count as sinc): it renders exactly as the general kernel does, without
/// choosing the interpolation on every call; a playhead whose interpolation differs renders
/// through the general kernel.
PlaybackKernel selectPlaybackKernel(bool stereo, bool floatData, bool looping, bool forwardLoop,
                                    bool conditionalLoop, std::int32_t interpolation) noexcept;
PlaybackKernel playbackKernelAt(int index, std::int32_t interpolation) noexcept;

/// The forms a kernel may render frames in. The output is the same in each, bit for bit, but for
/// the float sinc's vector form: it sums its taps in another order, which moves the output by
/// rounding only (about 130 dB below the signal).
enum class PlaybackPaths : std::uint8_t
{
    /// Every block through the full kernel, with its tests frame by frame.
    fullKernel,
    /// Also a block that travels forwards through plain frames only (no seam, fade, wrap or end
    /// within reach) without the full kernel's set-up and per-frame tests.
    plainBlocks,
    /// Also plain frames at linear and sinc interpolation eight at a time with AVX2 (and FMA).
    vectorRuns,
};

/// The forms in use: from the start the vector runs where the processor has AVX2 and FMA, else
/// plain blocks.
PlaybackPaths playbackPaths() noexcept;
/// Chooses the forms (for tests and benchmarks that compare them; never while a kernel runs).
/// Returns false when the vector runs are asked for on a processor without AVX2 and FMA (plain
/// blocks are used then).
bool setPlaybackPaths(PlaybackPaths paths) noexcept;

/// Moves the playhead past its next block of `blockSize` frames without rendering it, exactly as
/// its kernel would move it, when that block is a plain one of the plan the kernel's last block
/// left (the same increment, block size and loop state): for a caller that needs the frames of a
/// block no more than its position (their output is silenced). False, touching nothing, for any
/// other block, which only the kernel itself moves past. Set `keepLooping` as for a kernel call.
bool skipPlainBlock(SamplePlayhead& ph, const PlaybackBuffers& b) noexcept;

/// What a note start fills in for one variant.
struct PlayheadStart
{
    std::int64_t start{0};
    std::int64_t end{0};
    std::int64_t loopStart{0};
    std::int64_t loopEnd{0};
    /// The loop is engaged for this note (else the loop region is the play region).
    bool looping{false};
    bool reverse{false};
    std::int32_t loopFade{0};
    float loopCurve{0.80473787f};
    std::int32_t interpolation{interpolationSinc};
    std::int64_t increment{playbackUnity};
    std::int16_t blockSize{16};
};

/// Note set-up of a freshly constructed playhead over a sample of `sampleFrames` frames: the
/// markers clamped into [0, sampleFrames] (end not before start, loop end not before loop start),
/// position at the start (at the end in reverse), direction and start direction, fade, curve,
/// interpolation, increment and block size; not finished. Loop counters keep their constructed
/// values.
void startPlayhead(SamplePlayhead& playhead, const PlayheadStart& start,
                   std::int32_t sampleFrames) noexcept;

/// Re-applies markers to a playing playhead. The four frames are already clamped into
/// [0, sampleFrames] by the caller; the flags mean what they mean for the selector. Moves a
/// position that an edited loop left behind back into the loop (fraction 0).
void updatePlaybackBounds(SamplePlayhead& playhead, std::int32_t start, std::int32_t end,
                          std::int32_t loopStart, std::int32_t loopEnd, bool looping,
                          bool forwardLoop, bool conditionalLoop) noexcept;
} // namespace klvn::dsp
