/*
 * The group cards' records and decisions without a toolkit: the editor's copies of the lead
 * group's output settings (engine message 18) and trigger conditions (message 20), read from and
 * written to their JSON; the card texts a record gives; the trigger kinds with their names and
 * argument descriptions; and the edits the cards' menus make on the copies.
 *
 * The editor never links the engine's group types: the output record is the routing pane's
 * copy (RoutingPaneLogic.h), whose members the output value messages (44 to 47) name by byte
 * position, and `GroupTriggerConditions` repeats the engine's trigger record member for member,
 * since it travels whole. A test compares every member's position and the JSON both ways with
 * the engine's records.
 *
 * Threads: the user-interface thread (pure functions over their arguments).
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <tao/json/forward.hpp>

#include "sidebar-logic/RoutingPaneLogic.h"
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

/// The lead group's trigger record (same layout as the engine's).
struct GroupTriggerConditions
{
    struct TriggerStorage
    {
        std::int32_t id{0};
        std::array<float, 2> args{0.f, 0.f};
        bool operator==(const TriggerStorage&) const = default;
    };
    std::array<TriggerStorage, numTriggerConditions> storage{};
    std::array<bool, numTriggerConditions> active{true, true, true, true};
    std::array<std::int32_t, numTriggerConditions - 1> conjunctions{0, 0, 0};
    std::int32_t voiceCreationMode{0}; // 0 note on, 1 note off (release), 2 pedal up
    float releaseCountdown{5.f};
    bool onePerKey{false};
    bool sameStructure{true};
    // Derived by the engine; neither read nor sent.
    bool noConditions{true};
    bool hasLatch{false};
    std::int32_t rrKind{0};
    std::int16_t rrSet{0};
    std::int16_t rrPosition{1};
    bool operator==(const GroupTriggerConditions&) const = default;
};
static_assert(std::is_trivially_copyable_v<GroupTriggerConditions>);

/// The record of message 20 (a fresh record filled from the JSON); throws on a malformed one.
GroupTriggerConditions readGroupTriggerConditions(const tao::json::value& v);
/// The record as message 48 carries it.
tao::json::value groupTriggerConditionsToJson(const GroupTriggerConditions& c);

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
