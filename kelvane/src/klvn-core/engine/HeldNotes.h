/*
 * klvn::engine::HeldNotes: the notes whose keys are down, kept by the engine's note entry points
 * so that a key's release can start the voices of groups that sound on release, with the press's
 * velocity, press time and the random values its parts drew.
 *
 * A fixed table of 256 entries; nothing allocates. Audio thread only.
 */
#pragma once

#include <array>
#include <cstdint>

namespace klvn::engine
{
struct HeldNotes
{
    static constexpr std::size_t capacity{256};
    static constexpr std::size_t partCount{16};

    struct Entry
    {
        std::int16_t channel{-1};
        std::int16_t key{-1};
        std::int32_t noteId{-1};
        float velocity{0.f};
        std::int64_t pressTime{0};
        std::uint64_t serial{0};
        bool active{false};
        std::array<float, partCount> partValues{};
    };
    /// What a release finds of its press; velocity -1 when no held note matched.
    struct Removed
    {
        float velocity{-1.f};
        std::int64_t pressTime{0};
        std::array<float, partCount> partValues{};
    };

    std::array<Entry, capacity> entries{};
    std::uint64_t serialCounter{1};
    /// One past the last entry that may be in use: the searches look no further, so that a few
    /// held keys cost a few entries, not the whole table, on every note.
    std::size_t usedEnd{0};

    /// Records a press in the first free entry. False (nothing recorded) when all are in use.
    bool addNote(std::int16_t channel, std::int16_t key, std::int32_t noteId, float velocity,
                 std::int64_t pressTime) noexcept;
    /// Empties every entry that matches (channel and key: -1 on either side or equal; a note id
    /// other than -1 matches entries of id -1 or the same id) and returns the most recent one.
    Removed removeNote(std::int16_t channel, std::int16_t key, std::int32_t noteId) noexcept;
    /// Stores part `part`'s random value into the most recent entry that matches as in
    /// `removeNote`. False when none matches or the part is outside 0..15.
    bool storePartValue(std::int16_t channel, std::int16_t key, std::int32_t noteId,
                        std::int32_t part, float value) noexcept;
    /// Empties every entry and starts the serials at 1 again.
    void clear() noexcept;
    /// Entries in use.
    std::int32_t activeCount() const noexcept;
};
} // namespace klvn::engine
