/*
 * Client messages that load or rename what the engine holds: init states (1), multis (6, 7) and
 * parts from part or multi files (8, 9). Loads store the state they replace as an undo step first.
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
/// 1: name of a built-in init state.
KLVN_CLIENT_MESSAGE(InitFromResourceBundle, std::string);
/// 6: path of a multi file (UTF-8).
KLVN_CLIENT_MESSAGE(LoadMulti, std::string);
/// 7: the multi's new name.
KLVN_CLIENT_MESSAGE(RenameMulti, std::string);
/// 8: [path, part].
KLVN_CLIENT_MESSAGE(LoadPartInto, std::tuple<std::string, std::int16_t>);
/// 9: [path, part in the file, target part].
KLVN_CLIENT_MESSAGE(LoadPartFromMultiInto, std::tuple<std::string, std::int16_t, std::int16_t>);
/// 6: stores the engine state as an undo step, then loads the multi.
void loadMultiOnSerialization(const std::string& path, engine::Engine& engine,
                              MessageController& controller);
/// 7: stores the old name as an undo step, renames the multi and sends the path records.
void renameMultiOnSerialization(const std::string& name, engine::Engine& engine,
                                MessageController& controller);
/// 8: part-stream undo "Load Part" of the part, then the load.
void loadPartIntoOnSerialization(const LoadPartInto::payload_t& request, engine::Engine& engine);
/// 9: part-stream undo "Load Part" of the target part, then the load.
void loadPartFromMultiIntoOnSerialization(const LoadPartFromMultiInto::payload_t& request,
                                          engine::Engine& engine);

/// The message types of this file, for the handler table.
using PersistenceMessages =
    std::tuple<InitFromResourceBundle, LoadMulti, RenameMulti, LoadPartInto, LoadPartFromMultiInto>;
} // namespace klvn::messaging::client
