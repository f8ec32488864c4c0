/*
 * Client messages of edit gestures and the undo history: begin edit (12; the end is message 13 with
 * the value updates), undo (128) and redo (129).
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
/// 12: [kind, for zone, index]; kinds outside 1 to 15 are ignored.
KLVN_CLIENT_MESSAGE(BeginEdit, std::tuple<std::int32_t, bool, std::int32_t>);
/// 12: opens a begin-edit undo capture of the kind.
void beginEditOnSerialization(const BeginEdit::payload_t& request, engine::Engine& engine);
KLVN_CLIENT_MESSAGE(Undo, bool);
KLVN_CLIENT_MESSAGE(Redo, bool);

/// The message types of this file, for the handler table.
using UndoMessages = std::tuple<BeginEdit, Undo, Redo>;
} // namespace klvn::messaging::client
