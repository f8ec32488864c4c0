/*
 * Client messages that change the tree of zones and groups: create, remove, move, copy, paste,
 * duplicate (70 to 88, 135 to 137, 141).
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). The payload is
 * decoded whole and checked before anything is recorded or changed; a request that fails a check
 * raises std::invalid_argument, which the message boundary reports.
 */
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"
#include "json_records/CompoundElementJson.h"
#include "json_records/MacroJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json_records/SampleFileAddressJson.h"
#include "json/ZoneAddressJson.h"
#include "client/ClientMessageDeclaration.h"
#include "client/ClientPayloads.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "undo_manager/UndoItems.h"

namespace klvn::messaging::client
{
// Zones, groups and parts.
KLVN_CLIENT_MESSAGE(CreateGroupIn, I32);
KLVN_CLIENT_MESSAGE(MoveZonesFromTo, std::tuple<ZoneAddressSet, ZoneAddress>);
KLVN_CLIENT_MESSAGE(RemoveZone, ZoneAddress);
KLVN_CLIENT_MESSAGE(DuplicateZone, ZoneAddress);
KLVN_CLIENT_MESSAGE(CopyZone, ZoneAddress);
KLVN_CLIENT_MESSAGE(PasteZone, ZoneAddress);
KLVN_CLIENT_MESSAGE(DuplicateZones, std::vector<ZoneAddress>);
KLVN_CLIENT_MESSAGE(CopyZones, std::vector<ZoneAddress>);
/// [part, group, key start, key end, velocity start, velocity end]; exactly six numbers.
KLVN_CLIENT_MESSAGE(CreateEmptyZone, std::array<I32, 6>);
KLVN_CLIENT_MESSAGE(RemoveSelectedZones, bool);
KLVN_CLIENT_MESSAGE(DeleteGroupsByIndex, ZoneAddress);
KLVN_CLIENT_MESSAGE(DeleteAllGroupsInPart, I32);
KLVN_CLIENT_MESSAGE(DeleteSelectedGroups, bool);
/// [source, target]: target zone -1 swaps the two groups, 0 or more moves the source after the
/// target.
KLVN_CLIENT_MESSAGE(MoveGroupTo, std::tuple<ZoneAddress, ZoneAddress>);
KLVN_CLIENT_MESSAGE(DuplicateGroup, ZoneAddress);
KLVN_CLIENT_MESSAGE(CopyGroup, ZoneAddress);
KLVN_CLIENT_MESSAGE(PasteGroup, ZoneAddress);
KLVN_CLIENT_MESSAGE(DuplicateGroups, std::vector<ZoneAddress>);
KLVN_CLIENT_MESSAGE(CopyGroups, std::vector<ZoneAddress>);
KLVN_CLIENT_MESSAGE(MoveZonesTo, std::tuple<std::vector<ZoneAddress>, ZoneAddress, bool>);
KLVN_CLIENT_MESSAGE(MoveGroupsTo, std::tuple<I16, std::vector<I32>, I32, bool>);
KLVN_CLIENT_MESSAGE(MoveZonesToNewGroups, std::tuple<std::vector<ZoneAddress>, bool, bool>);
KLVN_CLIENT_MESSAGE(PasteGroupAt, ZoneAddress);
/// Message 71 once its sources are known: the zones of `zones` that lie in the target's part
/// move into the target group (a new group at the end for target group -1), appended, or
/// exchange places with the target zone when they are already in that group. One undoable step;
/// the serial half selects what moved across groups and sends 8 and 28. A target that names a
/// missing group or zone, or no source zone in the target's part, changes nothing.
/// Serialization thread.
void moveZonesFromTo(engine::Engine& engine, MessageController& controller,
                     const std::vector<ZoneAddress>& zones, const ZoneAddress& target);
/// Message 83: when `isGroupMoveRequest` holds, stores the part's group order for undo, then a
/// kind-2 audio half ends every voice and swaps the groups (target zone < 0) or moves the source
/// group directly after the target; the serial half sends 8 and 28. Serialization thread.
void moveGroupTo(engine::Engine& engine, MessageController& controller, const ZoneAddress& source,
                 const ZoneAddress& target);
/// Message 83's conditions: source part 0..15, both groups present, different, same part.
bool isGroupMoveRequest(const ZoneAddress& source, const ZoneAddress& target) noexcept;

/// The message types of this file, for the handler table.
using StructureMessages =
    std::tuple<CreateGroupIn, MoveZonesFromTo, RemoveZone, DuplicateZone, CopyZone, PasteZone,
               DuplicateZones, CopyZones, CreateEmptyZone, RemoveSelectedZones, DeleteGroupsByIndex,
               DeleteAllGroupsInPart, DeleteSelectedGroups, MoveGroupTo, DuplicateGroup, CopyGroup,
               PasteGroup, DuplicateGroups, CopyGroups, MoveZonesTo, MoveGroupsTo,
               MoveZonesToNewGroups, PasteGroupAt>;
} // namespace klvn::messaging::client
