/*
 * The record of a zone a note search found, one `ZoneMatch` per zone: the voice manager's
 * instructions and glide records that go with the matches are its own
 * (nxa/voicemanager/VoiceManager.h).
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
} // namespace klvn::engine
