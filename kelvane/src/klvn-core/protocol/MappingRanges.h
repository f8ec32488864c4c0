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
 * larger than their range is refused and changes nothing. The engine applies these edits and the
 * editor previews them with the same functions (the editor includes no engine header, so the
 * mapping record lives here; the engine's zone names it `Zone::ZoneMappingData`).
 *
 * Threads: the tests are pure functions. The changes run in audio halves of edits, because the
 * note search reads the ranges on the audio thread, and on the editor's thread for its copies.
 * `normalize` logs and is serialization-side.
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

/// Key and velocity mapping, pitch bend and level of a zone.
struct ZoneMappingData
{
    int16_t rootKey{60}; // key at which the sample plays at its own pitch
    KeyboardRange keyboardRange{};
    VelocityRange velocityRange{};
    float pbDown{-2.f}; // pitch-bend range down, semitones, held negative
    float pbUp{2.f};    // pitch-bend range up, semitones
    bool pbGrp{true};   // take the pitch-bend ranges from the group instead
    float velocitySens{1.f};
    float amplitude{0.f}; // zone level in dB, 0 is unity
    float pan{0.f};
    float pitchOffset{0.f}; // semitones
    float tracking{1.f};    // key tracking, 1 is 100 %

    // Absolute edits of one mapping field, named by its `MappingFieldBit`; the key fields take
    // `keyValue`, the velocity fields `velocityValue`.

    /// Whether the new value keeps the range valid: starts below their end (a velocity start
    /// at most 126), ends within 127 and above their start, fades not negative and together
    /// not wider than the range. The root key must lie in 0..127. Other bits always pass.
    static bool isValidFieldChange(int32_t bit, int32_t keyValue, int32_t velocityValue,
                                   const KeyboardRange& key,
                                   const VelocityRange& velocity) noexcept;
    /// Sets the field when `isValidFieldChange` passes; otherwise changes nothing. The root
    /// key is not set here: the caller sets it after the test.
    static void setMappingField(int32_t bit, int32_t keyValue, int32_t velocityValue,
                                KeyboardRange& key, VelocityRange& velocity) noexcept;
};

/// Applies a delta edit (see `checkZoneRangeShift`) to the zone's mapping when the test passes;
/// with the root-key bit the root key then moves by the key delta, kept in 0..127. Returns the
/// test's result; nothing changes when it fails or `bits` is 0.
bool applyMappingRangeShift(int32_t bits, int32_t keyDelta, int32_t velocityDelta,
                            ZoneMappingData& mapping) noexcept;

static_assert(sizeof(KeyboardRange) == 8 && offsetof(KeyboardRange, keyStart) == 0 &&
              offsetof(KeyboardRange, keyEnd) == 2 && offsetof(KeyboardRange, fadeStart) == 4 &&
              offsetof(KeyboardRange, fadeEnd) == 6);
static_assert(sizeof(VelocityRange) == 8 && offsetof(VelocityRange, velStart) == 0 &&
              offsetof(VelocityRange, velEnd) == 2 && offsetof(VelocityRange, fadeStart) == 4 &&
              offsetof(VelocityRange, fadeEnd) == 6);
} // namespace klvn::engine
