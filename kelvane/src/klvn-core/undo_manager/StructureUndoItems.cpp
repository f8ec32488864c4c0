/*
 * Builds and applies undo steps that add, delete, reorder or replace zones, groups and whole
 * parts. A step records JSON text, addresses or zone ids when it is captured, and makeInverse
 * reads the current tree to build the step that leads back, so it has to run before restore
 * changes that tree. Lighter restores prepare objects and list room up front, post an audio half
 * that relinks pointers, then finish in a reply that repairs the selection and updates the client.
 * Restores that read JSON into live objects or insert whole groups run with the audio thread
 * stopped instead. Steps can outlive the tree they were captured from, so indices are checked
 * again at the moment of use.
 */
#include "undo_manager/StructureUndoItems.h"

#include <tao/json/value.hpp>

#include <algorithm>
#include <exception>
#include <limits>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/MacroValueFlush.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/StructureRoom.h"
#include "engine/Zone.h"
#include "json/EngineState.h"
#include "json/PartJson.h"
#include "json_records/StreamContext.h"
#include "json/ZoneGroupJson.h"
#include "selection/EngineSelection.h"
#include "selection/SelectionManager.h"
#include "selection/SelectionPayloads.h"
#include "undo_manager/UndoItems.h"

namespace klvn::undo
{
namespace
{
using engine::ZoneAddress;

// Guards the direct indexing of patch->parts in this code; a negative part would otherwise turn
// into a huge index in the cast to size_t.
bool isPartIndex(std::int32_t part) noexcept
{
    return part >= 0 && part < engine::Engine::numParts;
}

// Objects an audio half takes out of the tree, kept until the serial half lets them go. The
// room is reserved on the serialization side, so the audio half only moves pointers.
template <typename T> struct TakenOut
{
    std::vector<std::unique_ptr<T>> objects;
};

// Audio half: takes the groups at `places` (ascending) out of their parts, the last first,
// ending their voices; places that name no group are skipped.
void detachGroups(engine::Engine& e, const std::vector<GroupPlace>& places,
                  TakenOut<engine::Group>& taken) noexcept
{
    // Going from the last place to the first keeps the remaining indices valid. With places 1 and
    // 3, erasing 3 leaves 1 where it was, while erasing 1 first would move the other group to
    // index 2.
    for (auto it = places.rbegin(); it != places.rend(); ++it)
    {
        if (!isPartIndex(it->first) || it->second < 0)
            continue;
        auto& groups = e.patch->parts[static_cast<std::size_t>(it->first)]->groups;
        if (static_cast<std::size_t>(it->second) >= groups.size())
            continue;
        auto at = groups.begin() + it->second;
        // The voices end while the group is still linked into its part; only then is the parent
        // pointer cleared and the group moved out.
        e.terminateVoicesForGroup(**at);
        (*at)->parentPart = nullptr;
        // The caller must have reserved one slot per place: within that capacity push_back neither
        // allocates on the audio thread nor throws, which would end the program in this noexcept
        // function.
        taken.objects.push_back(std::move(*at));
        groups.erase(at);
    }
}
} // namespace

// ---- Zones --------------------------------------------------------------------------------------

void ZonesDeleteOnUndoItem::setZones(const std::vector<ZoneAddress>& zones)
{
    addresses = zones;
    // restore walks this list backwards and takes its front as the first removed address, so both
    // depend on ascending order.
    std::sort(addresses.begin(), addresses.end());
}

// Moves the zones out of their groups in the audio half and destroys them in the reply, so no zone
// destructor runs on the audio thread. The lambdas hold copies of what they need, because they may
// run after this item is gone.
void ZonesDeleteOnUndoItem::restore(engine::Engine& engine)
{
    if (addresses.empty())
        return;
    auto taken = std::make_shared<TakenOut<engine::Zone>>();
    // Each address gives up at most one zone, so this capacity is enough for the whole audio half.
    taken->objects.reserve(addresses.size());
    auto* target = &engine;
    engine.messageController->postAudioAndReplyCallbacks(
        [list = addresses, taken](engine::Engine& e)
        {
            // Highest address first, so that an erase does not shift the zones still to be taken.
            // For zones 2 and 5 of one group, 5 goes first and 2 keeps its index.
            for (auto it = list.rbegin(); it != list.rend(); ++it)
            {
                auto* group = e.groupAt(it->part, it->group);
                // The tree may have changed since the step was stored; an address that no longer
                // names a zone is passed over and the others are still removed.
                if (!group || it->zone < 0 ||
                    static_cast<std::size_t>(it->zone) >= group->zones.size())
                    continue;
                auto at = group->zones.begin() + it->zone;
                e.terminateVoicesForZone(**at);
                (*at)->parentGroup = nullptr;
                taken->objects.push_back(std::move(*at));
                group->zones.erase(at);
            }
        },
        [target, first = addresses.front(), taken](const engine::Engine&)
        {
            // The zones are destroyed here, before the selection is repaired, so the selection
            // code works on the tree as it now stands.
            taken->objects.clear();
            target->selectionManager->fixSelectionAfterRemoval(*target, true, first, {});
            sendStructureAndPartToClient(*target, static_cast<std::int16_t>(first.part));
        });
}

// Must be called while the zones are still in the tree: captureZones leaves out an address that
// names no zone, so after the removal the inverse would be empty.
std::unique_ptr<UndoableItem> ZonesDeleteOnUndoItem::makeInverse(engine::Engine& engine)
{
    auto inverse = std::make_unique<ZonesRestoreItem>();
    inverse->captureZones(engine, addresses);
    return inverse;
}

// Names the action being undone, not what restore does: deleting these zones takes back an add.
std::string ZonesDeleteOnUndoItem::describe() const
{
    return "Add Zone [" + std::to_string(addresses.size()) + " zones]";
}

// Streams each zone that exists to text together with its address, in ascending order. Addresses
// without a zone get no record, so the step may hold fewer zones than were asked for.
void ZonesRestoreItem::captureZones(const engine::Engine& engine,
                                    const std::vector<ZoneAddress>& zones)
{
    settleBeforeCapture(engine);
    auto sorted = zones;
    std::sort(sorted.begin(), sorted.end());
    records.clear();
    for (const auto& a : sorted)
        if (const auto* zone = engine.zoneAt(a.part, a.group, a.zone))
            records.emplace_back(a, json::toText(json::zoneToJson(*zone), false));
}

// Rebuilds the zones from their text on the serialization side, along with any groups they need,
// and lets the audio half only link them in. An exception while reading a text therefore leaves
// the tree unchanged.
void ZonesRestoreItem::restore(engine::Engine& engine)
{
    if (records.empty())
        return;
    // Everything is built here; a text that does not read leaves before the tree is touched.
    struct Prepared
    {
        std::vector<std::pair<ZoneAddress, std::unique_ptr<engine::Zone>>> zones;
        std::vector<std::unique_ptr<engine::Group>> newGroups;
        std::array<engine::GroupListRoom, engine::Engine::numParts> groupRooms;
        // Per zone: room for its group, used by the first zone of each group.
        std::vector<engine::ZoneListRoom> zoneRooms;
    };
    auto prepared = std::make_shared<Prepared>();
    // Holds, per part, the group count needed for the highest group index among the zones. A zone
    // in group 4 asks for 5 groups; parts without zones stay at 0 and get nothing built.
    std::array<std::size_t, engine::Engine::numParts> groupsNeeded{};
    for (const auto& [address, text] : records)
    {
        if (!isPartIndex(address.part) || address.group < 0)
            continue;
        auto zone = std::make_unique<engine::Zone>();
        // The engine pointer is set before the text is read, and the samples are attached after
        // it, once the zone's data has been filled in.
        zone->engine = &engine;
        json::zoneFromJson(json::parseStream(text, false), *zone);
        zone->attachSamplesAfterUnstream(engine);
        auto& needed = groupsNeeded[static_cast<std::size_t>(address.part)];
        needed = std::max(needed, static_cast<std::size_t>(address.group) + 1);
        prepared->zones.emplace_back(address, std::move(zone));
    }
    // Groups the zones need that are gone meanwhile are built here too.
    for (std::size_t p = 0; p < groupsNeeded.size(); ++p)
    {
        auto& part = *engine.patch->parts[p];
        // The new groups are not in the part yet, so the names already handed out are collected
        // here and passed along to keep two of them from getting the same name.
        std::vector<std::string> names;
        if (part.groups.size() < groupsNeeded[p])
            prepared->groupRooms[p] = engine::GroupListRoom(groupsNeeded[p]);
        // With 2 groups present and 5 needed this builds 3. They join one shared list in part
        // order, and each is prepared with the room object of its own part.
        for (auto n = part.groups.size(); n < groupsNeeded[p]; ++n)
        {
            auto group = std::make_unique<engine::Group>();
            group->name = part.newGroupName(names);
            names.push_back(group->name);
            prepared->groupRooms[p].prepareRegistration(*group);
            prepared->newGroups.push_back(std::move(group));
        }
    }
    // The zones' groups grow on the audio side: room for all the zones each one receives.
    for (const auto& [address, zone] : prepared->zones)
    {
        // Counts all the zones headed for this zone's group, itself included. A group of 4 zones
        // that receives 3 gets room for 7; a group that is still to be created counts as 0.
        std::size_t incoming = 0;
        for (const auto& other : prepared->zones)
            incoming += other.first.part == address.part && other.first.group == address.group;
        const auto* group = engine.groupAt(address.part, address.group);
        prepared->zoneRooms.emplace_back((group ? group->zones.size() : 0) + incoming);
    }
    auto* target = &engine;
    // Taken from the records and not from the prepared zones; its part decides which zone mapping
    // is sent to the client at the end.
    const auto first = records.front().first;
    std::vector<ZoneAddress> restored;
    for (const auto& [address, zone] : prepared->zones)
        restored.push_back(address);
    engine.messageController->postAudioAndReplyCallbacks(
        [prepared](engine::Engine& e)
        {
            // One iterator serves all parts. It hands out the spare groups in the order they were
            // built, so the zones must come in the same part order for a group to meet the room it
            // was prepared with.
            auto spare = prepared->newGroups.begin();
            for (std::size_t k = 0; k < prepared->zones.size(); ++k)
            {
                auto& [address, zone] = prepared->zones[k];
                const auto p = static_cast<std::size_t>(address.part);
                auto& part = *e.patch->parts[p];
                while (part.groups.size() <= static_cast<std::size_t>(address.group) &&
                       spare != prepared->newGroups.end())
                {
                    // Room comes first, then the group is added, then registered. The raw pointer
                    // is taken beforehand because the move empties the unique_ptr.
                    prepared->groupRooms[p].makeRoom(part, 1);
                    auto* added = spare->get();
                    part.addGroup(std::move(*spare++));
                    prepared->groupRooms[p].registerGroup(e, *added);
                }
                if (auto* group = e.groupAt(address.part, address.group))
                {
                    prepared->zoneRooms[k].makeRoom(*group, 1);
                    // Inserting in ascending order puts the zones back at their old indices. If b
                    // and d were deleted from a b c d e, b goes into a c e at 1, and d then fits
                    // at 3.
                    group->addZone(std::move(zone), static_cast<std::size_t>(address.zone));
                }
            }
        },
        [target, first, restored](const engine::Engine&)
        {
            selection::EngineSelection(*target).selectAddedItems(restored);
            sendStructureAndPartToClient(*target, static_cast<std::int16_t>(first.part));
        });
}

// Needs only the recorded addresses, not the tree: once restored, the zones stand at those places,
// and deleting them there takes the restore back.
std::unique_ptr<UndoableItem> ZonesRestoreItem::makeInverse(engine::Engine&)
{
    auto inverse = std::make_unique<ZonesDeleteOnUndoItem>();
    std::vector<ZoneAddress> addresses;
    for (const auto& r : records)
        addresses.push_back(r.first);
    inverse->setZones(addresses);
    return inverse;
}

std::string ZonesRestoreItem::describe() const
{
    return "Delete Zone [" + std::to_string(records.size()) + " zones]";
}

// ---- Zone order ---------------------------------------------------------------------------------

void ZoneOrderRestoreItem::captureZoneOrder(const engine::Engine& engine, std::int16_t capturedPart,
                                            const std::vector<std::int32_t>& groups)
{
    part = capturedPart;
    zoneOrders.clear();
    // Groups that do not exist are left out, so zoneOrders can have fewer entries than the list
    // passed in. Only ids are kept, because a move neither creates nor destroys zones.
    for (const auto g : groups)
        if (const auto* group = engine.groupAt(part, g))
        {
            std::vector<std::int32_t> ids;
            for (const auto& z : group->zones)
                ids.push_back(z->id.index);
            zoneOrders.emplace_back(g, std::move(ids));
        }
}

// Puts the zones back in the recorded order by detaching all recorded zones first and then
// appending them group by group. The audio half runs in a fixed sequence: create groups, detach,
// refill, remove groups.
void ZoneOrderRestoreItem::restore(engine::Engine& engine)
{
    if (!isPartIndex(part))
        return;
    // Groups to create, room for the lists that grow and for the detached zones are made here.
    struct Prepared
    {
        std::size_t part{0};
        std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> orders;
        std::vector<std::int32_t> addFirst, removeAfter;
        std::vector<std::unique_ptr<engine::Group>> newGroups;
        engine::GroupListRoom groupRoom;
        std::vector<engine::ZoneListRoom> zoneRooms; // one per entry of `orders`
        std::vector<std::unique_ptr<engine::Zone>> detached;
    };
    auto prepared = std::make_shared<Prepared>();
    prepared->part = static_cast<std::size_t>(part);
    prepared->orders = zoneOrders;
    prepared->addFirst = groupsToAddFirst;
    prepared->removeAfter = groupsToRemoveAfter;
    auto& p = *engine.patch->parts[prepared->part];
    std::size_t groupsNeeded = p.groups.size();
    // Room for the highest group to be added: with 3 groups present and group 4 to add, 5 are
    // needed and the loop below builds 2. The current count is the lower bound, so nothing is
    // built when the groups exist.
    for (const auto g : groupsToAddFirst)
        if (g >= 0)
            groupsNeeded = std::max(groupsNeeded, static_cast<std::size_t>(g) + 1);
    prepared->groupRoom = engine::GroupListRoom(groupsNeeded);
    std::vector<std::string> names;
    for (auto n = p.groups.size(); n < groupsNeeded; ++n)
    {
        auto group = std::make_unique<engine::Group>();
        group->name = p.newGroupName(names);
        names.push_back(group->name);
        prepared->groupRoom.prepareRegistration(*group);
        prepared->newGroups.push_back(std::move(group));
    }
    std::size_t total = 0;
    for (const auto& [g, ids] : zoneOrders)
    {
        const auto* group = engine.groupAt(part, g);
        // Sized for the group's present zones plus all those recorded for it. That covers the case
        // where none of the recorded zones is in the group at the moment.
        prepared->zoneRooms.emplace_back((group ? group->zones.size() : 0) + ids.size());
        total += ids.size();
    }
    // One slot per recorded id, so collecting the zones in the audio half does not reallocate.
    prepared->detached.reserve(total);

    auto* target = &engine;
    engine.messageController->postAudioAndReplyCallbacks(
        [prepared](engine::Engine& e)
        {
            auto& m = *prepared;
            // Refers to the part's list itself and not to its elements, so it stays usable while
            // groups are added and erased below.
            auto& groups = e.patch->parts[m.part]->groups;
            auto& part = *e.patch->parts[m.part];
            auto spare = m.newGroups.begin();
            for (const auto g : m.addFirst)
                while (g >= 0 && groups.size() <= static_cast<std::size_t>(g) &&
                       spare != m.newGroups.end())
                {
                    m.groupRoom.makeRoom(part, 1);
                    auto* added = spare->get();
                    part.addGroup(std::move(*spare++));
                    m.groupRoom.registerGroup(e, *added);
                }
            // Looks for each id in all groups of the part, since a moved zone may now be in any of
            // them, and stops at the first match. Zones without a recorded id stay where they are.
            for (const auto& [g, ids] : m.orders)
                for (const auto id : ids)
                    for (auto& group : groups)
                    {
                        auto& zones = group->zones;
                        const auto at =
                            std::find_if(zones.begin(), zones.end(),
                                         [id](const auto& z) { return z->id.index == id; });
                        if (at == zones.end())
                            continue;
                        e.terminateVoicesForZone(**at);
                        (*at)->parentGroup = nullptr;
                        m.detached.push_back(std::move(*at));
                        zones.erase(at);
                        break;
                    }
            // Appends in recorded order. Say the record is 7, 8 for group 0 and 9 for group 1,
            // while the tree has 8 in group 0 and 9, 7 in group 1: after the detach both are
            // empty, and they are refilled as 7, 8 and 9.
            for (std::size_t k = 0; k < m.orders.size(); ++k)
            {
                const auto& [g, ids] = m.orders[k];
                if (g < 0 || static_cast<std::size_t>(g) >= groups.size())
                    continue;
                auto& group = *groups[static_cast<std::size_t>(g)];
                m.zoneRooms[k].makeRoom(group, ids.size());
                // Entries already handed to a group are null, hence the null test before the id is
                // read. An id whose zone was not found above matches nothing and is skipped.
                for (const auto id : ids)
                    for (auto& zone : m.detached)
                        if (zone && zone->id.index == id)
                        {
                            group.addZone(std::move(zone));
                            break;
                        }
            }
            // A zone whose group is gone meanwhile is destroyed with the step, never lost
            // silently into the tree's gaps.
            for (auto& zone : m.detached)
                if (zone)
                    e.messageController->postDestroyObject(zone.release(), 0);
            // Only null entries are left: each zone was either given to a group or released for
            // destruction, so clearing frees no zone on the audio thread.
            m.detached.clear();
            // Runs last so that zones recorded for other groups have already left these. It goes
            // from the back, so with an ascending list an erase does not shift the groups still to
            // be removed.
            for (auto it = m.removeAfter.rbegin(); it != m.removeAfter.rend(); ++it)
            {
                if (*it < 0 || static_cast<std::size_t>(*it) >= groups.size())
                    continue;
                auto at = groups.begin() + *it;
                e.terminateVoicesForGroup(**at);
                (*at)->parentPart = nullptr;
                e.messageController->postDestroyObject(at->release(), 1);
                groups.erase(at);
            }
        },
        [target, p = part](const engine::Engine&)
        {
            // The zone and group indices are -1 because the step concerns the part as a whole.
            target->selectionManager->fixSelectionAfterRemoval(*target, true,
                                                               ZoneAddress{p, -1, -1}, {});
            sendStructureAndPartToClient(*target, p);
        });
}

// Records the present order of the groups this step touches and swaps the add and remove lists. If
// the step refills group 0 and removes group 2, the inverse records 0 and 2, adds 2 first and
// removes nothing.
std::unique_ptr<UndoableItem> ZoneOrderRestoreItem::makeInverse(engine::Engine& engine)
{
    std::vector<std::int32_t> groups;
    // Groups that this step will create are left out: they have no order to record yet, and the
    // inverse removes them again.
    for (const auto& [g, ids] : zoneOrders)
        if (std::find(groupsToAddFirst.begin(), groupsToAddFirst.end(), g) ==
            groupsToAddFirst.end())
            groups.push_back(g);
    groups.insert(groups.end(), groupsToRemoveAfter.begin(), groupsToRemoveAfter.end());
    auto inverse = std::make_unique<ZoneOrderRestoreItem>();
    inverse->captureZoneOrder(engine, part, groups);
    inverse->groupsToAddFirst = groupsToRemoveAfter;
    inverse->groupsToRemoveAfter = groupsToAddFirst;
    return inverse;
}

std::string ZoneOrderRestoreItem::describe() const
{
    return "Move Zones [part=" + std::to_string(part) + ", " + std::to_string(zoneOrders.size()) +
           " groups]";
}

// Must be called before the zone is added: the group's size is the index an appended zone will
// get. With 3 zones present the step deletes index 3; for a group that does not exist yet it is
// index 0.
void storeZonesDeleteOnUndo(engine::Engine& engine, std::int16_t part, std::int32_t group)
{
    std::int32_t zone = 0;
    if (const auto* g = engine.groupAt(part, group))
        zone = static_cast<std::int32_t>(g->zones.size());
    auto item = std::make_unique<ZonesDeleteOnUndoItem>();
    item->setZones({ZoneAddress{part, group, zone}});
    engine.undoHistory->storeUndoStep(engine, std::move(item));
}

void storeGroupChangeUndoStep(engine::Engine& engine, std::int16_t part, std::int32_t group)
{
    // A larger index would change its value in the cast to 16 bits; 65536 would become 0 and name
    // the wrong group. An index of -1 passes here, and capture then returns null, so nothing is
    // stored.
    if (group > std::numeric_limits<std::int16_t>::max())
        return;
    if (auto item = GroupChangeItem::capture(engine, part, static_cast<std::int16_t>(group)))
        engine.undoHistory->storeUndoStep(engine, std::move(item));
}

// Records one of two kinds of step. A group that exists is kept as text to be read back; for an
// index past the end there is nothing to keep, so the step is marked to delete what the change
// creates. Returns null for an invalid part or a negative group.
std::unique_ptr<GroupChangeItem> GroupChangeItem::capture(engine::Engine& engine, std::int16_t part,
                                                          std::int16_t group)
{
    if (!isPartIndex(part) || group < 0)
        return nullptr;
    settleBeforeCapture(engine);
    auto item = std::make_unique<GroupChangeItem>();
    item->part = part;
    item->group = group;
    const auto& groups = engine.patch->parts[static_cast<std::size_t>(part)]->groups;
    // Kept because a change to a group past the end can create several groups, and restore has to
    // know where the new ones begin.
    item->groupsBefore = static_cast<std::int32_t>(groups.size());
    if (static_cast<std::size_t>(group) < groups.size())
        item->groupText =
            json::toText(json::groupToJson(*groups[static_cast<std::size_t>(group)]), false);
    else
        item->deleteOnUndo = true;
    return item;
}

void GroupChangeItem::restore(engine::Engine& engine)
{
    if (!isPartIndex(part) || group < 0)
        return;
    auto* target = &engine;
    if (deleteOnUndo)
    {
        // The load made the groups from the part's former count up to this one.
        std::vector<GroupPlace> created;
        // With 2 groups before the change and group 4 as its target, this lists groups 2, 3 and 4,
        // in the ascending order detachGroups needs.
        for (auto g = std::min<std::int32_t>(groupsBefore, group); g <= group; ++g)
            created.emplace_back(part, g);
        auto taken = std::make_shared<TakenOut<engine::Group>>();
        taken->objects.reserve(created.size());
        // Tests only the highest index, which covers the lower ones. If groups 2 to 4 were created
        // but the part now has only 4 groups, nothing is detached and the list of taken groups
        // stays empty.
        engine.messageController->postAudioAndReplyCallbacks(
            [created, taken, p = part, g = group](engine::Engine& e)
            {
                // A group that is gone meanwhile takes nothing else with it.
                if (static_cast<std::size_t>(g) <
                    e.patch->parts[static_cast<std::size_t>(p)]->groups.size())
                    detachGroups(e, created, *taken);
            },
            [target, created, taken](const engine::Engine&)
            {
                // An empty list means nothing was removed, so the selection is left alone; the
                // client is refreshed in both cases.
                if (!taken->objects.empty())
                {
                    taken->objects.clear();
                    std::vector<std::int32_t> removed;
                    for (const auto& place : created)
                        removed.push_back(place.second);
                    const auto& first = created.front();
                    target->selectionManager->fixSelectionAfterRemoval(
                        *target, false, ZoneAddress{first.first, first.second, -1}, removed);
                }
                target->sendFullRefreshToClient();
            });
        return;
    }
    restoreWithAudioPaused(
        engine, "group",
        [p = part, g = group, stored = groupText](engine::Engine& e)
        {
            // The text is read once on its own before the group loses anything, so that one
            // that does not read leaves the group as it is.
            const auto document = json::parseStream(stored, false);
            json::groupFromJson(document, *std::make_unique<engine::Group>());
            auto& part = *e.patch->parts[static_cast<std::size_t>(p)];
            // Fills up with new groups until the index exists: for group 4 in a part with 3
            // groups, two are added. They are allocated here, which is acceptable because the
            // audio thread is stopped.
            while (part.groups.size() <= static_cast<std::size_t>(g))
                part.addNewGroup();
            auto& group = *part.groups[static_cast<std::size_t>(g)];
            e.terminateVoicesForGroup(group);
            json::groupFromJson(document, group);
            e.selectionManager->fixSelectionAfterRemoval(e, true, ZoneAddress{p, g, -1}, {});
            e.sendFullRefreshToClient();
        });
}

// Captures the same place as it is now, so the inverse may be of the other kind: if this step
// deletes a created group, the inverse carries that group's text.
std::unique_ptr<UndoableItem> GroupChangeItem::makeInverse(engine::Engine& engine)
{
    return capture(engine, part, group);
}

std::string GroupChangeItem::describe() const
{
    return "Group Change [part=" + std::to_string(part) + ", group=" + std::to_string(group) +
           (deleteOnUndo ? ", delete-on-undo" : "") + "]";
}

// ---- Groups -------------------------------------------------------------------------------------

void GroupsDeleteOnUndoItem::setGroups(const std::vector<GroupPlace>& groups)
{
    places = groups;
    std::sort(places.begin(), places.end());
}

// Same split as for zones: the audio half unlinks the groups and the reply destroys them. Places
// that no longer name a group are skipped by detachGroups.
void GroupsDeleteOnUndoItem::restore(engine::Engine& engine)
{
    if (places.empty())
        return;
    auto taken = std::make_shared<TakenOut<engine::Group>>();
    taken->objects.reserve(places.size());
    auto* target = &engine;
    engine.messageController->postAudioAndReplyCallbacks(
        [list = places, taken](engine::Engine& e) { detachGroups(e, list, *taken); },
        [target, list = places, taken](const engine::Engine&)
        {
            taken->objects.clear();
            const auto part = list.front().first;
            std::vector<std::int32_t> removed;
            // The selection repair is given a single part, so only the group indices of the first
            // part are collected; an index from another part would be taken for one of this part.
            for (const auto& [p, g] : list)
                if (p == part)
                    removed.push_back(g);
            target->selectionManager->fixSelectionAfterRemoval(
                *target, false, ZoneAddress{part, list.front().second, -1}, removed);
            sendStructureAndPartToClient(*target, part);
        });
}

std::unique_ptr<UndoableItem> GroupsDeleteOnUndoItem::makeInverse(engine::Engine& engine)
{
    auto inverse = std::make_unique<GroupsRestoreItem>();
    inverse->captureGroups(engine, places);
    return inverse;
}

std::string GroupsDeleteOnUndoItem::describe() const
{
    return "Add Group [" + std::to_string(places.size()) + " groups]";
}

// Keeps the groups as text in ascending order, which restore relies on when it inserts them again.
// A place without a group gets no record.
void GroupsRestoreItem::captureGroups(const engine::Engine& engine,
                                      const std::vector<GroupPlace>& groups)
{
    settleBeforeCapture(engine);
    auto sorted = groups;
    std::sort(sorted.begin(), sorted.end());
    records.clear();
    for (const auto& [p, g] : sorted)
        if (const auto* group = engine.groupAt(p, g))
            records.push_back({p, g, json::toText(json::groupToJson(*group), false)});
}

// Inserts whole groups with the audio thread stopped, since parsing and list growth happen on the
// live tree. The thread is restarted after the catch, so a text that does not read ends in an
// error message and not in silence.
void GroupsRestoreItem::restore(engine::Engine& engine)
{
    if (records.empty())
        return;
    auto* target = &engine;
    engine.messageController->stopAudioThreadThenRunOnSerial(
        [target, list = records](const engine::Engine&)
        {
            auto& e = *target;
            try
            {
                for (const auto& r : list)
                {
                    if (!isPartIndex(r.part))
                        continue;
                    // The group is complete before it goes into the part, so a failed read does
                    // not leave a half-filled group in the list.
                    auto group = unstreamGroup(e, r.part, r.text);
                    auto& part = *e.patch->parts[static_cast<std::size_t>(r.part)];
                    // Ascending inserts restore the old indices: with groups 1 and 3 deleted, 1
                    // goes back first and so makes 3 the right place for the next. The collapsed
                    // state is then shifted by one from that index on, to stay with its groups.
                    part.insertGroup(std::move(group), static_cast<std::size_t>(r.group));
                    e.selectionManager->shiftCollapsedGroups(r.part, r.group, 1);
                }
                e.selectionManager->selectAction(
                    e, {list.front().part, list.front().group, -1, true, true, true, true});
                e.sendFullRefreshToClient();
            }
            catch (const std::exception& ex)
            {
                e.messageController->reportErrorToClient(
                    "Undo Error", std::string("Unable to restore groups ") + ex.what());
            }
            e.messageController->restartAudioThreadFromSerial();
        });
}

// Built from the records alone, since the restored groups will stand at exactly these places.
std::unique_ptr<UndoableItem> GroupsRestoreItem::makeInverse(engine::Engine&)
{
    auto inverse = std::make_unique<GroupsDeleteOnUndoItem>();
    std::vector<GroupPlace> places;
    for (const auto& r : records)
        places.emplace_back(r.part, r.group);
    inverse->setGroups(places);
    return inverse;
}

std::string GroupsRestoreItem::describe() const
{
    return "Delete Group [" + std::to_string(records.size()) + " groups]";
}

// Builds a group that knows its part but is not in the part's list yet; the caller inserts it. The
// part index is used unchecked, so the caller has to test it first. An exception from reading the
// text goes through to the caller.
std::unique_ptr<engine::Group> unstreamGroup(engine::Engine& engine, std::int16_t part,
                                             const std::string& text)
{
    auto& owner = *engine.patch->parts[static_cast<std::size_t>(part)];
    auto group = std::make_unique<engine::Group>();
    // The parent and the sample rate are in place before the text is read, so the reading already
    // sees the values of the part the group will join.
    group->parentPart = &owner;
    if (group->sampleRate != owner.sampleRate)
        group->setSampleRate(owner.sampleRate, owner.sampleRateInv);
    json::groupFromJson(json::parseStream(text, false), *group);
    return group;
}

void sendStructureAndPartToClient(engine::Engine& engine, std::int16_t part)
{
    engine.sendAllPartsStructureToClient();
    messaging::client::sendPartZoneMappingToClient(engine, part);
}

// ---- Parts --------------------------------------------------------------------------------------

std::string streamPartText(engine::Engine& engine, std::int16_t part)
{
    // Pending macro values are flushed first so that the text holds them, and the stream reason
    // stays in force until the text is complete.
    engine::flushMacroValuesBeforeStreaming(engine);
    json::ScopedStreamReason reason(json::StreamReason::PART);
    return json::toText(json::partToJson(*engine.patch->parts[static_cast<std::size_t>(part)]),
                        false);
}

// Runs replace on the serialization thread while audio is stopped. A standard exception becomes an
// error message to the client, with what naming the thing that failed, and the audio thread is
// restarted afterwards as well.
void restoreWithAudioPaused(engine::Engine& engine, std::string what,
                            std::function<void(engine::Engine&)> replace)
{
    auto* target = &engine;
    engine.messageController->stopAudioThreadThenRunOnSerial(
        [target, what = std::move(what), replace = std::move(replace)](const engine::Engine&)
        {
            // The callback receives a const engine, so changes go through the pointer captured
            // outside.
            auto& e = *target;
            try
            {
                replace(e);
            }
            catch (const std::exception& ex)
            {
                e.messageController->reportErrorToClient("Undo Error", "Unable to restore " + what +
                                                                           " " + ex.what());
            }
            e.messageController->restartAudioThreadFromSerial();
        });
}

// Takes a snapshot of the whole part as text along with its patch path, which is kept outside the
// part and would otherwise not come back. Returns null for an invalid part index.
std::unique_ptr<PartStreamRestoreItem>
PartStreamRestoreItem::capture(engine::Engine& engine, std::int16_t part,
                               const std::string& description)
{
    if (!isPartIndex(part))
        return nullptr;
    auto item = std::make_unique<PartStreamRestoreItem>();
    item->part = part;
    item->description = description;
    // The paths are offset by one from the parts: part 0 uses entry 1.
    item->path = engine.selectionManager->patchPaths[static_cast<std::size_t>(part) + 1];
    item->text = streamPartText(engine, part);
    return item;
}

void PartStreamRestoreItem::restore(engine::Engine& engine)
{
    if (!isPartIndex(part))
        return;
    restoreWithAudioPaused(
        engine, "part",
        [p = part, stored = text, path = path](engine::Engine& e)
        {
            e.stopAllSounds();
            // Parsed before the part is touched: if this throws, the sounds have stopped but the
            // part keeps its content.
            const auto document = json::parseStream(stored, false);
            auto& slot = *e.patch->parts[static_cast<std::size_t>(p)];
            {
                // The inner scope limits the stream reason to the reading; the updates that follow
                // run without it.
                json::ScopedStreamReason reason(json::StreamReason::PART);
                json::partFromJson(document, slot);
            }
            e.onPartConfigurationUpdated();
            e.selectionManager->fixSelectionAfterRemoval(e, true, ZoneAddress{p, -1, -1}, {});
            // The refresh sends the patch paths (message 26) with the part's own back in place.
            e.selectionManager->setPartPath(p, path);
            e.sendFullRefreshToClient();
        });
}

// The description is carried over, so undo and redo of the same load show the same text.
std::unique_ptr<UndoableItem> PartStreamRestoreItem::makeInverse(engine::Engine& engine)
{
    return capture(engine, part, description);
}

// Stores a snapshot of the part before a change replaces it. The key contains the part number, for
// example Part Stream/3, so loads into different parts do not fall together into one step.
void storePartStreamRestore(engine::Engine& engine, std::int16_t part,
                            const std::string& description, std::int32_t mode)
{
    const auto key = "Part Stream/" + std::to_string(part);
    // A load inside a replace-part gesture belongs to the gesture's step: the part is not
    // streamed again.
    if (engine.undoHistory->isCoalesced(key, mode))
    {
        // The stored step stays as it is, but the undo and redo state is still announced.
        engine.messageController->postUndoRedoRefresh();
        return;
    }
    auto item = PartStreamRestoreItem::capture(engine, part, description);
    if (!item)
        return;
    engine.undoHistory->storeUndoStepWithKey(engine, std::move(item), key, mode);
}
} // namespace klvn::undo
