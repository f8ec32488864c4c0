/*
 * Client messages that edit groups in place: trigger conditions (48, 49), group names (93) and
 * mute and solo (94).
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). The payload is
 * decoded whole and checked before anything is recorded or changed; a request that fails a check
 * raises std::invalid_argument, which the message boundary reports.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <tao/json/value.hpp>
#include <array>
#include <set>

#include "engine/Engine.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"
#include "json_records/CompoundElementJson.h"
#include "json_records/GroupTriggerConditionsJson.h"
#include "json_records/MacroJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json_records/ProcessorStorageJson.h"
#include "json_records/SampleFileAddressJson.h"
#include "json/ZoneAddressJson.h"
#include "json/ZoneVariantsJson.h"
#include "client/ClientMessageDeclaration.h"
#include "client/ClientPayloads.h"
#include "client/ModulationMessages.h"
#include "client/ValueUpdateMessages.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoItems.h"

namespace klvn::messaging::client
{
/// 48: the lead group's trigger conditions as the editor now wants them.
/// 48: the lead group's whole trigger record as the editor wants it; the other selected groups
/// take only the fields in which it differs from the lead's current one.
KLVN_CLIENT_MESSAGE(UpdateGroupTriggerConditions, engine::GroupTriggerConditions);
/// 48: nothing without a valid lead group; one undo step over the lead and the selected groups,
/// the writes in an audio half, then the lead's part structure to the editor.
void doUpdateGroupTriggerConditions(const engine::GroupTriggerConditions& conditions,
                                    engine::Engine& engine, MessageController& controller);
KLVN_CLIENT_MESSAGE(CopyGroupTriggerStructureLeadToAll, bool);
KLVN_CLIENT_MESSAGE(RenameGroup, std::tuple<ZoneAddress, std::string>);
/// [part, group, solo, value, mode].
KLVN_CLIENT_MESSAGE(MuteOrSoloGroup, std::tuple<I32, I32, bool, bool, I32>);
/// Mute and solo modes of message 94.
enum class MuteSoloMode : std::int32_t
{
    SINGLE = 0,        // the group alone (also every unknown mode)
    WITH_SELECTED = 1, // the group, and every selected group when it is one of them
    EXCLUSIVE = 2,     // toggle: the group alone has the flag, or nobody has it
    RANGE = 3          // from the group to the nearest group that already has the value
};
/// The flags of a part's groups after a mute or solo edit of `group` (within `flags`).
/// `selected` holds indices of the part's selected groups; indices outside the part are ignored.
/// Pure; any thread.
std::vector<bool> muteOrSoloFlags(const std::vector<bool>& flags,
                                  const std::vector<std::int32_t>& selected, std::int32_t group,
                                  bool value, std::int32_t mode);
/// Message 94 on the part's groups: part 0..15 and a group of the part, else nothing. Stores the
/// changed groups' output records for undo, writes the flags in a kind-1 audio half and answers
/// with 8 and 18 (also when nothing changed). Serialization thread, engine mutex held.
void doMuteOrSoloGroup(engine::Engine& engine, MessageController& controller, std::int32_t part,
                       std::int32_t group, bool solo, bool value, std::int32_t mode);

/// Engine-to-client message 18, [true, output settings], for the selected part's lead group;
/// nothing when there is no such group. Serialization thread, engine mutex held.
void sendLeadGroupOutputToClient(engine::Engine& engine);

/// The message types of this file, for the handler table.
using GroupEditMessages =
    std::tuple<UpdateGroupTriggerConditions, CopyGroupTriggerStructureLeadToAll, RenameGroup,
               MuteOrSoloGroup>;
} // namespace klvn::messaging::client
