/*
 * Key and velocity ranges of a zone. A zone answers a note when the key lies in its key range
 * and the velocity in its velocity range; each range can fade in above its start and out below
 * its end so that neighbouring zones crossfade.
 *
 * Both are four 16-bit values laid out back to back inside the zone mapping record, whose
 * members editor messages address by byte position.
 *
 * The editor changes the mapping of one or many zones in two ways: by a delta (dragging a zone or
 * one of its edges) and by an absolute value for one field. Both name the fields by the bits of
 * `MappingFieldBit` and are validated first: a change that would leave 0..127 or make the fades
 * larger than their range is refused and changes nothing. The delta operations are here; the
 * absolute ones and the delta apply work on the whole mapping record and are declared with it in
 * engine/Zone.h. All of them are defined in engine/MappingRanges.cpp.
 *
 * Threads: the tests are pure functions. The changes run in audio halves of edits, because the
 * note search reads the ranges on the audio thread. `normalize` logs and is serialization-side.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace klvn::engine
{
/// The fields a mapping edit names, as bits.
enum MappingFieldBit : int32_t
{
    mapWholeZone = 1, // key and velocity range move together (delta edits only)
    mapRootKey = 2,
    mapKeyStart = 4,
    mapKeyEnd = 8,
    mapVelocityStart = 16,
    mapVelocityEnd = 32,
    mapKeyFadeStart = 64,
    mapKeyFadeEnd = 128,
    mapVelocityFadeStart = 256,
    mapVelocityFadeEnd = 512
};

struct KeyboardRange
{
    int16_t keyStart{-1}; // lowest key, inclusive; -1 matches no key until set
    int16_t keyEnd{-1};   // highest key, inclusive
    int16_t fadeStart{0}; // keys above keyStart over which the level rises to full
    int16_t fadeEnd{0};   // keys below keyEnd over which the level falls to 0

    /// Puts start and end in order; no field is clamped. Fades that together cover more keys
    /// than the range holds are kept but logged as a warning.
    void normalize();

    bool operator==(const KeyboardRange&) const = default;
};

struct VelocityRange
{
    int16_t velStart{0};
    int16_t velEnd{127};
    int16_t fadeStart{0};
    int16_t fadeEnd{0};

    /// Puts start and end in order; no field is clamped. Fades that together cover more than
    /// velEnd - velStart are kept but logged as a warning.
    void normalize();

    bool operator==(const VelocityRange&) const = default;
};

/// Whether moving the fields named by `bits` by `keyDelta` (key fields) and `velocityDelta`
/// (velocity fields) keeps both ranges valid. Bit 1 moves both ranges whole and ignores the other
/// bits; otherwise each named start, end and fade is tested in turn. A key range may shrink to a
/// single key, a velocity range keeps at least three values. The root-key bit is not tested.
bool checkZoneRangeShift(int32_t bits, int32_t keyDelta, int32_t velocityDelta,
                         const KeyboardRange& key, const VelocityRange& velocity) noexcept;

static_assert(sizeof(KeyboardRange) == 8 && offsetof(KeyboardRange, keyStart) == 0 &&
              offsetof(KeyboardRange, keyEnd) == 2 && offsetof(KeyboardRange, fadeStart) == 4 &&
              offsetof(KeyboardRange, fadeEnd) == 6);
static_assert(sizeof(VelocityRange) == 8 && offsetof(VelocityRange, velStart) == 0 &&
              offsetof(VelocityRange, velEnd) == 2 && offsetof(VelocityRange, fadeStart) == 4 &&
              offsetof(VelocityRange, fadeEnd) == 6);
} // namespace klvn::engine
