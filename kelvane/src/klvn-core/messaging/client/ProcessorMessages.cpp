#include "messaging/client/ProcessorMessages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <fmt/format.h>

#include "dsp/processor/ProcessorRegistry.h"
#include "json/EngineState.h"
#include "messaging/MessageController.h"
#include "messaging/client/ClientMessageHelpers.h"
#include "messaging/client/ValueUpdateMessages.h"
#include "patch_io/PatchIO.h"
#include "selection/SelectionPayloads.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/ProcessorSwapUndo.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

#include "engine/AudioStoppedEdit.h"
#include "engine/Group.h"
#include "engine/ZoneProcessorEdits.h"

namespace klvn::messaging::client
{
namespace
{
constexpr std::int32_t processorSlots{4};

void requireSlot(std::int32_t slot, std::string_view what)
{
    if (slot < 0 || slot >= processorSlots)
        throw std::invalid_argument(fmt::format("Invalid processor slot {} in {}", slot, what));
}

} // namespace

namespace
{
// The lead of the selected part and a copy of its selection, for the zones or the groups; empty
// targets when there is no valid lead or nothing is selected (the edit then does nothing).
struct SlotEditTargets
{
    engine::ZoneAddress lead{};
    engine::AddressSet targets;

    static SlotEditTargets of(const engine::Engine& engine, bool forZone)
    {
        const auto& sm = *engine.selectionManager;
        SlotEditTargets t;
        t.lead = forZone ? sm.leadZoneOfSelectedPart() : sm.leadGroupOfSelectedPart();
        const bool valid = forZone ? t.lead.isValidZoneIn(engine) : t.lead.isValidGroupIn(engine);
        if (valid)
            t.targets =
                forZone ? sm.selectedZonesOfSelectedPart() : sm.selectedGroupsOfSelectedPart();
        return t;
    }
};

// Message 23 for `slot` of the lead at `lead` as it is now, then the lead's matrix metadata
// (10 or 12), whose processor target names follow the slot's type. A lead that is gone sends
// nothing.
void sendLeadSlotAndMetadata(engine::Engine& e, bool forZone, engine::ZoneAddress lead,
                             std::int32_t slot)
{
    const auto s = static_cast<std::size_t>(slot);
    auto& controller = *e.messageController;
    if (forZone)
    {
        const auto* zone = e.zoneAt(lead.part, lead.group, lead.zone);
        if (!zone)
            return;
        sendProcessorDataToClient(true, slot, true, zone->processorDescription[s],
                                  zone->processorStorage[s], controller);
        e.selectionManager->sendLeadZoneMatrixMetadata(e);
        return;
    }
    const auto* group = e.groupAt(lead.part, lead.group);
    if (!group)
        return;
    sendProcessorDataToClient(false, slot, true, group->processorDescription[s],
                              group->processorStorage[s], controller);
    e.selectionManager->sendLeadGroupMatrixMetadata(e);
}

// Message 59's storage of a group slot: retyped when the type differs, then the storage as sent
// and the description rebuilt.
void replaceGroupProcessorStorage(engine::Group& group, std::int32_t slot,
                                  const dsp::processor::ProcessorStorage& storage)
{
    const auto s = static_cast<std::size_t>(slot);
    if (group.processorStorage[s].type != storage.type)
        group.setProcessorType(slot, storage.type);
    group.processorStorage[s] = storage;
    group.onProcessorIntParamChanged(slot, false, -1, 0);
    // The running processor took its integers from the storage it was built over.
    group.spawnProcessor(slot, storage.type);
}
} // namespace

void editGroupsWithAudioStopped(
    engine::Engine& engine, engine::AddressSet targets, bool sendSelection,
    std::function<void(engine::Group&, const engine::ZoneAddress&)> edit,
    std::function<void(engine::Engine&)> reply)
{
    engine::runWithAudioStopped(engine,
                                [targets = std::move(targets), sendSelection,
                                 edit = std::move(edit),
                                 reply = std::move(reply)](engine::Engine& e)
                                {
                                    for (const auto& a : targets)
                                        if (auto* group = e.groupAt(a.part, a.group))
                                            edit(*group, a);
                                    if (sendSelection)
                                        e.selectionManager->sendSelectionStateToClient(e);
                                    if (reply)
                                        reply(e);
                                });
}

namespace
{
// Messages 55 and 59: one slot of the selected zones or groups changes, after the processor undo
// step; then message 23 for the lead's slot and the lead's matrix metadata. A zone edit is
// prepared here by `zoneEdit`; a group edit runs with the audio thread held. `refresh`: the
// slot's refresh follows the edit.
void editSlotOfSelection(
    engine::Engine& engine, bool forZone, std::int32_t slot, bool refresh,
    std::function<void(engine::Group&)> groupEdit,
    const std::function<engine::Zone::ProcessorSlotsEdit(const engine::Zone&)>& zoneEdit)
{
    auto t = SlotEditTargets::of(engine, forZone);
    if (t.targets.empty())
        return;
    const auto reply = [forZone, lead = t.lead, slot](engine::Engine& e)
    { sendLeadSlotAndMetadata(e, forZone, lead, slot); };
    if (!forZone)
    {
        undo::captureGroupProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
        editGroupsWithAudioStopped(
            engine, std::move(t.targets), refresh,
            [groupEdit = std::move(groupEdit)](engine::Group& g, const engine::ZoneAddress&)
            { groupEdit(g); },
            reply);
        return;
    }
    undo::captureZoneProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
    auto edits = std::make_shared<engine::ZoneProcessorEdits>();
    edits->add(engine, t.targets, zoneEdit);
    if (refresh)
        edits->refreshSlots = {slot, -1};
    engine::scheduleZoneProcessorEdits(engine, std::move(edits), reply);
}
} // namespace

void SetProcessorType::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                              MessageController&)
{
    const auto& [forZone, slot, type] = request;
    requireSlot(slot, "SetProcessorType");
    if (type < 0 || type >= dsp::processor::processorTypeCount)
        throw std::invalid_argument(
            fmt::format("Invalid processor type {} in SetProcessorType", type));
    const auto where = slot;
    const auto newType = type;
    editSlotOfSelection(
        engine, forZone, slot, false,
        [where, newType](engine::Group& g) { g.setProcessorType(where, newType); },
        [where, newType](const engine::Zone& z) { return z.prepareProcessorType(where, newType); });
}

void CopyZoneOrGroupProcessorLeadToAll::executeOnSerialization(const payload_t& request,
                                                               engine::Engine& engine,
                                                               MessageController&)
{
    const auto& [forZone, slot] = request;
    requireSlot(slot, "CopyZoneOrGroupProcessorLeadToAll");
    // Without a lead there is nothing to copy and no step to store.
    if (SlotEditTargets::of(engine, forZone).targets.empty())
        return;
    if (forZone)
        undo::captureZoneProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
    else
        undo::captureGroupProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
    engine.selectionManager->copyZoneOrGroupProcessorLeadToAll(engine, forZone, slot);
}

namespace
{
// Messages 57 and 58: slot `b` swapped with slot `a`, or copied over it; the rows that target
// the moved processors follow them.
void swapProcessors(engine::Engine& engine, bool forZone, std::int32_t a, std::int32_t b, bool copy)
{
    auto t = SlotEditTargets::of(engine, forZone);
    if (t.targets.empty())
        return;
    const auto key = (b << 8) | a;
    undo::captureProcessorSwapUndo(engine, forZone, key, undo::UndoHistory::CONTINUOUS_EDIT);
    const auto lead = t.lead;
    if (!forZone)
    {
        editGroupsWithAudioStopped(
            engine, std::move(t.targets), true,
            [a, b, copy](engine::Group& g, const engine::ZoneAddress&)
            { g.swapOrCopyProcessors(b, a, copy); },
            [lead](engine::Engine& e)
            {
                if (lead.isValidGroupIn(e))
                    e.selectionManager->sendLeadGroupData(e, lead.part, lead.group);
            });
        return;
    }
    auto edits = std::make_shared<engine::ZoneProcessorEdits>();
    edits->add(engine, t.targets,
               [a, b, copy](const engine::Zone& z) { return z.prepareProcessorSwap(b, a, copy); });
    edits->refreshSlots = {b, a};
    engine::scheduleZoneProcessorEdits(engine, std::move(edits),
                                       [lead](engine::Engine& e)
                                       {
                                           if (lead.isValidZoneIn(e))
                                               e.selectionManager->sendLeadZoneData(
                                                   e, lead.part, lead.group, lead.zone);
                                       });
}
} // namespace

void SwapZoneProcessors::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                                MessageController&)
{
    const auto& [a, b, copy] = request;
    requireSlot(a, "SwapZoneProcessors");
    requireSlot(b, "SwapZoneProcessors");
    swapProcessors(engine, true, a, b, copy);
}

void SwapGroupProcessors::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                                 MessageController&)
{
    const auto& [a, b, copy] = request;
    requireSlot(a, "SwapGroupProcessors");
    requireSlot(b, "SwapGroupProcessors");
    swapProcessors(engine, false, a, b, copy);
}

void SetFullProcessorStorage::executeOnSerialization(const payload_t& request,
                                                     engine::Engine& engine, MessageController&)
{
    const auto& [forZone, slot, storage] = request;
    requireSlot(slot, "SetFullProcessorStorage");
    const auto where = slot;
    editSlotOfSelection(
        engine, forZone, slot, true,
        [where, storage](engine::Group& g) { replaceGroupProcessorStorage(g, where, storage); },
        [where, &storage](const engine::Zone& z)
        { return z.prepareFullProcessorStorage(where, storage); });
}

} // namespace klvn::messaging::client
