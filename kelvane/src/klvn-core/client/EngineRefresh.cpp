// The sends of the full refresh: the structure of all parts, the processor and effect state, and
// everything the client shows in its fixed order.
#include "client/EngineServicesFactory.h"

#include <tao/json/value.hpp>

#include <vector>

#include "dsp/processor/ProcessorRegistry.h"
#include "engine/Engine.h"
#include "engine/MissingResolutionWorkItem.h"
#include "engine/Part.h"
#include "json_records/BusEffectStorageJson.h"
#include "json/ClipboardJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/ProcessorDescriptionsJson.h"
#include "messaging/ClientSend.h"
#include "client/BusSends.h"
#include "selection/EngineSelection.h"
#include "selection/SelectionManager.h"
#include "selection/SelectionPayloads.h"
#include "engine/MissingSamples.h"
#include "engine/Patch.h"

namespace klvn::messaging::client
{
namespace
{
/// Processor type list (9), engine status (4), every bus's slots and sends, then the four effect
/// slots of each part (31).
void sendProcessorAndEffectStateToClient(engine::Engine& engine)
{
    // This overload takes the id as an argument with a ready-made JSON value, where the sends in
    // the full refresh that name the id as a template argument pass typed payloads.
    sendToClient(EngineToClientMessageId::processorTypeList,
                 json::processorDescriptionsToJson(dsp::processor::getAllProcessorDescriptions()),
                 *engine.messageController);
    engine.sendEngineStatusToClient();
    // Covers 21 buses (the main bus, 16 part buses and 4 aux buses) with four slot messages and
    // one send-storage message each, 105 messages in all.
    sendAllBusStateToClient(engine);
    // Adds 16 times 4, or 64, slot messages. They share message 31 with the bus slots and are told
    // apart by the part and bus addresses they carry.
    for (std::int16_t p = 0; p < engine::Engine::numParts; ++p)
        for (int slot = 0; slot < 4; ++slot)
            sendPartEffectInfoToClient(engine, p, slot);
}
} // namespace

// Sends the part, group and zone structure of all parts in a single message, also from inside the
// full refresh.
void sendAllPartsStructureToClient(engine::Engine& engine)
{
    sendToClient(EngineToClientMessageId::engineStructure,
                 selection::EngineSelection(engine).getPartGroupZoneStructure(),
                 *engine.messageController);
}

// Sends runtime settings first, then processors and effects, structure, per-part data, selection,
// missing samples and tuning. It is more than a read of the engine: it may select the lead zone
// again on the way, so the order of the steps affects what is sent.
void sendFullRefreshToClient(engine::Engine& engine)
{
    auto& controller = *engine.messageController;
    const auto& config = engine.runtimeConfig;
    // The enumeration is cast to a 32-bit integer for this payload; the two settings after it are
    // passed as they are.
    sendToClient<EngineToClientMessageId::omniFlavor>(static_cast<std::int32_t>(config.omniFlavor),
                                                      controller);
    sendToClient<EngineToClientMessageId::mpeTuningAwareness>(config.mpeTuningAwareness,
                                                              controller);
    sendToClient<EngineToClientMessageId::pitchBendTuningAwareness>(config.pitchBendTuningAwareness,
                                                                    controller);
    sendProcessorAndEffectStateToClient(engine);
    sendAllPartsStructureToClient(engine);

    auto& selection = *engine.selectionManager;
    // Runs before the selection sends further down, so they describe the state after this action.
    // The flags are selecting, distinct, selectingAsLead and forZone, the same action that is
    // applied after a stored selection is read. Without a valid lead zone the step is skipped and
    // the refresh goes on.
    if (const auto lead = selection.leadZoneOfSelectedPart(); lead.isValidZoneIn(engine))
        selection.selectAction(engine, {lead.part, lead.group, lead.zone, true, false, true, true});

    for (std::int16_t p = 0; p < engine::Engine::numParts; ++p)
    {
        // The pointer is dereferenced directly, so a refresh relies on the patch holding a part at
        // each index.
        const auto& part = *engine.patch->parts[static_cast<std::size_t>(p)];
        // The part index travels with the configuration, so the client can tell the 16 messages of
        // this loop apart.
        sendToClient<EngineToClientMessageId::partConfiguration>({p, part.configuration},
                                                                 controller);
        selection::EngineSelection(engine).sendPartNamesToClient(p);
        engine.sendPartKeyswitchMapToClient(p);
        selection::sendPartMacrosOfPartToClient(engine, p);
    }

    // Unlike the loop above, this covers the selected part alone, and it reads the selection after
    // the lead zone was selected again.
    sendPartZoneMappingToClient(engine, selection.selectedPart);
    selection.sendSelectionStateToClient(engine);
    selection.sendSelectionSetsToClient(engine);
    selection.sendPartMacrosToClient(engine);
    selection.sendOtherTabSelectionToClient(engine);
    selection.sendPatchPathsToClient(engine);

    // The samples of the patch whose files could not be found, for the resolution screen.
    sendToClient<EngineToClientMessageId::missingSampleWorkItems>(
        engine::MissingSamples(engine).workItems(), controller);
    engine.tuning.sendStatusToClient();
    sendStringToClient(EngineToClientMessageId::editedColormap, engine.editedColormap, controller);
    engine.tuning.sendTextsToClient();
}
} // namespace klvn::messaging::client
