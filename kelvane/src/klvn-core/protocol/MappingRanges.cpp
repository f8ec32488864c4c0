// Normalisation and the delta and absolute edits of a zone's key and velocity ranges.
//
// Sums are taken in 64 bits: the deltas and values come from editor messages and may be anything
// a 32-bit integer holds, and the tests must refuse them rather than overflow.
#include "protocol/MappingRanges.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "utils/Logging.h"

namespace klvn::engine
{
namespace
{
using Wide = int64_t;

constexpr bool in0to127(int32_t v) noexcept
{
    // A negative v turns into a huge unsigned number (-1 becomes 4294967295), so this one
    // comparison refuses both sides of the range.
    return static_cast<uint32_t>(v) <= 127u;
}
/// A fade is never negative (a negative one would let the opposite fade grow past the range) and
/// must fit its 16-bit field.
constexpr bool validFade(int32_t v) noexcept
{
    return v >= 0 && v <= INT16_MAX;
}
} // namespace

// Only the ends are swapped; the fades keep their names. A range that arrives as 72..60 becomes
// 60..72 with fadeStart and fadeEnd as they were.
void KeyboardRange::normalize()
{
    if (keyEnd < keyStart)
        std::swap(keyStart, keyEnd);
    // Both ends are inclusive, hence the + 1: 60..64 holds five keys, so fades of 2 and 3 pass
    // silently while 3 and 3 are logged. The swap has to come first, because a reversed range
    // would give a count of zero or less.
    if (Wide{fadeStart} + fadeEnd > Wide{keyEnd} - keyStart + 1)
        KLVN_LOG_WARNING(fmt::format("Potentially erroneous fade points in keyboard: fadeStart={} "
                                     "fadeEnd={} keyStart={} keyEnd={}\n",
                                     fadeStart, fadeEnd, keyStart, keyEnd));
}

void VelocityRange::normalize()
{
    if (velEnd < velStart)
        std::swap(velStart, velEnd);
    // Measured without the + 1 used for keys: the range 0..127 warns once its fades add up to more
    // than 127.
    if (Wide{fadeStart} + fadeEnd > Wide{velEnd} - velStart)
        KLVN_LOG_WARNING(fmt::format("Potentialy erroneous fade points in velocity: fadeStart={} "
                                     "fadeEnd={} velStart={} velEnd={}\n",
                                     fadeStart, fadeEnd, velStart, velEnd));
}

// Changes nothing, so applyMappingRangeShift can refuse an edit before its first store. Each named
// field is measured against the stored values of the others, not their moved ones: moving both key
// ends of 60..62 up by 5 through their own bits is refused, because 65 lies past the old end 62.
// Moving a range as a whole takes mapWholeZone.
bool checkZoneRangeShift(int32_t bits, int32_t keyDelta, int32_t velocityDelta,
                         const KeyboardRange& key, const VelocityRange& vel) noexcept
{
    if (bits == 0)
        return true;
    const Wide dk = keyDelta, dv = velocityDelta;
    // A whole move keeps both widths, so the fades fit exactly as well as before and only the
    // outer limits need a test. Keys and velocities pass or fail together.
    if (bits & mapWholeZone)
        return key.keyStart + dk >= 0 && key.keyEnd + dk <= 127 && vel.velStart + dv >= 0 &&
               vel.velEnd + dv <= 127;

    // Each named field in turn; the first refusal decides. Velocity first, then keys, then fades.
    const Wide keyFades = Wide{key.fadeStart} + key.fadeEnd;
    const Wide velFades = Wide{vel.fadeStart} + vel.fadeEnd;
    const Wide keyWidth = Wide{key.keyEnd} - key.keyStart;
    const Wide velWidth = Wide{vel.velEnd} - vel.velStart;
    if (bits & mapVelocityStart)
    {
        const Wide n = vel.velStart + dv;
        // With velEnd 100 the start may rise to 98, which leaves 98, 99 and 100, but not to 99.
        // The last condition keeps room for the fades: if they add up to 10, the start may rise
        // only to 90.
        if (n < 0 || n >= vel.velEnd - 1 || vel.velEnd - n < velFades)
            return false;
    }
    if (bits & mapVelocityEnd)
    {
        const Wide n = vel.velEnd + dv;
        // The mirror case: with velStart 10 and no fades the end may fall to 12 but not to 11.
        if (n > 127 || n - 1 <= vel.velStart || n - vel.velStart < velFades)
            return false;
    }
    if (bits & mapKeyStart)
    {
        const Wide n = key.keyStart + dk;
        // Start and end may meet on one key, but only when both fades are 0, since the width is
        // then 0.
        if (n < 0 || key.keyEnd - n < 0 || key.keyEnd - n < keyFades)
            return false;
    }
    if (bits & mapKeyEnd)
    {
        const Wide n = key.keyEnd + dk;
        if (n > 127 || n - key.keyStart < 0 || n - key.keyStart < keyFades)
            return false;
    }
    if (bits & mapKeyFadeStart)
    {
        const Wide f = key.fadeStart + dk;
        // The two fades share the width. In 60..64, width 4, with fadeEnd 1, a fadeStart of 2 may
        // grow to 3 but not to 4.
        if (f + key.fadeEnd > keyWidth || f < 0)
            return false;
    }
    if (bits & mapKeyFadeEnd)
    {
        const Wide f = key.fadeEnd + dk;
        if (key.fadeStart + f > keyWidth || f < 0)
            return false;
    }
    if (bits & mapVelocityFadeStart)
    {
        const Wide f = vel.fadeStart + dv;
        if (f + vel.fadeEnd > velWidth || f < 0)
            return false;
    }
    if (bits & mapVelocityFadeEnd)
    {
        const Wide f = vel.fadeEnd + dv;
        if (vel.fadeStart + f > velWidth || f < 0)
            return false;
    }
    return true;
}

bool applyMappingRangeShift(int32_t bits, int32_t keyDelta, int32_t velocityDelta,
                            ZoneMappingData& mapping) noexcept
{
    auto& key = mapping.keyboardRange;
    auto& vel = mapping.velocityRange;
    const bool ok = checkZoneRangeShift(bits, keyDelta, velocityDelta, key, vel);
    // An edit that names no field counts as a success, so a true result does not prove that
    // something changed.
    if (bits == 0 || !ok)
        return ok;

    // The test bounds every field it lets through to 0..127, so the narrowing stores are exact.
    const auto add = [](int16_t& field, int32_t delta)
    { field = static_cast<int16_t>(Wide{field} + delta); };
    // This must branch as the test does. With mapWholeZone set the test ignores the other bits, so
    // acting on them here as well would move an edge twice and store unchecked values.
    if (bits & mapWholeZone)
    {
        add(key.keyStart, keyDelta);
        add(key.keyEnd, keyDelta);
        add(vel.velStart, velocityDelta);
        add(vel.velEnd, velocityDelta);
    }
    else
    {
        if (bits & mapVelocityStart)
            add(vel.velStart, velocityDelta);
        if (bits & mapVelocityEnd)
            add(vel.velEnd, velocityDelta);
        if (bits & mapKeyStart)
            add(key.keyStart, keyDelta);
        if (bits & mapKeyEnd)
            add(key.keyEnd, keyDelta);
        if (bits & mapKeyFadeStart)
            add(key.fadeStart, keyDelta);
        if (bits & mapKeyFadeEnd)
            add(key.fadeEnd, keyDelta);
        if (bits & mapVelocityFadeStart)
            add(vel.fadeStart, velocityDelta);
        if (bits & mapVelocityFadeEnd)
            add(vel.fadeEnd, velocityDelta);
    }
    // Stands outside both branches, so the root key can follow a whole move or a single edge. It
    // is clamped, not refused: 120 moved by 12 gives 127, and moving back by 12 then gives 115.
    // With only this bit set the test puts no limit on keyDelta, so the sum needs the 64 bits.
    if (bits & mapRootKey)
        mapping.rootKey =
            static_cast<int16_t>(std::clamp<Wide>(mapping.rootKey + Wide{keyDelta}, 0, 127));
    return true;
}

bool ZoneMappingData::isValidFieldChange(int32_t bit, int32_t kv, int32_t vv,
                                         const KeyboardRange& key,
                                         const VelocityRange& vel) noexcept
{
    const Wide keyWidth = Wide{key.keyEnd} - key.keyStart;
    const Wide velWidth = Wide{vel.velEnd} - vel.velStart;
    // Compares the whole value of `bit`, not its single bits, so one call judges one field.
    switch (bit)
    {
    case mapRootKey:
        return in0to127(kv);
    case mapKeyStart:
        return in0to127(kv) && kv < key.keyEnd;
    case mapKeyEnd:
        // The end may land on the start, which gives a range of one key.
        return in0to127(kv) && kv >= key.keyStart;
    case mapVelocityStart:
        return static_cast<uint32_t>(vv) <= 126u && vv < vel.velEnd;
    case mapVelocityEnd:
        return in0to127(vv) && vv > vel.velStart;
    case mapKeyFadeStart:
        return validFade(kv) && Wide{kv} + key.fadeEnd <= keyWidth;
    case mapKeyFadeEnd:
        return validFade(kv) && key.fadeStart + Wide{kv} <= keyWidth;
    case mapVelocityFadeStart:
        return validFade(vv) && Wide{vv} + vel.fadeEnd <= velWidth;
    case mapVelocityFadeEnd:
        return validFade(vv) && vel.fadeStart + Wide{vv} <= velWidth;
    // mapWholeZone and combined bits end up here, so a pass does not mean that setMappingField
    // will store anything.
    default:
        return true;
    }
}

void ZoneMappingData::setMappingField(int32_t bit, int32_t kv, int32_t vv, KeyboardRange& key,
                                      VelocityRange& vel) noexcept
{
    if (!isValidFieldChange(bit, kv, vv, key, vel))
        return;
    // The test bounds every value it lets through by the range width, so the stores are exact.
    const auto k = static_cast<int16_t>(kv);
    // Only the value that belongs to the named field was tested. The other may lose bits in its
    // cast (70000 becomes 4464), which does no harm because no case stores it.
    const auto v = static_cast<int16_t>(vv);
    switch (bit)
    {
    case mapKeyStart:
        key.keyStart = k;
        break;
    case mapKeyEnd:
        key.keyEnd = k;
        break;
    case mapVelocityStart:
        vel.velStart = v;
        break;
    case mapVelocityEnd:
        vel.velEnd = v;
        break;
    case mapKeyFadeStart:
        key.fadeStart = k;
        break;
    case mapKeyFadeEnd:
        key.fadeEnd = k;
        break;
    case mapVelocityFadeStart:
        vel.fadeStart = v;
        break;
    case mapVelocityFadeEnd:
        vel.fadeEnd = v;
        break;
    // mapRootKey passes the test but ends here, since this function receives only the two ranges
    // and cannot reach the root key.
    default:
        break;
    }
}
} // namespace klvn::engine
