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
} // namespace klvn::engine
