/*
 * The records the engine exchanges when a note starts voices: one `ZoneMatch` per zone the note
 * search found, copied into each voice started for it.
 *
 * Plain values, copied on the audio thread.
 */
#pragma once

#include <cstdint>

namespace klvn::engine
{
/// One zone found for a note.
struct ZoneMatch
{
    std::int64_t part{0};
    std::int64_t group{0};
    std::int64_t zone{0};
    std::int16_t channel{0};
    std::int16_t key{0};
    std::int32_t noteId{-1};
};
} // namespace klvn::engine
