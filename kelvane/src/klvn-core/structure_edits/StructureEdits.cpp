// The structure edits that move and copy zones and groups inside a part, move zones into new
// groups and delete the zones whose samples are missing.
//
// Each edit hands one locked callback pair to the audio thread. The audio half only relinks
// owning pointers and ends voices. Objects it takes out of the tree go back to the serialization
// thread to be destroyed. The serial half restores the selection by identity and sends the new
// structure.
#include "structure_edits/StructureEdits.h"

#include <tao/json/value.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/Clipboard.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/StructureRoom.h"
#include "engine/Zone.h"
#include "json/ZoneGroupJson.h"
#include "messaging/MessageController.h"
#include "selection/SelectionManager.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoItems.h"
#include "undo_manager/UndoCaptures.h"

namespace klvn::structure_edits
{
using engine::Engine;
using engine::Group;
using engine::GroupListRoom;
using engine::Part;
using engine::Zone;
using engine::ZoneAddress;
using engine::ZoneListRoom;

namespace
{
using Snapshot = selection::SelectionManager::SelectionSnapshot;

bool isEditablePart(std::int32_t part) noexcept
{
    return part >= 0 && part < Engine::numParts;
}

// The first candidate `existing` does not hold: the base, then with copy wording "base (copy)",
// "base (copy 2)", ..., else "base (2)", "base (3)", .... The set is left as it is.
std::string makeUniqueName(const std::string& base, const std::set<std::string>& existing,
                           bool copyWording)
{
    for (int i = 0;; ++i)
    {
        std::string candidate = base;
        if (i == 1 && copyWording)
            candidate += " (copy)";
        else if (i >= 2 && copyWording)
            candidate += " (copy " + std::to_string(i) + ")";
        else if (i >= 1)
            candidate += " (" + std::to_string(i + 1) + ")";
        if (!existing.contains(candidate))
            return candidate;
    }
}

std::set<std::string> groupNamesInPart(const Part& part)
{
    std::set<std::string> names;
    for (const auto& g : part.groups)
        names.insert(g->name);
    return names;
}

// The sources that lie in `part` and name a zone, sorted, without repeats.
std::vector<ZoneAddress> validZoneAddressesInPart(const Engine& engine,
                                                  const std::vector<ZoneAddress>& sources,
                                                  std::int32_t part)
{
    std::vector<ZoneAddress> kept;
    for (const auto& a : sources)
        if (a.part == part && engine.isValidZoneAddress(a))
            kept.push_back(a);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

// A copy of `zone` with a fresh identity, its samples attached, named `name`. The copy carries
// no value lag of the source: lags live outside the streamed record.
std::unique_ptr<Zone> copyZoneByStreaming(Engine& engine, const Zone& zone, std::string name)
{
    auto copy = std::make_unique<Zone>();
    copy->engine = &engine;
    json::zoneFromJson(json::zoneToJson(zone), *copy);
    copy->attachSamplesAfterUnstream(engine);
    copy->name = std::move(name);
    return copy;
}

// A copy of `source` with a fresh identity, with copies of its zones or none; it keeps the
// source's name, which callers replace.
std::unique_ptr<Group> copyGroupByStreaming(Part& part, const Group& source, bool withZones)
{
    auto group = newGroupFor(part);
    json::groupFromJson(json::groupToJson(source), *group);
    if (!withZones)
    {
        group->zones.clear();
        group->activeZones.clear();
        group->activeZoneCount = 0;
    }
    group->bindGroupMatrixEndpoints();
    return group;
}

std::unique_ptr<Group> makeEmptyGroup(Part& part, std::string name)
{
    auto group = newGroupFor(part);
    group->bindGroupMatrixEndpoints();
    group->name = std::move(name);
    return group;
}

// Selects the listed zones and groups of the part in tree order, the first of them alone and as
// lead, the others added.
void selectByIdentity(Engine& engine, std::int16_t part, const std::vector<std::int32_t>& zoneIds,
                      const std::vector<std::int32_t>& groupIds)
{
    if (!isEditablePart(part))
        return;
    const auto has = [](const std::vector<std::int32_t>& ids, std::int32_t id)
    { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    std::vector<messaging::client::SelectionAction> actions;
    const auto add = [&actions](std::int32_t p, std::int32_t g, std::int32_t z)
    {
        const bool first = actions.empty();
        actions.push_back({p, g, z, true, first, first, true});
    };
    const auto& groups = engine.patch->parts[static_cast<std::size_t>(part)]->groups;
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        const auto gi = static_cast<std::int32_t>(g);
        if (has(groupIds, groups[g]->id.index))
            add(part, gi, -1);
        for (std::size_t z = 0; z < groups[g]->zones.size(); ++z)
            if (has(zoneIds, groups[g]->zones[z]->id.index))
                add(part, gi, static_cast<std::int32_t>(z));
    }
    // Runs of zone actions go in as one request, which sends the selection once rather than once
    // per zone (a copy of 500 zones sent the lead's data 500 times); a whole-group action goes
    // alone, so that it still selects the group's zones.
    auto& sm = *engine.selectionManager;
    std::vector<messaging::client::SelectionAction> run;
    const auto flush = [&]
    {
        if (!run.empty())
            sm.applySelectionActions(engine, run);
        run.clear();
    };
    for (const auto& a : actions)
    {
        if (a.zone >= 0)
        {
            run.push_back(a);
            continue;
        }
        flush();
        sm.selectAction(engine, a);
    }
    flush();
}

// ---- Audio side -----------------------------------------------------------------------------

Group* groupById(Part& part, std::int32_t id) noexcept
{
    for (auto& g : part.groups)
        if (g->id.index == id)
            return g.get();
    return nullptr;
}

std::ptrdiff_t groupPosition(const Part& part, std::int32_t id) noexcept
{
    for (std::size_t g = 0; g < part.groups.size(); ++g)
        if (part.groups[g]->id.index == id)
            return static_cast<std::ptrdiff_t>(g);
    return -1;
}

std::ptrdiff_t zonePosition(const Group& group, std::int32_t id) noexcept
{
    for (std::size_t z = 0; z < group.zones.size(); ++z)
        if (group.zones[z]->id.index == id)
            return static_cast<std::ptrdiff_t>(z);
    return -1;
}

// Finds the zone with identity `id` in the part, ends its voices and takes it out of its group;
// null when no zone has it.
std::unique_ptr<Zone> detachZone(Engine& e, Part& part, std::int32_t id) noexcept
{
    for (auto& g : part.groups)
    {
        const auto at = zonePosition(*g, id);
        if (at < 0)
            continue;
        auto& slot = g->zones[static_cast<std::size_t>(at)];
        e.terminateVoicesForZone(*slot);
        auto zone = std::move(slot);
        g->zones.erase(g->zones.begin() + at);
        zone->parentGroup = nullptr;
        return zone;
    }
    return nullptr;
}

// What the audio half of a zone move or copy owns.
struct ZoneMove
{
    std::int16_t part{-1};
    std::vector<std::int32_t> sources;           // identities, in sorted address order (move)
    std::vector<std::unique_ptr<Zone>> copies;   // prepared copies (copy)
    std::unique_ptr<Group> newGroup;             // made for a target that names no group
    std::int32_t targetGroup{-1};                // identity
    std::int32_t anchor{-1};                     // identity of the zone to insert in front of
    std::vector<std::unique_ptr<Zone>> gathered; // room for the zones on their way
    ZoneListRoom zoneRoom;
    GroupListRoom groupRoom;
};

void runZoneMove(Engine& e, ZoneMove& m) noexcept
{
    auto& part = *e.patch->parts[static_cast<std::size_t>(m.part)];
    if (m.newGroup)
    {
        m.groupRoom.makeRoom(part, 1);
        auto* added = m.newGroup.get();
        part.addGroup(std::move(m.newGroup));
        m.groupRoom.registerGroup(e, *added);
    }
    // The target is looked up before any zone leaves its group: when an edit that ran first
    // removed it, the zones stay where they are and the copies go back unused.
    auto* target = groupById(part, m.targetGroup);
    if (!target)
        return;
    // Copies go in as prepared; moved zones are gathered in the room reserved for them.
    auto& incoming = m.copies.empty() ? m.gathered : m.copies;
    if (m.copies.empty())
        for (const auto id : m.sources)
            if (auto zone = detachZone(e, part, id))
                m.gathered.push_back(std::move(zone));
    const auto anchorAt = m.anchor >= 0 ? zonePosition(*target, m.anchor) : -1;
    auto at = anchorAt >= 0 ? static_cast<std::size_t>(anchorAt) : target->zones.size();
    m.zoneRoom.makeRoom(*target, incoming.size());
    for (auto& zone : incoming)
        target->addZone(std::move(zone), at++);
    incoming.clear();
}
} // namespace

void StructureEdits::moveZonesTo(const std::vector<ZoneAddress>& zones, const ZoneAddress& target,
                                 bool copy)
{
    if (!isEditablePart(target.part))
        return;
    const auto list = validZoneAddressesInPart(engine, zones, target.part);
    if (list.empty())
        return;
    auto& part = *engine.patch->parts[static_cast<std::size_t>(target.part)];
    auto m = std::make_shared<ZoneMove>();
    m->part = static_cast<std::int16_t>(target.part);
    for (const auto& a : list)
        m->sources.push_back(engine.zoneAt(a.part, a.group, a.zone)->id.index);

    std::size_t targetZones = 0;
    if (engine.isValidGroupAddress(target))
    {
        const auto& group = *part.groups[static_cast<std::size_t>(target.group)];
        m->targetGroup = group.id.index;
        targetZones = group.zones.size();
        const auto n = static_cast<std::int32_t>(group.zones.size());
        for (auto k = std::max(target.zone, 0); target.zone >= 0 && k < n; ++k)
        {
            const auto id = group.zones[static_cast<std::size_t>(k)]->id.index;
            if (copy || std::find(m->sources.begin(), m->sources.end(), id) == m->sources.end())
            {
                m->anchor = id;
                break;
            }
        }
    }
    else
    {
        m->newGroup =
            makeEmptyGroup(part, makeUniqueName("New Group", groupNamesInPart(part), false));
        m->newGroup->reserveZones(list.size());
        m->targetGroup = m->newGroup->id.index;
        m->groupRoom = GroupListRoom(part.groups.size() + 1);
        m->groupRoom.prepareRegistration(*m->newGroup);
    }

    std::vector<std::int32_t> copyIds;
    if (copy)
    {
        auto names = zoneNamesOfPart(part);
        for (const auto& a : list)
        {
            const auto& source = *engine.zoneAt(a.part, a.group, a.zone);
            auto name = makeUniqueName(source.getName(), names, true);
            names.insert(name);
            m->copies.push_back(copyZoneByStreaming(engine, source, std::move(name)));
            copyIds.push_back(m->copies.back()->id.index);
        }
    }
    m->gathered.reserve(list.size());
    m->zoneRoom = ZoneListRoom(targetZones + list.size());

    auto snapshot = engine.selectionManager->takeSelectionSnapshot(engine, m->part);
    undo::storePartStreamRestore(engine, m->part, copy ? "Copy Zones" : "Move Zones", 0);
    engine.messageController->postAudioAndReplyCallbacks(
        [m](Engine& e) { runZoneMove(e, *m); },
        [&engine = engine, m, snapshot = std::move(snapshot), copyIds](const Engine&)
        {
            engine.selectionManager->restoreSelectionSnapshot(engine, snapshot);
            if (!copyIds.empty())
                selectByIdentity(engine, snapshot.part, copyIds, {});
            undo::sendStructureAndPartToClient(engine, m->part);
        });
}

namespace
{
struct GroupMove
{
    std::int16_t part{-1};
    std::vector<std::int32_t> sources;          // identities, ascending index order (move)
    std::vector<std::unique_ptr<Group>> copies; // prepared copies (copy)
    std::int32_t anchor{-1};                    // identity of the group to insert in front of
    std::vector<std::unique_ptr<Group>> gathered;
    GroupListRoom room;
};

void runGroupMove(Engine& e, GroupMove& m) noexcept
{
    auto& part = *e.patch->parts[static_cast<std::size_t>(m.part)];
    auto& incoming = m.copies.empty() ? m.gathered : m.copies;
    if (m.copies.empty())
        for (const auto id : m.sources)
        {
            const auto at = groupPosition(part, id);
            if (at < 0)
                continue;
            auto& slot = part.groups[static_cast<std::size_t>(at)];
            e.terminateVoicesForGroup(*slot);
            auto group = std::move(slot);
            part.groups.erase(part.groups.begin() + at);
            group->parentPart = nullptr;
            m.gathered.push_back(std::move(group));
        }
    const auto anchorAt = m.anchor >= 0 ? groupPosition(part, m.anchor) : -1;
    auto at = anchorAt >= 0 ? static_cast<std::size_t>(anchorAt) : part.groups.size();
    m.room.makeRoom(part, incoming.size());
    for (auto& group : incoming)
    {
        auto* g = group.get();
        part.insertGroup(std::move(group), at++);
        m.room.registerGroup(e, *g);
    }
    incoming.clear();
}
} // namespace

void StructureEdits::moveGroupsTo(std::int16_t part, const std::vector<std::int32_t>& groups,
                                  std::int32_t target, bool copy)
{
    if (!isEditablePart(part))
        return;
    auto& p = *engine.patch->parts[static_cast<std::size_t>(part)];
    const auto n = static_cast<std::int32_t>(p.groups.size());
    std::vector<std::int32_t> list;
    for (const auto g : groups)
        if (g >= 0 && g < n)
            list.push_back(g);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (list.empty())
        return;

    auto m = std::make_shared<GroupMove>();
    m->part = part;
    for (const auto g : list)
        m->sources.push_back(p.groups[static_cast<std::size_t>(g)]->id.index);
    std::int32_t anchorIndex = n;
    for (auto k = target; target >= 0 && k < n; ++k)
        if (copy || !std::binary_search(list.begin(), list.end(), k))
        {
            anchorIndex = k;
            m->anchor = p.groups[static_cast<std::size_t>(k)]->id.index;
            break;
        }
    const auto count = static_cast<std::int32_t>(list.size());
    if (!copy && list.back() - list.front() + 1 == count && anchorIndex == list.back() + 1)
        return; // the order would not change

    std::vector<std::int32_t> copyIds;
    if (copy)
    {
        auto names = groupNamesInPart(p);
        for (const auto g : list)
        {
            const auto& source = *p.groups[static_cast<std::size_t>(g)];
            auto made = copyGroupByStreaming(p, source, true);
            made->name = makeUniqueName(source.name, names, true);
            names.insert(made->name);
            copyIds.push_back(made->id.index);
            m->copies.push_back(std::move(made));
        }
        m->room = GroupListRoom(p.groups.size() + m->copies.size());
        for (const auto& g : m->copies)
            m->room.prepareRegistration(*g);
    }
    m->gathered.reserve(list.size());

    auto snapshot = engine.selectionManager->takeSelectionSnapshot(engine, part);
    undo::storePartStreamRestore(engine, part, copy ? "Copy Groups" : "Move Groups", 0);
    engine.messageController->postAudioAndReplyCallbacks(
        [m](Engine& e) { runGroupMove(e, *m); },
        [&engine = engine, part, snapshot = std::move(snapshot), copyIds](const Engine&)
        {
            engine.selectionManager->restoreSelectionSnapshot(engine, snapshot);
            if (!copyIds.empty())
                selectByIdentity(engine, part, {}, copyIds);
            undo::sendStructureAndPartToClient(engine, part);
        });
}

namespace
{
struct ZonesToNewGroups
{
    std::int16_t part{-1};
    std::vector<std::unique_ptr<Group>> newGroups;
    std::vector<std::pair<std::int32_t, std::int32_t>> moves; // zone identity, group identity
    GroupListRoom room;
};

void runZonesToNewGroups(Engine& e, ZonesToNewGroups& m) noexcept
{
    auto& part = *e.patch->parts[static_cast<std::size_t>(m.part)];
    m.room.makeRoom(part, m.newGroups.size());
    for (auto& group : m.newGroups)
    {
        auto* g = group.get();
        part.addGroup(std::move(group));
        m.room.registerGroup(e, *g);
    }
    for (const auto& [zoneId, groupId] : m.moves)
    {
        auto* target = groupById(part, groupId);
        if (!target)
            continue;
        if (auto zone = detachZone(e, part, zoneId))
            target->addZone(std::move(zone));
    }
}
} // namespace

void StructureEdits::moveZonesToNewGroups(const std::vector<ZoneAddress>& zones, bool groupPerZone,
                                          bool takeLeadGroupSettings)
{
    std::vector<ZoneAddress> working = zones;
    if (working.empty())
    {
        const auto& selected = engine.selectionManager->selectedZonesOfSelectedPart();
        working.assign(selected.begin(), selected.end());
    }
    if (working.empty() || !isEditablePart(working.front().part))
        return;
    const auto partIndex = static_cast<std::int16_t>(working.front().part);
    const auto list = validZoneAddressesInPart(engine, working, partIndex);
    if (list.empty())
        return;
    auto& part = *engine.patch->parts[static_cast<std::size_t>(partIndex)];

    const Group* templateGroup = nullptr;
    if (takeLeadGroupSettings)
    {
        const auto lead = engine.selectionManager->leadGroupOfSelectedPart();
        templateGroup = lead.part == partIndex && lead.isValidGroupIn(engine) &&
                                engine.isValidGroupAddress(lead)
                            ? engine.groupAt(lead.part, lead.group)
                            : engine.groupAt(list.front().part, list.front().group);
    }
    auto names = groupNamesInPart(part);
    auto m = std::make_shared<ZonesToNewGroups>();
    m->part = partIndex;
    for (const auto& a : list)
    {
        const auto& zone = *engine.zoneAt(a.part, a.group, a.zone);
        if (m->newGroups.empty() || groupPerZone)
        {
            std::unique_ptr<Group> made;
            std::string base;
            bool copyWording = false;
            if (templateGroup)
            {
                made = copyGroupByStreaming(part, *templateGroup, false);
                copyWording = !groupPerZone;
                base = groupPerZone ? zone.getName() : templateGroup->name;
            }
            else
            {
                made = makeEmptyGroup(part, {});
                base = groupPerZone ? zone.getName() : "New Group";
            }
            made->name = makeUniqueName(base, names, copyWording);
            names.insert(made->name);
            m->newGroups.push_back(std::move(made));
        }
        m->moves.emplace_back(zone.id.index, m->newGroups.back()->id.index);
    }
    // Each new group has room for all the zones it may receive.
    for (auto& g : m->newGroups)
        g->reserveZones(groupPerZone ? 1 : list.size());
    m->room = GroupListRoom(part.groups.size() + m->newGroups.size());
    for (const auto& g : m->newGroups)
        m->room.prepareRegistration(*g);

    auto snapshot = engine.selectionManager->takeSelectionSnapshot(engine, partIndex);
    undo::storePartStreamRestore(engine, partIndex, "Move Zones to New Group", 0);
    engine.messageController->postAudioAndReplyCallbacks(
        [m](Engine& e) { runZonesToNewGroups(e, *m); },
        [&engine = engine, partIndex, snapshot = std::move(snapshot)](const Engine&)
        {
            engine.selectionManager->restoreSelectionSnapshot(engine, snapshot);
            undo::sendStructureAndPartToClient(engine, partIndex);
        });
}

void StructureEdits::deleteZonesWithMissingSamples(std::int16_t part)
{
    if (!isEditablePart(part))
        return;
    const auto& groups = engine.patch->parts[static_cast<std::size_t>(part)]->groups;
    std::vector<ZoneAddress> addresses;
    std::vector<std::int32_t> ids;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t z = 0; z < groups[g]->zones.size(); ++z)
            if (static_cast<std::int16_t>(groups[g]->zones[z]->missingSampleCount()) > 0)
            {
                addresses.push_back(
                    {part, static_cast<std::int32_t>(g), static_cast<std::int32_t>(z)});
                ids.push_back(groups[g]->zones[z]->id.index);
            }
    if (ids.empty())
        return;
    auto snapshot = engine.selectionManager->takeSelectionSnapshot(engine, part);
    auto item = std::make_unique<undo::ZonesRestoreItem>();
    item->captureZones(engine, addresses);
    engine.undoHistory->storeUndoStep(engine, std::move(item));
    engine.messageController->postAudioAndReplyCallbacks(
        [part, ids](Engine& e)
        {
            auto& p = *e.patch->parts[static_cast<std::size_t>(part)];
            for (const auto id : ids)
                if (auto zone = detachZone(e, p, id))
                    e.messageController->postDestroyObject(zone.release(), 0);
        },
        [&engine = engine, part, snapshot = std::move(snapshot)](const Engine&)
        {
            engine.selectionManager->restoreSelectionSnapshot(engine, snapshot);
            undo::sendStructureAndPartToClient(engine, part);
        });
}
} // namespace klvn::structure_edits
