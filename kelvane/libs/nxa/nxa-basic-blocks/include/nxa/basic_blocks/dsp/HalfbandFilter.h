/*
 * nxa::basic_blocks::dsp::HalfbandFilter: the polyphase IIR half-band decimator that turns a
 * stereo block rendered at twice the output rate into one at the output rate.
 *
 * Each channel runs two chains (branch A and branch B) of first-order allpass sections
 * y = a * (x - y[-1]) + x[-1], applied separately to the even and to the odd input samples,
 * which on the full-rate stream is the allpass (a + z^-2) / (1 + a z^-2). The output is the
 * average of branch B at each even sample and branch A at the following odd sample. The state
 * and coefficients hold four lanes: lane 0 and 1 the left channel's branch A and B, lane 2 and 3
 * the right's; since only those two products reach the output, a block runs one chain of four
 * lanes (each channel's odd sample through A beside its even sample through B), and the state
 * keeps that chain's lanes: lane 0 the left odd sample's branch A, lane 1 the left even
 * sample's branch B, lanes 2 and 3 the same for the right.
 *
 * Every owner in the program uses six stages per branch with the steep coefficient set. The
 * coefficients are not kept in the filter: it points at one immutable table per steepness and
 * stage count, shared by every filter of that choice, so that the many voices' filters read the
 * same few lines instead of each its own copy. The state carries over from block to block; an
 * owner that needs a clean start assigns a newly constructed filter; one that changes the stage
 * count after a block clears the state.
 */
#pragma once

#include <cstdint>

namespace nxa::basic_blocks::dsp
{
struct alignas(16) HalfbandFilter
{
    static constexpr std::uint32_t maxStages{6};
    /// The largest number of high-rate samples one call processes (the size of its work area).
    static constexpr int maxBlock{256};

    struct alignas(16) Lanes
    {
        float lane[4]{};
    };

    /// The shared, read-only table of maxStages stages that setCoefficients chose (lanes 0 and
    /// 2 branch A, lanes 1 and 3 branch B; the stages from stageCount on hold 0).
    const Lanes* coefficients{nullptr};
    std::uint32_t stageCount{maxStages};
    bool steep{true};
    /// The first stage's last input, in the chain's lanes. Each later stage's last input is
    /// the stage before it's last output, so it is not kept apart; the fields a block reads
    /// (these, the coefficient pointer and the stage count) lie together in 128 bytes.
    Lanes lastInput{};
    Lanes lastOutput[maxStages]{};              // per stage, in the chain's lanes: last output
    Lanes previousOutput{};                     // used only by 2x interpolation
    Lanes outputGain{{0.5f, 0.5f, 0.5f, 0.5f}}; // used only by 2x interpolation

    /// Six stages, steep coefficients, all state zero.
    HalfbandFilter() noexcept { setCoefficients(); }

    /// Points `coefficients` at the shared table for the order 2 * stageCount and the `steep`
    /// choice: stages 0 .. stageCount - 1 loaded, every later stage 0. Leaves the stage state
    /// alone.
    void setCoefficients() noexcept;

    /// Decimates `n` samples per channel at the high rate (even, at most 256) to n / 2: into
    /// outLeft and outRight when given, otherwise over the first n / 2 samples of left and
    /// right (the rest of the input stays as it was).
    void processBlockDown2(float* left, float* right, int n, float* outLeft = nullptr,
                           float* outRight = nullptr) noexcept;
    /// Decimates two filters' blocks of `n` high-rate samples per channel in place, each as its
    /// own processBlockDown2 would (bit for bit): when both run six stages on a processor with
    /// AVX2, the two chains go through one chain of eight lanes, where each stage's steps of the
    /// two filters overlap in time instead of one filter's chain waiting for the other's.
    static void processPairDown2(HalfbandFilter& first, float* firstLeft, float* firstRight,
                                 HalfbandFilter& second, float* secondLeft, float* secondRight,
                                 int n) noexcept;
    /// Sets every stage's state (and the interpolation's last output) to 0, keeping the
    /// coefficients: the next block starts as after construction.
    void clearState() noexcept;
    /// Whether every stage's state holds 0 or a subnormal, so that decimating silence gives
    /// exactly 0 where denormals are flushed (the sections are linear).
    bool restsInSilence() const noexcept;
    void decimateBlock(float* left, float* right, int n, float* outLeft = nullptr,
                       float* outRight = nullptr) noexcept
    {
        processBlockDown2(left, right, n, outLeft, outRight);
    }
};
} // namespace nxa::basic_blocks::dsp
