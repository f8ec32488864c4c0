// What the engine sends the editor about parts and the engine as a whole: the structure of all
// parts, part names and keyswitch states, the processor and effect state, and the full refresh
// in its fixed order.
#include "messaging/client/EngineClipboard.h"

#include <tao/json.hpp>

#include <array>
#include <vector>

#include "dsp/processor/ProcessorRegistry.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/MissingResolutionWorkItem.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "json/BusEffectStorageJson.h"
#include "json/ClipboardJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json/ProcessorDescriptionsJson.h"
#include "messaging/ClientSend.h"
#include "messaging/client/BusSends.h"
#include "messaging/client/EngineServicesFactory.h"
#include "sample/Sample.h"
#include "selection/SelectionManager.h"
#include "selection/SelectionPayloads.h"

namespace klvn::engine
{
namespace
{
using Entry = PartGroupZoneStructureEntry;

// Builds the features number of a group's structure row. Each flag is added at most once, so the
// sum tells the client which of them hold. The collapsed state is passed in because it belongs to
// the selection manager, not to the group.
std::int64_t groupFeatures(const Group& group, bool collapsed)
{
    std::int64_t f{0};
    if (group.outputInfo.muted)
        f += Entry::groupMuted;
    if (collapsed)
        f += Entry::groupCollapsed;
    if (group.outputInfo.soloed)
        f += Entry::groupSoloed;
    if (group.triggerConditions.hasActiveKeyswitch())
    {
        f += Entry::groupHasKeyswitch;
        // Reached only for a group with an active keyswitch. A negative latchKey() sets the flag
        // whatever mutedByLatch says; with a latch key of 36 the flag is set only while
        // mutedByLatch is true.
        if (group.mutedByLatch || group.triggerConditions.latchKey() < 0)
            f += Entry::groupLatchMutedOrMomentary;
    }
    if (group.linkZoneSelection)
        f += Entry::groupLinkedZoneSelection;
    return f;
}

// An active variant of the zone plays no loaded sample (not found, or a missing placeholder).
bool hasMissingSample(const Zone& zone)
{
    // Variants at or past activeVariantCount() are not looked at, so an empty pointer there does
    // not mark the zone. A zone without active variants counts as having nothing missing.
    for (std::int32_t i = 0, n = zone.activeVariantCount(); i < n; ++i)
    {
        const auto& sample = zone.samplePointers[static_cast<std::size_t>(i)];
        // The null test must come first, since isMissing is read through the pointer.
        if (!sample || sample->isMissing)
            return true;
    }
    return false;
}

} // namespace

// Flattens the tree depth first: a part's row, then each of its groups followed directly by that
// group's zones. An index of -1 marks a level that does not apply, so part 0 with one group of two
// zones gives {0,-1,-1}, {0,0,-1}, {0,0,0}, {0,0,1}. A part without groups still gets its own row.
PartGroupZoneStructure Engine::getPartGroupZoneStructure() const
{
    PartGroupZoneStructure out;
    for (std::int32_t p = 0; p < numParts; ++p)
    {
        const auto& part = *patch->parts[static_cast<std::size_t>(p)];
        out.push_back({{p, -1, -1}, part.structureName(), 0});
        // Collapsed groups are kept per part as group indices, so the lookup below uses the
        // group's position and not its name.
        const auto& collapsed = selectionManager->collapsedGroups[static_cast<std::size_t>(p)];
        for (std::size_t g = 0; g < part.groups.size(); ++g)
        {
            const auto& group = *part.groups[g];
            const auto gi = static_cast<std::int32_t>(g);
            out.push_back({{p, gi, -1}, group.name, groupFeatures(group, collapsed.contains(gi))});
            for (std::size_t z = 0; z < group.zones.size(); ++z)
            {
                const auto& zone = *group.zones[z];
                out.push_back({{p, gi, static_cast<std::int32_t>(z)},
                               zone.getName(),
                               hasMissingSample(zone) ? Entry::zoneMissingSample : 0});
            }
        }
    }
    return out;
}

void Engine::sendPartNamesToClient(std::int16_t part)
{
    // Guards the index into the parts below; a part outside 0 to numParts - 1 sends nothing.
    if (part < 0 || part >= numParts)
        return;
    messaging::client::sendToClient<messaging::client::EngineToClientMessageId::partNames>(
        {part, patch->parts[static_cast<std::size_t>(part)]->names}, *messageController);
}

// Keyswitch and latch flags are among a group's structure features (see groupFeatures), so the
// part's structure is sent instead of a separate message.
void Engine::sendPartKeyswitchStateToClient(std::int16_t part)
{
    sendPartStructureToClient(part);
}

// Sends the list of processor types before the bus and effect states, then the four effect slots
// of every part, one call per part and slot.
void Engine::sendProcessorAndEffectStateToClient()
{
    messaging::client::sendToClient(
        messaging::client::EngineToClientMessageId::processorTypeList,
        json::processorDescriptionsToJson(dsp::processor::getAllProcessorDescriptions()),
        *messageController);
    sendEngineStatusToClient();
    messaging::client::sendAllBusStateToClient(*this);
    for (std::int16_t p = 0; p < numParts; ++p)
        for (int slot = 0; slot < 4; ++slot)
            messaging::client::sendPartEffectInfoToClient(*this, p, slot);
}
} // namespace klvn::engine

namespace klvn::messaging::client
{
// Rebuilds the rows from the current patch on every call, so it can follow any edit that changed a
// name or a flag. Group edits reach it through the engine, and the full refresh calls it directly.
void sendAllPartsStructureToClient(engine::Engine& engine)
{
    sendToClient(EngineToClientMessageId::engineStructure, engine.getPartGroupZoneStructure(),
                 *engine.messageController);
}

// Needs the engine's message controller and selection manager to be set. Engine-wide settings and
// the structure go out first, then the lead zone is selected again, then come the tables of each
// part, and last the selection, the missing samples and the tuning.
void sendFullRefreshToClient(engine::Engine& engine)
{
    auto& controller = *engine.messageController;
    const auto& config = engine.runtimeConfig;
    sendToClient<EngineToClientMessageId::omniFlavor>(static_cast<std::int32_t>(config.omniFlavor),
                                                      controller);
    sendToClient<EngineToClientMessageId::mpeTuningAwareness>(config.mpeTuningAwareness,
                                                              controller);
    sendToClient<EngineToClientMessageId::pitchBendTuningAwareness>(config.pitchBendTuningAwareness,
                                                                    controller);
    engine.sendProcessorAndEffectStateToClient();
    sendAllPartsStructureToClient(engine);

    auto& selection = *engine.selectionManager;
    // The lead is held as a copy, so selectAction can change the selection without altering the
    // address being selected. When the address no longer names a zone, as in an empty patch, this
    // step is skipped and the sends below still run.
    if (const auto lead = selection.leadZoneOfSelectedPart(); lead.isValidZoneIn(engine))
        selection.selectAction(engine, {lead.part, lead.group, lead.zone, true, false, true, true});

    for (std::int16_t p = 0; p < engine::Engine::numParts; ++p)
    {
        const auto& part = *engine.patch->parts[static_cast<std::size_t>(p)];
        sendToClient<EngineToClientMessageId::partConfiguration>({p, part.configuration},
                                                                 controller);
        engine.sendPartNamesToClient(p);
        // Declared inside the loop and zeroed, so no key state of one part can carry over into the
        // table of the next.
        std::array<std::int32_t, 128> states{};
        part.keyswitchKeyStates(states);
        sendPerPartTableToClient(EngineToClientMessageId::partKeyswitchMap, p, states, controller);
        selection::sendPartMacrosOfPartToClient(engine, p);
    }

    // The mapping goes out for the selected part alone, whereas the loop above covers every part.
    sendPartZoneMappingToClient(engine, selection.selectedPart);
    selection.sendSelectionStateToClient(engine);
    selection.sendSelectionSetsToClient(engine);
    selection.sendPartMacrosToClient(engine);
    selection.sendOtherTabSelectionToClient(engine);
    selection.sendPatchPathsToClient(engine);

    // The samples of the patch whose files could not be found, for the resolution screen.
    sendToClient<EngineToClientMessageId::missingSampleWorkItems>(
        engine.getMissingResolutionWorkItemList(), controller);
    engine.sendTuningStatusToClient();
    sendStringToClient(EngineToClientMessageId::editedColormap, engine.editedColormap, controller);
    engine.sendTuningTextsToClient();
}
} // namespace klvn::messaging::client
