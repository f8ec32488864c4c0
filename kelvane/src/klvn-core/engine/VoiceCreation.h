/*
 * The records the engine and the voice manager exchange when a note starts voices: one
 * `ZoneMatch` per zone the note search found, one `VoiceInitInstruction` per match from the
 * voice manager, and the `VoiceInitInfo` of a voice another one glides from.
 *
 * Plain values, copied on the audio thread.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace klvn::engine
{
/// Most zones one note event may start.
inline constexpr std::size_t maxZoneMatches{512};

/// One zone found for a note.
struct ZoneMatch
{
    std::int64_t part{0};
    std::int64_t group{0};
    std::int64_t zone{0};
    std::int16_t channel{0};
    /// The key the zone's key range was tested with (retuned unless the part skips tuning, with
    /// the part's transpose and channel octave).
    std::int16_t key{0};
    std::int32_t noteId{-1}; // -1 for a pedal-up search
};

/// What a voice that another one glides from looked like.
struct VoiceInitInfo
{
    std::int16_t noteKey{60};
    float pitch{0.f}; // keys, with fraction
    bool gated{true};
};

/// The voice manager's word on one match.
struct VoiceInitInstruction
{
    static constexpr std::int32_t start{0};
    static constexpr std::int32_t skip{1};

    std::int32_t instruction{start};
    bool glideFromValid{false};
    VoiceInitInfo glideFrom{};
};
/// Keeps the dice value part `partIndex` (0..15) drew for a note in the held-note record of that
/// note, so that the note's release search draws the same groups. `records` is the voice
/// manager's held-note table: records with `active`, `channel`, `key`, `noteId`, `sequence` and
/// `partDice` (16 values). A record matches when each of channel, key and note id is -1 in the
/// record, -1 in the arguments, or equal; among matching active records the one with the
/// largest sequence wins (the first on a tie). Returns whether a record took the value.
template <typename Records>
bool storeDiceInHeldNotes(Records& records, std::int16_t channel, std::int16_t key,
                          std::int32_t noteId, std::int32_t partIndex, float value) noexcept
{
    if (partIndex < 0 || partIndex >= 16)
        return false;
    const auto agrees = [](auto held, auto wanted)
    { return held == -1 || wanted == -1 || held == wanted; };
    decltype(&*std::begin(records)) best = nullptr;
    for (auto& r : records)
    {
        if (!r.active || !agrees(r.channel, channel) || !agrees(r.key, key) ||
            !agrees(r.noteId, noteId))
            continue;
        if (!best || r.sequence > best->sequence)
            best = &r;
    }
    if (!best)
        return false;
    best->partDice[static_cast<std::size_t>(partIndex)] = value;
    return true;
}
} // namespace klvn::engine
