/*
 * Implements the concrete undo steps: whole engine state, multi name, group order, zone and group
 * names, and complete parts. Each step records the present state when captured, writes it back in
 * restore, and builds its inverse by capturing the same target again, so redo uses the same code
 * as undo. Name changes are written directly on the calling thread, the group order goes through
 * an audio callback with a reply, and engine or part reloads run with audio paused. Steps address
 * their targets by part, group and zone index, which is why restore checks that the target still
 * exists or is in range.
 */
#include "undo_manager/UndoItems.h"

#include <tao/json/value.hpp>

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/Engine.h"
#include "selection/SelectionManager.h"
#include "selection/SelectionPayloads.h"
#include "engine/MacroValueFlush.h"
#include "engine/Patch.h"
#include "json/EngineState.h"
#include "json/ZoneGroupJson.h"
#include "undo_manager/StructureUndoItems.h"

namespace klvn::undo
{
// ---- Engine state -------------------------------------------------------------------------------

std::unique_ptr<EngineStateRestoreItem> EngineStateRestoreItem::capture(engine::Engine& engine)
{
    // Runs the audio halves still queued first, as every capture does.
    engine::flushMacroValuesBeforeStreaming(engine);
    return std::make_unique<EngineStateRestoreItem>(json::streamEngineState(engine, false));
}

void EngineStateRestoreItem::restore(engine::Engine& engine)
{
    // The callback gets a const engine, so this pointer gives it the writable one. The text is
    // copied into the callback as well, so it does not depend on this item, which the history
    // destroys once undo or redo returns.
    auto* target = &engine;
    // The reload runs with audio paused; the pause is released whatever the reload does.
    engine.messageController->stopAudioThreadThenRunOnSerial(
        [target, text = state](const engine::Engine&)
        {
            try
            {
                target->stopAllSounds();
                json::unstreamEngineState(*target, text, false);
            }
            catch (const std::exception& e)
            {
                // A failed reload is reported to the client here and goes no further, so execution
                // still reaches the restart below and the history sees no exception from it.
                target->messageController->reportErrorToClient(
                    "Undo Error", std::string("Unable to restore engine state ") + e.what());
            }
            target->messageController->restartAudioThreadFromSerial();
        });
}

std::unique_ptr<UndoableItem> EngineStateRestoreItem::makeInverse(engine::Engine& engine)
{
    return capture(engine);
}

// ---- Multi name ---------------------------------------------------------------------------------

void MultiRenameItem::restore(engine::Engine& engine)
{
    engine.selectionManager->setPatchName(engine, name);
    engine.selectionManager->sendPatchPathsToClient(engine);
}

std::unique_ptr<UndoableItem> MultiRenameItem::makeInverse(engine::Engine& engine)
{
    // Reads the name in force now, before restore overwrites it, so redo can bring it back.
    return std::make_unique<MultiRenameItem>(engine.selectionManager->multiName);
}

// ---- Group order --------------------------------------------------------------------------------

void GroupOrderRestoreItem::captureGroupOrder(const engine::Engine& engine,
                                              std::int16_t capturedPart)
{
    // A group move still waiting for the audio thread would otherwise land after the order was
    // read, and the step would record an outdated order.
    settleBeforeCapture(engine);
    part = capturedPart;
    // Cleared before the range check, so a part out of range leaves an empty order and not one
    // from an earlier capture.
    order.clear();
    if (part < 0 || part >= engine::Engine::numParts)
        return;
    // The groups are remembered by address as identities. The step does not own them, and restore
    // compares the addresses without dereferencing them.
    for (const auto& g : engine.patch->parts[static_cast<std::size_t>(part)]->groups)
        order.push_back(g.get());
}

void GroupOrderRestoreItem::restore(engine::Engine& engine)
{
    if (part < 0 || part >= engine::Engine::numParts)
        return;
    // The collapsed marks follow their groups back, by identity, as they followed the move.
    const auto& before = engine.patch->parts[static_cast<std::size_t>(part)]->groups;
    // Marks are stored as positions, which the swaps below give to other groups. They are turned
    // into group ids here, while the old order still stands; doing it in the reply would read the
    // wrong groups.
    std::vector<std::int32_t> collapsed;
    for (const auto i : engine.selectionManager->collapsedGroups[static_cast<std::size_t>(part)])
        if (i >= 0 && static_cast<std::size_t>(i) < before.size())
            collapsed.push_back(before[static_cast<std::size_t>(i)]->id.index);
    auto* target = &engine;
    engine.messageController->postAudioAndReplyCallbacks(
        [p = static_cast<std::size_t>(part), wanted = order](engine::Engine& e)
        {
            // No voice may play a group while the order changes.
            e.stopSounds(true);
            auto& groups = e.patch->parts[p]->groups;
            // The shorter length bounds the loop, so groups added or removed since the capture
            // cannot push an index past either list.
            const auto n = std::min(groups.size(), wanted.size());
            for (std::size_t i = 0; i < n; ++i)
            {
                // Each pass puts one wanted group in its place by a swap. With C A B present and A
                // B C wanted, pass 0 swaps A and C to give A C B, pass 1 swaps B and C to give A B
                // C, and pass 2 finds C in place. A wanted group that is not found leaves its
                // position as it is.
                const auto at = std::find_if(groups.begin(), groups.end(),
                                             [&](const auto& g) { return g.get() == wanted[i]; });
                if (at != groups.end() && at != groups.begin() + static_cast<std::ptrdiff_t>(i))
                    std::swap(*at, groups[i]);
            }
        },
        [target, p = part, collapsed](const engine::Engine&)
        {
            // The reply reads the groups afresh because their order has changed since restore was
            // called.
            const auto& groups = target->patch->parts[static_cast<std::size_t>(p)]->groups;
            auto& marks = target->selectionManager->collapsedGroups[static_cast<std::size_t>(p)];
            // Marks past the last group name no group and stay as they are.
            std::erase_if(marks, [&](std::int32_t i)
                          { return i >= 0 && static_cast<std::size_t>(i) < groups.size(); });
            // Ids become positions again: a collapsed group that stood at 2 and now stands at 0
            // gets mark 0.
            for (std::size_t g = 0; g < groups.size(); ++g)
                if (std::find(collapsed.begin(), collapsed.end(), groups[g]->id.index) !=
                    collapsed.end())
                    marks.insert(static_cast<std::int32_t>(g));
            target->sendAllPartsStructureToClient();
            messaging::client::sendPartZoneMappingToClient(*target, p);
        });
}

std::unique_ptr<UndoableItem> GroupOrderRestoreItem::makeInverse(engine::Engine& engine)
{
    auto inverse = std::make_unique<GroupOrderRestoreItem>();
    // The part is the same one, so the inverse holds the order that restore is about to replace.
    // For a part out of range it holds an empty order, and its restore returns at once.
    inverse->captureGroupOrder(engine, part);
    return inverse;
}

std::string GroupOrderRestoreItem::describe() const
{
    return "Move Group [part=" + std::to_string(part) + "]";
}

// ---- Renames ------------------------------------------------------------------------------------

std::unique_ptr<ZoneRenameItem> ZoneRenameItem::capture(const engine::Engine& engine,
                                                        std::int16_t part, std::int16_t group,
                                                        std::int16_t zone)
{
    const auto* z = engine.zoneAt(part, group, zone);
    // With no zone at this address there is no name to keep. When makeInverse gets this null, the
    // history pushes no inverse, yet restore still runs.
    if (!z)
        return nullptr;
    auto item = std::make_unique<ZoneRenameItem>();
    item->part = part;
    item->group = group;
    item->zone = zone;
    item->name = z->name;
    return item;
}

void ZoneRenameItem::restore(engine::Engine& engine)
{
    // A zone removed since is left alone; the editor is refreshed all the same.
    if (auto* z = engine.zoneAt(part, group, zone))
        z->name = name;
    engine.sendAllPartsStructureToClient();
    messaging::client::sendPartZoneMappingToClient(engine, part);
}

std::unique_ptr<UndoableItem> ZoneRenameItem::makeInverse(engine::Engine& engine)
{
    // Captures the name the zone has now at the same address, which is the one redo must write
    // back.
    return capture(engine, part, group, zone);
}

std::string ZoneRenameItem::describe() const
{
    return "Rename Zone [part=" + std::to_string(part) + ", group=" + std::to_string(group) +
           ", zone=" + std::to_string(zone) + ", name=" + name + "]";
}

std::unique_ptr<GroupRenameItem> GroupRenameItem::capture(const engine::Engine& engine,
                                                          std::int16_t part, std::int16_t group)
{
    const auto* g = engine.groupAt(part, group);
    // Null here has the same effect as for a zone: no step to store and no inverse to push.
    if (!g)
        return nullptr;
    auto item = std::make_unique<GroupRenameItem>();
    item->part = part;
    item->group = group;
    item->name = g->name;
    return item;
}

void GroupRenameItem::restore(engine::Engine& engine)
{
    if (auto* g = engine.groupAt(part, group))
        g->name = name;
    engine.sendAllPartsStructureToClient();
}

std::unique_ptr<UndoableItem> GroupRenameItem::makeInverse(engine::Engine& engine)
{
    return capture(engine, part, group);
}

std::string GroupRenameItem::describe() const
{
    return "Rename Group [part=" + std::to_string(part) + ", group=" + std::to_string(group) +
           ", name=" + name + "]";
}

// ---- Part activation and groups -----------------------------------------------------------------

void PartsStateItem::capture(engine::Engine& engine, const std::vector<std::int16_t>& parts)
{
    settleBeforeCapture(engine);
    records.clear();
    for (const auto p : parts)
    {
        // Invalid part numbers are skipped, so there may be fewer records than numbers passed in,
        // and each record's part is a valid index for restore.
        if (p < 0 || p >= engine::Engine::numParts)
            continue;
        const auto& part = *engine.patch->parts[static_cast<std::size_t>(p)];
        PartRecord r{
            p, part.configuration.active, part.names, engine.selectionManager->stateOfPart(p), {}};
        // Groups are kept as JSON text and not as pointers, because restoring a part destroys its
        // present groups and builds new ones from the text.
        r.groups.reserve(part.groups.size());
        for (const auto& g : part.groups)
            r.groups.push_back(json::toText(json::groupToJson(*g), false));
        records.push_back(std::move(r));
    }
}

void PartsStateItem::restore(engine::Engine& engine)
{
    // Without records there is nothing to write, so audio is not paused for it.
    if (records.empty())
        return;
    restoreWithAudioPaused(
        engine, "part state",
        [list = records](engine::Engine& e)
        {
            // Every group is read before any part changes, so a text that does not read leaves
            // the parts as they are.
            std::vector<std::vector<std::unique_ptr<engine::Group>>> built(list.size());
            // built[k] holds the new groups for list[k], in their saved order. An exception from
            // reading a text leaves this loop before any sound is stopped or any group cleared.
            for (std::size_t k = 0; k < list.size(); ++k)
                for (const auto& text : list[k].groups)
                    built[k].push_back(unstreamGroup(e, list[k].part, text));
            // Sounds end before the groups are cleared, since a voice still playing could refer to
            // a group about to be destroyed.
            e.stopAllSounds();
            for (std::size_t k = 0; k < list.size(); ++k)
            {
                auto& part = *e.patch->parts[static_cast<std::size_t>(list[k].part)];
                // The part is emptied first, so adding the built groups in turn gives exactly the
                // recorded groups in the recorded order.
                part.groups.clear();
                for (auto& g : built[k])
                    part.addGroup(std::move(g));
                part.configuration.active = list[k].active;
                part.names = list[k].names;
                e.selectionManager->replaceStateOfPart(list[k].part, list[k].selection);
            }
            // Runs once after the loop, when each recorded part has its groups and active flag
            // back, so it does not see a half-restored set.
            e.onPartConfigurationUpdated();
            // The selections put back above are checked against the rebuilt groups, so this has to
            // follow the loop that rebuilds them.
            for (const auto& r : list)
                e.selectionManager->fixSelectionAfterRemoval(e, true, {r.part, -1, -1}, {});
            e.sendFullRefreshToClient();
        });
}

std::unique_ptr<UndoableItem> PartsStateItem::makeInverse(engine::Engine& engine)
{
    auto inverse = std::make_unique<PartsStateItem>();
    // The inverse covers the parts this step recorded, since those are the ones restore replaces;
    // other parts stay out of it.
    std::vector<std::int16_t> parts;
    for (const auto& r : records)
        parts.push_back(r.part);
    inverse->capture(engine, parts);
    return inverse;
}

std::string PartsStateItem::describe() const
{
    return "Part State [" + std::to_string(records.size()) + " parts]";
}

} // namespace klvn::undo
