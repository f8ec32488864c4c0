/*
 * Checks how the key and velocity ranges of a zone mapping are put in order and edited.
 * normalize() swaps reversed ends and logs a warning about fades that are too long. Delta edits
 * pair checkZoneRangeShift, which only judges, with applyMappingRangeShift, which judges and then
 * writes; absolute edits pair isValidFieldChange with setMappingField in the same way. The edit
 * tables run both halves of a pair on the same row, so the two must agree, and a refused edit must
 * leave its input untouched.
 */
#include "protocol/MappingRanges.h"
#include "engine/Zone.h"
#include "utils/Logging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace
{
using klvn::engine::KeyboardRange;
using klvn::engine::VelocityRange;
using Mapping = klvn::engine::Zone::ZoneMappingData;
using namespace klvn::engine; // the MappingFieldBit names

constexpr int32_t i32max = std::numeric_limits<int32_t>::max();
constexpr int32_t i32min = std::numeric_limits<int32_t>::min();

// Counts matches in the whole log, which keeps growing during the run, so callers compare a count
// from before a call with one from after it.
std::size_t occurrences(std::string_view text)
{
    const std::string log = klvn::getFullLog();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// Both prefixes have to match the logged text letter for letter, or the counts stay at zero and
// the warning rows fail.
constexpr std::string_view keyWarning{"Potentially erroneous fade points in keyboard: "};
constexpr std::string_view velocityWarning{"Potentialy erroneous fade points in velocity: "};

TEST(RangeNormalize, OrdersEndsAndWarnsAboutOversizedFades)
{
    struct Case
    {
        KeyboardRange in, out;
        const char* warning; // the whole logged text, or null for none
    };
    // A key range counts both of its ends, so 60..64 holds 5 keys: fades of 3 + 3 = 6 warn and 3 +
    // 2 = 5 do not. In the last row 61..64 holds 4 keys and the fades add up to 5. The warning is
    // only logged; the fades are not cut.
    for (const auto& c : {
             Case{{60, 64, 3, 3},
                  {60, 64, 3, 3},
                  "Potentially erroneous fade points in keyboard: fadeStart=3 fadeEnd=3 "
                  "keyStart=60 keyEnd=64\n"},
             Case{{60, 64, 3, 2}, {60, 64, 3, 2}, nullptr}, // 5 fades over 5 keys is fine
             Case{{70, 60, 0, 0}, {60, 70, 0, 0}, nullptr},
             // The warning shows the range after the ends were put in order; fades stay as given.
             Case{{64, 61, 4, 1},
                  {61, 64, 4, 1},
                  "Potentially erroneous fade points in keyboard: fadeStart=4 fadeEnd=1 "
                  "keyStart=61 keyEnd=64\n"},
         })
    {
        const auto before = occurrences(keyWarning);
        auto r = c.in;
        r.normalize();
        EXPECT_EQ(r, c.out);
        // The count shows that this very call logged one warning or none; the text search below
        // could also be met by an older entry.
        EXPECT_EQ(occurrences(keyWarning), before + (c.warning ? 1 : 0));
        if (c.warning)
        {
            EXPECT_NE(klvn::getFullLog().find(c.warning), std::string::npos) << c.warning;
        }
    }

    struct VCase
    {
        VelocityRange in, out;
        const char* warning;
    };
    // Fades of 5 + 5 = 10 fit 0..10, whose ends differ by 10, but not 0..9, whose ends differ by
    // 9.
    for (const auto& c : {
             // The velocity test has no "+ 1": fades may cover exactly velEnd - velStart.
             VCase{{0, 10, 5, 5}, {0, 10, 5, 5}, nullptr},
             VCase{{0, 9, 5, 5},
                   {0, 9, 5, 5},
                   "Potentialy erroneous fade points in velocity: fadeStart=5 fadeEnd=5 "
                   "velStart=0 velEnd=9\n"},
             VCase{{127, 0, 0, 0}, {0, 127, 0, 0}, nullptr},
         })
    {
        const auto before = occurrences(velocityWarning);
        auto r = c.in;
        r.normalize();
        EXPECT_EQ(r, c.out);
        EXPECT_EQ(occurrences(velocityWarning), before + (c.warning ? 1 : 0));
        if (c.warning)
        {
            EXPECT_NE(klvn::getFullLog().find(c.warning), std::string::npos) << c.warning;
        }
    }
}

Mapping mapping(int16_t root, KeyboardRange key, VelocityRange vel)
{
    Mapping m{};
    m.rootKey = root;
    m.keyboardRange = key;
    m.velocityRange = vel;
    return m;
}

// Compares the three members that the range edits write; the mapping's other members take no part.
bool sameRanges(const Mapping& a, const Mapping& b)
{
    return a.rootKey == b.rootKey && a.keyboardRange == b.keyboardRange &&
           a.velocityRange == b.velocityRange;
}

// Each delta edit is tested and applied; a refused one leaves the mapping as it was.
TEST(RangeDeltaEdit, TestsThenAppliesOrChangesNothing)
{
    const KeyboardRange k60{60, 64, 0, 0};
    // Fades of 2 + 2 equal keyEnd - keyStart = 4, so this range is full: one key less or one fade
    // step more is refused. Delta edits use this tighter limit, not the 5 that normalize() accepts
    // without a warning.
    const KeyboardRange k60f{60, 64, 2, 2};
    const VelocityRange v{10, 100, 0, 0};
    struct Case
    {
        const char* what;
        // bits may combine several fields; dk moves the key fields and the root key, dv the
        // velocity fields.
        int32_t bits, dk, dv;
        Mapping in;
        // A row passes only if its selected range fields pass together: moving both ends of
        // 60..126 by 2 gives a valid start of 62 but an end of 128, so neither is written. The
        // root key is clamped to 0..127 instead of tested: 5 - 10 becomes 0 and 126 + 3 becomes
        // 127.
        bool ok;
        Mapping out; // ignored when refused
    };
    // Range ends must stay in 0..127. A key range may shrink to a single key, but velocity keeps
    // start + 2 <= end: from 10..100 the start may move to 98 and not to 99. With the whole-zone
    // bit both ranges shift, and a key-end bit beside it is neither tested nor applied again: -1
    // gives 59..63, not 59..62. The distance between the ends stays the same there, so full fades
    // do not stand in the way.
    const Case cases[] = {
        {"no bits pass and change nothing", 0, 5, 5, mapping(60, k60, v), true,
         mapping(60, k60, v)},
        {"whole zone moves both ranges", mapWholeZone, 2, 3, mapping(60, k60, v), true,
         mapping(60, {62, 66, 0, 0}, {13, 103, 0, 0})},
        {"whole zone past key 127",
         mapWholeZone,
         1,
         0,
         mapping(60, {100, 127, 0, 0}, v),
         false,
         {}},
        {"whole zone below key 0", mapWholeZone, -1, 0, mapping(60, {0, 10, 0, 0}, v), false, {}},
        {"whole zone past velocity 127", mapWholeZone, 0, 28, mapping(60, k60, v), false, {}},
        {"whole zone below velocity 0", mapWholeZone, 0, -11, mapping(60, k60, v), false, {}},
        {"whole zone ignores the other bits' tests", mapWholeZone | mapKeyEnd, -1, 0,
         mapping(60, k60f, v), true, mapping(60, {59, 63, 2, 2}, v)},
        {"whole zone with root key", mapWholeZone | mapRootKey, -2, 0, mapping(60, k60, v), true,
         mapping(58, {58, 62, 0, 0}, v)},
        {"key start onto key end", mapKeyStart, 4, 0, mapping(60, k60, v), true,
         mapping(60, {64, 64, 0, 0}, v)},
        {"key start past key end", mapKeyStart, 5, 0, mapping(60, k60, v), false, {}},
        {"key start below 0", mapKeyStart, -61, 0, mapping(60, k60, v), false, {}},
        {"key start into the fades", mapKeyStart, 1, 0, mapping(60, k60f, v), false, {}},
        {"key end onto key start", mapKeyEnd, -4, 0, mapping(60, k60, v), true,
         mapping(60, {60, 60, 0, 0}, v)},
        {"key end into the fades", mapKeyEnd, -1, 0, mapping(60, k60f, v), false, {}},
        {"key end outward with fades", mapKeyEnd, 1, 0, mapping(60, k60f, v), true,
         mapping(60, {60, 65, 2, 2}, v)},
        {"key end past 127", mapKeyEnd, 64, 0, mapping(60, k60, v), false, {}},
        {"velocity start two below the end", mapVelocityStart, 0, 88, mapping(60, k60, v), true,
         mapping(60, k60, {98, 100, 0, 0})},
        {"velocity start one below the end",
         mapVelocityStart,
         0,
         89,
         mapping(60, k60, v),
         false,
         {}},
        {"velocity start below 0", mapVelocityStart, 0, -11, mapping(60, k60, v), false, {}},
        {"velocity end two above the start", mapVelocityEnd, 0, -88, mapping(60, k60, v), true,
         mapping(60, k60, {10, 12, 0, 0})},
        {"velocity end one above the start",
         mapVelocityEnd,
         0,
         -89,
         mapping(60, k60, v),
         false,
         {}},
        {"velocity end past 127", mapVelocityEnd, 0, 28, mapping(60, k60, v), false, {}},
        {"velocity end into the fades",
         mapVelocityEnd,
         0,
         -1,
         mapping(60, k60, {0, 10, 5, 5}),
         false,
         {}},
        {"key fade start grows", mapKeyFadeStart, 2, 0, mapping(60, k60f, v), false, {}},
        {"key fade start shrinks", mapKeyFadeStart, -1, 0, mapping(60, k60f, v), true,
         mapping(60, {60, 64, 1, 2}, v)},
        {"key fade start below 0", mapKeyFadeStart, -3, 0, mapping(60, k60f, v), false, {}},
        {"key fade end fills the range", mapKeyFadeEnd, 1, 0, mapping(60, {60, 64, 2, 1}, v), true,
         mapping(60, k60f, v)},
        {"key fade end past the range", mapKeyFadeEnd, 1, 0, mapping(60, k60f, v), false, {}},
        {"velocity fade start past the range",
         mapVelocityFadeStart,
         0,
         1,
         mapping(60, k60, {0, 10, 5, 5}),
         false,
         {}},
        {"velocity fades may fill the range", mapVelocityFadeStart, 0, 1,
         mapping(60, k60, {0, 10, 4, 5}), true, mapping(60, k60, {0, 10, 5, 5})},
        {"velocity fade end below 0", mapVelocityFadeEnd, 0, -1, mapping(60, k60, v), false, {}},
        {"velocity fade end grows", mapVelocityFadeEnd, 0, 7, mapping(60, k60, v), true,
         mapping(60, k60, {10, 100, 0, 7})},
        {"root key moves with the key start", mapRootKey | mapKeyStart, -3, 0, mapping(60, k60, v),
         true, mapping(57, {57, 64, 0, 0}, v)},
        {"root key held at 0", mapRootKey | mapKeyStart, -10, 0, mapping(5, {20, 30, 0, 0}, v),
         true, mapping(0, {10, 30, 0, 0}, v)},
        {"root key held at 127", mapRootKey | mapKeyEnd, 3, 0, mapping(126, {100, 120, 0, 0}, v),
         true, mapping(127, {100, 123, 0, 0}, v)},
        {"root key stays when the key start is refused",
         mapRootKey | mapKeyStart,
         5,
         0,
         mapping(60, k60, v),
         false,
         {}},
        {"root key alone is not tested", mapRootKey, 200, 0, mapping(60, k60, v), true,
         mapping(127, k60, v)},
        {"one refused field refuses all",
         mapKeyStart | mapKeyEnd,
         2,
         0,
         mapping(60, {60, 126, 0, 0}, v),
         false,
         {}},
        {"several fields move together", mapKeyStart | mapKeyEnd | mapVelocityEnd, 1, -1,
         mapping(60, k60, v), true, mapping(60, {61, 65, 0, 0}, {10, 99, 0, 0})},
        {"huge key delta", mapKeyStart, i32min, 0, mapping(60, k60, v), false, {}},
        {"huge whole-zone delta", mapWholeZone, i32max, i32max, mapping(60, k60, v), false, {}},
        {"huge fade delta", mapKeyFadeEnd, i32max, 0, mapping(60, k60, v), false, {}},
        {"huge root-key delta", mapRootKey, i32min, 0, mapping(60, k60, v), true,
         mapping(0, k60, v)},
    };
    // The huge deltas check that sums do not wrap into range. 60 + i32max does not fit in int32_t,
    // and the low 16 bits of 60 + i32min are 60 again, so narrowing to int16_t before the clamp
    // would leave the root key at 60 instead of 0.
    for (const auto& c : cases)
    {
        EXPECT_EQ(checkZoneRangeShift(c.bits, c.dk, c.dv, c.in.keyboardRange, c.in.velocityRange),
                  c.ok)
            << c.what;
        // The edit works in place, so it gets a copy, and c.in stays as it was for the comparison
        // after a refusal.
        auto m = c.in;
        EXPECT_EQ(applyMappingRangeShift(c.bits, c.dk, c.dv, m), c.ok) << c.what;
        EXPECT_TRUE(sameRanges(m, c.ok ? c.out : c.in)) << c.what;
    }
}

// Absolute edits of one field. Unlike a delta, an absolute key start must stay below the end,
// and a velocity range keeps two values rather than three.
TEST(RangeAbsoluteEdit, TestsThenSetsOrChangesNothing)
{
    // Both ranges are the starting point of each row. They leave 64 - 60 - 2 = 2 as the largest
    // key fade and 100 - 10 - 5 = 85 as the largest velocity fade.
    const KeyboardRange k{60, 64, 2, 2};
    const VelocityRange v{10, 100, 5, 5};
    struct Case
    {
        const char* what;
        int32_t bit, kv, vv;
        bool ok;
        KeyboardRange key; // after the edit, when it passes
        VelocityRange vel;
    };
    // Moving an end is tested against the other end and not against the fades: key start 63 passes
    // although the fades add up to 4. A key end may sit on the start, while a velocity end must
    // stay above it. A fade is tested against the room that the opposite fade leaves. The root key
    // is judged, but setMappingField has no argument to write it to. Bits without an absolute
    // field, here mapWholeZone and 1024, pass and change nothing.
    const Case cases[] = {
        {"root key in range, not set here", mapRootKey, 127, 0, true, k, v},
        {"root key above 127", mapRootKey, 128, 0, false, k, v},
        {"root key negative", mapRootKey, -1, 0, false, k, v},
        {"key start below the end", mapKeyStart, 63, 0, true, {63, 64, 2, 2}, v},
        {"key start on the end", mapKeyStart, 64, 0, false, k, v},
        {"key start negative", mapKeyStart, -1, 0, false, k, v},
        {"key end on the start", mapKeyEnd, 60, 0, true, {60, 60, 2, 2}, v},
        {"key end below the start", mapKeyEnd, 59, 0, false, k, v},
        {"key end above 127", mapKeyEnd, 128, 0, false, k, v},
        {"velocity start below the end", mapVelocityStart, 0, 99, true, k, {99, 100, 5, 5}},
        {"velocity start on the end", mapVelocityStart, 0, 100, false, k, v},
        {"velocity start 127", mapVelocityStart, 0, 127, false, k, v},
        {"velocity end above the start", mapVelocityEnd, 0, 11, true, k, {10, 11, 5, 5}},
        {"velocity end on the start", mapVelocityEnd, 0, 10, false, k, v},
        {"velocity end 127", mapVelocityEnd, 0, 127, true, k, {10, 127, 5, 5}},
        {"velocity end 128", mapVelocityEnd, 0, 128, false, k, v},
        {"key fade start fills the range", mapKeyFadeStart, 2, 0, true, k, v},
        {"key fade start to 0", mapKeyFadeStart, 0, 0, true, {60, 64, 0, 2}, v},
        {"key fade start past the range", mapKeyFadeStart, 3, 0, false, k, v},
        {"key fade start negative", mapKeyFadeStart, -1, 0, false, k, v},
        {"key fade end", mapKeyFadeEnd, 1, 0, true, {60, 64, 2, 1}, v},
        {"key fade end negative", mapKeyFadeEnd, -5, 0, false, k, v},
        {"velocity fade start", mapVelocityFadeStart, 0, 85, true, k, {10, 100, 85, 5}},
        {"velocity fade start past the range", mapVelocityFadeStart, 0, 86, false, k, v},
        {"velocity fade start negative", mapVelocityFadeStart, 0, -1, false, k, v},
        {"velocity fade end", mapVelocityFadeEnd, 0, 0, true, k, {10, 100, 5, 0}},
        {"velocity fade end negative", mapVelocityFadeEnd, 0, i32min, false, k, v},
        {"whole-zone bit is no absolute field", mapWholeZone, 5, 5, true, k, v},
        {"unknown bit", 1024, 5, 5, true, k, v},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Mapping::isValidFieldChange(c.bit, c.kv, c.vv, k, v), c.ok) << c.what;
        auto key = k;
        auto vel = v;
        // Called for refused rows too, because setMappingField has to make the test itself and not
        // rely on its caller.
        Mapping::setMappingField(c.bit, c.kv, c.vv, key, vel);
        EXPECT_EQ(key, c.ok ? c.key : k) << c.what;
        EXPECT_EQ(vel, c.ok ? c.vel : v) << c.what;
    }
}

// A negative fade would let the opposite fade grow past the range in a later edit.
TEST(RangeAbsoluteEdit, NegativeFadeCannotOpenRoomForTheOtherFade)
{
    KeyboardRange key{60, 64, 0, 0};
    VelocityRange vel{};
    // If -10 were stored, the room for the end fade would be 64 - 60 + 10 = 14, and the next edit
    // would just pass. Both edits must be refused, since the true room is 4.
    Mapping::setMappingField(mapKeyFadeStart, -10, 0, key, vel);
    Mapping::setMappingField(mapKeyFadeEnd, 14, 0, key, vel);
    EXPECT_EQ(key, (KeyboardRange{60, 64, 0, 0}));
}
} // namespace
