/*
 * Turns selection, lead-record, routing, processor, macro and zone-mapping data into client
 * messages by pairing each with a message id and passing it to `sendToClient`. Payloads take one
 * of two routes: typed records, tuples and tables are handed over directly, while JSON made by a
 * conversion function is wrapped by `built` and produced only when the send converts it. The
 * functions keep no state of their own; callers supply the records and the controller, except for
 * the part zone mapping, which is read from the engine. Most payloads are positional arrays, so
 * element order is part of the protocol.
 */
#include "selection/SelectionPayloads.h"

#include <tuple>
#include <utility>

#include "engine/Engine.h"
#include "engine/Patch.h"
#include "json/ZoneMappingSummaryJson.h"
#include "messaging/ClientSend.h"
#include "json_records/GroupOutputJson.h"
#include "json_records/GroupTriggerConditionsJson.h"
#include "json_records/MacroJson.h"
#include "json/MatrixMetadataJson.h"
#include "json_records/ModulatorStorageJson.h"
#include "json/ProcessorDescriptionsJson.h"
#include "json/RoutingTableJson.h"
#include "json/ZoneAddressJson.h"
#include "json/ZoneMappingJson.h"
#include "json_records/ZoneOutputJson.h"
#include "json/ZoneVariantsJson.h"

namespace
{
// A payload whose JSON value is built inside the send, so that a failure to build it is
// reported by the send path like any other encoding failure.
template <typename Make> struct BuiltPayload
{
    // Holds the callable, not its result. The callables in this file capture by reference, so a
    // BuiltPayload must not outlive the call that created it.
    Make make;
};
// Deduces the callable's type, which a lambda has no name for, so call sites can write built([&] {
// ... }).
template <typename Make> BuiltPayload<Make> built(Make make)
{
    return {std::move(make)};
}
} // namespace

namespace tao::json
{
// Connects the wrapper to tao::json's conversion: assigning a BuiltPayload to a value runs the
// callable at that moment. This specialization has to stay above the first send that uses `built`,
// because a specialization must be declared before the use that would instantiate it.
template <typename Make> struct traits<BuiltPayload<Make>>
{
    // The payload arrives as const, so the callable needs a const call operator; a lambda marked
    // mutable would not compile here.
    static void assign(tao::json::value& v, const BuiltPayload<Make>& p) { v = p.make(); }
};
} // namespace tao::json

namespace klvn::messaging::client
{
using Id = EngineToClientMessageId;

// The five elements carry no names, so a reader tells them apart by position alone: lead zone,
// zones, lead group, groups, cleared groups. The value is built at once; sendSelectionToClient is
// what defers the call into the send.
tao::json::value selectionSetsPayload(const ZoneAddress& leadZone, const engine::AddressSet& zones,
                                      const ZoneAddress& leadGroup,
                                      const engine::AddressSet& groups,
                                      const engine::AddressSet& dgroups)
{
    return tao::json::value::array(
        {json::zoneAddressToJson(leadZone), json::zoneAddressSetToJson(zones),
         json::zoneAddressToJson(leadGroup), json::zoneAddressSetToJson(groups),
         json::zoneAddressSetToJson(dgroups)});
}

void sendSelectionToClient(const ZoneAddress& leadZone, const engine::AddressSet& zones,
                           const ZoneAddress& leadGroup, const engine::AddressSet& groups,
                           const engine::AddressSet& dgroups, MessageController& controller)
{
    sendToClient(
        Id::selectionState,
        built([&] { return selectionSetsPayload(leadZone, zones, leadGroup, groups, dgroups); }),
        controller);
}

void sendEnvelopeToClient(bool forZone, std::int32_t index, bool present,
                          const modulation::modulators::AdsrStorage& envelope,
                          MessageController& controller)
{
    // Here the index comes before `present`, while sendModulatorStorageToClient puts `present`
    // first. bool and int32_t convert to each other silently, so mixing up the two orders still
    // compiles and only shows in the client. make_tuple copies the envelope into the payload.
    sendToClient(Id::envelopeData, std::make_tuple(forZone, index, present, envelope), controller);
}

void sendZoneMappingToClient(bool present, const engine::Zone::ZoneMappingData& mapping,
                             MessageController& controller)
{
    // The id is a template argument here because a braced list has no type to deduce from; the id
    // fixes the payload type that the braces fill.
    sendToClient<Id::zoneMappingData>({present, mapping}, controller);
}

void sendZoneOutputToClient(bool present, const engine::Zone::ZoneOutputInfo& output,
                            MessageController& controller)
{
    sendToClient<Id::zoneOutput>({present, output}, controller);
}

void sendLeadGroupDataToClient(bool present, const engine::Group::GroupOutputInfo& output,
                               MessageController& controller)
{
    sendToClient<Id::groupOutput>({present, output}, controller);
}

void sendLeadZoneDataToClient(bool present, const engine::Zone::Variants& variants,
                              MessageController& controller)
{
    // Variants go through variantsToJson, so the whole two-element array is built inside the
    // callable and a failing conversion is reported by the send.
    sendToClient(Id::zoneVariants,
                 built(
                     [&] {
                         return tao::json::value::array({present, json::variantsToJson(variants)});
                     }),
                 controller);
}

void sendModulatorStorageToClient(bool forZone, bool present, std::int32_t index,
                                  const modulation::ModulatorStorage& modulator,
                                  MessageController& controller)
{
    // Order is forZone, present, index, unlike the envelope message.
    sendToClient(Id::modulatorStorage, std::make_tuple(forZone, present, index, modulator),
                 controller);
}

void sendMiscSourcesToClient(bool forZone, const modulation::MiscSourceStorage& sources,
                             MessageController& controller)
{
    // No `present` element in this message or in the audio source message: the client gets only
    // the zone or group flag and the record.
    sendToClient(Id::miscSources, std::make_pair(forZone, sources), controller);
}

void sendAudioSourceToClient(bool forZone, const modulation::AudioSourceStorage& source,
                             MessageController& controller)
{
    sendToClient(Id::audioSource, std::make_pair(forZone, source), controller);
}

void sendGroupTriggerConditionsToClient(const engine::GroupTriggerConditions& conditions,
                                        MessageController& controller)
{
    // The conditions object is the entire payload, without an array around it or a flag for a
    // missing lead.
    sendToClient(Id::groupTriggerConditions,
                 built([&] { return json::groupTriggerConditionsToJson(conditions); }), controller);
}

void sendZoneRoutingTableToClient(const voice::modulation::VoiceRoutingTable& table,
                                  MessageController& controller)
{
    sendToClient<Id::zoneRoutingTable>(table, controller);
}

void sendGroupRoutingTableToClient(const modulation::GroupRoutingTable& table,
                                   MessageController& controller)
{
    sendToClient<Id::groupRoutingTable>(table, controller);
}

void sendZoneMatrixMetadataToClient(const modulation::shared::MatrixMetadata& metadata,
                                    MessageController& controller)
{
    // Zone and group metadata share one conversion, so the message id alone tells the client which
    // matrix is described.
    sendToClient(Id::zoneMatrixMetadata,
                 built([&] { return json::matrixMetadataToJson(metadata); }), controller);
}

void sendGroupMatrixMetadataToClient(const modulation::shared::MatrixMetadata& metadata,
                                     MessageController& controller)
{
    sendToClient(Id::groupMatrixMetadata,
                 built([&] { return json::matrixMetadataToJson(metadata); }), controller);
}

void sendProcessorDataToClient(bool forZone, std::int32_t slot, bool present,
                               const dsp::processor::ProcessorControlDescription& description,
                               const dsp::processor::ProcessorStorage& storage,
                               MessageController& controller)
{
    // The braces fill the argument of processorSlotPayloadToJson by position, so they must keep
    // the order forZone, slot, present, description, storage.
    sendToClient(Id::processorSlotData,
                 built(
                     [&] {
                         return json::processorSlotPayloadToJson(
                             {forZone, slot, present, description, storage});
                     }),
                 controller);
}

void sendSelectedPartToClient(std::int16_t part, MessageController& controller)
{
    sendToClient<Id::selectedPart>(part, controller);
}

void sendMacroFullStateToClient(std::int16_t part, std::int16_t index, const engine::Macro& macro,
                                MessageController& controller)
{
    // Part and index are both int16_t, so swapping them would compile and address another macro.
    sendToClient<Id::macroFullState>({part, index, macro}, controller);
}

void sendPartZoneMappingToClient(engine::Engine& engine, std::int16_t part)
{
    // The check has to come before the cast below, where a negative part would become a huge
    // index.
    if (part < 0 || part >= engine::Engine::numParts)
        return;
    const auto summary =
        engine.patch->parts[static_cast<std::size_t>(part)]->getZoneMappingSummary(part);
    sendPartStructureToClient(EngineToClientMessageId::partZoneMapping, summary,
                              *engine.messageController);
}

void sendPartStructureToClient(EngineToClientMessageId id,
                               const std::vector<engine::Part::ZoneMappingItem>& summary,
                               MessageController& controller)
{
    // The id is a run-time value here, so the payload type comes from `summary` and not from the
    // id.
    sendToClient(id, summary, controller);
}
} // namespace klvn::messaging::client
