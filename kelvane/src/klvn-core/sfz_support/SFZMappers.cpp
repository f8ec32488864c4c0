/*
 * Turns the opcode texts of one region into zone settings, modulation routes and group trigger
 * conditions. Plain settings are fetched with takeOpcode, which marks them used; the controller
 * readers list the keys still unmarked, so an opcode taken earlier is not applied twice. Some
 * steps build on others: importFilterOpcodes looks for unmarked cutoff and resonance modulation,
 * so it has to run before importModulationOpcodes takes those keys. importEnvelopeModulation
 * computes its depths from envelope stages already stored in the zone, and applyPlayRange needs
 * the variant's endSample filled in.
 */
#include "sfz_support/SFZMappers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"

namespace klvn::sfz_support
{
namespace is = import_support;

namespace
{
std::int16_t to16(std::int32_t v)
{
    return static_cast<std::int16_t>(v);
}

// An empty text does not count as digits, so a key that stops right after its controller prefix is
// turned down.
bool allDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A controller number written as digits only, 0..127.
std::optional<int> controllerNumber(std::string_view digits)
{
    // The digits are checked first because readSFZInt reads "12abc" as 12 and an empty text as 0,
    // and both would pass for controller numbers. A very long run of digits saturates and then
    // fails the 127 test.
    if (!allDigits(digits))
        return std::nullopt;
    const int n = readSFZInt(digits);
    if (n > 127)
        return std::nullopt;
    return n;
}

// Controller 1 has a source of its own, {7, 0}; the others share the first number 2 and carry n as
// the second. The envelope reader and the _oncc reader both come through here, so a controller
// resolves to the same source in either.
is::ImportedSource controllerSource(int n)
{
    return n == 1 ? is::ImportedSource{7, 0} : is::ImportedSource{2, n};
}

// Keys of the table starting with `prefix` whose used mark is clear, in key order.
std::vector<std::string> unusedKeysWithPrefix(const RegionOpcodes& table, std::string_view prefix)
{
    // The keys are copied, so a caller can mark entries used while it goes through the result.
    std::vector<std::string> keys;
    // The table is ordered, so keys that share the prefix lie side by side from lower_bound on,
    // and the first mismatch ends the walk.
    for (auto it = table.lower_bound(prefix); it != table.end(); ++it)
    {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        if (!it->second.used)
            keys.push_back(it->first);
    }
    return keys;
}

// The depth is passed on as given, so callers must already have converted it to the unit of the
// target.
void route(engine::Zone& zone, is::ImportContext& context, is::ImportedSource source,
           is::ImportedTarget target, float depth)
{
    is::ImportedModRoute r;
    r.source = source;
    r.target = target;
    r.depth = depth;
    r.active = true;
    is::addImportedModRoute(zone, context, r);
}
} // namespace

// The order of the blocks decides which opcode wins: key sets the root and both ends,
// pitch_keycenter then replaces the root, and lokey and hikey replace the ends. With key=60,
// pitch_keycenter=48 and lokey=55 the zone spans 55 to 60 with root 48. The key, root and
// lovel/hivel opcodes clear useSampleMapping, so that the mapping in the sample file does not take
// their place at attach time.
void applyKeyVelocityOpcodes(engine::Zone& zone, RegionOpcodes& table, std::int32_t& attachFlags,
                             const WarningCallback& warn, std::int32_t octaveOffset)
{
    auto& m = zone.mapping;
    auto& keys = m.keyboardRange;
    auto& vel = m.velocityRange;

    if (const auto key = takeOpcode(table, "key"))
    {
        const auto n = to16(parseSFZNote(*key, octaveOffset));
        m.rootKey = keys.keyStart = keys.keyEnd = n;
        attachFlags &= ~useSampleMapping;
    }
    if (const auto center = takeOpcode(table, "pitch_keycenter"))
    {
        // The word "sample" asks for the root key of the sample file alone, so the flag for the
        // whole mapping goes off and the one for the root key goes on.
        if (*center == "sample")
        {
            attachFlags &= ~useSampleMapping;
            attachFlags |= useSampleRootKey;
        }
        else
        {
            m.rootKey = to16(parseSFZNote(*center, octaveOffset));
            attachFlags &= ~useSampleMapping;
        }
    }
    // The opcode counts cents per key: 100 becomes a tracking of 1.0 and 50 becomes 0.5.
    if (const auto track = takeOpcode(table, "pitch_keytrack"))
        m.tracking = readSFZFloat(*track) / 100.f;

    // Both ends are stored before their order is checked, since testing lokey alone would compare
    // it with an end that hikey is about to replace. An end that is not given keeps its earlier
    // value, for instance the one from key.
    const auto lokey = takeOpcode(table, "lokey");
    const auto hikey = takeOpcode(table, "hikey");
    if (lokey)
        keys.keyStart = to16(parseSFZNote(*lokey, octaveOffset));
    if (hikey)
        keys.keyEnd = to16(parseSFZNote(*hikey, octaveOffset));
    if (lokey || hikey)
    {
        attachFlags &= ~useSampleMapping;
        if (keys.keyEnd < keys.keyStart)
        {
            warn("SFZ Keyrange Error", "SFZ Keyrange Autofix for : lokey > hikey (" +
                                           std::to_string(keys.keyStart) + " > " +
                                           std::to_string(keys.keyEnd) + ")");
            std::swap(keys.keyStart, keys.keyEnd);
        }
    }

    // lovel is tested against the velEnd the zone holds at this point, and hivel further down
    // against the resulting start. If velEnd is 127 on entry, lovel=100 with hivel=40 passes the
    // first test, is caught by the second and ends as 40 to 100.
    if (const auto lovel = takeOpcode(table, "lovel"))
    {
        vel.velStart = to16(readSFZInt(*lovel));
        attachFlags &= ~useSampleMapping;
        if (vel.velEnd < vel.velStart)
        {
            warn("SFZ Velocity Error", "SFZ Velocity Autifix for : lovel > hivel (" + *lovel +
                                           " > " + std::to_string(vel.velEnd) + ")");
            std::swap(vel.velStart, vel.velEnd);
        }
    }
    if (const auto hivel = takeOpcode(table, "hivel"))
    {
        vel.velEnd = to16(readSFZInt(*hivel));
        attachFlags &= ~useSampleMapping;
        if (vel.velEnd < vel.velStart)
        {
            warn("SFZ Velocity Error", "SFZ Velocity Error AutoFix for : hivel < lovel (" + *hivel +
                                           " < " + std::to_string(vel.velStart) + ")");
            std::swap(vel.velStart, vel.velEnd);
        }
    }

    // A crossfade needs both of its ends; a lone one is marked used but changes nothing. The pair
    // replaces a velStart set by lovel, and fadeStart is the width of the fade: xfin_lovel=20 with
    // xfin_hivel=60 gives velStart 20 and fadeStart 40. Ends in reverse order are sorted after the
    // warning.
    const auto xfinLo = takeOpcode(table, "xfin_lovel");
    const auto xfinHi = takeOpcode(table, "xfin_hivel");
    if (xfinLo && xfinHi)
    {
        const auto lo = readSFZInt(*xfinLo);
        const auto hi = readSFZInt(*xfinHi);
        if (hi < lo)
            warn("SFZ Velocity Error",
                 "SFZ Velocity Error AutoFix for : xfin_hivel < xfin_lovel (" + *xfinHi + " < " +
                     *xfinLo + ")");
        vel.velStart = to16(std::min(lo, hi));
        // The subtraction runs in 64 bits because the distance between two extreme 32-bit values
        // does not fit in 32.
        vel.fadeStart =
            to16(static_cast<std::int32_t>(std::int64_t{std::max(lo, hi)} - std::min(lo, hi)));
    }
    // The same at the upper end: velEnd takes the higher bound and fadeEnd the width below it, so
    // xfout_lovel=80 with xfout_hivel=110 gives velEnd 110 and fadeEnd 30.
    const auto xfoutLo = takeOpcode(table, "xfout_lovel");
    const auto xfoutHi = takeOpcode(table, "xfout_hivel");
    if (xfoutLo && xfoutHi)
    {
        const auto lo = readSFZInt(*xfoutLo);
        const auto hi = readSFZInt(*xfoutHi);
        if (hi < lo)
            warn("SFZ Velocity Error",
                 "SFZ Velocity Error AutoFix for : xfout_hivel < xfout_lovel (" + *xfoutHi + " < " +
                     *xfoutLo + ")");
        vel.velEnd = to16(std::max(lo, hi));
        vel.fadeEnd =
            to16(static_cast<std::int32_t>(std::int64_t{std::max(lo, hi)} - std::min(lo, hi)));
    }
}

void applyLevelAndPitchOpcodes(engine::Zone& zone, RegionOpcodes& table)
{
    if (const auto volume = takeOpcode(table, "volume"))
    {
        // The zone's level reaches down to -36 dB; a quieter region takes the rest in its
        // output gain (amplitude cubed), so it plays as quiet as the file says.
        constexpr double lowestLevel{-36.0};
        const double db = readSFZReal(*volume);
        zone.mapping.amplitude = static_cast<float>(std::max(db, lowestLevel));
        // For volume=-48 the level is held at -36 and the remaining -12 dB are a gain of about
        // 0.251. Its cube root, about 0.631, is stored, and cubing that gives the gain back. At
        // -36 dB and above the output amplitude is left alone.
        if (db < lowestLevel)
            zone.outputInfo.amplitude =
                static_cast<float>(std::cbrt(std::pow(10.0, (db - lowestLevel) / 20.0)));
    }
    if (const auto pan = takeOpcode(table, "pan"))
        zone.mapping.pan = std::clamp(readSFZFloat(*pan) / 100.f, -1.f, 1.f);
    // All three are taken even when one of them loses, so none is left over as unhandled. tune
    // wins over pitch, both in cents, and transpose adds whole semitones: tune=50 with
    // transpose=-2 gives an offset of -1.5.
    const auto pitch = takeOpcode(table, "pitch");
    const auto tune = takeOpcode(table, "tune");
    const auto transpose = takeOpcode(table, "transpose");
    const float cents = tune ? readSFZFloat(*tune) : (pitch ? readSFZFloat(*pitch) : 0.f);
    const float semitones = transpose ? static_cast<float>(readSFZInt(*transpose)) : 0.f;
    zone.mapping.pitchOffset = cents / 100.f + semitones;
}

SFZLoopSettings readLoopOpcodes(RegionOpcodes& table, is::ImportContext& context,
                                std::int32_t& attachFlags)
{
    SFZLoopSettings s;
    // A loop point in the region clears useSampleLoop, so the loop stored in the sample file does
    // not replace it. loop_mode and loop_type leave that flag as it is.
    if (const auto start = takeOpcodeEither(table, "loop_start", "loopstart"))
    {
        s.variant.startLoop = readSFZInt(*start);
        attachFlags &= ~useSampleLoop;
    }
    if (const auto end = takeOpcodeEither(table, "loop_end", "loopend"))
    {
        // Widened before the addition, because readSFZInt can return 2147483647 and adding 1 to
        // that in 32 bits would overflow.
        s.variant.endLoop = std::int64_t{readSFZInt(*end)} + 1;
        attachFlags &= ~useSampleLoop;
    }
    if (const auto mode = takeOpcodeEither(table, "loop_mode", "loopmode"))
    {
        if (*mode == "no_loop")
            s.variant.loopActive = false;
        else if (*mode == "one_shot")
        {
            // The variant gets the same setting as for no_loop; the difference travels only in
            // oneShot, which the caller has to act on.
            s.variant.loopActive = false;
            s.oneShot = true;
        }
        else if (*mode == "loop_continuous")
        {
            s.variant.loopActive = true;
            s.variant.loopMode = 0;
        }
        else if (*mode == "loop_sustain")
        {
            s.variant.loopActive = true;
            s.variant.loopMode = 1;
        }
        else
            context.addWarning("SFZ loop_mode", *mode);
    }
    if (const auto type = takeOpcode(table, "loop_type"))
    {
        if (*type == "forward")
            s.variant.loopDirection = 0;
        else if (*type == "alternate")
            s.variant.loopDirection = 1;
        else
            context.addWarning("SFZ loop_type", *type);
    }
    return s;
}

SFZPlayRange readPlayRangeOpcodes(RegionOpcodes& table, is::ImportContext& context)
{
    // Values are only collected here; they are fitted to the sample in applyPlayRange, where its
    // length is known. Absent opcodes stay empty, so offset=0 can be told from no offset at all.
    SFZPlayRange r;
    if (const auto offset = takeOpcode(table, "offset"))
        r.offset = readSFZInt64(*offset);
    if (const auto end = takeOpcode(table, "end"))
        r.end = readSFZInt64(*end);
    if (const auto direction = takeOpcode(table, "direction"))
    {
        if (*direction == "reverse")
            r.reverse = true;
        else if (*direction != "forward")
            context.addWarning("SFZ direction", *direction);
    }
    return r;
}

void applyPlayRange(engine::Zone& zone, is::ImportContext& context, int variantIndex,
                    const SFZPlayRange& range)
{
    if (variantIndex < 0 || variantIndex >= engine::Zone::maxVariantsPerZone)
        return;
    auto& v = zone.variantData.variants[static_cast<std::size_t>(variantIndex)];
    v.playReverse = range.reverse;
    // With fewer than two frames there is nothing to trim. The direction has been set by then, so
    // it also holds for a variant whose length is not filled in.
    if (v.endSample < 2)
        return;
    // The end comes first because the offset is held below the endSample that results. For 1000
    // frames, end=499 with offset=600 gives endSample 500 and startSample 499, which leaves one
    // frame. An end past the sample changes nothing, and a negative one only warns.
    if (range.end)
    {
        if (*range.end < 0)
            context.addWarning("SFZ end=-1", "regions disabled by a negative end still play");
        else if (*range.end < v.endSample)
            v.endSample = *range.end + 1;
    }
    if (range.offset)
        v.startSample = *range.offset >= v.endSample ? v.endSample - 1
                                                     : std::max<std::int64_t>(*range.offset, 0);
}

void importEnvelopeOpcodes(engine::Zone& zone, is::ImportContext& context, RegionOpcodes& table,
                           int egIndex, std::string_view prefix)
{
    const std::string p(prefix);
    // Stages the region does not name keep the defaults of ImportedEnvelope. Sustain goes from
    // percent to a fraction, 75 becoming 0.75, while times pass through in seconds. The decay and
    // release shapes are changed only together with their times.
    is::ImportedEnvelope e;
    if (const auto v = takeOpcode(table, p + "_sustain"))
        e.sustain = readSFZFloat(*v) * 0.01f;
    if (const auto v = takeOpcode(table, p + "_delay"))
        e.delay = readSFZFloat(*v);
    if (const auto v = takeOpcode(table, p + "_attack"))
        e.attack = readSFZFloat(*v);
    if (const auto v = takeOpcode(table, p + "_decay"))
    {
        e.decay = readSFZFloat(*v);
        e.decayShape = -1.f;
    }
    if (const auto v = takeOpcode(table, p + "_hold"))
        e.hold = readSFZFloat(*v);
    if (const auto v = takeOpcode(table, p + "_release"))
    {
        e.release = readSFZFloat(*v);
        e.releaseShape = -1.f;
    }
    is::importZoneEnvelope(zone, context, egIndex, e);
}

int importFilterOpcodes(engine::Zone& zone, is::ImportContext& context, RegionOpcodes& table,
                        std::set<std::string>& warnedFilterTypes, int slot)
{
    const auto cutoff = takeOpcode(table, "cutoff");
    const auto resonance = takeOpcode(table, "resonance");
    const auto filType = takeOpcode(table, "fil_type");
    bool modulated = false;
    // Modulation of cutoff or resonance is reason enough for a filter even without a static value,
    // as its routes need something to act on.
    for (const auto& [key, entry] : table)
        if (!entry.used && ((key.size() >= 7 && key.starts_with("cutoff_")) ||
                            (key.size() >= 10 && key.starts_with("resonance_"))))
        {
            modulated = true;
            break;
        }
    double f;
    if (cutoff)
        f = readSFZReal(*cutoff);
    else if (modulated || filType || resonance)
        f = 22050.0;
    else
        return -1;
    const double r = resonance ? readSFZReal(*resonance) : 0.0;

    const std::string typeName = filType ? *filType : std::string("lpf_2p");
    // An unknown type keeps 0 and the filter is still created. The set of warned names outlives
    // the call, so a name found in many regions is reported once.
    int type = 0;
    const auto& types = sfzFilterTypes();
    if (const auto it = types.find(typeName); it != types.end())
        type = it->second;
    else if (warnedFilterTypes.insert(typeName).second)
        context.addWarning("SFZ fil_type", typeName + " (using bypassed LP)");

    // Cutoff is counted in semitones from 440 Hz: 880 gives 12 and 1000 about 14.2. Frequencies of
    // 1 Hz or less go straight to the floor, which also keeps zero and negative values out of the
    // logarithm.
    const double cutoffParam =
        std::clamp(f > 1.0 ? 12.0 * std::log2(f / 440.0) : -69.0, -69.0, 70.0);
    // Resonance is scaled so that 40 and above reach 1.0; 20 gives 0.5.
    const double resonanceParam = std::clamp(r / 40.0, 0.0, 1.0);
    is::ImportedFilter filter;
    filter.type = type;
    filter.cutoff = static_cast<float>(cutoffParam);
    filter.resonance = static_cast<float>(resonanceParam);
    return is::importZoneFilter(zone, context, slot, filter).first;
}

void importEnvelopeModulation(RegionOpcodes& table, is::ImportContext& context, engine::Zone& zone,
                              std::string_view prefix, int egIndex)
{
    if (egIndex < 0 || egIndex >= engine::Zone::egsPerZone)
        return;
    // The depths below are distances from the stage values stored now, so changing the envelope
    // afterwards would make them miss their goal. The position in the array doubles as the stage
    // number of the target, so the order must stay.
    const auto& eg = zone.egStorage[static_cast<std::size_t>(egIndex)];
    const std::array<std::pair<const char*, float>, 6> stages{{{"delay", eg.delay},
                                                               {"attack", eg.attack},
                                                               {"hold", eg.hold},
                                                               {"decay", eg.decay},
                                                               {"sustain", eg.sustain},
                                                               {"release", eg.release}}};
    const std::string p(prefix);
    for (int stage = 0; stage < 6; ++stage)
    {
        const std::string name = stages[static_cast<std::size_t>(stage)].first;
        const float current = stages[static_cast<std::size_t>(stage)].second;
        const bool sustain = stage == 4;
        auto depthFor = [&](float v)
        {
            // Sustain is a level and needs only percent turned into a fraction; the curve below is
            // for times.
            if (sustain)
                return v * 0.01f;
            constexpr float k = 9.433565f;
            constexpr float ln2 = 0.6931472f;
            // A stored time x stands for (exp(x * k + ln2) - 2) / 1000 seconds, so 0 is 0 s and 1
            // is about 25 s. The change v is added in seconds, converted back, and the stored
            // value is subtracted: from 0, a change of 1 s needs a depth of about 0.659. The floor
            // at 0 s keeps a large negative v from putting a negative number into the logarithm.
            const float t = (std::exp(current * k + ln2) - 2.f) / 1000.f;
            return (std::log(std::max(t + v, 0.f) * 1000.f + 2.f) - ln2) / k - current;
        };
        const is::ImportedTarget target{2, egIndex, stage};
        if (const auto v = takeOpcode(table, p + "_vel2" + name))
            route(zone, context, is::ImportedSource{3, 0}, target, depthFor(readSFZFloat(*v)));
        const std::string ccPrefix = p + "_" + name + "cc";
        for (const auto& key : unusedKeysWithPrefix(table, ccPrefix))
        {
            // A suffix that is no controller number leaves the key unmarked, so it still counts as
            // unhandled.
            const auto n = controllerNumber(std::string_view(key).substr(ccPrefix.size()));
            if (!n)
                continue;
            // The lookup cannot miss: the key was copied from this table and nothing in the loop
            // erases entries.
            auto& entry = table.find(key)->second;
            entry.used = true;
            route(zone, context, controllerSource(*n), target, depthFor(readSFZFloat(entry.value)));
        }
    }
}

std::optional<is::ImportedSource>
parseModulationSource(std::string_view key, std::string_view prefix, is::ImportContext& context)
{
    const std::string p(prefix);
    const std::string oncc = p + "_oncc";
    if (key.starts_with(oncc))
    {
        const auto n = controllerNumber(key.substr(oncc.size()));
        if (!n)
            return std::nullopt;
        return controllerSource(*n);
    }
    if (key == p + "_chanaft")
        return is::ImportedSource{5, 0};
    // Polyphonic aftertouch gets no source, so the warning names the modulated target and the
    // route is dropped.
    if (key == p + "_polyaft")
        context.addWarning("SFZ polyaft", p);
    return std::nullopt;
}

void importModulationOpcodes(RegionOpcodes& table, is::ImportContext& context, engine::Zone& zone,
                             std::string_view prefix, const TargetMaker& targetMaker,
                             const DepthConverter& depthConverter)
{
    const std::string p(prefix);
    auto keys = unusedKeysWithPrefix(table, p + "_oncc");
    for (const auto* single : {"_chanaft", "_polyaft"})
        if (const auto it = table.find(p + single); it != table.end() && !it->second.used)
            keys.push_back(it->first);
    // Routes are added in text order, aftertouch keys included, so volume_oncc10 comes before
    // volume_oncc2.
    std::sort(keys.begin(), keys.end());
    for (const auto& key : keys)
    {
        auto& entry = table.find(key)->second;
        // Marked before the source is known, so that a _polyaft opcode is reported by its own
        // warning and not again as unhandled.
        entry.used = true;
        if (const auto source = parseModulationSource(key, prefix, context))
            route(zone, context, *source, targetMaker(), depthConverter(readSFZFloat(entry.value)));
    }
}

void importKeytrackOpcodes(RegionOpcodes& table, is::ImportContext& context, engine::Zone& zone,
                           std::string_view prefix, const TargetMaker& targetMaker,
                           const DepthConverter& depthConverter)
{
    const std::string p(prefix);
    // Both are taken ahead of the early returns, so a keycenter without a keytrack is not left
    // over. A keytrack of 0 adds no route.
    const auto track = takeOpcode(table, p + "_keytrack");
    const auto center = takeOpcode(table, p + "_keycenter");
    if (!track)
        return;
    const float value = readSFZFloat(*track);
    if (value == 0.f)
        return;
    // Tracking pivots on the root key of the zone whatever the opcode says, so a different center
    // is only reported. The root key must therefore be set before this call.
    if (center && parseSFZNote(*center, 0) != zone.mapping.rootKey)
        context.addWarning("SFZ " + p + "_keycenter",
                           "differs from zone rootKey; tracking centered on rootKey");
    route(zone, context, is::ImportedSource{9, 0}, targetMaker(), depthConverter(value));
}

void addGroupTrigger(engine::Group& group, engine::Part& part, is::ImportContext& context,
                     std::int32_t kind, float argument0, float argument1)
{
    // A slot is free while its id is NONE. The id, arguments and active mark are all written
    // before rebuildTriggers runs, so that it works from a complete condition. kind must be the
    // number of a GroupTriggerID; NONE would leave the slot free for the next call to overwrite.
    auto& conditions = group.triggerConditions;
    for (std::size_t slot = 0; slot < conditions.storage.size(); ++slot)
    {
        if (conditions.storage[slot].id != engine::GroupTriggerID::NONE)
            continue;
        conditions.storage[slot].id = static_cast<engine::GroupTriggerID>(kind);
        conditions.storage[slot].args = {argument0, argument1};
        conditions.active[slot] = true;
        group.rebuildTriggers(part.roundRobin);
        return;
    }
    // Reached only when no slot is free: the condition is dropped and the group keeps those it
    // had.
    context.addWarning("SFZ group triggers", "more conditions than a group holds");
}
} // namespace klvn::sfz_support
