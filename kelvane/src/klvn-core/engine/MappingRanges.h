/*
 * Key and velocity ranges of a zone. A zone answers a note when the key lies in its key range
 * and the velocity in its velocity range; each range can fade in above its start and out below
 * its end so that neighbouring zones crossfade.
 *
 * Both are four 16-bit values laid out back to back inside the zone mapping record, whose
 * members editor messages address by byte position.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace klvn::engine
{
struct KeyboardRange
{
    int16_t keyStart{-1}; // lowest key, inclusive; -1 matches no key until set
    int16_t keyEnd{-1};   // highest key, inclusive
    int16_t fadeStart{0}; // keys above keyStart over which the level rises to full
    int16_t fadeEnd{0};   // keys below keyEnd over which the level falls to 0

    bool operator==(const KeyboardRange&) const = default;
};

struct VelocityRange
{
    int16_t velStart{0};
    int16_t velEnd{127};
    int16_t fadeStart{0};
    int16_t fadeEnd{0};

    bool operator==(const VelocityRange&) const = default;
};

static_assert(sizeof(KeyboardRange) == 8 && offsetof(KeyboardRange, keyStart) == 0 &&
              offsetof(KeyboardRange, keyEnd) == 2 && offsetof(KeyboardRange, fadeStart) == 4 &&
              offsetof(KeyboardRange, fadeEnd) == 6);
static_assert(sizeof(VelocityRange) == 8 && offsetof(VelocityRange, velStart) == 0 &&
              offsetof(VelocityRange, velEnd) == 2 && offsetof(VelocityRange, fadeStart) == 4 &&
              offsetof(VelocityRange, fadeEnd) == 6);
} // namespace klvn::engine
