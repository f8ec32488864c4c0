/*
 * The four processor slots of a voice and how its signal runs through them.
 *
 * Each slot holds a processor built in place (or none), the processor's parameter arrays, and
 * two block ramps smoothing its wet/dry mix and its output gain. Once per block the voice runs
 * the active slots (a processor that exists and is not bypassed) along the zone's routing
 * path: in series, in parallel pairs, all four in parallel, two serial branches in parallel,
 * or three in parallel followed by the fourth. Parallel branches are averaged; the dry signal
 * enters only through each slot's own mix. A mono signal stays mono through processors that
 * keep it so and becomes stereo at the first that does not.
 *
 * Two forms exist: 16-sample blocks at the engine rate and 32-sample blocks at twice the rate.
 *
 * Threads: the audio thread. Nothing here allocates, locks or logs.
 */
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <xmmintrin.h>

#include "dsp/processor/BatchedMonoEntries.h"

namespace klvn::dsp::processor
{
class Processor;
}

namespace nxa::filters
{
struct LaneBlockBatch;
}

namespace klvn::voice
{
/// One value smoothed across a block: the line runs from the previous target to the new one,
/// reaching it at the last sample.
struct BlockLinearRamp
{
    static constexpr int maxBlock{32};
    float previous{0.f};
    /// The first `steadyFrames` samples of the line all hold `previous` (0: not known).
    int steadyFrames{0};
    alignas(16) float line[maxBlock]{};

    /// The line of `n` samples towards `target`. A line of `n` samples that all hold
    /// `previous`, towards the same value, stays: most blocks ask for that, so the question is
    /// asked where the caller is and only a line that moves is drawn.
    [[gnu::always_inline]] void setTarget(float target, int n) noexcept
    {
        if (holds(target, n))
            return;
        drawLine(target, n);
    }
    /// The line of `n` samples holds `target` in every sample already.
    [[gnu::always_inline]] bool holds(float target, int n) const noexcept
    {
        return steadyFrames == n &&
               std::bit_cast<std::uint32_t>(target) == std::bit_cast<std::uint32_t>(previous);
    }
    void drawLine(float target, int n) noexcept
    {
        // The voice's blocks are 16 or 32 samples: their lines are drawn with the count known,
        // in one straight run of stores.
        if (n == 16)
            drawLineOf<16>(target, n);
        else if (n == 32)
            drawLineOf<32>(target, n);
        else
            drawLineOf<0>(target, n);
    }
    /// drawLine over `frames` samples, which are `N` when `N` is not 0.
    template <int N> [[gnu::always_inline]] void drawLineOf(float target, int frames) noexcept
    {
        const int n = N > 0 ? N : frames;
        const float step = (target - previous) / static_cast<float>(n);
        // line[k] = previous + step x (k + 1), four samples at a time.
        const __m128 from = _mm_set1_ps(previous);
        const __m128 by = _mm_set1_ps(step);
        __m128 count = _mm_setr_ps(1.f, 2.f, 3.f, 4.f);
        int k{0};
        for (; k + 4 <= n; k += 4)
        {
            _mm_store_ps(line + k, _mm_add_ps(from, _mm_mul_ps(by, count)));
            count = _mm_add_ps(count, _mm_set1_ps(4.f));
        }
        for (; k < n; ++k)
            line[k] = previous + step * static_cast<float>(k + 1);
        line[n - 1] = target;
        // A line from a finite value to the same bits is that value in every sample, except
        // that -0 + 0 is +0.
        steadyFrames = step == 0.f &&
                               std::bit_cast<std::uint32_t>(target) ==
                                   std::bit_cast<std::uint32_t>(previous) &&
                               std::isfinite(target) && !(target == 0.f && std::signbit(target))
                           ? n
                           : 0;
        previous = target;
    }
    /// Takes `target` at once: the next block starts from it without a ramp.
    void snapTo(float target) noexcept
    {
        if (std::bit_cast<std::uint32_t>(target) != std::bit_cast<std::uint32_t>(previous))
            steadyFrames = 0;
        previous = target;
    }
};

/// The modulated values of one slot for this block: mix 0..1, output level (cube law, unity at
/// 0.5011872, +18 dB at 1) and the nine float parameters.
struct ProcessorSlotTarget
{
    float mix{0.f};
    float outputLevel{0.5011872f};
    std::array<float, 9> floatParams{};
};

/// A slot's members in the order a 16-sample block reads them, each slot starting a cache line:
/// the processor, its float values and the mix ramp's header share the first line, the mix
/// ramp's first 16 samples fill the next; the integer values (which the processor's change
/// detection reads each block) and the processor's batched operations share the output ramp's
/// header's line, and the output ramp's first 16 samples fill a line of their own. A 16-sample
/// block reads four of the slot's six lines.
struct alignas(64) ProcessorSlot
{
    dsp::processor::Processor* processor{nullptr};
    /// The processor's answer to `canProcessMono`, asked when it was built on a mono signal.
    bool canProcessMono{false};
    /// The last block that began on the slot's targets left its values as theirs and both
    /// ramps' lines at rest on them: a block on the same targets would leave the slot as it is.
    bool restsOnTargets{false};
    /// The arrays the processor reads for its whole life.
    std::array<float, 9> floatValues{};
    /// The wet/dry mix and the output gain, smoothed across each block.
    BlockLinearRamp mixRamp{};
    std::array<std::int32_t, 5> intValues{};
    /// The processor's batched block and its end, taken where the processor was built: a
    /// batched block calls them without reading the processor's first line.
    dsp::processor::BatchedMonoEntries batched{};
    /// Room that starts the output ramp's samples on the next line.
    std::uint8_t unused[8]{};
    BlockLinearRamp outputRamp{};

    bool active() const noexcept;
};
static_assert(offsetof(ProcessorSlot, mixRamp) + offsetof(BlockLinearRamp, line) == 64);
static_assert(offsetof(ProcessorSlot, intValues) / 64 == offsetof(ProcessorSlot, outputRamp) / 64);
static_assert(offsetof(ProcessorSlot, batched) / 64 == offsetof(ProcessorSlot, intValues) / 64);
static_assert(offsetof(ProcessorSlot, outputRamp) + offsetof(BlockLinearRamp, line) == 256);
static_assert(sizeof(ProcessorSlot) == 384);

using ProcessorSlots = std::array<ProcessorSlot, 4>;
using ProcessorSlotTargets = std::array<ProcessorSlotTarget, 4>;

/// The gain of a slot's output level: level^3 x 7.943282 (+18 dB at 1).
inline float processorOutputGain(float level) noexcept
{
    return level * level * level * 7.943282f;
}

/// Frames `k` to `k` + 3 of a mono slot's output from its processor's `wet` signal and the `dry`
/// one: mix x wet + (1 - mix) x dry, then times the output gain, the mix and the gain of those
/// frames given.
[[gnu::always_inline]] inline __m128 mixMonoSlot4(__m128 mix, __m128 gain, const float* wet,
                                                  const float* dry, int k) noexcept
{
    const __m128 mixed =
        _mm_add_ps(_mm_mul_ps(mix, _mm_loadu_ps(wet + k)),
                   _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.f), mix), _mm_loadu_ps(dry + k)));
    return _mm_mul_ps(mixed, gain);
}
/// The same with the mix and the gain from the lines of the slot's ramps.
[[gnu::always_inline]] inline __m128 mixMonoSlot4(const ProcessorSlot& slot, const float* wet,
                                                  const float* dry, int k) noexcept
{
    return mixMonoSlot4(_mm_loadu_ps(slot.mixRamp.line + k), _mm_loadu_ps(slot.outputRamp.line + k),
                        wet, dry, k);
}

/// A voice's stereo signal of up to 32 samples per channel; while `mono` is set only the left
/// channel counts.
struct VoiceSignal
{
    static constexpr int maxFrames{32};
    alignas(16) float channel[2][maxFrames]{};
    bool mono{false};
};

/// Runs the slots along routing path `path` (0 linear, 1 two parallel pairs in series, 2 one,
/// a parallel pair, one, 3 all four in parallel, 4 two serial pairs in parallel, 5 three in
/// parallel then the fourth; 6 and any other value: nothing) on `signal` in place, `N` (16 or
/// 32) samples per channel. `pitch` is the key-tracking pitch in semitones relative to note 69.
/// `built` (bit s for slot s) names the slots that may hold a processor: the others count as
/// inactive without their lines being read.
template <int N>
void routeProcessors(std::int32_t path, ProcessorSlots& slots, const ProcessorSlotTargets& targets,
                     VoiceSignal& signal, float pitch, std::uint8_t built = 0x0f) noexcept;

/// One slot from `source` into `destination` (may be the same). False (nothing written, no
/// state advanced) when the slot is not active.
template <int N>
bool runProcessorSlot(ProcessorSlot& slot, const ProcessorSlotTarget& target, VoiceSignal& source,
                      VoiceSignal& destination, float pitch) noexcept;

/// How a voice's slots ran along their path with a batch at hand (routeInBatch).
enum class BatchedRouting : std::uint8_t
{
    /// Nothing ran: the path is not one slot in series that may join; routeProcessors runs it.
    notTaken,
    /// The one slot ran into the signal, as routeProcessors would have run it.
    ran,
    /// The one slot's block began and its processor's kernel waits in the batch: the block
    /// ends with finishBatchedSlot once the batch ran.
    waiting,
};

/// The slot whose block waits for a batch (`slot` -1: none) and where its output will be.
/// `steady`: the block that waits is a steady one (its owner ends it as such). `stereo`: the
/// block that waits runs the slot on a stereo signal, its output in `wet` (left) and
/// VoiceSignal::maxFrames floats on (right).
/// `candidate`: the slot that may join a batch, the one active slot when it keeps a mono signal
/// mono (-1: none), as the voice's block last found it (candidateOf); `candidateLinear`: its
/// processor is linear in its signal. `stereoCandidate`: the slot that may join a batch on a
/// stereo signal, the one active slot when its processor's stereo block may join one (-1:
/// none). Which slots are active and what they make of a mono signal change only with the
/// slots' processors, bypass flags and integer values, so all three are found again only after
/// the owner changed those and forgot them (`unknownCandidate`).
struct BatchedSlot
{
    static constexpr std::int8_t unknownCandidate{-2};
    /// `slot` of a block paused in the batch before its decimation (see
    /// VoiceRenderState::pauseOrDecimate): it waits, but no slot of it has begun.
    static constexpr std::int8_t pausedBeforeSlots{127};
    std::int8_t slot{-1};
    bool steady{false};
    std::int8_t candidate{unknownCandidate};
    bool candidateLinear{false};
    bool stereo{false};
    std::int8_t stereoCandidate{-1};
    float* wet{nullptr};

    void forgetCandidate() noexcept { candidate = unknownCandidate; }
    /// The candidate of `slots` (among `built`), found first when unknown (see findCandidate).
    std::int8_t candidateOf(const ProcessorSlots& slots, std::uint8_t built) noexcept
    {
        if (candidate == unknownCandidate) [[unlikely]]
            findCandidate(slots, built);
        return candidate;
    }
    /// The stereo candidate of `slots` (among `built`), found first when unknown.
    std::int8_t stereoCandidateOf(const ProcessorSlots& slots, std::uint8_t built) noexcept
    {
        if (candidate == unknownCandidate) [[unlikely]]
            findCandidate(slots, built);
        return stereoCandidate;
    }
    /// Finds the candidate (the one active slot among `built`, when it keeps a mono signal
    /// mono; else -1), whether its processor is linear in its signal, and the stereo candidate.
    void findCandidate(const ProcessorSlots& slots, std::uint8_t built) noexcept;
    /// The waiting block ended (the candidates stay).
    void endWait() noexcept
    {
        slot = -1;
        steady = false;
    }
    /// The waiting stereo block ended: only a stereo block's end clears `stereo`, which only a
    /// stereo block sets, so a mono block's end leaves it as it is.
    void endStereoWait() noexcept
    {
        endWait();
        stereo = false;
    }
};

namespace detail
{
/// A slot's block whose mix or output ramp moves: both lines drawn towards `mix` and `gain`.
template <int N> void drawSlotRamps(ProcessorSlot& slot, float mix, float gain) noexcept;
/// A mono slot's block that ran without the batch: its `wet` output mixed into `signal`.
template <int N>
void mixMonoSlotInto(const ProcessorSlot& slot, const float* wet, float* signal) noexcept;
/// A stereo slot's block that ran without the batch: its output mixed into both channels.
template <int N>
void mixStereoSlotInto(const ProcessorSlot& slot, const float* wetLeft, const float* wetRight,
                       float* left, float* right) noexcept;

/// A batched slot's block begins as in runProcessorSlot: the processor reads the targets'
/// parameters, and the mix and output ramps move to the targets. Most blocks find both ramps'
/// lines holding them already, and the slot rests on them; on the targets it rests on
/// (`sameTargets`), its values and ramps stay as they are.
template <int N>
[[gnu::always_inline]] inline void
beginBatchedSlot(ProcessorSlot& slot, const ProcessorSlotTarget& target, bool sameTargets) noexcept
{
    if (!(sameTargets && slot.restsOnTargets))
    {
        slot.floatValues = target.floatParams;
        const float gain = processorOutputGain(target.outputLevel);
        if (slot.mixRamp.holds(target.mix, N) && slot.outputRamp.holds(gain, N))
            slot.restsOnTargets = true;
        else
            drawSlotRamps<N>(slot, target.mix, gain);
    }
}
} // namespace detail

/// routeInBatch's path for a stereo signal: the one active slot, when its processor's stereo
/// block may join `batch`, begins its block and joins with its output in `stereoWet`, or runs
/// as routeProcessors would run it (`ran`); `notTaken` without such a slot.
/// Taken in line into the voice's own out-of-line stereo routing.
template <int N>
[[gnu::always_inline]] inline BatchedRouting
routeStereoInBatch(ProcessorSlots& slots, const ProcessorSlotTargets& targets, VoiceSignal& signal,
                   float pitch, std::uint8_t built, nxa::filters::LaneBlockBatch& batch,
                   BatchedSlot& waiting, VoiceSignal& stereoWet, bool sameTargets) noexcept
{
    const std::int8_t s = waiting.stereoCandidateOf(slots, built);
    if (s < 0)
        return BatchedRouting::notTaken;
    auto& slot = slots[static_cast<std::size_t>(s)];
    detail::beginBatchedSlot<N>(slot, targets[static_cast<std::size_t>(s)], sameTargets);
    float* l = signal.channel[0];
    float* r = signal.channel[1];
    float* wetLeft = stereoWet.channel[0];
    float* wetRight = stereoWet.channel[1];
    if (slot.processor->processStereoInBatch(l, r, wetLeft, wetRight, pitch, batch,
                                             slot.floatValues.data(), slot.intValues.data()))
    {
        waiting.wet = wetLeft;
        waiting.slot = s;
        waiting.stereo = true;
        return BatchedRouting::waiting;
    }
    detail::mixStereoSlotInto<N>(slot, wetLeft, wetRight, l, r);
    return BatchedRouting::ran;
}

/// routeProcessors for a path that runs one active slot in series on a mono signal that it
/// keeps mono, which lets the slot's processor join `batch` (see BatchedRouting). The slot is
/// `waiting.candidate`, found first when unknown. `sameTargets`: `targets` are those of the
/// last block, which ran the slot as this one does (a steady block), so a slot that rests on
/// them begins its block without taking them again. A stereo signal takes routeStereoInBatch
/// instead (`notTaken` here).
///
/// Taken in line where the voice's block calls it, as most voices with a filter do in every
/// block: the call's nine arguments (two on the stack) and its six saved registers cost about
/// as many instructions as its questions and the slot's begin.
template <int N>
[[gnu::always_inline]] inline BatchedRouting
routeInBatch(std::int32_t path, ProcessorSlots& slots, const ProcessorSlotTargets& targets,
             VoiceSignal& signal, float pitch, std::uint8_t built,
             nxa::filters::LaneBlockBatch& batch, BatchedSlot& waiting,
             bool sameTargets = false) noexcept
{
    // One active slot on the linear path runs in series on the signal, as routeProcessors
    // would run it.
    if (path != 0 || !signal.mono)
        return BatchedRouting::notTaken;
    const std::int8_t s = waiting.candidateOf(slots, built);
    if (s < 0)
        return BatchedRouting::notTaken;
    auto& slot = slots[static_cast<std::size_t>(s)];
    detail::beginBatchedSlot<N>(slot, targets[static_cast<std::size_t>(s)], sameTargets);
    float* l = signal.channel[0];
    // The processor's output goes to the right channel, which a mono signal leaves unused until
    // the slot's end writes the stereo result there: a block that waits in the batch has its
    // output written to the voice's own lines, which its end reads and writes anyway.
    float* wet = signal.channel[1];
    // Called through the slot's entry, and reading its values from the slot's lines, which the
    // block reads anyway: neither the processor's table pointer nor its pointers to the values
    // (two lines of the processor's own) are read.
    if (float* batchOut = slot.batched.block(*slot.processor, l, wet, pitch, batch,
                                             slot.floatValues.data(), slot.intValues.data()))
    {
        waiting.wet = batchOut;
        waiting.slot = s;
        return BatchedRouting::waiting;
    }
    detail::mixMonoSlotInto<N>(slot, wet, l);
    return BatchedRouting::ran;
}

/// After the batch ran: the waiting slot's processor ends its block, and its output is mixed
/// into the signal as routeProcessors would have mixed it (a stereo block's into both
/// channels).
template <int N>
void finishBatchedSlot(ProcessorSlots& slots, VoiceSignal& signal, BatchedSlot& waiting) noexcept;

extern template void routeProcessors<16>(std::int32_t, ProcessorSlots&, const ProcessorSlotTargets&,
                                         VoiceSignal&, float, std::uint8_t) noexcept;
extern template void routeProcessors<32>(std::int32_t, ProcessorSlots&, const ProcessorSlotTargets&,
                                         VoiceSignal&, float, std::uint8_t) noexcept;
} // namespace klvn::voice
