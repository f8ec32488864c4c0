/*
 * Client messages of whole parts: copy, paste, clear (89 to 91), configuration and names (121,
 * 122), activation (126, 127), initialise and duplicate (142, 143).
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
KLVN_CLIENT_MESSAGE(CopyPart, I16);
KLVN_CLIENT_MESSAGE(PastePart, I16);
KLVN_CLIENT_MESSAGE(ClearPart, I32);
KLVN_CLIENT_MESSAGE(UpdatePartFullConfig, std::tuple<I16, engine::Part::PartConfiguration>);
KLVN_CLIENT_MESSAGE(UpdatePartNames, std::tuple<I16, engine::Part::PartNames>);
KLVN_CLIENT_MESSAGE(ActivateNextPart, bool);
KLVN_CLIENT_MESSAGE(DeactivatePart, I32);
KLVN_CLIENT_MESSAGE(InitializePart, I16);
KLVN_CLIENT_MESSAGE(DuplicatePart, I16);

/// The message types of this file, for the handler table.
using PartMessages =
    std::tuple<CopyPart, PastePart, ClearPart, UpdatePartFullConfig, UpdatePartNames,
               ActivateNextPart, DeactivatePart, InitializePart, DuplicatePart>;
} // namespace klvn::messaging::client
