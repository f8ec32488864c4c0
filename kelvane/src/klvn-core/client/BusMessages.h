/*
 * Client messages of part and bus effects and sends: effect swaps (60, 61), effect types and
 * storage (99, 100) and send storage (101). Bus -1 is the part's effect slots, 0 main, 1 to 16
 * part buses, 17 to 20 aux.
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
#include "engine/Bus.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoItems.h"

namespace klvn::messaging::client
{
/// 60 and 61: [source part or bus, source slot, target part or bus, target slot, drag action].
KLVN_CLIENT_MESSAGE(
    PartSwapFX, std::tuple<std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t>);
KLVN_CLIENT_MESSAGE(
    BusSwapFX, std::tuple<std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t>);
// Bus effects and sends: bus -1 the part's effect slots, 0 main, 1..16 part buses, 17..20 aux.
KLVN_CLIENT_MESSAGE(SetBusEffectToType, std::tuple<I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(SetBusEffectStorage, std::tuple<I32, I32, I32, engine::BusEffectStorage>);
KLVN_CLIENT_MESSAGE(SetBusSendStorage, std::tuple<I32, engine::Bus::BusSendStorage>);

/// The message types of this file, for the handler table.
using BusMessages =
    std::tuple<PartSwapFX, BusSwapFX, SetBusEffectToType, SetBusEffectStorage, SetBusSendStorage>;
} // namespace klvn::messaging::client
