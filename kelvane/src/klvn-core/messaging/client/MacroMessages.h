/*
 * Client messages of part macros: whole state (111), value (112) and edit gestures (117).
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
#include "json/BusEffectStorageJson.h"
#include "json/BusSendStorageJson.h"
#include "json/CompoundElementJson.h"
#include "json/MacroJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json/SampleFileAddressJson.h"
#include "json/ZoneAddressJson.h"
#include "messaging/client/ClientMessageDeclaration.h"
#include "messaging/client/ClientPayloads.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "undo_manager/UndoItems.h"

namespace klvn::messaging::client
{
// Macros.
KLVN_CLIENT_MESSAGE(UpdateMacroFullState, 111, std::tuple<I16, I16, engine::Macro>);
KLVN_CLIENT_MESSAGE(UpdateMacroValue, 112, std::tuple<I16, I16, float>);
/// [begin, part, macro index].
KLVN_CLIENT_MESSAGE(MacroBeginEndEdit, 117, std::tuple<bool, I16, I16>);

/// The message types of this file, for the handler table.
using MacroMessages = std::tuple<UpdateMacroFullState, UpdateMacroValue, MacroBeginEndEdit>;
} // namespace klvn::messaging::client
