/*
 * Client messages that play or stop notes: notes from the editor's keyboard (97), note learn (98)
 * and stopping every voice (110).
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
/// [key, velocity 0..1, on].
KLVN_CLIENT_MESSAGE(ProcessMidiFromGui, std::tuple<I32, float, bool>);
KLVN_CLIENT_MESSAGE(ArmNoteLearn, bool);
/// true ends every voice at once, false releases every voice.
KLVN_CLIENT_MESSAGE(StopSounds, bool);

/// The message types of this file, for the handler table.
using NoteMessages = std::tuple<ProcessMidiFromGui, ArmNoteLearn, StopSounds>;
} // namespace klvn::messaging::client
