/*
 * Client messages of zone and group processor slots: type (55), copies from the lead (56), swaps
 * (57, 58) and whole storage (59).
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). The payload is
 * decoded whole and checked before anything is recorded or changed; a request that fails a check
 * raises std::invalid_argument, which the message boundary reports.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "json_records/GroupTriggerConditionsJson.h"
#include "json_records/ProcessorStorageJson.h"
#include "json/ZoneVariantsJson.h"
#include "client/ClientMessageDeclaration.h"
#include "client/ModulationMessages.h"
#include "client/ValueUpdateMessages.h"
#include "protocol/PayloadConversion.h"
#include "selection/SelectionManager.h"

namespace klvn::messaging::client
{
/// 55: [for zone, slot 0..3, processor type].
KLVN_CLIENT_MESSAGE(SetProcessorType, std::tuple<bool, std::int32_t, std::int32_t>);
KLVN_CLIENT_MESSAGE(CopyZoneOrGroupProcessorLeadToAll, std::tuple<bool, std::int32_t>);
KLVN_CLIENT_MESSAGE(SwapZoneProcessors, std::tuple<std::int32_t, std::int32_t, bool>);
KLVN_CLIENT_MESSAGE(SwapGroupProcessors, std::tuple<std::int32_t, std::int32_t, bool>);
/// 59: [for zone, slot, the slot's whole storage].
KLVN_CLIENT_MESSAGE(SetFullProcessorStorage,
                    std::tuple<bool, std::int32_t, dsp::processor::ProcessorStorage>);

/// The message types of this file, for the handler table.
using ProcessorMessages =
    std::tuple<SetProcessorType, CopyZoneOrGroupProcessorLeadToAll, SwapZoneProcessors,
               SwapGroupProcessors, SetFullProcessorStorage>;
} // namespace klvn::messaging::client
