/*
 * What the engine's block render publishes for the editor: the bus meters, the voices on show,
 * the groups that played, the load meter's reading and the memory totals. The engine holds one,
 * `Engine::sharedUIMemoryState`; the editor side reads it directly, with no message.
 *
 * Threads: written only by the audio thread, with atomic stores (the two fields marked as the
 * audio thread's are its own bookkeeping); read by any thread, which notices changes by the
 * generation counters.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace klvn::engine
{
/// A reader may see a voice record mid-update.
struct SharedUIMemoryState
{
    /// The buses metered: main, 16 part buses, 4 aux buses (`Patch::Busses::numBusses`).
    static constexpr int numBusses{1 + 16 + 4};

    /// Per bus (main, part buses 1..16, aux buses 1..4) its two meter values.
    std::array<std::array<std::atomic<float>, 2>, numBusses> busLevels{};

    struct VoiceDisplayRecord
    {
        std::atomic<bool> active{false};
        std::atomic<std::int64_t> part{0}, group{0}, zone{0};
        std::atomic<std::int16_t> variantCount{0};
        std::array<std::atomic<std::int16_t>, 16> variantIndex{};
        std::array<std::atomic<std::int64_t>, 16> playPosition{};
        std::atomic<std::int64_t> key{0}, channel{0};
        std::atomic<bool> gated{false};
    };
    std::atomic<std::uint64_t> voiceDisplayGeneration{0};
    std::atomic<std::int32_t> voiceCount{0};
    std::array<VoiceDisplayRecord, 512> voiceDisplay{};
    /// Publications that followed a completed fade or a stop of all sounds.
    std::atomic<std::int32_t> voiceEndNotices{0};

    /// Per part the groups processed in the last block (a copy of the part's
    /// `activeGroups`).
    std::atomic<std::uint64_t> groupActivityGeneration{0};
    std::array<std::array<std::atomic<std::uint64_t>, 16>, 16> groupActivity{};
    /// Audio thread only: part p's words in `groupActivity` from this index on hold no set
    /// bit.
    std::array<std::uint8_t, 16> groupActivityShownWords{};
    /// Audio thread only: bit p while part p's entry in `groupActivityShownWords` is not 0.
    std::uint32_t groupActivityShownParts{0};

    /// Percent of the block's real-time budget, averaged over 64 blocks.
    std::atomic<float> cpuLevel{0.f};

    /// Loaded sample memory and the memory pool's total, stored at the end of each block.
    std::atomic<std::uint64_t> sampleMemoryBytes{0};
    std::atomic<std::uint64_t> memoryPoolBytes{0};
};
} // namespace klvn::engine
