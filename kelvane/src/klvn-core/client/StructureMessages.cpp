/*
 * Creates, deletes, moves and reorders the groups and zones of a part, and forwards copy, paste,
 * duplicate and some move requests to ClipboardEdits and StructureEdits. The edits built here run
 * in stages: the serialization thread checks the addresses, stores an undo step and prepares new
 * objects, then an audio callback changes the lists, and a reply callback updates the selection or
 * collapsed marks and sends the structure to the client. The undo step must be captured before the
 * audio callback is posted, while the old state is still in place. Zones and groups to delete or
 * regroup travel between the stages by identity, because their positions can change in between;
 * group reordering uses positions and checks them again on the audio thread.
 */
#include "client/StructureMessages.h"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/StructureRoom.h"
#include "engine/Zone.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "engine/Patch.h"
#include "protocol/EngineToClientMessageId.h"
#include "structure_edits/ClipboardEdits.h"
#include "structure_edits/StructureEdits.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
namespace
{
// Does no range check: a negative part would turn into a huge index in the cast. Callers test the
// part with `isPart` first, or pass one that was tested before the callback was posted.
engine::Part& partAt(engine::Engine& engine, std::int32_t part)
{
    return *engine.patch->parts[static_cast<std::size_t>(part)];
}

// Takes the zone with identity `id` out of the part (its voices ended first) and hands it to the
// serialization thread to be destroyed. Audio thread.
void removeZoneById(engine::Engine& e, engine::Part& part, std::int32_t id) noexcept
{
    // Every group may have to be searched, because an edit that ran earlier may have moved the
    // zone out of the group it was addressed in. If no group holds the identity, the part stays as
    // it is.
    for (auto& g : part.groups)
    {
        auto& zones = g->zones;
        const auto at = std::find_if(zones.begin(), zones.end(),
                                     [id](const auto& z) { return z->id.index == id; });
        if (at == zones.end())
            continue;
        // Voices end while the zone is still owned and linked to its group; only then is the link
        // cleared and ownership given up.
        e.terminateVoicesForZone(**at);
        (*at)->parentGroup = nullptr;
        e.messageController->postDestroyObject(at->release(), 0);
        // After `release` the slot holds a null pointer, so erasing it destroys no zone on the
        // audio thread. The erase invalidates iterators into the list, and the function returns at
        // once.
        zones.erase(at);
        return;
    }
}

// Removes the zones at `zones` (those that exist) as one undoable step, then repairs the
// selection around `where`.
void removeZones(engine::Engine& engine, MessageController& controller,
                 const std::vector<ZoneAddress>& zones, const ZoneAddress& where)
{
    // Two views of the same zones: `kept` holds positions for the undo capture, which runs now,
    // and `ids` holds identities for the audio half, which runs later.
    std::vector<ZoneAddress> kept;
    std::vector<std::pair<std::int32_t, std::int32_t>> ids; // part, zone identity
    for (const auto& a : zones)
        if (const auto* z = engine.zoneAt(a.part, a.group, a.zone))
        {
            kept.push_back(a);
            ids.emplace_back(a.part, z->id.index);
        }
    // When no address names an existing zone, neither an undo step nor a callback is made, so the
    // history gains no empty entry.
    if (kept.empty())
        return;
    auto item = std::make_unique<undo::ZonesRestoreItem>();
    item->captureZones(engine, kept);
    engine.undoHistory->storeUndoStep(engine, std::move(item));
    // Positions may shift before the audio half runs: it removes by identity.
    controller.postAudioAndReplyCallbacks(
        [ids](engine::Engine& e)
        {
            // The list is captured by value because this function has returned by the time the
            // callback may run. Each identity is looked up separately, so one that has already
            // gone does not stop the others.
            for (const auto& [p, id] : ids)
                removeZoneById(e, partAt(e, p), id);
        },
        [&engine, where](const engine::Engine&)
        {
            // Runs after the removal, so the selection is repaired against the remaining zones.
            // `engine` is captured by reference because the callback's own parameter is const and
            // cannot be used for changes.
            engine.selectionManager->fixSelectionAfterRemoval(engine, true, where, {});
            undo::sendStructureAndPartToClient(engine, static_cast<std::int16_t>(where.part));
        });
}

// The common deletion of messages 80 to 82: the groups at `groups` of `part` (positions outside
// the part dropped, sorted, without repeats) as one undoable step.
void deleteGroupsByIndex(engine::Engine& engine, MessageController& controller, std::int16_t part,
                         std::vector<std::int32_t> groups)
{
    if (!isPart(part))
        return;
    // Only valid after the `isPart` check above, as `partAt` indexes without checking.
    const auto count = static_cast<std::int32_t>(partAt(engine, part).groups.size());
    std::erase_if(groups, [count](std::int32_t g) { return g < 0 || g >= count; });
    // `std::unique` removes only neighbouring repeats, so the sort must come first. In a part of 5
    // groups, {3, 7, 1, 3, -1} is filtered to {3, 1, 3}, sorted to {1, 3, 3} and reduced to {1,
    // 3}.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    if (groups.empty())
        return;
    // Positions go into the undo item and identities to the audio half. Both are taken from the
    // filtered list, so `groupAt` is asked only for groups that exist.
    std::vector<undo::GroupPlace> places;
    std::vector<std::int32_t> ids;
    for (const auto g : groups)
    {
        places.emplace_back(part, g);
        ids.push_back(engine.groupAt(part, g)->id.index);
    }
    auto item = std::make_unique<undo::GroupsRestoreItem>();
    item->captureGroups(engine, places);
    engine.undoHistory->storeUndoStep(engine, std::move(item));
    controller.postAudioAndReplyCallbacks(
        [part, ids](engine::Engine& e)
        {
            auto& list = partAt(e, part).groups;
            // Looking up each identity anew keeps the loop right while the list shrinks: with
            // groups 1 and 3 to delete, erasing the first moves the second to position 2.
            for (const auto id : ids)
            {
                const auto at = std::find_if(list.begin(), list.end(),
                                             [id](const auto& g) { return g->id.index == id; });
                if (at == list.end())
                    continue;
                // Same order as for a zone: end the voices, clear the parent link, release
                // ownership, then erase the slot that is now null.
                e.terminateVoicesForGroup(**at);
                (*at)->parentPart = nullptr;
                e.messageController->postDestroyObject(at->release(), 1);
                list.erase(at);
            }
        },
        [&engine, part, groups](const engine::Engine&)
        {
            // `groups` still holds the positions from before the deletion, which no longer match
            // the list as it is now.
            engine.selectionManager->fixSelectionAfterRemoval(engine, false,
                                                              ZoneAddress{part, -1, -1}, groups);
            undo::sendStructureAndPartToClient(engine, part);
        });
}

// Messages 80 and 81: the group of `address`, or every group of its part.
void deleteGroupsOnSerialization(engine::Engine& engine, MessageController& controller,
                                 const ZoneAddress& address, bool allGroups)
{
    // Needed here as well as in `deleteGroupsByIndex`, because the all-groups branch reads the
    // part's group list before that function is reached.
    if (!isPart(address.part))
        return;
    // A group of -1 or one past the end may be put in the list; `deleteGroupsByIndex` drops it,
    // and the request then ends without an undo step.
    std::vector<std::int32_t> groups{address.group};
    if (allGroups)
    {
        // The group in `address` is ignored in this mode. A part without groups gives an empty
        // list, which again does nothing.
        groups.clear();
        const auto n = partAt(engine, address.part).groups.size();
        for (std::size_t g = 0; g < n; ++g)
            groups.push_back(static_cast<std::int32_t>(g));
    }
    deleteGroupsByIndex(engine, controller, static_cast<std::int16_t>(address.part),
                        std::move(groups));
}

// The audio half's state of a zone move (message 71): sources and target by identity.
struct ZoneMoveFromTo
{
    std::int32_t part{-1};
    std::vector<std::int32_t> sources;
    std::int32_t targetGroup{-1}; // identity; -1 with `newGroup` set
    std::int32_t swapWith{-1};    // identity of the zone at the target position, or -1
    // Set only when the move creates its target. This struct owns the group until the audio half
    // hands it to the part.
    std::unique_ptr<engine::Group> newGroup;
    engine::GroupListRoom groupRoom;
    // Sized on the serialization thread for the target's zones plus all the sources, and used by
    // the audio half before it adds the first zone.
    engine::ZoneListRoom zoneRoom;
};

// Audio half of the zone move. It takes zones from other groups into the target, and swaps a
// source already in the target with `swapWith` if that names another zone there. Sources that can
// no longer be found are skipped.
void runZoneMoveFromTo(engine::Engine& e, ZoneMoveFromTo& m) noexcept
{
    auto& part = partAt(e, m.part);
    if (m.newGroup)
    {
        // Room is made before the group is added, and registration follows once the part owns it.
        // The raw pointer is taken first because `std::move` leaves `newGroup` empty. Setting
        // `targetGroup` lets the search below find the new group just like an existing one.
        m.groupRoom.makeRoom(part, 1);
        auto* added = m.newGroup.get();
        m.targetGroup = added->id.index;
        part.addGroup(std::move(m.newGroup));
        m.groupRoom.registerGroup(e, *added);
    }
    const auto target = std::find_if(part.groups.begin(), part.groups.end(),
                                     [&m](const auto& g) { return g->id.index == m.targetGroup; });
    if (target == part.groups.end())
        return; // removed by an edit that ran first: every zone stays where it is
    auto& to = **target;
    m.zoneRoom.makeRoom(to, m.sources.size());
    const auto position = [](engine::Group& g, std::int32_t id)
    {
        return std::find_if(g.zones.begin(), g.zones.end(),
                            [id](const auto& z) { return z->id.index == id; });
    };
    // The sources are looked up across all groups of the part, since an earlier edit may have put
    // them elsewhere than where the request found them.
    for (const auto id : m.sources)
        for (auto& g : part.groups)
        {
            const auto at = position(*g, id);
            if (at == g->zones.end())
                continue;
            if (g.get() != &to)
            {
                // The voices end before the zone changes owner. The zone is moved into a local
                // first, so the erase removes just an empty slot, and its old parent link is
                // cleared before the target takes it.
                e.terminateVoicesForZone(**at);
                auto zone = std::move(*at);
                g->zones.erase(at);
                zone->parentGroup = nullptr;
                to.addZone(std::move(zone));
            }
            else if (const auto other = position(to, m.swapWith);
                     m.swapWith >= 0 && other != to.zones.end() && other != at)
            {
                // Both zones stay in the same group, so only their slots change and the parent
                // links remain right. With zones [a, b, c], source a and `swapWith` c the result
                // is [c, b, a]; a second source b then swaps with c, now at the front, giving [b,
                // c, a].
                e.terminateVoicesForZone(**at);
                e.terminateVoicesForZone(**other);
                std::iter_swap(at, other);
            }
            // Ends the search for this source. Without it, a zone just moved into a target later
            // in the list would be found there again and could be swapped with `swapWith`.
            break;
        }
}

} // namespace

// Accepts two different groups of the same valid part. Upper limits are not tested here: a group
// number past the end passes, and the audio half of `moveGroupTo` compares it with the list's
// size. Moving group 2 to group 2 is refused, so it leaves no undo step.
bool isGroupMoveRequest(const ZoneAddress& source, const ZoneAddress& target) noexcept
{
    return isPart(source.part) && source.group >= 0 && target.group >= 0 &&
           source.group != target.group && target.part == source.part;
}

void CreateGroupIn::executeOnSerialization(const payload_t& requested, engine::Engine& engine,
                                           MessageController& controller)
{
    // An invalid part does not cancel the request: part 20, for example, creates the group in part
    // 0.
    const auto part = static_cast<std::int16_t>(isPart(requested) ? requested : 0);
    auto& p = partAt(engine, part);
    auto item = std::make_unique<undo::GroupsDeleteOnUndoItem>();
    // The undo step names the position the new group will take, which is the current size: in a
    // part with 3 groups, undo deletes the group at index 3.
    item->setGroups({{part, static_cast<std::int32_t>(p.groups.size())}});
    engine.undoHistory->storeUndoStep(engine, std::move(item));

    // The group is built here; the audio half only links it in and registers it.
    struct NewGroup
    {
        std::unique_ptr<engine::Group> group;
        engine::GroupListRoom room;
    };
    // A shared pointer keeps the audio lambda copyable although the group inside is held by a
    // `unique_ptr`, which cannot be copied.
    auto made = std::make_shared<NewGroup>();
    made->group = std::make_unique<engine::Group>();
    made->group->name = p.newGroupName();
    // Room for the current groups plus the new one is set up here, so that the audio half can pass
    // it to the part before linking the group in.
    made->room = engine::GroupListRoom(p.groups.size() + 1);
    made->room.prepareRegistration(*made->group);
    controller.postAudioAndReplyCallbacks(
        [made, part](engine::Engine& e)
        {
            auto& target = partAt(e, part);
            made->room.makeRoom(target, 1);
            // The pointer has to be read before the move empties `made->group`, because
            // registration still needs the group afterwards.
            auto* added = made->group.get();
            target.addGroup(std::move(made->group));
            made->room.registerGroup(e, *added);
        },
        [&engine, part](const engine::Engine&)
        {
            undo::sendStructureAndPartToClient(engine, part);
            auto& sel = *engine.selectionManager;
            // Read after the group was added, so the last index is the new group's. It is selected
            // only if the selected part has no selected zones; otherwise the existing zone
            // selection is left as it was.
            const auto last = static_cast<std::int32_t>(partAt(engine, part).groups.size()) - 1;
            if (sel.selectedZonesOfSelectedPart().empty() && last >= 0)
                sel.selectAction(engine, {part, last, -1, true, true, true, true});
        });
}

void MoveZonesFromTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                             MessageController& controller)
{
    const auto& [listed, target] = p;
    std::vector<ZoneAddress> zones(listed.begin(), listed.end());
    // An empty list in the request stands for the selected zones of the selected part. If that
    // part is invalid or has none selected, the list stays empty and the client gets the error
    // below instead of a move.
    if (zones.empty())
    {
        const auto& sel = *engine.selectionManager;
        if (isPart(sel.selectedPart))
        {
            const auto& selected = sel.selectedZones[static_cast<std::size_t>(sel.selectedPart)];
            zones.assign(selected.begin(), selected.end());
            // Puts the zones in a fixed order that does not depend on how the selection container
            // is iterated.
            std::sort(zones.begin(), zones.end(), ZoneAddressOrder{});
        }
    }
    if (zones.empty())
    {
        controller.reportErrorToClient(
            "Software Error", "Somehow you tried to initiate a zone move with zero source zones");
        return;
    }
    moveZonesFromTo(engine, controller, zones, target);
}

// The target address chooses the kind of move. A negative group creates a new group in the
// target's part, a group without a zone gathers the sources in that group, and a group with a zone
// also swaps sources already in that group with the named zone.
void moveZonesFromTo(engine::Engine& engine, MessageController& controller,
                     const std::vector<ZoneAddress>& zones, const ZoneAddress& target)
{
    // Sources must be zones of the target's part (the undo step restores that part's order), the
    // target an existing group and zone when it names them.
    if (!isPart(target.part) || (target.group >= 0 && !engine.isValidGroupAddress(target)) ||
        (target.zone >= 0 && !engine.isValidZoneAddress(target)))
        return;
    // Sources in another part or with invalid addresses are dropped without an error, and the rest
    // still move. Sorting lets `std::unique` remove an address listed twice, so no zone is moved
    // twice.
    std::vector<ZoneAddress> sources;
    for (const auto& a : zones)
        if (a.part == target.part && engine.isValidZoneAddress(a))
            sources.push_back(a);
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    if (sources.empty())
        return;
    auto& part = partAt(engine, target.part);

    // Collects every group whose zone list can change, the target included, because the undo item
    // records the zone order of exactly these groups.
    std::vector<std::int32_t> groups;
    for (const auto& a : sources)
        groups.push_back(a.group);
    if (target.group >= 0)
        groups.push_back(target.group);
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    auto item = std::make_unique<undo::ZoneOrderRestoreItem>();
    item->captureZoneOrder(engine, static_cast<std::int16_t>(target.part), groups);
    // The group about to be created has no position yet, but it will be added at the end: with 4
    // groups now, undo has to remove index 4.
    if (target.group < 0)
        item->groupsToRemoveAfter.push_back(static_cast<std::int32_t>(part.groups.size()));
    engine.undoHistory->storeUndoStep(engine, std::move(item));

    auto m = std::make_shared<ZoneMoveFromTo>();
    m->part = target.part;
    std::size_t targetZones = 0;
    if (target.group >= 0)
    {
        const auto& to = *part.groups[static_cast<std::size_t>(target.group)];
        // Recorded as identities, since these positions may be out of date when the audio half
        // runs.
        m->targetGroup = to.id.index;
        targetZones = to.zones.size();
        if (target.zone >= 0)
            m->swapWith = to.zones[static_cast<std::size_t>(target.zone)]->id.index;
    }
    else
    {
        m->newGroup = std::make_unique<engine::Group>();
        m->newGroup->name = part.newGroupName();
        // The new group is built, named and prepared for registration here, leaving the audio half
        // only to link it in. `targetZones` stays 0 for it.
        m->groupRoom = engine::GroupListRoom(part.groups.size() + 1);
        m->groupRoom.prepareRegistration(*m->newGroup);
    }
    // `zoneAt` can be dereferenced without a test because each source passed `isValidZoneAddress`
    // above.
    for (const auto& a : sources)
        m->sources.push_back(engine.zoneAt(a.part, a.group, a.zone)->id.index);
    // Covers the case in which all sources come from other groups: a target with 5 zones and 2
    // sources needs room for 7.
    m->zoneRoom = engine::ZoneListRoom(targetZones + sources.size());
    // With a new group `target.group` is negative and differs from every source's group, so this
    // is true. It is false when all sources are already in the target, and the reply then leaves
    // the selection alone.
    const bool movesAcross = std::any_of(sources.begin(), sources.end(),
                                         [&](const auto& a) { return a.group != target.group; });
    const auto n = static_cast<std::int32_t>(sources.size());
    controller.postAudioAndReplyCallbacks(
        [m](engine::Engine& e) { runZoneMoveFromTo(e, *m); },
        [&engine, target, movesAcross, n](const engine::Engine&)
        {
            const auto& p = partAt(engine, target.part);
            // A newly created group is the last of the part, so its position is derived from the
            // size after the audio half has run.
            const auto group =
                target.group >= 0 ? target.group : static_cast<std::int32_t>(p.groups.size()) - 1;
            if (movesAcross && group >= 0)
            {
                const auto count = static_cast<std::int32_t>(
                    p.groups[static_cast<std::size_t>(group)]->zones.size());
                // Zones from other groups are taken to sit at the end of the target. If 2 zones
                // joined a group that now has 7, positions 5 and 6 are selected; the first call
                // starts a fresh selection and sets the lead, and the second adds to it.
                for (std::int32_t i = 0; i < n; ++i)
                    engine.selectionManager->selectAction(
                        engine, {target.part, group, count - n + i, true, i == 0, i == 0, true});
            }
            undo::sendStructureAndPartToClient(engine, static_cast<std::int16_t>(target.part));
        });
}

void RemoveZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                        MessageController& controller)
{
    // The address serves both as the single zone to remove and as the place around which the
    // selection is repaired.
    removeZones(engine, controller, {a}, a);
}

void DuplicateZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                           MessageController&)
{
    structure_edits::ClipboardEdits(engine).duplicateZones(one(a));
}

void CopyZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                      MessageController&)
{
    structure_edits::ClipboardEdits(engine).copyZones(one(a));
}

void PasteZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                       MessageController&)
{
    structure_edits::ClipboardEdits(engine).pasteZone(a);
}

void DuplicateZones::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                            MessageController&)
{
    structure_edits::ClipboardEdits(engine).duplicateZones(a);
}

void CopyZones::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                       MessageController&)
{
    structure_edits::ClipboardEdits(engine).copyZones(a);
}

void CreateEmptyZone::executeOnSerialization(const payload_t& n, engine::Engine& engine,
                                             MessageController&)
{
    // The first two numbers are passed on as they are, the next two are combined into the key
    // range and the last two into the velocity range.
    structure_edits::ClipboardEdits(engine).createEmptyZone(n[0], n[1], keyRange(n[2], n[3]),
                                                            velocityRange(n[4], n[5]));
}

void RemoveSelectedZones::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                 MessageController& controller)
{
    const auto& sel = *engine.selectionManager;
    if (!isPart(sel.selectedPart))
        return;
    const auto& selected = sel.selectedZones[static_cast<std::size_t>(sel.selectedPart)];
    // Copied into a vector, so the request keeps its own list when the selection changes later.
    // The position handed on names only the part, because the selected zones may lie in several
    // groups.
    const std::vector<ZoneAddress> zones(selected.begin(), selected.end());
    removeZones(engine, controller, zones, ZoneAddress{sel.selectedPart, -1, -1});
}

void DeleteGroupsByIndex::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                                 MessageController& controller)
{
    deleteGroupsOnSerialization(engine, controller, a, false);
}

void DeleteAllGroupsInPart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                                   MessageController& controller)
{
    deleteGroupsOnSerialization(engine, controller, ZoneAddress{part, -1, -1}, true);
}

void DeleteSelectedGroups::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                  MessageController& controller)
{
    const auto& sel = *engine.selectionManager;
    if (!isPart(sel.selectedPart))
        return;
    const auto part = static_cast<std::size_t>(sel.selectedPart);
    std::vector<std::int32_t> groups;
    for (const auto& a : sel.selectedGroups[part])
        groups.push_back(a.group);
    // The lead group is added only if its address names this part. It may already be among the
    // selected groups; `deleteGroupsByIndex` removes the repeat.
    if (sel.leadGroup[part].part == sel.selectedPart)
        groups.push_back(sel.leadGroup[part].group);
    deleteGroupsByIndex(engine, controller, sel.selectedPart, std::move(groups));
}

void MoveGroupTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                         MessageController& controller)
{
    const auto& [source, target] = p;
    moveGroupTo(engine, controller, source, target);
}

// Reorders the groups within one part. Invalid requests end before anything is recorded, while
// positions past the end of the list are caught only on the audio thread.
void moveGroupTo(engine::Engine& engine, MessageController& controller, const ZoneAddress& source,
                 const ZoneAddress& target)
{
    if (!isGroupMoveRequest(source, target))
        return;
    const auto part = static_cast<std::size_t>(source.part);

    // Stores the whole order as group pointers, taken before the callback is posted so that it
    // shows the list as it was before the move.
    auto item = std::make_unique<undo::GroupOrderRestoreItem>();
    item->part = static_cast<std::int16_t>(source.part);
    for (const auto& g : engine.patch->parts[part]->groups)
        item->order.push_back(g.get());
    engine.undoHistory->storeUndoStep(engine, std::move(item));

    // The target's zone is used only as a switch: a negative value swaps the two groups, any other
    // value moves the source and shifts the groups in between.
    const bool swap = target.zone < 0;
    // Set by the audio half when the groups changed places; a move that found a position
    // outside the part leaves the collapsed marks alone too.
    auto moved = std::make_shared<bool>(false);
    controller.postAudioAndReplyCallbacks(
        [part, from = source.group, to = target.group, swap, moved](engine::Engine& e)
        {
            // No voice may play a group while the order changes.
            e.stopSounds(true);
            // The positions are compared with the size at this moment, since an earlier edit may
            // have shortened the list. If either is past the end, `moved` stays false.
            auto& groups = e.patch->parts[part]->groups;
            const auto n = static_cast<std::int32_t>(groups.size());
            if (from >= n || to >= n)
                return;
            // With groups A B C D, swapping 0 and 2 gives C B A D. Moving 0 to 2 rotates the first
            // three into B C A D, and moving 3 to 0 rotates the last three into A D B C.
            const auto first = groups.begin();
            if (swap)
                std::iter_swap(first + from, first + to);
            else if (from < to) // towards the end: the moved group takes the target's index
                std::rotate(first + from, first + from + 1, first + to + 1);
            else // towards the start: it lands directly after the target
                std::rotate(first + to + 1, first + from, first + from + 1);
            *moved = true;
        },
        [&engine, part, from = source.group, to = target.group, swap, moved](const engine::Engine&)
        {
            // The collapsed marks are addressed by group position, so they must follow the same
            // swap or move as the groups. The structure is sent even when nothing moved.
            auto& sm = *engine.selectionManager;
            const auto p = static_cast<std::int32_t>(part);
            if (*moved && swap)
                sm.swapCollapsedGroups(p, from, to);
            else if (*moved)
                sm.moveCollapsedGroup(p, from, to);
            engine.sendAllPartsStructureToClient();
            engine.sendPartStructureToClient(static_cast<std::int16_t>(part));
        });
}

void DuplicateGroup::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                            MessageController&)
{
    structure_edits::ClipboardEdits(engine).duplicateGroups(one(a));
}

void CopyGroup::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                       MessageController&)
{
    structure_edits::ClipboardEdits(engine).copyGroups(one(a));
}

void PasteGroup::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                        MessageController&)
{
    // The same edit as in the handler of `PasteGroupAt`, which passes false as the last argument;
    // the flag is the only difference between the two messages here.
    structure_edits::ClipboardEdits(engine).pasteGroup(a, true);
}

void DuplicateGroups::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                             MessageController&)
{
    structure_edits::ClipboardEdits(engine).duplicateGroups(a);
}

void CopyGroups::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                        MessageController&)
{
    structure_edits::ClipboardEdits(engine).copyGroups(a);
}

void MoveZonesTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                         MessageController&)
{
    structure_edits::StructureEdits(engine).moveZonesTo(std::get<0>(p), std::get<1>(p),
                                                        std::get<2>(p));
}

void MoveGroupsTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                          MessageController&)
{
    // The four payload elements are passed on in their order, so a change to the payload tuple
    // must be matched in the arguments here.
    structure_edits::StructureEdits(engine).moveGroupsTo(std::get<0>(p), std::get<1>(p),
                                                         std::get<2>(p), std::get<3>(p));
}

void MoveZonesToNewGroups::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                  MessageController&)
{
    structure_edits::StructureEdits(engine).moveZonesToNewGroups(std::get<0>(p), std::get<1>(p),
                                                                 std::get<2>(p));
}

void PasteGroupAt::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                          MessageController&)
{
    structure_edits::ClipboardEdits(engine).pasteGroup(a, false);
}

} // namespace klvn::messaging::client
