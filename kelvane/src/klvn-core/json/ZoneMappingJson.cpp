/*
 * Turns a zone's mapping and its two ranges into JSON and back. Each public reader changes a local
 * copy and assigns it to the caller's record last, so an exception from any key leaves that record
 * untouched. The mapping reader hands the ranges to their own readers, then lets the stream
 * version decide how pitch bend and amplitude are understood. Non-finite floats are replaced only
 * after that, so the check also covers converted values.
 */
#include "json/ZoneMappingJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"

namespace klvn::json
{
using Mapping = engine::Zone::ZoneMappingData;

namespace
{
// The member changes only when one of the two keys is present, so a range object may name just the
// ends it wants to move.
void readShortOrLong(const tao::json::value& object, std::string_view shortKey,
                     std::string_view longKey, int16_t& member)
{
    if (const auto* found = firstPresent(object, {shortKey, longKey}))
        member = numberFromJson<int16_t>(*found);
}

// A gain of 0.5 gives about -6.02 dB and a gain of 1 gives 0. A gain of 0.001 would be -60 dB and
// stops at -36; 100 would be 40 dB and stops at 36, as does infinity.
float decibelsFromLegacyGain(float gain)
{
    // Also catches NaN: log10 of a gain that is not positive has no level to give.
    if (!(gain > 0.f))
        return -36.f;
    return std::clamp(20.f * std::log10(gain), -36.f, 36.f);
}
} // namespace

tao::json::value keyboardRangeToJson(const engine::KeyboardRange& r)
{
    return {{"ks", r.keyStart}, {"ke", r.keyEnd}, {"fs", r.fadeStart}, {"fe", r.fadeEnd}};
}

tao::json::value velocityRangeToJson(const engine::VelocityRange& r)
{
    return {{"vs", r.velStart}, {"ve", r.velEnd}, {"fs", r.fadeStart}, {"fe", r.fadeEnd}};
}

void keyboardRangeFromJson(const tao::json::value& v, engine::KeyboardRange& r)
{
    (void)v.get_object();
    auto out = r;
    readShortOrLong(v, "ks", "keyStart", out.keyStart);
    readShortOrLong(v, "ke", "keyEnd", out.keyEnd);
    readShortOrLong(v, "fs", "fadeStart", out.fadeStart);
    readShortOrLong(v, "fe", "fadeEnd", out.fadeEnd);
    r = out;
}

void velocityRangeFromJson(const tao::json::value& v, engine::VelocityRange& r)
{
    (void)v.get_object();
    auto out = r;
    readShortOrLong(v, "vs", "velStart", out.velStart);
    readShortOrLong(v, "ve", "velEnd", out.velEnd);
    readShortOrLong(v, "fs", "fadeStart", out.fadeStart);
    readShortOrLong(v, "fe", "fadeEnd", out.fadeEnd);
    r = out;
}

void zoneMappingDataToJson(tao::json::value& v, const Mapping& m)
{
    v = {{"rootKey", m.rootKey},
         {"keyR", keyboardRangeToJson(m.keyboardRange)},
         {"velR", velocityRangeToJson(m.velocityRange)},
         {"pbDown", floatToJson(m.pbDown)},
         {"pbUp", floatToJson(m.pbUp)},
         {"pbGrp", m.pbGrp},
         {"velocitySens", floatToJson(m.velocitySens)},
         {"amplitude", floatToJson(m.amplitude)},
         {"pan", floatToJson(m.pan)},
         {"pitchOffset", floatToJson(m.pitchOffset)},
         {"tracking", floatToJson(m.tracking)}};
}

void zoneMappingDataFromJson(const tao::json::value& v, Mapping& m)
{
    (void)v.get_object();
    // Read into a copy so that a document that fails part-way changes nothing.
    Mapping r = m;

    r.rootKey = std::clamp<int16_t>(numberOr<int16_t>(v, "rootKey", 60), 0, 127);

    if (const auto* keys = firstPresent(v, {"keyR", "keyboardRange"}))
        keyboardRangeFromJson(*keys, r.keyboardRange);
    if (const auto* velocities = firstPresent(v, {"velR", "velocityRange"}))
        velocityRangeFromJson(*velocities, r.velocityRange);

    if (isVersionedReadAtMost(lastStreamWithZonePitchBendMagnitudes))
    {
        r.pbDown = -1.f;
        r.pbUp = -1.f;
        readIfPresent(v, "pbDown", r.pbDown);
        readIfPresent(v, "pbUp", r.pbUp);
    }
    else
    {
        r.pbDown = numberOr<float>(v, "pbDown", -2.f);
        r.pbUp = numberOr<float>(v, "pbUp", 2.f);
        // Set first because the read below leaves the member alone when the key is absent;
        // otherwise an earlier false would survive.
        r.pbGrp = true;
        readBoolIfPresent(v, "pbGrp", r.pbGrp);
    }

    // The presence test guards the conversion: a zone already at 0 dB whose document lacks the key
    // would otherwise be taken for gain 0 and drop to -36 dB.
    if (readIfPresent(v, "amplitude", r.amplitude) &&
        isVersionedReadAtMost(lastStreamWithLinearZoneAmplitude))
        r.amplitude = decibelsFromLegacyGain(r.amplitude);

    readIfPresent(v, "pan", r.pan);
    readIfPresent(v, "pitchOffset", r.pitchOffset);
    readIfPresent(v, "tracking", r.tracking);
    r.velocitySens = numberOr<float>(v, "velocitySens", 1.f);

    // In an older stream a NaN pitch-bend range becomes -2 or 2 here, not the -1 preset above,
    // while a NaN amplitude has already become -36 and passes through.
    const Mapping defaults;
    keepFinite(r.pbDown, defaults.pbDown);
    keepFinite(r.pbUp, defaults.pbUp);
    keepFinite(r.velocitySens, defaults.velocitySens);
    keepFinite(r.amplitude, defaults.amplitude);
    keepFinite(r.pan, defaults.pan);
    keepFinite(r.pitchOffset, defaults.pitchOffset);
    keepFinite(r.tracking, defaults.tracking);
    m = r;
}
} // namespace klvn::json
