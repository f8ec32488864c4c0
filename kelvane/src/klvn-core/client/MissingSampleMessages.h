/*
 * Client messages that resolve or drop missing samples (123, 124, 138).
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
// Missing samples, parts, undo and the larger structure edits.
/// 123: [work item as listed in message 37, chosen file path].
KLVN_CLIENT_MESSAGE(ApplyMissingResolution,
                    std::tuple<engine::MissingResolutionWorkItem, std::string>);
KLVN_CLIENT_MESSAGE(ApplyMissingResolutions,
                    std::vector<std::tuple<engine::MissingResolutionWorkItem, std::string>>);
KLVN_CLIENT_MESSAGE(DeleteZonesWithMissingSamples, I16);

/// The message types of this file, for the handler table.
using MissingSampleMessages =
    std::tuple<ApplyMissingResolution, ApplyMissingResolutions, DeleteZonesWithMissingSamples>;
} // namespace klvn::messaging::client
