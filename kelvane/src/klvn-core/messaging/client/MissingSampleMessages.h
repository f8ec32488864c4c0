/*
 * Client messages that resolve or drop missing samples (123, 124, 138).
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). The payload is
 * decoded whole and checked before anything is recorded or changed; a request that fails a check
 * raises std::invalid_argument, which the message boundary reports. Operations that are not built
 * yet raise klvn::engine::NotYetAvailable once the payload has been decoded and checked.
 */
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <tao/json.hpp>

#include "engine/Engine.h"
#include "json/bus_effect_storage_json.h"
#include "json/bus_send_storage_json.h"
#include "json/compound_element_json.h"
#include "json/macro_json.h"
#include "json/missing_resolution_json.h"
#include "json/part_configuration_json.h"
#include "json/part_names_json.h"
#include "json/sample_file_address_json.h"
#include "json/zone_address_json.h"
#include "messaging/client/ClientMessageDeclaration.h"
#include "messaging/client/ClientPayloads.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "undo_manager/UndoItems.h"

namespace klvn::messaging::client
{
// Missing samples, parts, undo and the larger structure edits.
/// 123: [work item as listed in message 37, chosen file path].
KLVN_CLIENT_MESSAGE(ApplyMissingResolution, 123,
                    std::tuple<engine::MissingResolutionWorkItem, std::string>);
KLVN_CLIENT_MESSAGE(ApplyMissingResolutions, 124,
                    std::vector<std::tuple<engine::MissingResolutionWorkItem, std::string>>);
KLVN_CLIENT_MESSAGE(DeleteZonesWithMissingSamples, 138, I16);

/// The message types of this file, for the handler table.
using MissingSampleMessages =
    std::tuple<ApplyMissingResolution, ApplyMissingResolutions, DeleteZonesWithMissingSamples>;
} // namespace klvn::messaging::client
