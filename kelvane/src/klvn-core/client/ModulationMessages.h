/*
 * Handlers of the client messages that replace one routing row of the selected zones' voice
 * matrix tables (41) or of the selected groups' group matrix tables (43).
 *
 * Both run on the serialization thread with the engine mutex held. The row arrives decoded by
 * the row reader of json/RoutingTableJson.h; a payload that fails to decode never reaches
 * them. A row index outside 0 to 17 changes nothing and records no undo step: it is logged on
 * the "warnings" channel. An empty selection does nothing.
 *
 * Otherwise one undo step holds the row as it was in every selected zone (group), unless an
 * edit gesture on the same row already holds one. The row, without its extra payload, and a
 * copy of the selection go to the audio thread in a kind-1 callback pair; its audio half
 * overwrites that row of each zone (group) still there, whole, and for groups rebuilds the
 * modulation when depth and activation stayed the same. When the flag is true the serial half
 * sends the lead zone's (group's) data, read again then, if that lead is valid.
 */
#pragma once

#include <cstdint>
#include <tuple>

#include "engine/Engine.h"
#include "json/RoutingTableJson.h"
#include "client/ClientMessageDeclaration.h"

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::messaging::client
{
/// [row index, row, send the lead zone's data back]
using ZoneRoutingRowPayload = std::tuple<std::int32_t, json::VoiceRouting, bool>;
/// [row index, row, send the lead group's data back]
using GroupRoutingRowPayload = std::tuple<std::int32_t, json::GroupRouting, bool>;

void doUpdateZoneRoutingRow(const ZoneRoutingRowPayload& payload, engine::Engine& engine,
                            MessageController& controller);
void doUpdateGroupRoutingRow(const GroupRoutingRowPayload& payload, engine::Engine& engine,
                             MessageController& controller);

/// 41 and 43: [row, routing row, send back]; a row outside 0 to 17 is ignored.
KLVN_CLIENT_MESSAGE(UpdateZoneRoutingRow, ZoneRoutingRowPayload);
/// 42: [zones, from row, to row, move]: in the tables of the selected zones (or groups) the row at
/// `from` moves to `to`, the rows between closing up, or the two rows change places. A row whose
/// target is another row's depth is given that row's new place, so it modulates the same row.
KLVN_CLIENT_MESSAGE(ReorderModRow, std::tuple<bool, std::int32_t, std::int32_t, bool>);
KLVN_CLIENT_MESSAGE(UpdateGroupRoutingRow, GroupRoutingRowPayload);

/// The message types of this file, for the handler table.
using ModulationMessages = std::tuple<UpdateZoneRoutingRow, ReorderModRow, UpdateGroupRoutingRow>;
} // namespace klvn::messaging::client
