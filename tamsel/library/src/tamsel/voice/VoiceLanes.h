/*
 * VoiceLanes: up to eight mono voices of a block whose filtering is one biquad section, finished
 * side by side. Their biquads run in two groups of four, each group in the four lanes of one
 * 256-bit vector of doubles, each lane taking the steps of one voice alone in the same order (no
 * fused multiply-add), so every filtered sample has the bits it has when the voice filters by
 * itself; the two groups are stepped together, so that while one group's frame waits for its
 * last frame the other's runs. Each filtered run of frames then goes through the voice's gain
 * and pan law straight into its sends, in one pass over the block in place of two.
 *
 * The block render offers every voice the lanes (Voice::renderBlock with lanes). A voice that
 * joins renders its source into the lanes' input for it (the first of a group into the render's
 * own voice buffer) and leaves its filter, gain, pan and sends to them; one that does not
 * finishes the lanes before it renders. The render finishes the lanes when eight have joined and
 * after the last voice. Finishing runs the voices in the order they joined and each frame's
 * additions into a send in that order, as when each voice renders alone, then resets the voices
 * that wait to be cleaned up (as the render does after a voice's block). A voice that finishes
 * alone runs its filter's own block, which costs less than a group of lanes.
 *
 * Audio thread, but setSamplesPerBlock (which allocates; never while a render runs). The lanes
 * run where the processor has AVX (found when the library loads); elsewhere nothing joins.
 */
#pragma once

#include "tamsel/dsp/Filter.h"
#include "tamsel/dsp/MissedBlockKeeping.h"
#include "tamsel/voice/VoiceSend.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfz
{
class Voice;

class VoiceLanes
{
  public:
    static constexpr std::size_t numLanes = 8;
    /// A voice with more sends renders by itself.
    static constexpr std::size_t maxSends = 4;

    /// What names a held voice's gains under a volume modulation: the volume gain cache's
    /// block (its stamp; 0 names nothing), the level they are scaled by and the amplitude
    /// factor after it. Voices with equal keys have the same gains to the bit.
    struct GainsKey
    {
        std::uint64_t stamp{0};
        float level{0.0f};
        float factor{1.0f};
        bool hasFactor{false};
        bool sameGainsAs(const GainsKey& other) const noexcept
        {
            return stamp != 0 && stamp == other.stamp && hasFactor == other.hasFactor &&
                   std::bit_cast<std::uint32_t>(level) ==
                       std::bit_cast<std::uint32_t>(other.level) &&
                   std::bit_cast<std::uint32_t>(factor) ==
                       std::bit_cast<std::uint32_t>(other.factor);
        }
    };

    /// What the lanes do with one voice's source block: two cache lines, as every voice that
    /// joins writes one and the lanes read them all when they finish. The voice's input is
    /// the lanes' own (nextInput), its sends one of the lanes' send sets.
    struct alignas(64) Entry
    {
        Voice* voice{nullptr};
        Filter* filter{nullptr};
        /// The voice's amplitude envelope for the block (or, under a volume modulation, its
        /// gains, with base, baseVolume and amplitude 1), or null for a steady gain.
        const float* envelope{nullptr};
        Filter::Glide glide{};
        /// What names the gains in `envelope` (a zero stamp when nothing does).
        GainsKey gainsKey{};
        /// Each frame's gain is ((base × envelope) × baseVolume) × amplitude; without an
        /// envelope, steadyGain.
        float base{0.0f};
        float baseVolume{0.0f};
        float amplitude{1.0f};
        float steadyGain{0.0f};
        float panLeft{1.0f};
        float panRight{1.0f};
        /// The lanes sum the envelope for the voice's average envelope of the block.
        bool averagesEnvelope{false};
        std::uint8_t numSends{0};
        /// The voice's sends: sendSet(sendSet) (set by join).
        std::uint8_t sendSet{0};
    };
    static_assert(sizeof(Entry) == 128);
    using SendSet = std::array<VoiceSend, maxSends>;

    VoiceLanes();

    /// Input blocks of this many frames. Not while a render runs.
    void setSamplesPerBlock(std::size_t frames);

    /// Whether a voice with this many sends can join for a block of `frames`.
    bool canJoin(std::size_t frames, std::size_t numSends) const noexcept
    {
        return enabled_ && count_ < numLanes && frames > 0 && frames <= blockSize_ &&
               numSends <= maxSends && (count_ == 0 || frames == frames_);
    }
    /// The block the next voice to join renders its source into (a block of `frames`): for the
    /// first voice `scratch`, the caller's working block (the render's voice buffer, which the
    /// next voice to render by itself uses only after it has finished the lanes), else one of
    /// the lanes' own.
    float* nextInput(std::size_t frames, float* scratch) noexcept
    {
        return count_ == 0 ? scratch : first_ + (count_ - 1) * stride(frames);
    }
    /// The voice whose source is in `input` (nextInput()) joins with `entry` and its `sends`
    /// (canJoin was true).
    void join(const Entry& entry, float* input, std::span<const VoiceSend> sends,
              std::size_t frames) noexcept;
    bool full() const noexcept { return count_ == numLanes; }
    /// The gains of a voice waiting in the lanes whose key equals `key`, or null. Its block
    /// stays as it is until the lanes have finished: a voice writes its block only when it
    /// renders.
    const float* gainsLike(const GainsKey& key) const noexcept
    {
        for (std::size_t l = 0; l < count_; ++l)
            if (key.sameGainsAs(entries_[l].gainsKey))
                return entries_[l].envelope;
        return nullptr;
    }
    /// Filters, pans and sends the voices that joined, then resets those that wait to be
    /// cleaned up.
    void finish() noexcept;

    /// Whether the processor runs the lanes.
    static bool supported() noexcept;

  private:
    /// Floats in a cache line.
    static constexpr std::size_t lineFloats = 16;
    /// The distance between two lanes' inputs: the block in whole cache lines, and one line
    /// more, so that the lanes' frames never fall on the same cache sets (as they would for a
    /// block of a power of two lines).
    static std::size_t stride(std::size_t frames) noexcept
    {
        return (frames + lineFloats - 1) / lineFloats * lineFloats + lineFloats;
    }

    std::vector<float> inputs_;
    float* first_{nullptr}; ///< the first line of inputs_
    std::size_t blockSize_{0};
    std::array<Entry, numLanes> entries_{};
    /// The first voice's input (the caller's working block); the others are in inputs_.
    float* firstInput_{nullptr};
    /// The sends of the voices that joined: voices of one output share a set.
    std::array<SendSet, numLanes> sendSets_{};
    std::size_t numSendSets_{0};
    std::size_t count_{0};
    std::size_t frames_{0};
    bool enabled_{false};
    /// The glide of a filter of an earlier group, which filters of later groups that glide
    /// alike take (records_[record_]), and the one the next group keeps.
    std::array<FilterGlideRecord, 2> records_{};
    std::size_t record_{0};
    MissedBlockKeeping recordKeeping_; ///< a group whose filters took the kept steps finds it
};
} // namespace sfz
