/*
 * Writes a group's trigger conditions as a compact JSON object and reads them back into an
 * existing record. The writer omits what equals its default, so the reader has to restore those
 * defaults for absent members instead of keeping the old values. Within a present "st" array,
 * however, missing elements and members keep what the record held. Reading works on a copy that is
 * assigned back as the last step, and the version checks depend on the calling thread's stream
 * context.
 */
#include "json_records/GroupTriggerConditionsJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"

namespace klvn::json
{
using engine::GroupTriggerConditions;
using engine::GroupTriggerID;
using engine::VoiceCreationMode;
using Conjunction = GroupTriggerConditions::Conjunction;

namespace
{
constexpr std::string_view triggerIdLegacyKey{"engine::GroupTriggerID"};
constexpr std::string_view conjunctionLegacyKey{"engine::GroupTriggerConditions::Conjunction"};
constexpr std::string_view voiceCreationLegacyKey{"engine::VoiceCreationMode"};
// Shared by writer and reader, which must agree: the writer leaves out this exact value and the
// reader fills it in when "rcs" is absent.
constexpr float defaultReleaseCountdown{5.f};

// Only NaN becomes 0, and it is tested first because `std::clamp` would let it through. An
// infinity is clamped like any other large value, so positive infinity gives 1e6.
float sanitisedArgument(float a)
{
    if (std::isnan(a))
        return 0.f;
    return std::clamp(a, -maxTriggerArgument, maxTriggerArgument);
}

// Changes just the members it finds, so {"args": [64]} sets the first argument and leaves the kind
// and the second argument alone. A value that is not an object throws before anything is touched.
void readCondition(const tao::json::value& v, GroupTriggerConditions::TriggerStorage& s)
{
    (void)v.get_object();
    if (const auto* id = v.find("id"))
        s.id = engine::fromStringGroupTriggerID(enumNameFromJson(*id, triggerIdLegacyKey));
    if (const auto* args = v.find("args"))
    {
        const auto& a = args->get_array();
        // Bounded by both sizes: surplus numbers are ignored without being converted, so they
        // cannot raise an error.
        const auto n = std::min(a.size(), s.args.size());
        for (std::size_t i = 0; i < n; ++i)
            s.args[i] = sanitisedArgument(numberFromJson<float>(a[i]));
    }
}

void readConditions(const tao::json::value& v, GroupTriggerConditions& c)
{
    // Absence of "st" resets the conditions first; "ac" and "conj" are still looked up afterwards
    // and override those defaults if present.
    const auto* st = v.find("st");
    if (!st)
    {
        // The writer leaves these out exactly when no condition is set.
        const GroupTriggerConditions defaults;
        c.storage = defaults.storage;
        c.active = defaults.active;
        c.conjunctions = defaults.conjunctions;
    }
    else
    {
        const auto& conditions = st->get_array();
        for (std::size_t i = 0; i < std::min(conditions.size(), c.storage.size()); ++i)
            readCondition(conditions[i], c.storage[i]);
    }
    if (const auto* ac = v.find("ac"))
    {
        const auto& flags = ac->get_array();
        for (std::size_t i = 0; i < std::min(flags.size(), c.active.size()); ++i)
            c.active[i] = booleanFromJson(flags[i]);
    }
    if (const auto* conj = v.find("conj"))
    {
        const auto& names = conj->get_array();
        for (std::size_t i = 0; i < std::min(names.size(), c.conjunctions.size()); ++i)
            c.conjunctions[i] = GroupTriggerConditions::fromStringConjunction(
                enumNameFromJson(names[i], conjunctionLegacyKey));
    }
    // Runs after "conj" has been read so that the reset wins over whatever names the older stream
    // held.
    if (isVersionedReadAtMost(lastStreamWithUnusedConjunctions))
        c.conjunctions.fill(Conjunction::AND);
}
} // namespace

tao::json::value groupTriggerConditionsToJson(const GroupTriggerConditions& c)
{
    tao::json::value out;
    groupTriggerConditionsToJson(c, out);
    return out;
}

void groupTriggerConditionsToJson(const GroupTriggerConditions& c, tao::json::value& out)
{
    out = tao::json::empty_object;
    // The kind alone decides, not the active flag: a keyswitch that is switched off is still
    // written. When all four kinds are NONE, their arguments, flags and conjunctions are dropped
    // and read back as defaults.
    const bool anyCondition =
        std::any_of(c.storage.begin(), c.storage.end(),
                    [](const auto& s) { return s.id != GroupTriggerID::NONE; });
    if (anyCondition)
    {
        tao::json::value st = tao::json::empty_array;
        // All four entries are written, NONE ones included, because position ties a condition to
        // its flag in "ac" and its neighbours in "conj".
        for (const auto& s : c.storage)
            st.push_back(tao::json::value{
                {"id", enumToJson(engine::toStringGroupTriggerID(s.id))},
                {"args",
                 tao::json::value::array({floatToJson(s.args[0]), floatToJson(s.args[1])})}});
        tao::json::value ac = tao::json::empty_array;
        for (const bool a : c.active)
            ac.push_back(a);
        tao::json::value conj = tao::json::empty_array;
        for (const auto j : c.conjunctions)
            conj.push_back(enumToJson(GroupTriggerConditions::toStringConjunction(j)));
        out.try_emplace("st", std::move(st));
        out.try_emplace("ac", std::move(ac));
        out.try_emplace("conj", std::move(conj));
    }
    if (c.voiceCreationMode != VoiceCreationMode::ON_NOTE_ON)
        out.try_emplace("vcm", enumToJson(engine::toStringVoiceCreationMode(c.voiceCreationMode)));
    addUnlessDefault(out, "sc", true, c.sameStructure);
    addUnlessDefault(out, "rcs", defaultReleaseCountdown, c.releaseCountdown);
    addUnlessDefault(out, "opk", false, c.onePerKey);
}

// Members the document does not carry, such as `hasLatch` and `rrKind`, pass through the copy
// unchanged, so they still describe the earlier conditions until the triggers are rebuilt.
void readGroupTriggerConditions(const tao::json::value& v, GroupTriggerConditions& c)
{
    (void)v.get_object();
    // Read into a copy so that a document that fails part-way changes nothing.
    GroupTriggerConditions r = c;
    readConditions(v, r);

    // The default is set before the lookup because the writer omits it; otherwise a live record in
    // release mode would stay there after reading a note-on document.
    r.voiceCreationMode = VoiceCreationMode::ON_NOTE_ON;
    if (const auto* vcm = v.find("vcm"))
        r.voiceCreationMode =
            engine::fromStringVoiceCreationMode(enumNameFromJson(*vcm, voiceCreationLegacyKey));

    r.sameStructure = true;
    readBoolIfPresent(v, "sc", r.sameStructure);

    r.releaseCountdown = defaultReleaseCountdown;
    readIfPresent(v, "rcs", r.releaseCountdown);
    // The number rule lets NaN and infinity through to a float, so they are replaced here. A
    // finite number too large for a float has already thrown.
    if (!std::isfinite(r.releaseCountdown))
        r.releaseCountdown = defaultReleaseCountdown;

    r.onePerKey = false;
    readBoolIfPresent(v, "opk", r.onePerKey);
    // The single write to the caller's record. Copying this trivially copyable type cannot throw,
    // so the caller sees the old record or the complete new one.
    c = r;
}
} // namespace klvn::json
