#include "sidebar-logic/GroupCardsLogic.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <tao/json/value.hpp>

#include "json_records/JsonRules.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
// Stream names by value; a name not in the list reads as value 0.
constexpr std::array<std::string_view, 3> voiceCreationNames{"on", "off", "pedalup"};
constexpr std::array<std::string_view, 4> conjunctionNames{"a", "o", "a!", "o!"};
constexpr std::array<std::string_view, 9> firstTriggerNames{"n",  "ksL", "ksM", "pgm", "pbnd",
                                                            "rr", "rrR", "rrS", "dice"};

template <std::size_t N>
std::int32_t valueOfName(const std::array<std::string_view, N>& names, std::string_view name,
                         std::int32_t fallback)
{
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return static_cast<std::int32_t>(i);
    return fallback;
}

template <std::size_t N>
std::int32_t enumOr(const tao::json::value& v, std::string_view key,
                    const std::array<std::string_view, N>& names, std::int32_t absent,
                    std::int32_t unknown)
{
    const auto* e = v.find(key);
    if (!e)
        return absent;
    return valueOfName(names, json::enumNameFromJson(*e, {}), unknown);
}

template <std::size_t N>
std::string_view nameOf(const std::array<std::string_view, N>& names, std::int32_t value)
{
    if (value < 0 || static_cast<std::size_t>(value) >= N)
        return names[0];
    return names[static_cast<std::size_t>(value)];
}

std::string triggerStreamName(std::int32_t kind)
{
    if (kind >= 0 && kind < static_cast<std::int32_t>(firstTriggerNames.size()))
        return std::string(firstTriggerNames[static_cast<std::size_t>(kind)]);
    if (kind >= firstMacroTrigger && kind < firstMidiCCTrigger)
        return fmt::format("macro{}", kind - firstMacroTrigger);
    if (kind >= firstMidiCCTrigger && kind <= lastMidiCCTrigger)
        return fmt::format("midcc{}", kind - firstMidiCCTrigger);
    return "n";
}

std::int32_t triggerKindOfName(std::string_view name)
{
    const auto fixed = valueOfName(firstTriggerNames, name, -1);
    if (fixed >= 0)
        return fixed;
    const auto numbered = [&name](std::string_view prefix, int count) -> std::optional<int>
    {
        if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size())
            return std::nullopt;
        int n = 0;
        for (const char ch : name.substr(prefix.size()))
        {
            if (ch < '0' || ch > '9' || n > count)
                return std::nullopt;
            n = n * 10 + (ch - '0');
        }
        return n < count ? std::optional<int>(n) : std::nullopt;
    };
    if (const auto m = numbered("macro", 16))
        return firstMacroTrigger + *m;
    if (const auto cc = numbered("midcc", lastMidiCCTrigger - firstMidiCCTrigger + 1))
        return firstMidiCCTrigger + *cc;
    return 0;
}

// A plain numeric argument: linear, no unit, the decimals given.
ParamMetaData numberArgument(float lo, float hi, float dflt, int decimals)
{
    auto md = ParamMetaData().withBounds(lo, hi).withLinearDisplay("", 1.f, 0.f);
    md.type = ParamMetaData::CONTINUOUS;
    md.decimals = decimals;
    md.defaultValue = dflt;
    return md;
}

ParamMetaData integerArgument(float lo, float hi, float dflt)
{
    auto md = ParamMetaData().withBounds(lo, hi);
    md.type = ParamMetaData::INTEGER;
    md.decimals = 0;
    md.defaultValue = dflt;
    return md;
}

// The round-robin set: value v labelled prefix followed by v + 1, one table per prefix, built once.
const std::map<std::int32_t, std::string>& roundRobinLabels(int which)
{
    static const auto tables = []
    {
        std::array<std::map<std::int32_t, std::string>, 3> t;
        constexpr std::array<const char*, 3> prefixes{"RR", "RN", "SH"};
        for (std::size_t p = 0; p < 3; ++p)
            for (std::int32_t v = 0; v < 32; ++v)
                t[p][v] = fmt::format("{}{}", prefixes[p], v + 1);
        return t;
    }();
    return tables[static_cast<std::size_t>(which)];
}
} // namespace

float GroupOutputInfo::*groupOutputMember(GroupOutputField f)
{
    switch (f)
    {
    case GroupOutputField::volume:
        return &GroupOutputInfo::amplitude;
    case GroupOutputField::pan:
        return &GroupOutputInfo::pan;
    case GroupOutputField::tuning:
        return &GroupOutputInfo::tuning;
    case GroupOutputField::pitchBendDown:
        return &GroupOutputInfo::pbDown;
    case GroupOutputField::pitchBendUp:
        return &GroupOutputInfo::pbUp;
    case GroupOutputField::glideTime:
        break;
    }
    return &GroupOutputInfo::glideTime;
}

ParamMetaData groupOutputMetaData(GroupOutputField f)
{
    const auto pitchBend = [](float dflt, const char* name)
    {
        auto md = ParamMetaData().asSemitoneRange(-48.f, 48.f);
        md.decimals = 2;
        md.defaultValue = dflt;
        return md.withName(name);
    };
    switch (f)
    {
    case GroupOutputField::volume:
        return ParamMetaData().asDecibelFromAmplitudeUpTo(12.f).withName("Volume");
    case GroupOutputField::pan:
        return ParamMetaData().asPanPosition().withName("Pan");
    case GroupOutputField::tuning:
    {
        auto md = ParamMetaData();
        md.type = ParamMetaData::CONTINUOUS;
        md = md.withBounds(-24.f, 24.f).withSemitoneUnit();
        md.defaultValue = 0.f;
        return md.withName("Tuning");
    }
    case GroupOutputField::pitchBendDown:
        return pitchBend(-2.f, "Pitch Bend Down");
    case GroupOutputField::pitchBendUp:
        return pitchBend(2.f, "Pitch Bend Up");
    case GroupOutputField::glideTime:
        break;
    }
    auto md = ParamMetaData().asExponentialSeconds();
    md.defaultValue = 0.f;
    return md.withName("Glide Time");
}

std::string playModeMenuName(std::int32_t mode)
{
    switch (mode)
    {
    case 1:
        return "Mono";
    case 2:
        return "Legato";
    case 3:
        return "Piano";
    default:
        return "Poly";
    }
}

GroupSettingsTexts groupSettingsTexts(const GroupOutputInfo& o,
                                      const std::string& previousPolyphonyText)
{
    GroupSettingsTexts t;
    switch (o.playMode)
    {
    case 1:
        t.playMode = "MONO";
        break;
    case 2:
        t.playMode = "LEG";
        break;
    case 3:
        t.playMode = "PIANO";
        break;
    default:
        t.playMode = "POLY";
    }
    const bool voicePerNote = o.playMode == 0 || o.playMode == 3;
    t.polyphonyEnabled = voicePerNote;
    t.notePriorityEnabled = !voicePerNote;
    t.glideEnabled = !voicePerNote;
    t.polyphony = !voicePerNote    ? previousPolyphonyText
                  : o.hasPolyLimit ? std::to_string(o.polyLimit)
                                   : std::string("PART");
    // The stored priority, so that the button never reads "LAST" over another one.
    t.notePriority = o.notePriority == 1 ? "HIGH" : o.notePriority == 2 ? "LOW" : "LAST";
    t.exclusiveGroup = o.exclusiveGroup == 0 ? "OFF" : std::to_string(o.exclusiveGroup);
    t.glideMode = o.glideRateMode == 1 ? "RATE" : "TIME";
    return t;
}

// ---- Trigger conditions ----------------------------------------------------------------------

GroupTriggerConditions readGroupTriggerConditions(const tao::json::value& v)
{
    (void)v.get_object();
    GroupTriggerConditions c;
    if (const auto* st = v.find("st"))
    {
        const auto& a = st->get_array();
        for (std::size_t i = 0; i < std::min<std::size_t>(a.size(), numTriggerConditions); ++i)
        {
            auto& s = c.storage[i];
            if (const auto* id = a[i].find("id"))
                s.id = triggerKindOfName(json::enumNameFromJson(*id, {}));
            if (const auto* args = a[i].find("args"))
            {
                const auto& arr = args->get_array();
                for (std::size_t k = 0; k < std::min<std::size_t>(arr.size(), 2); ++k)
                    s.args[k] = json::finiteOr(json::numberFromJson<float>(arr[k]), 0.f);
            }
        }
        if (const auto* ac = v.find("ac"))
        {
            const auto& arr = ac->get_array();
            for (std::size_t i = 0; i < std::min<std::size_t>(arr.size(), numTriggerConditions);
                 ++i)
                c.active[i] = json::booleanFromJson(arr[i]);
        }
        if (const auto* conj = v.find("conj"))
        {
            const auto& arr = conj->get_array();
            for (std::size_t i = 0; i < std::min(arr.size(), c.conjunctions.size()); ++i)
                c.conjunctions[i] =
                    valueOfName(conjunctionNames, json::enumNameFromJson(arr[i], {}), 0);
        }
    }
    c.voiceCreationMode = enumOr(v, "vcm", voiceCreationNames, 0, 0);
    json::readBoolOr(v, "sc", c.sameStructure, true);
    json::readFiniteFloatOr(v, "rcs", c.releaseCountdown, 5.f);
    json::readBoolOr(v, "opk", c.onePerKey, false);
    return c;
}

tao::json::value groupTriggerConditionsToJson(const GroupTriggerConditions& c)
{
    tao::json::value st = tao::json::empty_array;
    tao::json::value ac = tao::json::empty_array;
    tao::json::value conj = tao::json::empty_array;
    for (std::size_t i = 0; i < numTriggerConditions; ++i)
    {
        const auto& s = c.storage[i];
        st.get_array().push_back(
            tao::json::value({{"id", json::enumToJson(triggerStreamName(s.id))},
                              {"args", tao::json::value::array({json::floatToJson(s.args[0]),
                                                                json::floatToJson(s.args[1])})}}));
        ac.get_array().push_back(c.active[i]);
    }
    for (const auto j : c.conjunctions)
        conj.get_array().push_back(json::enumToJson(nameOf(conjunctionNames, j)));
    return {{"st", std::move(st)},
            {"ac", std::move(ac)},
            {"conj", std::move(conj)},
            {"vcm", json::enumToJson(nameOf(voiceCreationNames, c.voiceCreationMode))},
            {"sc", c.sameStructure},
            {"rcs", json::floatToJson(c.releaseCountdown)},
            {"opk", c.onePerKey}};
}

std::string triggerDisplayName(std::int32_t kind)
{
    static constexpr std::array<const char*, 9> fixed{
        "NONE", "KSWITCH", "KSW/MOM", "PROGRAM", "PBEND", "RR/CYC", "RR/RND", "RR/SHF", "DICE/KEY"};
    if (kind >= 0 && kind < static_cast<std::int32_t>(fixed.size()))
        return fixed[static_cast<std::size_t>(kind)];
    if (kind >= firstMacroTrigger && kind < firstMidiCCTrigger)
        return fmt::format("MACRO {}", kind - firstMacroTrigger + 1);
    if (kind >= firstMidiCCTrigger && kind <= lastMidiCCTrigger)
        return fmt::format("MIDICC {}", kind - firstMidiCCTrigger);
    return "ERROR";
}

std::array<std::optional<TriggerArgument>, 2> triggerArguments(std::int32_t kind)
{
    const auto continuous = [](ParamMetaData md) { return TriggerArgument{std::move(md), false}; };
    const auto discrete = [](ParamMetaData md) { return TriggerArgument{std::move(md), true}; };
    const auto roundRobinSet = [&discrete](int which)
    {
        return discrete(
            integerArgument(0.f, 31.f, 0.f).withDiscreteValueMap(roundRobinLabels(which), false));
    };
    switch (kind)
    {
    case 1:
    case 2:
        return {discrete(ParamMetaData().asMidiNote()), std::nullopt};
    case 3:
        return {continuous(numberArgument(0.f, 127.f, 0.f, 0)),
                continuous(numberArgument(0.f, 127.f, 127.f, 0))};
    case 4:
        return {continuous(numberArgument(-8192.f, 8191.f, -8192.f, 0)),
                continuous(numberArgument(-8192.f, 8191.f, 8191.f, 0))};
    case 5:
        return {roundRobinSet(0), discrete(integerArgument(1.f, 100.f, 1.f))};
    case 6:
        return {roundRobinSet(1), std::nullopt};
    case 7:
        return {roundRobinSet(2), std::nullopt};
    default:
        break;
    }
    if (kind >= 8 && kind < firstMidiCCTrigger)
        return {continuous(numberArgument(0.f, 1.f, 0.f, 2)),
                continuous(numberArgument(0.f, 1.f, 1.f, 2))};
    if (kind >= firstMidiCCTrigger && kind <= lastMidiCCTrigger)
        return {continuous(numberArgument(0.f, 127.f, 0.f, 0)),
                continuous(numberArgument(0.f, 127.f, 127.f, 0))};
    return {};
}

ParamMetaData releaseCountdownMetaData()
{
    auto md = numberArgument(0.f, 30.f, 5.f, 2).withLinearDisplay("s", 1.f, 0.f);
    return md.withName("Release Countdown");
}

bool chooseTriggerKind(GroupTriggerConditions& c, int row, std::int32_t kind)
{
    if (row < 0 || row >= numTriggerConditions)
        return false;
    auto& s = c.storage[static_cast<std::size_t>(row)];
    if (s.id == kind)
        return false;
    const auto oldKind = s.id;
    const auto oldSet = s.args[0];
    s.id = kind;
    const auto args = triggerArguments(kind);
    for (std::size_t k = 0; k < 2; ++k)
        s.args[k] = args[k] ? args[k]->metadata.defaultValue : 0.f;
    if (isRoundRobinTrigger(oldKind) && isRoundRobinTrigger(kind))
        s.args[0] = oldSet;
    return true;
}

bool roundRobinAllowed(const GroupTriggerConditions& c, int row)
{
    for (int i = 0; i < numTriggerConditions; ++i)
        if (i != row && c.active[static_cast<std::size_t>(i)] &&
            isRoundRobinTrigger(c.storage[static_cast<std::size_t>(i)].id))
            return false;
    return true;
}
} // namespace klvn::ui::app::edit_screen
