/*
 * Client messages 1 and 6 to 61 that are not value updates (those are in
 * ValueUpdateMessages.h; 0 and 2 in ConnectionMessages.h; 3 to 5 in EngineStateMessages.h):
 * init states and loads, the multi's name, selection, edit gestures, variant operations,
 * requests, matrix rows, trigger conditions, processor slots and effect swaps.
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). Client-supplied
 * slots, variants and enumeration values are checked before anything is recorded or changed; a
 * request that fails a check raises std::invalid_argument, which the message boundary reports.
 * Operations whose subsystem is not built yet raise klvn::engine::NotYetAvailable once the
 * payload has been decoded and checked.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <tao/json.hpp>

#include "engine/Engine.h"
#include "json/group_trigger_conditions_json.h"
#include "json/processor_storage_json.h"
#include "json/zone_variants_json.h"
#include "protocol/PayloadConversion.h"
#include "messaging/client/ValueUpdateMessages.h"
#include "messaging/client/modulation_messages.h"
#include "selection/SelectionManager.h"

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::messaging::client
{
/// {"p", "g", "z", "s", "d", "sl", "fz"}: absent address members stay -1, absent flags true.
template <> struct PayloadConversion<SelectionAction>
{
    static SelectionAction fromJson(const tao::json::value& v);
};

#define KLVN_CLIENT_MESSAGE_0TO61(Name, Id, ...)                                                   \
    struct Name                                                                                    \
    {                                                                                              \
        static constexpr std::int32_t id{Id};                                                      \
        using payload_t = __VA_ARGS__;                                                             \
        static void executeOnSerialization(const payload_t& payload, engine::Engine& engine,       \
                                           MessageController& controller);                         \
    }

/// 1: name of a built-in init state.
KLVN_CLIENT_MESSAGE_0TO61(InitFromResourceBundle, 1, std::string);
/// 6: path of a multi file (UTF-8).
KLVN_CLIENT_MESSAGE_0TO61(LoadMulti, 6, std::string);
/// 7: the multi's new name.
KLVN_CLIENT_MESSAGE_0TO61(RenameMulti, 7, std::string);
/// 8: [path, part].
KLVN_CLIENT_MESSAGE_0TO61(LoadPartInto, 8, std::tuple<std::string, std::int16_t>);
/// 9: [path, part in the file, target part].
KLVN_CLIENT_MESSAGE_0TO61(LoadPartFromMultiInto, 9,
                          std::tuple<std::string, std::int16_t, std::int16_t>);
KLVN_CLIENT_MESSAGE_0TO61(ApplySelectionActions, 10, std::vector<SelectionAction>);
/// 11: a part outside 0 to 15 is ignored.
KLVN_CLIENT_MESSAGE_0TO61(SelectPart, 11, std::int16_t);
/// 12: [kind, for zone, index]; kinds outside 1 to 15 are ignored.
KLVN_CLIENT_MESSAGE_0TO61(BeginEdit, 12, std::tuple<std::int32_t, bool, std::int32_t>);
/// 27: [variant, all variants, position, byte count, variant record]: the bytes at the position
/// of the record go into that variant (or every eligible one) of the selected zones.
KLVN_CLIENT_MESSAGE_0TO61(UpdateVariantField, 27,
                          std::tuple<std::uint64_t, bool, std::int64_t, std::uint64_t,
                                     engine::Zone::SingleVariant>);
KLVN_CLIENT_MESSAGE_0TO61(
    ApplyZoneDelta, 29,
    std::tuple<bool, bool, std::int32_t, std::int32_t, std::int32_t, std::int32_t>);
/// 30: a part outside 0 to 15 is ignored.
KLVN_CLIENT_MESSAGE_0TO61(RequestPartStructure, 30, std::int32_t);
/// 31: [variant, use peak]; a variant above 15 is ignored, a negative one means all.
KLVN_CLIENT_MESSAGE_0TO61(NormalizeVariantAmplitude, 31, std::tuple<std::uint64_t, bool>);
/// 32: a variant above 15 is ignored, a negative one means all.
KLVN_CLIENT_MESSAGE_0TO61(ClearVariantAmplitudeNormalization, 32, std::int32_t);
KLVN_CLIENT_MESSAGE_0TO61(ApplyVariantRegionAction, 33,
                          std::tuple<std::int32_t, std::uint64_t, bool>);
KLVN_CLIENT_MESSAGE_0TO61(ShiftVariantMarker, 34,
                          std::tuple<std::int32_t, std::int64_t, std::uint64_t, bool>);
/// 35: a variant outside 0 to 15 is ignored.
KLVN_CLIENT_MESSAGE_0TO61(DeleteVariant, 35, std::int32_t);
KLVN_CLIENT_MESSAGE_0TO61(CopyVariant, 36, std::int32_t);
KLVN_CLIENT_MESSAGE_0TO61(PasteVariant, 37, std::int32_t);
/// 41 and 43: [row, routing row, send back]; a row outside 0 to 17 is ignored.
KLVN_CLIENT_MESSAGE_0TO61(UpdateZoneRoutingRow, 41, ZoneRoutingRowPayload);
KLVN_CLIENT_MESSAGE_0TO61(ReorderModRow, 42, std::tuple<bool, std::int32_t, std::int32_t, bool>);
KLVN_CLIENT_MESSAGE_0TO61(UpdateGroupRoutingRow, 43, GroupRoutingRowPayload);
/// 48: the lead group's trigger conditions as the editor now wants them.
KLVN_CLIENT_MESSAGE_0TO61(UpdateGroupTriggerConditions, 48, engine::GroupTriggerConditions);
KLVN_CLIENT_MESSAGE_0TO61(CopyGroupTriggerStructureLeadToAll, 49, bool);
KLVN_CLIENT_MESSAGE_0TO61(RequestLeadZoneData, 50, bool);
KLVN_CLIENT_MESSAGE_0TO61(RequestEngineStructure, 51, double);
/// 55: [for zone, slot 0..3, processor type].
KLVN_CLIENT_MESSAGE_0TO61(SetProcessorType, 55, std::tuple<bool, std::int32_t, std::int32_t>);
KLVN_CLIENT_MESSAGE_0TO61(CopyZoneOrGroupProcessorLeadToAll, 56, std::tuple<bool, std::int32_t>);
KLVN_CLIENT_MESSAGE_0TO61(SwapZoneProcessors, 57, std::tuple<std::int32_t, std::int32_t, bool>);
KLVN_CLIENT_MESSAGE_0TO61(SwapGroupProcessors, 58, std::tuple<std::int32_t, std::int32_t, bool>);
/// 59: [for zone, slot, the slot's whole storage].
KLVN_CLIENT_MESSAGE_0TO61(SetFullProcessorStorage, 59,
                          std::tuple<bool, std::int32_t, dsp::processor::ProcessorStorage>);
/// 60 and 61: [source part or bus, source slot, target part or bus, target slot, drag action].
KLVN_CLIENT_MESSAGE_0TO61(
    PartSwapFX, 60,
    std::tuple<std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t>);
KLVN_CLIENT_MESSAGE_0TO61(
    BusSwapFX, 61,
    std::tuple<std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t>);
#undef KLVN_CLIENT_MESSAGE_0TO61

// ---- Operations the messages call --------------------------------------------------------------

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
/// 12: opens a begin-edit undo capture of the kind.
void beginEditOnSerialization(const BeginEdit::payload_t& request, engine::Engine& engine);

void doNormalizeVariantAmplitude(std::int32_t variant, bool usePeak, engine::Engine& engine,
                                 MessageController& controller);
void doClearVariantAmplitudeNormalization(std::int32_t variant, engine::Engine& engine,
                                          MessageController& controller);
void doDeleteVariant(std::int32_t variant, engine::Engine& engine, MessageController& controller);
/// 27: writes `length` bytes at `offset` of the given variant into the selected zones (see the
/// message); an address outside the variant record logs a warning and changes nothing.
void doUpdateVariantField(const UpdateVariantField::payload_t& payload, engine::Engine& engine,
                          MessageController& controller);

/// The message types of ids 1 and 6 to 61 (0 and 2 to 5 are listed with their own files), for the
/// handler table.
using ClientMessages0to61 = std::tuple<
    InitFromResourceBundle, LoadMulti, RenameMulti, LoadPartInto, LoadPartFromMultiInto,
    ApplySelectionActions, SelectPart, BeginEdit, EndEdit, UpdateZoneOrGroupEGFloatValue,
    UpdateZoneOrGroupEGBoolValue, UpdateZoneOrGroupModStorageFloatValue,
    UpdateZoneOrGroupModStorageBoolValue, UpdateZoneOrGroupModStorageInt16TValue,
    DoFullAdsrStorageUpdateForGroupsOrZones, DoFullModStorageUpdateForGroupsOrZones,
    DoMiscmodUpdate, DoAudioModUpdate, UpdateAudiomodStorageElement, UpdateZoneMappingFloatValue,
    UpdateZoneMappingInt16TValue, UpdateZoneMappingBoolValue, UpdateVariantField,
    UpdateZoneVariantsInt16TValue, ApplyZoneDelta, RequestPartStructure, NormalizeVariantAmplitude,
    ClearVariantAmplitudeNormalization, ApplyVariantRegionAction, ShiftVariantMarker, DeleteVariant,
    CopyVariant, PasteVariant, UpdateZoneOutputFloatValue, UpdateZoneOutputInt16TValue,
    UpdateZoneOutputInt16TValueThenRefresh, UpdateZoneRoutingRow, ReorderModRow,
    UpdateGroupRoutingRow, UpdateGroupOutputFloatValue, UpdateGroupOutputInt16TValue,
    UpdateGroupOutputInt32TValue, UpdateGroupOutputBoolValue, UpdateGroupTriggerConditions,
    CopyGroupTriggerStructureLeadToAll, RequestLeadZoneData, RequestEngineStructure,
    UpdateZoneOrGroupProcessorFloatValue, UpdateZoneOrGroupProcessorBoolValue,
    UpdateZoneOrGroupProcessorInt32TValue, SetProcessorType, CopyZoneOrGroupProcessorLeadToAll,
    SwapZoneProcessors, SwapGroupProcessors, SetFullProcessorStorage, PartSwapFX, BusSwapFX>;
} // namespace klvn::messaging::client
