/*
 * Captures and restores the two processor slots and the routing rows of zones or groups, so that a
 * swap of two slots can be undone. One packed key names both slots; capture unpacks it to copy the
 * live state, and restore unpacks it again to prepare edits that are scheduled as one batch. An
 * inverse is a second capture over the same addresses, so it has to be taken before the restore
 * changes the tree. Capture fills addresses and payloads in step, and restore pairs them by
 * position.
 */
#include "undo_manager/ProcessorSwapUndo.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#include "engine/Group.h"
#include "engine/ProcessorSlotEdits.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::undo
{
namespace
{
// The low 8 bits of the key hold the first slot: key 770 (0x0302) gives 770 & 0xFF = 2.
constexpr std::int32_t slotA(std::int32_t key) noexcept
{
    return key & 0xFF;
}
// The bits above the low 8 hold the second slot: 770 >> 8 = 3. The mask drops the sign bits a
// negative key would shift in, so the result is never negative.
constexpr std::int32_t slotB(std::int32_t key) noexcept
{
    return (key >> 8) & 0xFFFFFF;
}
bool validSlot(std::int32_t slot) noexcept
{
    return slot >= 0 && slot < engine::Zone::processorsPerZone;
}

} // namespace

// The prefix differs for zones and groups, so a zone step never coalesces with a group step of the
// same slots. Key 770 on zones gives "Zone Processor Swap/770".
std::string ProcessorSwapItem::keyText() const
{
    return std::string(forZone ? "Zone Processor Swap/" : "Group Processor Swap/") +
           std::to_string(key);
}

void ProcessorSwapItem::capture(engine::Engine& engine, const std::vector<Address>& list)
{
    // The step must see the slots with every edit still queued for the audio thread in them.
    settleBeforeCapture(engine);
    addresses.clear();
    payloads.clear();
    const auto a = static_cast<std::size_t>(slotA(key));
    const auto b = static_cast<std::size_t>(slotB(key));
    // Checked before any slot is indexed. A refused key leaves the item empty, which
    // captureProcessorSwapUndo takes as nothing to store.
    if (!validSlot(slotA(key)) || !validSlot(slotB(key)))
        return;
    for (const auto& where : list)
    {
        Payload p;
        if (forZone)
        {
            const auto* zone = engine.zoneAt(where.part, where.group, where.zone);
            // A place that no longer exists adds neither address nor payload, so the two lists
            // stay the same length.
            if (!zone)
                continue;
            p.zoneRows = zone->routingTable;
            p.storageA = zone->processorStorage[a];
            p.storageB = zone->processorStorage[b];
        }
        else
        {
            const auto* group = engine.groupAt(where.part, where.group);
            if (!group)
                continue;
            p.groupRows = group->routingTable;
            p.storageA = group->processorStorage[a];
            p.storageB = group->processorStorage[b];
        }
        // Rows kept in the tree carry no editor payload; the captured ones carry none either,
        // so that writing them back allocates nothing.
        for (auto& row : p.zoneRows.routes)
            row.extraPayload.reset();
        // Only one of the two row sets was filled above; the other is still default-constructed.
        for (auto& row : p.groupRows.routes)
            row.extraPayload.reset();
        addresses.push_back(where);
        payloads.push_back(std::move(p));
    }
}

namespace
{
// Both slots of each zone or group as captured, and its rows whole, prepared here and installed
// by one audio half; then the lead's data goes to the editor.
template <typename Owner, typename Rows>
void restoreSlots(engine::Engine& engine, const std::vector<Address>& addresses,
                  const std::vector<ProcessorSwapItem::Payload>& moved,
                  Rows ProcessorSwapItem::Payload::*rows, std::int32_t a, std::int32_t b)
{
    constexpr bool forZone = std::is_same_v<Owner, engine::Zone>;
    auto edits = std::make_shared<engine::ProcessorSlotEdits<Owner>>();
    const auto n = std::min(addresses.size(), moved.size());
    for (std::size_t k = 0; k < n; ++k)
    {
        const auto& where = addresses[k];
        const Owner* owner{nullptr};
        if constexpr (forZone)
            owner = engine.zoneAt(where.part, where.group, where.zone);
        else
            owner = engine.groupAt(where.part, where.group);
        // The owner may have gone since the capture; its payload is skipped and the others are
        // still restored.
        if (!owner)
            continue;
        const std::array<std::pair<std::int32_t, dsp::processor::ProcessorStorage>, 2> slots{
            {{a, moved[k].storageA}, {b, moved[k].storageB}}};
        edits->edits.emplace_back(where,
                                  owner->prepareRestoredProcessors(slots, &(moved[k].*rows)));
    }
    // All owners share one batch, so the lead's data is resent once, not per owner. The lambda
    // needs no capture because forZone is a compile-time constant.
    engine::scheduleProcessorSlotEdits(
        engine, std::move(edits),
        [](engine::Engine& e) { e.selectionManager->resendLeadDataAfterEdit(e, forZone); });
}
} // namespace

void ProcessorSwapItem::restore(engine::Engine& engine)
{
    // Restoring uses the payloads up: a second call would find none and prepare no edits.
    auto moved = std::move(payloads);
    payloads.clear();
    if (forZone)
        restoreSlots<engine::Zone>(engine, addresses, moved, &Payload::zoneRows, slotA(key),
                                   slotB(key));
    else
        restoreSlots<engine::Group>(engine, addresses, moved, &Payload::groupRows, slotA(key),
                                    slotB(key));
}

std::unique_ptr<UndoableItem> ProcessorSwapItem::makeInverse(engine::Engine& engine)
{
    auto inverse = std::make_unique<ProcessorSwapItem>();
    inverse->forZone = forZone;
    inverse->key = key;
    // Capture reads forZone and key, so both must be set first.
    inverse->capture(engine, addresses);
    return inverse;
}

std::string ProcessorSwapItem::describe() const
{
    std::string text(forZone ? "Zone Processor Swap" : "Group Processor Swap");
    if (key >= 0)
        text += " " + std::to_string(key);
    text += " [" + std::to_string(addresses.size()) + (forZone ? " zones]" : " groups]");
    return text;
}

void captureProcessorSwapUndo(engine::Engine& engine, bool forZone, std::int32_t key,
                              std::int32_t mode)
{
    const auto& sm = *engine.selectionManager;
    const auto& targets =
        forZone ? sm.selectedZonesOfSelectedPart() : sm.selectedGroupsOfSelectedPart();
    if (targets.empty())
        return;
    auto item = std::make_unique<ProcessorSwapItem>();
    item->forZone = forZone;
    item->key = key;
    const auto text = item->keyText();
    auto& history = *engine.undoHistory;
    // Tested before capturing, which spares settling the queue and copying the slots when the step
    // would be dropped.
    if (history.isCoalesced(text, mode))
    {
        engine.messageController->postUndoRedoRefresh();
        return;
    }
    // Must run before the swap itself, since it copies the slots as they are now.
    item->capture(engine, std::vector<Address>(targets.begin(), targets.end()));
    if (item->addresses.empty())
        return;
    history.storeUndoStepWithKey(engine, std::move(item), text, mode);
}
} // namespace klvn::undo
