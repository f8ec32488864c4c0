#include "client/ProcessorMessages.h"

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
#include "client/ClientMessageHelpers.h"
#include "client/ValueUpdateMessages.h"
#include "patch_io/PatchIO.h"
#include "selection/SelectionPayloads.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/ProcessorSwapUndo.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

#include "engine/Group.h"
#include "engine/ProcessorSlotEdits.h"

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
} // namespace

namespace
{
// The undo step of one slot of the selected zones or groups.
void captureSlotUndo(engine::Engine& engine, bool forZone, std::int32_t slot)
{
    if (forZone)
        undo::captureZoneProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
    else
        undo::captureGroupProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
}

// Messages 55 and 59: one slot of the selected zones or groups changes, after the processor undo
// step; then message 23 for the lead's slot and the lead's matrix metadata. `refresh`: the
// slot's refresh follows the edit.
template <typename Prepare>
void editSlotOfSelection(engine::Engine& engine, bool forZone, std::int32_t slot, bool refresh,
                         const Prepare& prepare)
{
    auto t = SlotEditTargets::of(engine, forZone);
    if (t.targets.empty())
        return;
    captureSlotUndo(engine, forZone, slot);
    engine::scheduleProcessorSlotEditsOf(engine, forZone, t.targets, prepare,
                                         {refresh ? slot : -1, -1},
                                         [forZone, lead = t.lead, slot](engine::Engine& e)
                                         { sendLeadSlotAndMetadata(e, forZone, lead, slot); });
}

// A zone slot never takes a type that may only sit in a group slot: refused before anything is
// recorded.
void refuseGroupOnlyTypeInZone(bool forZone, std::int32_t type, std::string_view what)
{
    if (forZone && dsp::processor::getProcessorGroupOnly(type))
        throw std::invalid_argument(
            fmt::format("The processor '{}' can only be placed in a group slot ({})",
                        dsp::processor::getProcessorName(type), what));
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
    refuseGroupOnlyTypeInZone(forZone, type, "SetProcessorType");
    editSlotOfSelection(engine, forZone, slot, false,
                        [slot, type](const auto& owner)
                        { return owner.prepareProcessorType(slot, type); });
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
    captureSlotUndo(engine, forZone, slot);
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
    engine::scheduleProcessorSlotEditsOf(
        engine, forZone, t.targets,
        [a, b, copy](const auto& owner) { return owner.prepareProcessorSwap(b, a, copy); }, {b, a},
        [forZone, lead = t.lead](engine::Engine& e)
        {
            auto& sm = *e.selectionManager;
            if (forZone && lead.isValidZoneIn(e))
                sm.sendLeadZoneData(e, lead.part, lead.group, lead.zone);
            else if (!forZone && lead.isValidGroupIn(e))
                sm.sendLeadGroupData(e, lead.part, lead.group);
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
    refuseGroupOnlyTypeInZone(forZone, storage.type, "SetFullProcessorStorage");
    editSlotOfSelection(engine, forZone, slot, true,
                        [slot, &storage](const auto& owner)
                        { return owner.prepareFullProcessorStorage(slot, storage); });
}

} // namespace klvn::messaging::client
