/*
 * The group cards' decisions without a toolkit: the card texts the lead group's output record
 * (engine message 18) gives; the trigger kinds with their names and argument descriptions; and
 * the edits the cards' menus make on the editor's record of the lead group's trigger conditions
 * (message 20).
 *
 * Both records are the engine's own, from the area below the engine that the editor links
 * (json_records/OutputRecords.h, json_records/GroupTriggerConditions.h), read and written with its
 * JSON readers. The output value messages (44 to 47) name the output record's members by byte
 * position; the trigger record travels whole.
 *
 * Threads: the user-interface thread (pure functions over their arguments).
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "sidebar-logic/RoutingPaneLogic.h"
#include "json_records/GroupTriggerConditions.h"
#include "nxa/basic_blocks/params/ParamMetaData.h"

namespace klvn::ui::app::edit_screen
{
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

/// The six value fields of the settings card.
enum class GroupOutputField
{
    volume,
    pan,
    tuning,
    pitchBendDown,
    pitchBendUp,
    glideTime
};
inline constexpr std::array<GroupOutputField, 6> groupOutputFields{
    GroupOutputField::volume,        GroupOutputField::pan,         GroupOutputField::tuning,
    GroupOutputField::pitchBendDown, GroupOutputField::pitchBendUp, GroupOutputField::glideTime};
/// The member a field edits and its description, as the engine describes the member.
float GroupOutputInfo::*groupOutputMember(GroupOutputField f);
ParamMetaData groupOutputMetaData(GroupOutputField f);
/// The byte position of a member, as the output value messages name it.
template <typename T> std::int64_t groupOutputOffset(T GroupOutputInfo::*member)
{
    const GroupOutputInfo r{};
    return reinterpret_cast<const char*>(&(r.*member)) - reinterpret_cast<const char*>(&r);
}

/// What the settings card's buttons show for a record. The polyphony text stays `polyphony`'s
/// previous text in mono and legato, where the button is disabled.
struct GroupSettingsTexts
{
    std::string playMode;
    std::string polyphony;
    std::string notePriority;
    std::string exclusiveGroup;
    std::string glideMode;
    bool polyphonyEnabled{true};
    bool notePriorityEnabled{true};
    bool glideEnabled{true};
    bool operator==(const GroupSettingsTexts&) const = default;
};
GroupSettingsTexts groupSettingsTexts(const GroupOutputInfo& o,
                                      const std::string& previousPolyphonyText);
/// The polyphony menu's numbers, in order.
inline constexpr std::array<int, 14> polyphonyChoices{1, 2,  3,  4,  5,  6,  7,
                                                      8, 12, 16, 24, 32, 48, 64};
/// "Poly", "Mono", "Legato", "Piano" by play mode (anything else "Poly").
std::string playModeMenuName(std::int32_t mode);

// ---- Trigger conditions ----------------------------------------------------------------------

inline constexpr int numTriggerConditions{4};
inline constexpr std::int32_t firstMacroTrigger{9};
inline constexpr std::int32_t firstMidiCCTrigger{25};
inline constexpr std::int32_t lastMidiCCTrigger{153};

/// The lead group's trigger record: the engine's own, read from message 20 and sent whole as
/// message 48 with json_records/GroupTriggerConditionsJson.h.
using klvn::engine::GroupTriggerConditions;
/// A condition's kind as a number (0 none, 1..8 the fixed kinds, then macros and controllers).
inline std::int32_t triggerKind(const GroupTriggerConditions::TriggerStorage& s)
{
    return static_cast<std::int32_t>(s.id);
}

/// "NONE", "KSWITCH", ... "MACRO n", "MIDICC n"; "ERROR" for a kind outside 0..153.
std::string triggerDisplayName(std::int32_t kind);
inline bool isRoundRobinTrigger(std::int32_t kind)
{
    return kind >= 5 && kind <= 7;
}
inline bool isKeyswitchTrigger(std::int32_t kind)
{
    return kind == 1 || kind == 2;
}
/// One argument editor of a kind: its description and whether it edits whole numbers.
struct TriggerArgument
{
    ParamMetaData metadata;
    bool discrete{false};
};
/// The argument editors of a kind (none for kind 0 and unknown kinds).
std::array<std::optional<TriggerArgument>, 2> triggerArguments(std::int32_t kind);
/// The release countdown's description.
ParamMetaData releaseCountdownMetaData();

/// A kind chosen from a row's menu: a new kind takes its arguments' defaults, except that a
/// round-robin kind chosen over another keeps the set (argument 0). Reports whether it changed.
bool chooseTriggerKind(GroupTriggerConditions& c, int row, std::int32_t kind);
/// Whether the round-robin kinds may be chosen on `row`: no other active row has one.
bool roundRobinAllowed(const GroupTriggerConditions& c, int row);

/// The condition rows' tops inside the triggers card, and its heights with and without the
/// "Mixed Triggers" row.
inline constexpr std::array<int, numTriggerConditions> triggerRowTops{46, 70, 94, 118};
inline constexpr int triggersCardHeight{138};
inline constexpr int triggersCardMixedHeight{160};
} // namespace klvn::ui::app::edit_screen
