/*
 * Client messages that ask the engine to send data back: a part's structure (30), the lead zone's
 * data (50), the engine structure (51) and a zone variant's sample path (144).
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
/// 30: a part outside 0 to 15 is ignored.
KLVN_CLIENT_MESSAGE(RequestPartStructure, std::int32_t);
KLVN_CLIENT_MESSAGE(RequestLeadZoneData, bool);
KLVN_CLIENT_MESSAGE(RequestEngineStructure, double);
KLVN_CLIENT_MESSAGE(RequestSamplePath, std::tuple<ZoneAddress, I32>);

/// The message types of this file, for the handler table.
using RequestMessages = std::tuple<RequestPartStructure, RequestLeadZoneData,
                                   RequestEngineStructure, RequestSamplePath>;
} // namespace klvn::messaging::client
