/*
 * Client messages that edit zones in place: variant fields and variant operations (27, 29, 31 to
 * 37), batch operations on listed zones (139) and zone names (92).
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
/// 27: [variant, all variants, position, byte count, variant record]: the bytes at the position
/// of the record go into that variant (or every eligible one) of the selected zones.
KLVN_CLIENT_MESSAGE(
    UpdateVariantField,
    std::tuple<std::uint64_t, bool, std::int64_t, std::uint64_t, engine::Zone::SingleVariant>);
/// 29: [absolute, lead only, part, member bits, key, velocity]: the key and velocity ranges, fades
/// or root key of the part's selected zones (or of the lead zone alone) move by deltas or take a
/// value; a change that does not fit one zone changes none.
KLVN_CLIENT_MESSAGE(ApplyZoneDelta,
                    std::tuple<bool, bool, std::int32_t, std::int32_t, std::int32_t, std::int32_t>);
/// 31: [variant, use peak]; a variant above 15 is ignored, a negative one means all.
KLVN_CLIENT_MESSAGE(NormalizeVariantAmplitude, std::tuple<std::uint64_t, bool>);
/// 32: a variant above 15 is ignored, a negative one means all.
KLVN_CLIENT_MESSAGE(ClearVariantAmplitudeNormalization, std::int32_t);
KLVN_CLIENT_MESSAGE(ApplyVariantRegionAction, std::tuple<std::int32_t, std::uint64_t, bool>);
KLVN_CLIENT_MESSAGE(ShiftVariantMarker,
                    std::tuple<std::int32_t, std::int64_t, std::uint64_t, bool>);
/// 35: a variant outside 0 to 15 is ignored.
KLVN_CLIENT_MESSAGE(DeleteVariant, std::int32_t);
KLVN_CLIENT_MESSAGE(CopyVariant, std::int32_t);
KLVN_CLIENT_MESSAGE(PasteVariant, std::int32_t);
/// 29: a part outside 0..15 logs a warning and changes nothing; one undo step of the zone
/// mappings, then the change in an audio half.
void doApplyZoneDelta(const ApplyZoneDelta::payload_t& payload, engine::Engine& engine,
                      MessageController& controller);
void doNormalizeVariantAmplitude(std::int32_t variant, bool usePeak, engine::Engine& engine,
                                 MessageController& controller);
void doClearVariantAmplitudeNormalization(std::int32_t variant, engine::Engine& engine,
                                          MessageController& controller);
void doDeleteVariant(std::int32_t variant, engine::Engine& engine, MessageController& controller);
/// 27: writes `length` bytes at `offset` of the given variant into the selected zones (see the
/// message); an address outside the variant record logs a warning and changes nothing.
void doUpdateVariantField(const UpdateVariantField::payload_t& payload, engine::Engine& engine,
                          MessageController& controller);
KLVN_CLIENT_MESSAGE(RenameZone, std::tuple<ZoneAddress, std::string>);
KLVN_CLIENT_MESSAGE(ApplyZoneBatchOp, std::tuple<std::vector<ZoneAddress>, I32>);

/// The message types of this file, for the handler table.
using ZoneEditMessages =
    std::tuple<UpdateVariantField, ApplyZoneDelta, NormalizeVariantAmplitude,
               ClearVariantAmplitudeNormalization, ApplyVariantRegionAction, ShiftVariantMarker,
               DeleteVariant, CopyVariant, PasteVariant, RenameZone, ApplyZoneBatchOp>;
} // namespace klvn::messaging::client
