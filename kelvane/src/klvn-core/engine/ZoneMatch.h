/*
 * klvn::engine::ZoneMatch: one zone found for a note (part, group and zone index, the note's
 * channel, key and note id), written by the note search and copied into each voice started for
 * it.
 */
#pragma once

#include <cstdint>

namespace klvn::engine
{
struct ZoneMatch
{
    std::int64_t part{-1};
    std::int64_t group{-1};
    std::int64_t zone{-1};
    std::int16_t channel{0};
    std::int16_t key{0};
    std::int32_t noteId{-1};
};
} // namespace klvn::engine
