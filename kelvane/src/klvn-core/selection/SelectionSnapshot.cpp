// A part's selection recorded by object identity before a structure edit and rebuilt from the
// changed tree afterwards.
#include "selection/SelectionManager.h"

#include <unordered_map>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"

namespace klvn::selection
{
namespace
{
// The pointer is borrowed from the patch, and null means the part number is out of range. Both
// snapshot functions stop on null before touching the per-part arrays.
const engine::Part* partOf(const engine::Engine& engine, std::int16_t part)
{
    if (part < 0 || part >= SelectionManager::numParts)
        return nullptr;
    return engine.patch->parts[static_cast<std::size_t>(part)].get();
}

// The group at `group` of the part, or null.
const engine::Group* groupIn(const engine::Part& part, std::int32_t group)
{
    // The negative test comes first because a cast to size_t would turn -1 into a very large
    // number. An address left over from an earlier tree yields null instead of a read past the
    // end.
    if (group < 0 || static_cast<std::size_t>(group) >= part.groups.size())
        return nullptr;
    return part.groups[static_cast<std::size_t>(group)].get();
}

const engine::Zone* zoneIn(const engine::Part& part, std::int32_t group, std::int32_t zone)
{
    const auto* g = groupIn(part, group);
    if (!g || zone < 0 || static_cast<std::size_t>(zone) >= g->zones.size())
        return nullptr;
    return g->zones[static_cast<std::size_t>(zone)].get();
}
} // namespace

// Translates addresses, which an edit can renumber, into object ids. It must run before the edit,
// while the stored addresses still match the tree. Addresses that resolve to nothing are left out,
// and a part out of range gives a default snapshot.
SelectionManager::SelectionSnapshot
SelectionManager::takeSelectionSnapshot(const engine::Engine& engine, std::int16_t part) const
{
    SelectionSnapshot s;
    const auto* p = partOf(engine, part);
    if (!p)
        return s;
    s.part = part;
    const auto at = static_cast<std::size_t>(part);
    for (const auto& a : selectedZones[at])
        if (const auto* z = zoneIn(*p, a.group, a.zone))
            s.zones.push_back(z->id.index);
    for (const auto& a : selectedGroups[at])
        if (const auto* g = groupIn(*p, a.group))
            s.groups.push_back(g->id.index);
    for (const auto i : collapsedGroups[at])
        if (const auto* g = groupIn(*p, i))
            s.collapsedGroups.push_back(g->id.index);
    // A lead counts only if its own part field names this part; otherwise the snapshot keeps its
    // default lead id. An unset lead fails this test.
    if (const auto& lz = leadZone[at]; lz.part == part)
        if (const auto* z = zoneIn(*p, lz.group, lz.zone))
            s.leadZone = z->id.index;
    if (const auto& lg = leadGroup[at]; lg.part == part)
        if (const auto* g = groupIn(*p, lg.group))
            s.leadGroup = g->id.index;
    return s;
}

// Runs after the edit: it maps ids to their new positions, then replaces the part's selection,
// leads and collapsed marks. Objects that kept their id are found wherever they now sit, and ids
// no longer in this part are dropped.
void SelectionManager::restoreSelectionSnapshot(engine::Engine& engine,
                                                const SelectionSnapshot& snapshot)
{
    const auto* p = partOf(engine, snapshot.part);
    if (!p)
        return;
    const auto part = static_cast<std::int32_t>(snapshot.part);
    // Groups and zones get separate maps, so a group and a zone with equal id numbers do not
    // collide.
    std::unordered_map<std::int32_t, std::int32_t> groupAt;
    std::unordered_map<std::int32_t, ZoneAddress> zoneAt;
    // If zone id 40 was at group 1, zone 0 and a group was inserted in front, it is now recorded
    // as group 2, zone 0.
    for (std::size_t g = 0; g < p->groups.size(); ++g)
    {
        const auto gi = static_cast<std::int32_t>(g);
        groupAt.emplace(p->groups[g]->id.index, gi);
        const auto& zones = p->groups[g]->zones;
        for (std::size_t z = 0; z < zones.size(); ++z)
            zoneAt.emplace(zones[z]->id.index, ZoneAddress{part, gi, static_cast<std::int32_t>(z)});
    }

    const auto at = static_cast<std::size_t>(snapshot.part);
    auto& zones = selectedZones[at];
    auto& groups = selectedGroups[at];
    // Everything held for the part is emptied first, because old addresses may now name other
    // objects. `dgroups` has no counterpart in the snapshot and stays empty.
    zones.clear();
    groups.clear();
    dgroups[at].clear();
    collapsedGroups[at].clear();
    leadZone[at] = {};
    leadGroup[at] = {};
    for (const auto id : snapshot.zones)
        if (const auto it = zoneAt.find(id); it != zoneAt.end())
            zones.insert(it->second);
    for (const auto id : snapshot.groups)
        if (const auto it = groupAt.find(id); it != groupAt.end())
            groups.insert({part, it->second, -1});
    for (const auto id : snapshot.collapsedGroups)
        if (const auto it = groupAt.find(id); it != groupAt.end())
            collapsedGroups[at].insert(it->second);
    // A negative id means no lead was recorded. A lead that was removed also leaves the field
    // reset, for ensureLeads to deal with if the part is selected.
    if (const auto it = zoneAt.find(snapshot.leadZone);
        snapshot.leadZone >= 0 && it != zoneAt.end())
        leadZone[at] = it->second;
    if (const auto it = groupAt.find(snapshot.leadGroup);
        snapshot.leadGroup >= 0 && it != groupAt.end())
        leadGroup[at] = {part, it->second, -1};
    // Every group holding a selected zone is selected with it.
    for (const auto& a : zones)
        groups.insert({part, a.group, -1});

    // Another part's selection is updated without any message. For the selected part, ensureLeads
    // runs before the sends so that they read the leads as it leaves them.
    if (snapshot.part != selectedPart)
        return;
    ensureLeads(engine);
    sendSelectionStateToClient(engine);
    sendSelectionSetsToClient(engine);
}
} // namespace klvn::selection
