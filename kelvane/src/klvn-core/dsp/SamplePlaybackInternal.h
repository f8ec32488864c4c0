// The parts both playback kernel files use: the portable kernels with the plain-block plans
// (SamplePlayback.cpp) and the AVX2 forms with the loop-end seam block (SamplePlaybackAvx2.cpp).
// Internal to this folder; nothing outside it includes this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KLVN_PLAYBACK_AVX2 1
#endif

#include "dsp/SamplePlayback.h"

namespace klvn::dsp
{
// Adds passes to the loop count, which saturates rather than wrapping on a long note.
inline void addLoopPasses(SamplePlayhead& ph, std::int64_t passes) noexcept
{
    ph.loopCount = static_cast<std::int16_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(ph.loopCount) + passes, INT16_MAX));
}

#if KLVN_PLAYBACK_AVX2
// Whether the AVX2 forms run: on a processor with AVX2 and fused multiply-adds, unless a caller
// turned them off. Hidden, so that position-independent code reads it as directly as a variable
// of its own file.
__attribute__((visibility("hidden"))) extern bool vectorRunsOn;
#else
constexpr bool vectorRunsOn{false};
#endif

// A plan's kind key: the plain-block bounds kind of a kernel in its present loop state, plus for
// a plan of the 256-bit forms (`VectorInterp`, their interpolation; -1 for the portable forms)
// `vectorPlan` and 8 x the interpolation: those forms render whole eights of frames at that
// interpolation only.
constexpr int vectorPlan{4};
template <bool Looping, bool ConditionalLoop, int VectorInterp>
inline int plainKindOf(const SamplePlayhead& ph) noexcept
{
    constexpr int form = VectorInterp >= 0 ? vectorPlan + 8 * VectorInterp : 0;
    if constexpr (!Looping)
        return SamplePlayhead::plainOneShot + form;
    else if constexpr (!ConditionalLoop)
        return SamplePlayhead::plainLoopRepeating + form;
    else
        return (ph.keepLooping ? SamplePlayhead::plainLoopRepeating
                               : SamplePlayhead::plainLoopReleased) +
               form;
}

#if KLVN_PLAYBACK_AVX2
// The lane offsets of `step` kept in the playhead for the 256-bit forms, with AVX2 (defined with
// those forms); only while `vectorRunsOn`.
void findLaneSteps8(SamplePlayhead& ph, std::int64_t step) noexcept;
#endif

// Finds the playhead's plain-block plan for its increment and block size and kind key `kind`
// (of a loop kernel when `looping`) but for the lane offsets of its step: true when the plan has
// plain blocks and its step is not `laneStep`, for the caller to find those (findPlainPlan's
// steps, in line, so that a 256-bit form whose pitch moves, which finds a plan in every block,
// takes it without a call and keeps the lane offsets it finds in registers). Plain blocks are
// those of a playhead that is not finished and steps forwards (direction +1, an increment above
// 0 and at most 2^40): the direction and interpolation are the note start's (the kernels that
// plan never turn), and a kernel that finishes drops the plan. A loop kernel's plain blocks start
// at `plainFloorLooped` or later whether or not the loop has wrapped (a block below it renders
// through the full kernel, which gives the same frames).
__attribute__((always_inline)) inline bool findPlainPlanButLanes(SamplePlayhead& ph, int kind,
                                                                 bool looping) noexcept
{
    const int n = ph.blockSize;
    const std::int64_t step = ph.increment;
    ph.planIncrementKey = step;
    ph.planBlockSizeKey = static_cast<std::int16_t>(n);
    ph.planKindKey = static_cast<std::uint8_t>(kind);
    ph.seamPlan = SamplePlayhead::seamUndecided;
    // None yet: no first position lies in an empty range.
    ph.planFirstLow = 0;
    ph.planFirstHigh = INT64_MIN;
    ph.planAdvance = 0;
    ph.planInLoopLow = ph.planInLoopHigh = 0;
    if (ph.finished || ph.direction != 1 || n <= 0 || step <= 0 || step > (std::int64_t{1} << 40) ||
        ((kind & vectorPlan) != 0 && ((n & 7) != 0 || ph.interpolation != kind >> 3)))
        return false;
    // Every read before the read bound, every step before the step bound.
    ph.planFirstLow = looping ? std::int64_t{ph.plainFloorLooped} * playbackUnity : 0;
    const int bounds = kind & 3;
    ph.planFirstHigh =
        std::min(ph.plainReadBound[bounds] - (n - 1) * step, ph.plainStepBound[bounds] - n * step);
    ph.planAdvance = n * step;
    if (looping)
    {
        ph.planInLoopLow = std::int64_t{ph.loopStart} * playbackUnity;
        ph.planInLoopHigh = (std::int64_t{ph.loopEnd} + 1) * playbackUnity;
    }
    return ph.laneStep != step;
}

// The plan found again for a new step alone: true when the last plan had plain blocks for the
// playhead's present block size and kind key `kind`, and the new step has them too (the caller
// then finds the new step's lane offsets). The plan's other inputs stand while its keys do: new
// markers, a new sample or a new start drop the plan (`recomputeDerived`), so does a kernel that
// finishes, and the kernels that plan never turn. So the fields of the step alone are found, each
// as `findPlainPlanButLanes` finds it, and the rest keep the values it would write again: a pitch
// that moves finds its plan in every block.
__attribute__((always_inline)) inline bool findPlainPlanForStep(SamplePlayhead& ph,
                                                                int kind) noexcept
{
    const int n = ph.blockSize;
    const std::int64_t step = ph.increment;
    if (ph.planAdvance == 0 || n <= 0 || ph.planBlockSizeKey != n || ph.planKindKey != kind ||
        step <= 0 || step > (std::int64_t{1} << 40))
        return false;
    ph.planIncrementKey = step;
    // The seam block's decision asks of the step alone that it be at most the loop's length
    // (see decideSeamPlan): a plan that took it keeps it for a step that is.
    if (ph.seamPlan != SamplePlayhead::seamPlanned ||
        step > (std::int64_t{ph.loopEnd} - ph.loopStart) * playbackUnity)
        ph.seamPlan = SamplePlayhead::seamUndecided;
    const int bounds = kind & 3;
    ph.planFirstHigh =
        std::min(ph.plainReadBound[bounds] - (n - 1) * step, ph.plainStepBound[bounds] - n * step);
    ph.planAdvance = n * step;
    return true;
}

// The same as a call, with the lane offsets found by the playhead's own forms (defined with the
// portable kernels).
__attribute__((noinline)) void findPlainPlan(SamplePlayhead& ph, int kind, bool looping) noexcept;

// Whether the playhead's plan is the one of its present increment, block size and kind key.
template <bool Looping, bool ConditionalLoop, int VectorInterp>
__attribute__((always_inline)) inline bool plainPlanCurrent(const SamplePlayhead& ph) noexcept
{
    return ph.increment == ph.planIncrementKey && ph.blockSize == ph.planBlockSizeKey &&
           plainKindOf<Looping, ConditionalLoop, VectorInterp>(ph) == ph.planKindKey;
}

// The block's first position, 8.24 fixed point.
__attribute__((always_inline)) inline std::int64_t blockFirst(const SamplePlayhead& ph) noexcept
{
    return std::int64_t{ph.position} * playbackUnity + (ph.fraction & playbackFractionMask);
}

// Whether a block from `first` travels forwards through plain frames only (no seam copy,
// crossfade, wrap or end within reach, markers already inside the sample and in order), by the
// present plan: so that it can render without the kernel's set-up and per-frame tests.
__attribute__((always_inline)) inline bool
plainBlockFrom(const SamplePlayhead& ph, const PlaybackBuffers& b, std::int64_t first) noexcept
{
    return ph.boundsFrames == b.sampleFrames && b.channel0 != nullptr && first >= ph.planFirstLow &&
           first < ph.planFirstHigh;
}

// Moves the playhead past the plain block from `first` as the full kernel would.
template <bool Looping, bool ConditionalLoop>
__attribute__((always_inline)) inline void movePastPlainBlock(SamplePlayhead& ph,
                                                              std::int64_t first) noexcept
{
    const std::int64_t after = first + ph.planAdvance;
    ph.lastDirection = 1;
    ph.position = static_cast<std::int32_t>(after >> 24);
    ph.fraction = static_cast<std::int32_t>(after & playbackFractionMask);
    ph.inLoop = false;
    if constexpr (Looping)
    {
        bool in = ph.planInLoopLow <= after && after < ph.planInLoopHigh;
        if constexpr (ConditionalLoop)
            in = in && (ph.keepLooping || ph.direction != ph.startDirection);
        ph.inLoop = in;
        if (ph.loopCount < 0 && in)
            ph.loopCount = 0;
    }
}

// Whether the block is a plain one (finding the plan first if it is not current). If so, moves
// the playhead on as the full kernel would and returns the block's first position (8.24 fixed
// point) and its step, for the caller to render the frames from; else returns -1, touching
// nothing but the plan.
template <bool Looping, bool ConditionalLoop, int VectorInterp = -1>
__attribute__((always_inline)) inline std::int64_t
planPlainBlock(SamplePlayhead& ph, const PlaybackBuffers& b, std::int64_t& plainStep) noexcept
{
    if (!plainPlanCurrent<Looping, ConditionalLoop, VectorInterp>(ph)) [[unlikely]]
        findPlainPlan(ph, plainKindOf<Looping, ConditionalLoop, VectorInterp>(ph), Looping);
    const std::int64_t first = blockFirst(ph);
    if (!plainBlockFrom(ph, b, first))
        return -1;
    plainStep = ph.planIncrementKey;
    movePastPlainBlock<Looping, ConditionalLoop>(ph, first);
    return first;
}

// The frame a window copied across a loop's seam reads for frame j: frames from `upper` on
// continue from the loop's start, frames before `lower` from its end (`wrap` frames a pass), each
// held inside the sample's readable frames [-8, frames + 7].
inline std::int64_t seamFrame(std::int64_t j, std::int64_t lower, std::int64_t upper,
                              std::int64_t wrap, std::int64_t frames) noexcept
{
    if (j >= upper)
        j -= wrap * ((j - upper) / wrap + 1);
    else if (j < lower)
        j += wrap * ((lower - j - 1) / wrap + 1);
    return std::clamp<std::int64_t>(j, -8, frames + 7);
}

// Writes the block's left output into the right one too where a one-channel kernel is asked to.
template <bool Stereo>
inline void copyMonoOutput(const SamplePlayhead& ph, const PlaybackBuffers& b) noexcept
{
    if constexpr (!Stereo)
    {
        if (b.copyMonoToRight && ph.blockSize > 0)
            std::memcpy(b.outputRight, b.outputLeft,
                        sizeof(float) * static_cast<std::size_t>(ph.blockSize));
    }
}

// The portable kernels the AVX2 ones fall back on (SamplePlayback.cpp).
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
__attribute__((noinline)) void renderFullBlock(SamplePlayhead& ph, PlaybackBuffers& b) noexcept;
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
void renderSampleBlockFor(SamplePlayhead& ph, PlaybackBuffers& b) noexcept;

#if KLVN_PLAYBACK_AVX2
// The AVX2 runs and kernels the portable ones call (SamplePlaybackAvx2.cpp).
template <typename T, bool Stereo>
__attribute__((target("avx2"))) void linearRun8(const T* left, const T* right, float* outL,
                                                float* outR, int count, std::int64_t pos,
                                                std::int32_t frac, std::int64_t step) noexcept;
template <bool Stereo>
__attribute__((target("avx2"))) void
sinc16Run8(const std::int16_t* left, const std::int16_t* right, float* outL, float* outR, int count,
           std::int64_t pos, std::int32_t frac, std::int64_t step) noexcept;
template <bool Stereo>
__attribute__((target("avx2"))) void
sincFloatRun8(const float* left, const float* right, float* outL, float* outR, int count,
              std::int64_t pos, std::int32_t frac, std::int64_t step) noexcept;
template <typename T, bool Stereo, int Interp>
__attribute__((target("avx2"), noinline)) void
renderPlannedFramesVector(const SamplePlayhead& ph, const PlaybackBuffers& b, int count,
                          std::int64_t x) noexcept;
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
__attribute__((target("avx2"))) void renderSampleBlockVector(SamplePlayhead& ph,
                                                             PlaybackBuffers& b) noexcept;

// The kernels with AVX2 forms, as X(stereo, float data, looping, forward loop, conditional loop,
// interpolation): one-shot and forward loops, over 16-bit frames at sinc and linear
// interpolation and float frames at sinc. Each kernel file instantiates its part of them.
#define KLVN_PLAYBACK_VECTOR_LOOPS(X, stereo, floatData, interp)                                   \
    X(stereo, floatData, false, false, false, interp)                                              \
    X(stereo, floatData, true, true, false, interp)                                                \
    X(stereo, floatData, true, true, true, interp)
#define KLVN_PLAYBACK_VECTOR_KERNELS(X)                                                            \
    KLVN_PLAYBACK_VECTOR_LOOPS(X, false, false, interpolationSinc)                                 \
    KLVN_PLAYBACK_VECTOR_LOOPS(X, false, false, interpolationLinear)                               \
    KLVN_PLAYBACK_VECTOR_LOOPS(X, false, true, interpolationSinc)                                  \
    KLVN_PLAYBACK_VECTOR_LOOPS(X, true, false, interpolationSinc)                                  \
    KLVN_PLAYBACK_VECTOR_LOOPS(X, true, false, interpolationLinear)                                \
    KLVN_PLAYBACK_VECTOR_LOOPS(X, true, true, interpolationSinc)
#endif
} // namespace klvn::dsp
