/*
 * Client messages of tuning settings: tuning status (95), scale and keyboard mapping (96), tuning
 * awareness of MPE and pitch bend (113, 114) and the omni flavour (115).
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
/// The stored enumeration form {"e": name}; older streams keep the name under the qualified type
/// name. An unknown name reads as the enumeration's default.
template <> struct PayloadConversion<engine::EngineTuning::TuningMode>
{
    static engine::EngineTuning::TuningMode fromJson(const tao::json::value& v);
};
template <> struct PayloadConversion<engine::EngineTuning::TuningZoneResolution>
{
    static engine::EngineTuning::TuningZoneResolution fromJson(const tao::json::value& v);
};
template <> struct PayloadConversion<engine::Engine::OmniFlavor>
{
    static engine::Engine::OmniFlavor fromJson(const tao::json::value& v);
};
// Tuning, MIDI and sounds.
KLVN_CLIENT_MESSAGE(
    ApplyTuningStatus,
    std::tuple<engine::EngineTuning::TuningMode, engine::EngineTuning::TuningZoneResolution>);
KLVN_CLIENT_MESSAGE(ApplySclKbm, std::tuple<std::string, std::string>);
KLVN_CLIENT_MESSAGE(ApplyMpeTuningAwareness, bool);
KLVN_CLIENT_MESSAGE(ApplyPitchBendTuningAwareness, bool);
KLVN_CLIENT_MESSAGE(ApplyOmniFlavor, engine::Engine::OmniFlavor);

/// The message types of this file, for the handler table.
using TuningMessages = std::tuple<ApplyTuningStatus, ApplySclKbm, ApplyMpeTuningAwareness,
                                  ApplyPitchBendTuningAwareness, ApplyOmniFlavor>;
} // namespace klvn::messaging::client
