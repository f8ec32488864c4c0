/*
 * The engine-to-client messages of the selection manager: the selection sets and the records of
 * the lead zone and lead group, each sent through `sendToClient` as {"id", "object"}.
 *
 *   5  [forZone, envelope index, present, envelope]
 *   6  [present, zone mapping]
 *   7  [present, variants]
 *   14 [forZone, present, modulator index, modulator]
 *   15 [forZone, misc sources]
 *   16 [forZone, audio source]
 *   17 [present, zone output]
 *   18 [present, group output]
 *   11 the zone routing table {"routes": [18 rows]}
 *   13 the group routing table, same form
 *   20 the trigger conditions object itself
 *   23 [forZone, slot, present, control description, processor storage]
 *   29 [lead zone, zones, lead group, groups, cleared groups]; an address whose fields are all
 *      -1 is an empty object; the sets are listed in their iteration order.
 *
 * "present" is false when the message carries a default record because there is no lead.
 *
 * Threads: serialization thread, engine mutex held. Each call encodes under the controller's
 * client lock and never throws: a failure to encode is reported as "JSON Streaming Error" and
 * the caller's sequence goes on.
 */
#pragma once

#include <cstdint>

#include <tao/json/forward.hpp>

#include "dsp/processor/ProcessorStorage.h"
#include "protocol/ProcessorControlDescription.h"
#include "engine/Group.h"
#include "json_records/GroupTriggerConditions.h"
#include "json_records/Macro.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "modulation/GroupMatrixConfig.h"
#include "modulation/ModulatorStorage.h"
#include "selection/SelectionManager.h"
#include "protocol/EngineToClientMessageId.h"
#include "voice/modulation/MatrixConfig.h"

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::messaging::client
{
using ZoneAddress = engine::ZoneAddress;

/// The JSON value of engine-to-client message 29.
tao::json::value selectionSetsPayload(const ZoneAddress& leadZone, const engine::AddressSet& zones,
                                      const ZoneAddress& leadGroup,
                                      const engine::AddressSet& groups,
                                      const engine::AddressSet& dgroups);

void sendSelectionToClient(const ZoneAddress& leadZone, const engine::AddressSet& zones,
                           const ZoneAddress& leadGroup, const engine::AddressSet& groups,
                           const engine::AddressSet& dgroups, MessageController& controller);
void sendEnvelopeToClient(bool forZone, std::int32_t index, bool present,
                          const modulation::modulators::AdsrStorage& envelope,
                          MessageController& controller);
void sendZoneMappingToClient(bool present, const engine::Zone::ZoneMappingData& mapping,
                             MessageController& controller);
void sendLeadZoneDataToClient(bool present, const engine::Zone::Variants& variants,
                              MessageController& controller);
void sendZoneOutputToClient(bool present, const engine::Zone::ZoneOutputInfo& output,
                            MessageController& controller);
void sendLeadGroupDataToClient(bool present, const engine::Group::GroupOutputInfo& output,
                               MessageController& controller);
void sendModulatorStorageToClient(bool forZone, bool present, std::int32_t index,
                                  const modulation::ModulatorStorage& modulator,
                                  MessageController& controller);
void sendMiscSourcesToClient(bool forZone, const modulation::MiscSourceStorage& sources,
                             MessageController& controller);
void sendAudioSourceToClient(bool forZone, const modulation::AudioSourceStorage& source,
                             MessageController& controller);
void sendGroupTriggerConditionsToClient(const engine::GroupTriggerConditions& conditions,
                                        MessageController& controller);
void sendProcessorDataToClient(bool forZone, std::int32_t slot, bool present,
                               const dsp::processor::ProcessorControlDescription& description,
                               const dsp::processor::ProcessorStorage& storage,
                               MessageController& controller);
void sendZoneRoutingTableToClient(const voice::modulation::VoiceRoutingTable& table,
                                  MessageController& controller);
void sendGroupRoutingTableToClient(const modulation::GroupRoutingTable& table,
                                   MessageController& controller);
/// Engine-to-client 10 and 12: the matrix metadata of the lead zone and of the lead group.
void sendZoneMatrixMetadataToClient(const modulation::shared::MatrixMetadata& metadata,
                                    MessageController& controller);
void sendGroupMatrixMetadataToClient(const modulation::shared::MatrixMetadata& metadata,
                                     MessageController& controller);
/// Engine-to-client 27: the selected part.
void sendSelectedPartToClient(std::int16_t part, MessageController& controller);
/// Engine-to-client 35: one macro's full state.
void sendMacroFullStateToClient(std::int16_t part, std::int16_t index, const engine::Macro& macro,
                                MessageController& controller);
/// Engine-to-client 28 for a part 0 to 15 (its zones' names and ranges); any other part: nothing.
void sendPartZoneMappingToClient(engine::Engine& engine, std::int16_t part);
/// Sends one part's zone mapping summary as message `id` (28); an encoding failure is reported
/// as "JSON Streaming Error" and nothing else happens.
void sendPartStructureToClient(EngineToClientMessageId id,
                               const std::vector<engine::Part::ZoneMappingItem>& summary,
                               MessageController& controller);
} // namespace klvn::messaging::client
