/*
 * Writes and reads a group's output settings, including the forms older streams used. Each
 * enumeration has a constant table that turns values into names and back, with one fallback for
 * both directions. The reader fills a copy in three stages: the current keys, then the retired
 * play mode texts for old streams, then a pass that replaces non-finite floats. The caller's
 * record is assigned after all of them, so a throw at any stage leaves it alone.
 */
#include "json_records/GroupOutputJson.h"
#include <tao/json/value.hpp>
#include "utils/NameTable.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "json_records/ZoneOutputJson.h"

namespace klvn::json
{
using Output = engine::GroupOutputInfo;

namespace
{
// One group enumeration: its stream names by value, the value an unknown name reads as, and the
// key under which the oldest streams kept the name.
template <std::size_t N> struct GroupEnum
{
    // A name's position is its value, so reordering or inserting names changes what stored numbers
    // and records mean.
    std::array<std::string_view, N> names;
    // Must be a valid index into `names`, because nameOf uses it as one without a check.
    int32_t fallback;
    std::string_view qualifiedName;

    std::string_view nameOf(int32_t value) const noexcept
    {
        return utils::nameInTable(names, value, names[static_cast<std::size_t>(fallback)]);
    }
    int32_t valueOf(std::string_view name) const noexcept
    {
        return utils::valueInTable(names, name, fallback);
    }
    tao::json::value toJson(int32_t value) const { return enumToJson(nameOf(value)); }
    int32_t fromJson(const tao::json::value& v) const
    {
        return valueOf(enumNameFromJson(v, qualifiedName));
    }
};

// The one table whose fallback is not 0: an unknown name or value counts as "on".
constexpr GroupEnum<3> oversampleModes{{"off", "auto", "on"}, 2, "engine::Group::OversampleMode"};
constexpr GroupEnum<2> glideRateModes{{"time", "rate"}, 0, "engine::Group::GlideRateMode"};
constexpr GroupEnum<2> glideFroms{{"g", "s"}, 0, "engine::Group::GlideFrom"};
constexpr GroupEnum<4> playModes{{"p", "m", "l", "pn"}, 0, "engine::Group::PlayMode"};
constexpr GroupEnum<3> notePriorities{{"lat", "hi", "lo"}, 0, "engine::Group::NotePriority"};
constexpr std::string_view groupRoutingQualifiedName{"engine::Group::ProcRoutingPath"};

// These constants repeat positions in playModes and notePriorities and must change together with
// them.
constexpr int32_t playPoly{0}, playMono{1}, playLegato{2};
constexpr int32_t priorityLatest{0}, priorityHighest{1}, priorityLowest{2};
constexpr int16_t oversampleAuto{1}, oversampleOn{2};
constexpr int32_t glideFromS{1};

// An absent key gives an empty text, which for "vpm" means poly and for "vpf" means no flags.
std::string textOr(const tao::json::value& v, std::string_view key)
{
    std::string out;
    readTextIfPresent(v, key, out);
    return out;
}

// The retired form of the play mode: "vpm" "m" was mono, with the flags in "vpf" ("|ml|" legato,
// "|rh|" highest note, "|rl|" lowest note); anything else was poly.
void readRetiredPlayMode(const tao::json::value& v, Output& r)
{
    const auto vpm = textOr(v, "vpm");
    const auto vpf = textOr(v, "vpf");
    // Each flag is four characters long with its bars, so a shorter text cannot hold one.
    const bool hasFlags = vpf.size() >= 4;
    // Set before the early return, so that poly also ends with the latest-note priority, whatever
    // "np" gave.
    r.notePriority = priorityLatest;
    if (vpm != "m")
    {
        r.playMode = playPoly;
        return;
    }
    // Neighbouring flags may share a bar: "m" with "|ml|rh|" gives legato here and highest note
    // below.
    r.playMode = hasFlags && vpf.find("|ml|") != std::string::npos ? playLegato : playMono;
    if (hasFlags)
    {
        if (vpf.find("|rh|") != std::string::npos)
            r.notePriority = priorityHighest;
        else if (vpf.find("|rl|") != std::string::npos)
            r.notePriority = priorityLowest;
    }
}
} // namespace

void groupOutputInfoToJson(const Output& o, tao::json::value& v)
{
    // Replaces whatever `v` held, so "soloed" has to be added afterwards.
    v = {{"amplitude", floatToJson(o.amplitude)},
         {"pan", floatToJson(o.pan)},
         {"velocitySensitivity", floatToJson(o.velocitySensitivity)},
         {"tn", floatToJson(o.tuning)},
         {"muted", o.muted},
         {"osm", oversampleModes.toJson(o.oversample)},
         {"procRouting", enumToJson(procRoutingPathToName(o.procRouting))},
         {"prCon", o.prCon},
         {"routeTo", o.routeTo},
         {"buCon", o.buCon},
         {"hip", o.hasPolyLimit},
         {"pl", o.polyLimit},
         {"pbu", floatToJson(o.pbUp)},
         {"pbd", floatToJson(o.pbDown)},
         {"mc", o.midiChannel},
         {"glt", floatToJson(o.glideTime)},
         {"grm", glideRateModes.toJson(o.glideRateMode)},
         {"glf", glideFroms.toJson(o.glideFrom)},
         {"pm", playModes.toJson(o.playMode)},
         {"np", notePriorities.toJson(o.notePriority)},
         {"excg", o.exclusiveGroup}};
    addUnlessDefault(v, "soloed", false, o.soloed);
}

void groupOutputInfoFromJson(const tao::json::value& v, Output& o)
{
    (void)v.get_object();
    // Read into a copy so that a document that fails part-way changes nothing.
    Output r = o;
    // Two kinds of absent key follow: the IfPresent readers leave the copied value in place, while
    // numberOr and flagOr reset the member to the default given.
    readIfPresent(v, "amplitude", r.amplitude);
    readIfPresent(v, "pan", r.pan);
    r.tuning = numberOr<float>(v, "tn", 0.f);
    readBoolIfPresent(v, "muted", r.muted);
    r.soloed = flagOr(v, "soloed", false);
    if (const auto* path = findMember(v, "procRouting"))
        r.procRouting = procRoutingPathFromName(enumNameFromJson(*path, groupRoutingQualifiedName));
    readIfPresent(v, "velocitySensitivity", r.velocitySensitivity);
    // "osm" wins over the retired boolean when both are present. A false "oversample" becomes auto
    // (1), not off (0).
    if (const auto* osm = findMember(v, "osm"))
        r.oversample = static_cast<int16_t>(oversampleModes.fromJson(*osm));
    else
        r.oversample = flagOr(v, "oversample", true) ? oversampleOn : oversampleAuto;
    // Read as 32 bits so that a value beyond 16 bits is refused rather than wrapped into range,
    // and a destination that names no bus goes through the part instead.
    const auto route = numberOr<int32_t>(v, "routeTo", -1);
    // For example 65537 would wrap to bus 1 in 16 bits; here it is out of range and gives -1. The
    // cast cannot lose anything after the test.
    r.routeTo = static_cast<int16_t>(route >= -2 && route <= 21 ? route : -1);
    readBoolIfPresent(v, "hip", r.hasPolyLimit);
    readIfPresent(v, "pl", r.polyLimit);
    r.prCon = flagOr(v, "prCon", true);
    r.buCon = flagOr(v, "buCon", true);
    r.midiChannel = numberOr<int16_t>(v, "mc", -1);
    r.pbUp = numberOr<float>(v, "pbu", 2.f);
    // An old stream's 12 becomes -12, and an absent key gives -2 on both branches. Negating a
    // newer stream's value would turn the range upwards.
    if (isVersionedReadAtMost(lastStreamWithPositiveGroupPitchBendDown))
        r.pbDown = -numberOr<float>(v, "pbd", 2.f);
    else
        r.pbDown = numberOr<float>(v, "pbd", -2.f);
    r.glideTime = numberOr<float>(v, "glt", 0.f);
    if (const auto* grm = findMember(v, "grm"))
        r.glideRateMode = glideRateModes.fromJson(*grm);
    if (const auto* glf = findMember(v, "glf"))
        r.glideFrom = glideFroms.fromJson(*glf);
    else
        r.glideFrom = isVersionedReadOlderThan(firstStreamWithGlideFromDefaultG) ? glideFromS : 0;
    r.playMode = 0;
    if (const auto* pm = findMember(v, "pm"))
        r.playMode = playModes.fromJson(*pm);
    r.notePriority = 0;
    if (const auto* np = findMember(v, "np"))
        r.notePriority = notePriorities.fromJson(*np);
    r.exclusiveGroup = numberOr<int32_t>(v, "excg", 0);
    // Has to follow the "pm" and "np" reads because it overwrites both results: an old stream with
    // "pm" "l" but no "vpm" ends as poly.
    if (isVersionedReadAtMost(lastStreamWithVoicePlayModeTexts))
        readRetiredPlayMode(v, r);

    // The replacements come from a fresh record, not from `o`, so a NaN amplitude gives the
    // default amplitude and not the one the group had before.
    const Output defaults;
    keepFinite(r.amplitude, defaults.amplitude);
    keepFinite(r.pan, defaults.pan);
    keepFinite(r.velocitySensitivity, defaults.velocitySensitivity);
    keepFinite(r.tuning, defaults.tuning);
    keepFinite(r.pbUp, defaults.pbUp);
    keepFinite(r.pbDown, defaults.pbDown);
    keepFinite(r.glideTime, defaults.glideTime);
    // The only write to the caller's record; anything that can throw belongs above it.
    o = r;
}
} // namespace klvn::json
