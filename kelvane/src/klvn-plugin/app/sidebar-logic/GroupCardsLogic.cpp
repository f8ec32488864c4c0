/*
 * Turns a group's output record into button texts and value descriptions, and its trigger record
 * into argument editors and menu edits. Apart from the constant round-robin label tables nothing
 * is kept between calls, so each result follows from the arguments alone. `chooseTriggerKind` is
 * the one function that writes to a record. It takes its defaults from `triggerArguments`, so the
 * editors a kind shows and the values it starts with come from the same descriptions.
 */
#include "sidebar-logic/GroupCardsLogic.h"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

namespace klvn::ui::app::edit_screen
{
namespace
{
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
    // The language runs this initialiser once, on the first call. The tables are constant
    // afterwards, so the returned reference stays valid for later calls.
    static const auto tables = []
    {
        std::array<std::map<std::int32_t, std::string>, 3> t;
        constexpr std::array<const char*, 3> prefixes{"RR", "RN", "SH"};
        // Stored values count from 0 and labels from 1: in table 1, value 4 reads "RN5".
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
    // Leaves the switch so that the final return serves both this field and a value outside the
    // enumeration. Without a default label, compilers can still warn about an enumerator that is
    // not handled.
    case GroupOutputField::glideTime:
        break;
    }
    return &GroupOutputInfo::glideTime;
}

ParamMetaData groupOutputMetaData(GroupOutputField f)
{
    // Both bend fields share the range of -48 to 48 semitones and differ in default and name.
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
    // Polyphony is enabled exactly when note priority and glide are not, so one flag drives all
    // three buttons.
    const bool voicePerNote = o.playMode == 0 || o.playMode == 3;
    t.polyphonyEnabled = voicePerNote;
    t.notePriorityEnabled = !voicePerNote;
    t.glideEnabled = !voicePerNote;
    // Mode 3 with a limit of 16 shows "16", and without a limit "PART". Mode 1 repeats the
    // caller's previous text, whatever limit the record holds.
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

std::string triggerDisplayName(std::int32_t kind)
{
    return engine::getGroupTriggerDisplayName(static_cast<engine::GroupTriggerID>(kind));
}

// An empty slot means that the kind has no such argument. Where a kind takes a range, argument 0
// defaults to the lowest value and argument 1 to the highest, so a fresh condition spans the whole
// range.
std::array<std::optional<TriggerArgument>, 2> triggerArguments(std::int32_t kind)
{
    const auto continuous = [](ParamMetaData md) { return TriggerArgument{std::move(md), false}; };
    const auto discrete = [](ParamMetaData md) { return TriggerArgument{std::move(md), true}; };
    const auto roundRobinSet = [&discrete](int which)
    {
        // The bounds 0 to 31 match the 32 labels of each table; changing one without the other
        // leaves values without a label or labels out of reach.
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
    // Kind 8 and the macro kinds 9 to 24 share a 0 to 1 range with two decimals. Kinds 1 to 7 have
    // already returned from the switch.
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
    // Sets the display again because `numberArgument` gives an empty unit.
    auto md = numberArgument(0.f, 30.f, 5.f, 2).withLinearDisplay("s", 1.f, 0.f);
    return md.withName("Release Countdown");
}

// A row out of range or the kind the row already has leaves the record untouched, so choosing the
// current kind again does not reset arguments the user has edited. The row's active flag is not
// changed either.
bool chooseTriggerKind(GroupTriggerConditions& c, int row, std::int32_t kind)
{
    if (row < 0 || row >= numTriggerConditions)
        return false;
    auto& s = c.storage[static_cast<std::size_t>(row)];
    if (triggerKind(s) == kind)
        return false;
    // Both values are read before the record is overwritten, because the round-robin test below
    // needs the former kind and set.
    const auto oldKind = triggerKind(s);
    const auto oldSet = s.args[0];
    s.id = static_cast<engine::GroupTriggerID>(kind);
    const auto args = triggerArguments(kind);
    // A slot the new kind does not use becomes 0, so nothing from the former kind stays behind.
    // Going from kind 3 to kind 1, an upper bound of 127 in argument 1 turns into 0.
    for (std::size_t k = 0; k < 2; ++k)
        s.args[k] = args[k] ? args[k]->metadata.defaultValue : 0.f;
    // With set 4, going from kind 5 to kind 6 turns "RR5" into "RN5". Argument 1 is not kept: it
    // becomes 0 here, and 1 on the way back to kind 5.
    if (isRoundRobinTrigger(oldKind) && isRoundRobinTrigger(kind))
        s.args[0] = oldSet;
    return true;
}

// The row itself is skipped so that it can change from one round-robin kind to another, and
// inactive rows do not block the choice.
bool roundRobinAllowed(const GroupTriggerConditions& c, int row)
{
    for (int i = 0; i < numTriggerConditions; ++i)
        if (i != row && c.active[static_cast<std::size_t>(i)] &&
            isRoundRobinTrigger(triggerKind(c.storage[static_cast<std::size_t>(i)])))
            return false;
    return true;
}
} // namespace klvn::ui::app::edit_screen
