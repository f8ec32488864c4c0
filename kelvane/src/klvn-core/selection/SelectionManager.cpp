/*
 * Keeps, for each part, the selected zones and groups with one lead of each kind, and tells the
 * editor about them. Selection actions are expanded, filtered and applied in order to the selected
 * part's sets; except after a clear, the leads are then repaired, and the state and the sets are
 * sent. The leads supply the values the editor shows, with flags that tell whether the rest of the
 * selection agrees with them. Edits that copy a lead's settings to the others are scheduled, and
 * their reply sends the lead's data again.
 */
#include "selection/SelectionManager.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <set>

#include "dsp/processor/ProcessorRegistry.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/ProcessorSlotEdits.h"
#include "messaging/MessageController.h"
#include "modulation/GroupMatrixEndpoints.h"
#include "selection/GroupTargetDescriptions.h"
#include "selection/RoutingRowAnnotation.h"
#include "selection/SelectionPayloads.h"
#include "selection/ZoneTargetDescriptions.h"
#include "engine/VoiceMatrixEndpoints.h"

namespace klvn::selection
{
using messaging::client::SelectionAction;
using ActionList = std::vector<SelectionAction>;

namespace
{
// The set is static because callers get a reference, which must outlive the call.
const SelectionManager::AddressSet& emptySet()
{
    static const SelectionManager::AddressSet none;
    return none;
}

// A part must pass this before it indexes the per-part arrays. `selectedPart` is tested too, and a
// value out of range is treated as no selected part.
bool partInRange(std::int32_t p)
{
    return p >= 0 && p < SelectionManager::numParts;
}

std::size_t index(std::int32_t i)
{
    return static_cast<std::size_t>(i);
}

/// The part's group count; 0 for a part outside 0..15.
std::int32_t groupCount(const engine::Engine& engine, std::int32_t part)
{
    if (!partInRange(part))
        return 0;
    return static_cast<std::int32_t>(engine.patch->parts[index(part)]->groups.size());
}

/// The group's zone count; -1 when the group does not exist.
std::int32_t zoneCount(const engine::Engine& engine, std::int32_t part, std::int32_t group)
{
    // Minus one keeps a group that doesn't exist apart from an empty one, since the lead logic
    // tests for exactly 0 to find an empty group.
    const auto* g = engine.groupAt(part, group);
    return g ? static_cast<std::int32_t>(g->zones.size()) : -1;
}

bool isZoneAction(const SelectionAction& a)
{
    return a.forZone && a.zone >= 0;
}
bool isWholeGroupAction(const SelectionAction& a)
{
    return a.group >= 0 && a.zone == -1;
}

/// A single action naming a whole existing group becomes one action per zone of the group; the
/// lead stays on the current lead zone when it lies in that group. A group action (forZone
/// false) is kept after the zone actions.
ActionList expandWholeGroupAction(const engine::Engine& engine, const ActionList& actions,
                                  const SelectionManager::ZoneAddress& leadZone)
{
    // Only a lone action is expanded; in a longer list each action is taken as it stands.
    if (actions.size() != 1)
        return actions;
    const auto& a = actions.front();
    if (!isWholeGroupAction(a) || !partInRange(a.part) || a.group >= groupCount(engine, a.part))
        return actions;

    std::int32_t keep{-1};
    if (leadZone.isValidZoneIn(engine) && leadZone.part == a.part && leadZone.group == a.group)
        keep = leadZone.zone;

    const auto zones = zoneCount(engine, a.part, a.group);
    ActionList out;
    out.reserve(static_cast<std::size_t>(zones) + 1);
    // With three zones, the lead on zone 1 and a distinct selecting lead action, zone 0 clears the
    // old selection, zone 1 takes the lead and zone 2 joins. `distinct` on a later zone would
    // throw out the ones before it.
    for (std::int32_t i = 0; i < zones; ++i)
    {
        SelectionAction z;
        z.part = a.part;
        z.group = a.group;
        z.zone = i;
        z.selecting = a.selecting;
        z.distinct = i == 0 ? a.distinct : false;
        z.selectingAsLead = a.selecting && a.selectingAsLead && (keep < 0 ? i == 0 : i == keep);
        z.forZone = true;
        out.push_back(z);
    }
    // Goes last because each zone action rebuilds the group set from the zones, which would undo
    // an earlier group action. For a group without zones it is the only action left.
    if (!a.forZone)
        out.push_back(a);
    return out;
}

/// Every zone action on a group with linked zone selection brings the group's other zones along,
/// without the lead unless it adds zone 0 for a distinct selecting action.
ActionList addLinkedZoneActions(const engine::Engine& engine, const ActionList& actions)
{
    // Zones named by the caller keep their own action, so the linked pass may not add them a
    // second time with other flags.
    std::set<SelectionManager::ZoneAddress> named;
    for (const auto& a : actions)
        if (isZoneAction(a))
            named.insert({a.part, a.group, a.zone});

    ActionList out;
    out.reserve(actions.size());
    for (const auto& q : actions)
    {
        out.push_back(q);
        if (!isZoneAction(q))
            continue;
        const SelectionManager::ZoneAddress address{q.part, q.group, q.zone};
        if (!address.isValidZoneIn(engine))
            continue;
        const auto* group = engine.groupAt(q.part, q.group);
        if (!group->linkZoneSelection)
            continue;
        const auto zones = static_cast<std::int32_t>(group->zones.size());
        for (std::int32_t i = 0; i < zones; ++i)
        {
            // `insert` fails for a zone that is named or already added, so no zone is brought in
            // twice. With zones 1 and 2 of a linked group of four named, zone 1 brings in 0 and 3,
            // and zone 2 brings in nothing.
            if (!named.insert({q.part, q.group, i}).second)
                continue;
            // Copying `q` keeps its selecting flag, so deselecting one zone deselects the linked
            // ones as well. `distinct` is dropped, or the added zone would clear the one that
            // brought it in.
            auto linked = q;
            linked.zone = i;
            linked.distinct = false;
            linked.selectingAsLead =
                i == 0 && q.selecting && q.distinct ? q.selectingAsLead : false;
            out.push_back(linked);
        }
    }
    return out;
}

/// The one list that empties the selection: a single action on the no-address that selects,
/// replaces and does not lead.
bool isClearAll(const ActionList& actions)
{
    if (actions.size() != 1)
        return false;
    const auto& a = actions.front();
    return a.part == -1 && a.group == -1 && a.zone == -1 && a.selecting && a.distinct &&
           !a.selectingAsLead;
}

/// The part exists, and the group is -1 or exists with the zone -1 or one of its zones.
bool passesFilter(const engine::Engine& engine, const SelectionAction& a)
{
    if (!partInRange(a.part))
        return false;
    // Group -1 passes whatever the zone is, so an action on a part alone gets through;
    // `namesGroup` rejects it.
    if (a.group == -1)
        return true;
    if (a.group < 0 || a.group >= groupCount(engine, a.part))
        return false;
    return a.zone == -1 || (a.zone >= 0 && a.zone < zoneCount(engine, a.part, a.group));
}

/// The group of the address exists and its zone is -1 or one of the group's zones.
bool namesGroup(const engine::Engine& engine, const SelectionManager::ZoneAddress& a)
{
    if (!partInRange(a.part) || a.group < 0 || a.group >= groupCount(engine, a.part))
        return false;
    return a.zone == -1 || (a.zone >= 0 && a.zone < zoneCount(engine, a.part, a.group));
}

/// What a routing row is wired to: activation, endpoints and curve. Depth and lag settings are
/// what a selection may differ in while it still shows as one row.
template <typename Row> bool sameRowWiring(const Row& a, const Row& b)
{
    return a.active == b.active && a.source == b.source && a.sourceVia == b.sourceVia &&
           a.target == b.target && a.curve == b.curve;
}
} // namespace

// Pairs with `replaceStateOfPart`, which writes the same six members; a new per-part member has to
// be added to both. A part out of range gives an empty state.
json::SelectionState SelectionManager::stateOfPart(std::int16_t part) const
{
    if (part < 0 || part >= numParts)
        return {};
    const auto p = static_cast<std::size_t>(part);
    return {selectedZones[p], selectedGroups[p], dgroups[p],
            leadZone[p],      leadGroup[p],      collapsedGroups[p]};
}

// Writes the state as given: no address is checked, no lead is repaired and nothing is sent, so a
// caller that needs those does them afterwards. A part out of range is ignored.
void SelectionManager::replaceStateOfPart(std::int16_t part, const json::SelectionState& state)
{
    if (part < 0 || part >= numParts)
        return;
    const auto p = static_cast<std::size_t>(part);
    selectedZones[p] = state.zones;
    selectedGroups[p] = state.groups;
    dgroups[p] = state.dgroups;
    leadZone[p] = state.leadZone;
    leadGroup[p] = state.leadGroup;
    collapsedGroups[p] = state.collapsedGroups;
}

// Gives a reference to the live set, which later selection changes alter; code that edits it or
// keeps it for a callback copies it first.
const SelectionManager::AddressSet& SelectionManager::selectedZonesOfSelectedPart() const
{
    return partInRange(selectedPart) ? selectedZones[sp()] : emptySet();
}

const SelectionManager::AddressSet& SelectionManager::selectedGroupsOfSelectedPart() const
{
    return partInRange(selectedPart) ? selectedGroups[sp()] : emptySet();
}

SelectionManager::ZoneAddress SelectionManager::leadZoneOfSelectedPart() const
{
    return partInRange(selectedPart) ? leadZone[sp()] : ZoneAddress{};
}

SelectionManager::ZoneAddress SelectionManager::leadGroupOfSelectedPart() const
{
    return partInRange(selectedPart) ? leadGroup[sp()] : ZoneAddress{};
}

std::pair<std::int32_t, std::int32_t>
SelectionManager::partAndGroupForNewZones(const engine::Engine& engine) const
{
    // The lead's group comes first. Without a valid lead zone the highest group among the selected
    // zones is taken: groups 1 and 3 give 3, and no zones give 0. Group 0 is returned without
    // checking that it exists, so the caller handles a part without groups.
    const auto lead = leadZoneOfSelectedPart();
    if (lead.isValidZoneIn(engine))
        return {lead.part, lead.group};
    std::int32_t group{-1};
    for (const auto& z : selectedZonesOfSelectedPart())
        if (z.part == selectedPart)
            group = std::max(group, z.group);
    return {selectedPart, std::max(group, 0)};
}

// ---- Selection actions --------------------------------------------------------------------------

void SelectionManager::applySelectionActions(engine::Engine& engine, const ActionList& actions)
{
    if (!partInRange(selectedPart))
        return;
    const auto s = sp();
    // The clear skips `ensureLeads`, which would pick the part's first zone again and leave the
    // selection non-empty.
    if (isClearAll(actions))
    {
        // `dgroups` remembers what the clear deselected. It gathers until the next ordinary
        // selection empties it, so a second clear in a row loses nothing.
        for (const auto& g : selectedGroups[s])
            dgroups[s].insert(g);
        selectedGroups[s].clear();
        leadGroup[s] = {};
        selectedZones[s].clear();
        leadZone[s] = {};
    }
    else
    {
        // Whole groups are expanded before links are followed, so the zones of such a group are
        // already named and the link step adds nothing to them. The lead zone is read here, before
        // any action changes it.
        const auto list =
            addLinkedZoneActions(engine, expandWholeGroupAction(engine, actions, leadZone[s]));
        dgroups[s].clear();
        // Actions run in list order against the sets as left by the one before, and an action on
        // something that doesn't exist is dropped without stopping the rest.
        for (const auto& a : list)
            if (passesFilter(engine, a))
                applySingleSelectionAction(engine, a);
        ensureLeads(engine);
    }
    sendSelectionStateToClient(engine);
    sendSelectionSetsToClient(engine);
}

// As a list of one, the action can be a clear or a whole group to expand, which it could not be
// within a longer list.
void SelectionManager::selectAction(engine::Engine& engine, const SelectionAction& action)
{
    applySelectionActions(engine, ActionList{action});
}

// Expects `selectedPart` in range and an action that passed the filter. It may leave a lead
// pointing at something unselected, which `ensureLeads` settles once the whole list is done.
void SelectionManager::applySingleSelectionAction(const engine::Engine& engine,
                                                  const SelectionAction& a)
{
    const auto s = sp();
    auto& zones = selectedZones[s];
    auto& groups = selectedGroups[s];
    const ZoneAddress address{a.part, a.group, a.zone};

    if (a.forZone)
    {
        // A distinct action takes the lead whatever `selectingAsLead` says: the set holds only
        // this address, so no other zone could lead.
        if (a.selecting && a.distinct)
        {
            zones.clear();
            zones.insert(address);
            leadZone[s] = address;
        }
        else if (a.selecting)
        {
            zones.insert(address);
            if (a.selectingAsLead)
                leadZone[s] = address;
        }
        else
        {
            zones.erase(address);
        }
        // The group selection follows the zone selection.
        std::set<std::int32_t> groupIndices;
        // Several zones of one group must yield one entry. Zones 0 and 4 of group 1 and zone 2 of
        // group 3 give groups 1 and 3; a group selected on its own without a selected zone drops
        // out.
        for (const auto& z : zones)
            groupIndices.insert(z.group);
        groups.clear();
        for (const auto g : groupIndices)
            groups.insert({selectedPart, g, -1});
        leadGroup[s] = {selectedPart, leadZone[s].group, -1};
        return;
    }

    if (a.selecting && a.distinct)
    {
        groups.clear();
        // An empty group has no zone to lead, so the old zones are dropped; otherwise the editor
        // would go on showing zones of a group that is no longer selected.
        if (a.part >= 0 && a.group >= 0 && a.group < groupCount(engine, a.part) &&
            zoneCount(engine, a.part, a.group) == 0)
        {
            zones.clear();
            leadZone[s] = {};
        }
        groups.insert(address);
        if (a.selectingAsLead)
            leadGroup[s] = address;
    }
    else if (a.selecting)
    {
        groups.insert(address);
        if (a.selectingAsLead)
            leadGroup[s] = address;
    }
    else
    {
        groups.erase(address);
        // Falls back to group 0 whether or not it is selected; if it isn't in the set,
        // `ensureLeads` replaces it with the lead zone's group.
        if (address == leadGroup[s])
            leadGroup[s] = groupCount(engine, selectedPart) > 0 ? ZoneAddress{selectedPart, 0, -1}
                                                                : ZoneAddress{};
    }
}

// Restores the rule that each lead is a member of its set. The zone is settled first because the
// group's repair reads it. The lead zone may stay unset when the part has no zones or an empty
// group leads.
void SelectionManager::ensureLeads(const engine::Engine& engine)
{
    if (!partInRange(selectedPart))
        return;
    const auto s = sp();
    auto& zones = selectedZones[s];
    auto& groups = selectedGroups[s];

    // `lg` refers to the live entry, so the empty-group test is stored before either lead changes.
    const auto& lg = leadGroup[s];
    const bool leadGroupIsEmptyGroup =
        lg.part >= 0 && lg.group >= 0 && zoneCount(engine, lg.part, lg.group) == 0;

    if (!zones.contains(leadZone[s]))
    {
        if (!zones.empty())
        {
            leadZone[s] = *zones.begin();
        }
        else if (!leadGroupIsEmptyGroup)
        {
            // Nothing is selected, so the first zone of the first group that has any is selected
            // and leads. With groups of 0, 0 and 3 zones that is zone 0 of group 2. An empty lead
            // group skips this step, because a user who chose it would otherwise see a zone of
            // another group selected.
            leadZone[s] = {};
            const auto& partGroups = engine.patch->parts[s]->groups;
            for (std::size_t i = 0; i < partGroups.size(); ++i)
            {
                if (!partGroups[i]->zones.empty())
                {
                    leadZone[s] = {selectedPart, static_cast<std::int32_t>(i), 0};
                    zones.insert(leadZone[s]);
                    break;
                }
            }
        }
    }

    if (!groups.contains(leadGroup[s]))
    {
        // A negative group means there is no lead zone to follow; the address is then stored but
        // not added to the set.
        leadGroup[s] = {selectedPart, leadZone[s].group, -1};
        if (leadGroup[s].group >= 0)
            groups.insert(leadGroup[s]);
    }
}

void SelectionManager::selectPart(engine::Engine& engine, std::int16_t part)
{
    // The editor sends 0..15; anything else names no part and is ignored.
    if (!partInRange(part))
        return;
    // Each part keeps its own sets and leads, so changing the index brings back what was selected
    // there before.
    selectedPart = part;
    // A part with nothing selected gets its first zone here, also one whose selection was cleared
    // earlier, unless an empty group leads it.
    ensureLeads(engine);
    sendSelectionStateToClient(engine);
    sendSelectionSetsToClient(engine);
    sendPartMacrosToClient(engine);
}

// ---- Repair after removals ----------------------------------------------------------------------

void SelectionManager::fixSelectionAfterRemoval(engine::Engine& engine, bool zonesOnly,
                                                const ZoneAddress& where,
                                                const std::vector<std::int32_t>& removedGroups)
{
    // The engine must have removed the items already, since the checks below ask what exists now.
    // This becomes true only when a selected address is dropped, and decides whether the editor is
    // told anything.
    bool changed{false};
    if (partInRange(selectedPart))
    {
        const auto s = sp();
        for (auto it = selectedZones[s].begin(); it != selectedZones[s].end();)
        {
            // Existence is the whole test: with five zones and zones 2 and 4 selected, removing
            // one leaves 0 to 3, so 4 goes and 2 stays.
            if (it->isValidZoneIn(engine))
            {
                ++it;
                continue;
            }
            if (*it == leadZone[s])
                leadZone[s] = {};
            it = selectedZones[s].erase(it);
            changed = true;
        }
        for (auto it = selectedGroups[s].begin(); it != selectedGroups[s].end();)
        {
            if (it->isValidGroupIn(engine))
            {
                ++it;
                continue;
            }
            if (*it == leadGroup[s])
                leadGroup[s] = {};
            it = selectedGroups[s].erase(it);
            changed = true;
        }
    }

    // Collapsed marks are group indexes, so removing a group shifts the ones above it. Zone
    // removals leave group numbers alone and skip this. It works on `where.part`, which need not
    // be the selected part.
    if (!zonesOnly && partInRange(where.part))
    {
        std::vector<std::int32_t> removed = removedGroups;
        // The list wins over `where.group`; the single group is used only when the list is empty.
        // If both name nothing, the marks outside the new range are dropped and the rest stay.
        if (removed.empty() && where.group >= 0)
            removed.push_back(where.group);
        // `binary_search` and `lower_bound` need sorted input. The indexes are those from before
        // the removal, each listed once, as a repeated one would be counted twice in the shift.
        std::sort(removed.begin(), removed.end());
        const auto n = groupCount(engine, where.part);
        auto& collapsed = collapsedGroups[index(where.part)];
        if (removed.empty())
        {
            std::erase_if(collapsed, [n](std::int32_t m) { return m < 0 || m >= n; });
        }
        else
        {
            GroupIndexSet reindexed;
            for (const auto m : collapsed)
            {
                if (std::binary_search(removed.begin(), removed.end(), m))
                    continue;
                // Counts the removed groups below `m`. With marks 1, 4 and 6 and groups 2 and 4
                // removed, 1 stays 1, 4 is dropped and 6 becomes 4.
                const auto below =
                    std::lower_bound(removed.begin(), removed.end(), m) - removed.begin();
                const auto shifted = m - static_cast<std::int32_t>(below);
                if (shifted >= 0 && shifted < n)
                    reindexed.insert(shifted);
            }
            collapsed = std::move(reindexed);
        }
    }

    if (changed)
    {
        // The group is passed on only for zone removals; after a group removal its index may name
        // a different group or none.
        ensureLeadZoneAfterRemoval(engine, where.part, zonesOnly ? where.group : -1);
        sendSelectionStateToClient(engine);
        sendSelectionSetsToClient(engine);
    }
}

void SelectionManager::ensureLeadZoneAfterRemoval(const engine::Engine& engine, std::int32_t part,
                                                  std::int32_t preferredGroup)
{
    ensureLeads(engine);
    // Goes on only when the repair found no lead zone, as when the part has no zones or its lead
    // group is empty.
    if (!partInRange(selectedPart) || leadZone[sp()] != ZoneAddress{} || !partInRange(part))
        return;
    const auto groups = groupCount(engine, part);
    if (groups == 0)
        return;
    // The group the zones were taken from is preferred if it still has some; otherwise the
    // lowest-numbered group with zones is the candidate. It stays -1 when the part has no zones.
    std::int32_t b{-1};
    if (preferredGroup >= 0 && preferredGroup < groups &&
        zoneCount(engine, part, preferredGroup) > 0)
    {
        b = preferredGroup;
    }
    else
    {
        for (std::int32_t g = 0; g < groups && b < 0; ++g)
            if (zoneCount(engine, part, g) > 0)
                b = g;
    }
    if (b < 0)
        return;
    leadZone[sp()] = {part, b, 0};
    leadGroup[sp()] = {part, preferredGroup, -1};
    ensureLeads(engine);
}

// ---- Lead data for the editor -------------------------------------------------------------------

void SelectionManager::sendSelectionStateToClient(engine::Engine& engine)
{
    auto& controller = *engine.messageController;
    messaging::client::sendSelectedPartToClient(selectedPart, controller);

    // Works on a copy, so trimming an address that no longer exists changes only what is sent, not
    // the stored lead. A lost group also gives up the zone, while a lost zone keeps the group.
    auto lead = leadZoneOfSelectedPart();
    if (!partInRange(lead.part))
    {
        lead = {};
    }
    else if (lead.group >= 0)
    {
        if (lead.group >= groupCount(engine, lead.part))
            lead.group = lead.zone = -1;
        else if (lead.zone >= 0 && lead.zone >= zoneCount(engine, lead.part, lead.group))
            lead.zone = -1;
    }
    // Sent for a valid part even if group or zone were trimmed, so the part's mapping still
    // arrives when no zone leads.
    if (partInRange(lead.part))
        messaging::client::sendPartZoneMappingToClient(engine,
                                                       static_cast<std::int16_t>(lead.part));

    const auto group = leadGroupOfSelectedPart();
    if (group.isValidGroupIn(engine))
        sendLeadGroupData(engine, group.part, group.group);
    else
        sendNoLeadGroupData(engine);

    if (lead.part < 0 || lead.group < 0 || lead.zone < 0)
        sendNoLeadZoneData(engine);
    else
        sendLeadZoneData(engine, lead.part, lead.group, lead.zone);
}

void SelectionManager::sendSelectionSetsToClient(engine::Engine& engine)
{
    if (!partInRange(selectedPart))
        return;
    const auto s = sp();
    // The sets go out as stored, without the trimming done for the lead data.
    messaging::client::sendSelectionToClient(leadZone[s], selectedZones[s], leadGroup[s],
                                             selectedGroups[s], dgroups[s],
                                             *engine.messageController);
}

void SelectionManager::sendLeadZoneData(engine::Engine& engine, std::int32_t part,
                                        std::int32_t group, std::int32_t zone)
{
    namespace client = messaging::client;
    // The zone is only read. Records that carry a consistency flag are copied, flagged and sent,
    // so the flag does not end up in the stored zone.
    const auto* z = engine.zoneAt(part, group, zone);
    if (!z)
    {
        sendNoLeadZoneData(engine);
        return;
    }
    auto& controller = *engine.messageController;
    client::sendZoneMappingToClient(true, z->mapping, controller);
    client::sendLeadZoneDataToClient(true, z->variantData, controller);
    for (std::int32_t i = 0; i < engine::Zone::egsPerZone; ++i)
        client::sendEnvelopeToClient(true, i, true, z->egStorage[index(i)], controller);
    for (std::int32_t m = 0; m < engine::Zone::modulatorsPerZone; ++m)
    {
        auto modulator = z->modulatorStorage[index(m)];
        // The flag compares this modulator index across all selected zones with the lead, so it
        // depends on the selection and has to be worked out anew at each send.
        modulator.modulatorShapeConsistent =
            isConsistentAcrossSelection(engine, true, MODULATOR_SHAPE, m);
        client::sendModulatorStorageToClient(true, true, m, modulator, controller);
    }
    client::sendMiscSourcesToClient(true, z->miscSourceStorage, controller);
    client::sendAudioSourceToClient(true, z->audioSourceStorage, controller);
    for (std::int32_t slot = 0; slot < engine::Zone::processorsPerZone; ++slot)
    {
        auto storage = z->processorStorage[index(slot)];
        storage.procTypeConsistent =
            isConsistentAcrossSelection(engine, true, PROCESSOR_TYPE, slot);
        client::sendProcessorDataToClient(true, slot, true, z->processorDescription[index(slot)],
                                          storage, controller);
    }
    sendSelectedZonesEditData(engine, part, group, zone);
    auto output = z->outputInfo;
    output.procRoutingConsistent = isConsistentAcrossSelection(engine, true, PROCESSOR_ROUTING, 0);
    output.busRoutingConsistent = isConsistentAcrossSelection(engine, true, OUTPUT_ROUTING, 0);
    client::sendZoneOutputToClient(true, output, controller);
}

void SelectionManager::sendNoLeadZoneData(engine::Engine& engine)
{
    namespace client = messaging::client;
    // Sends default-built records marked as inactive, so nothing of the former lead zone goes out
    // with them.
    auto& controller = *engine.messageController;
    client::sendZoneMappingToClient(false, engine::Zone::ZoneMappingData{}, controller);
    client::sendLeadZoneDataToClient(false, engine::Zone::Variants{}, controller);
    for (std::int32_t i = 0; i < 2; ++i)
        client::sendEnvelopeToClient(true, i, false, modulation::modulators::AdsrStorage{},
                                     controller);
    client::sendModulatorStorageToClient(true, false, 0, modulation::ModulatorStorage{},
                                         controller);
    for (std::int32_t slot = 0; slot < engine::Zone::processorsPerZone; ++slot)
        client::sendProcessorDataToClient(true, slot, false,
                                          dsp::processor::ProcessorControlDescription{},
                                          dsp::processor::ProcessorStorage{}, controller);
    // An empty record (flag false): the editor disables its zone matrix pane.
    client::sendZoneMatrixMetadataToClient(modulation::MatrixMetadata{}, controller);
    client::sendZoneOutputToClient(false, engine::Zone::ZoneOutputInfo{}, controller);
}

void SelectionManager::sendLeadGroupData(engine::Engine& engine, std::int32_t part,
                                         std::int32_t group)
{
    namespace client = messaging::client;
    // Mirrors the zone version. In the calls shared by both kinds the first argument tells them
    // apart, true for zones and false for groups.
    const auto* g = engine.groupAt(part, group);
    if (!g)
    {
        sendNoLeadGroupData(engine);
        return;
    }
    auto& controller = *engine.messageController;
    auto output = g->outputInfo;
    output.prCon = isConsistentAcrossSelection(engine, false, PROCESSOR_ROUTING, 0);
    output.buCon = isConsistentAcrossSelection(engine, false, OUTPUT_ROUTING, 0);
    client::sendLeadGroupDataToClient(true, output, controller);
    for (std::int32_t i = 0; i < engine::Group::egsPerGroup; ++i)
        client::sendEnvelopeToClient(false, i, true, g->egStorage[index(i)], controller);
    for (std::int32_t m = 0; m < engine::Group::modulatorsPerGroup; ++m)
    {
        auto modulator = g->modulatorStorage[index(m)];
        modulator.modulatorShapeConsistent =
            isConsistentAcrossSelection(engine, false, MODULATOR_SHAPE, m);
        client::sendModulatorStorageToClient(false, true, m, modulator, controller);
    }
    client::sendMiscSourcesToClient(false, g->miscSourceStorage, controller);
    client::sendAudioSourceToClient(false, g->audioSourceStorage, controller);
    for (std::int32_t slot = 0; slot < engine::Group::processorsPerGroup; ++slot)
    {
        auto storage = g->processorStorage[index(slot)];
        storage.procTypeConsistent =
            isConsistentAcrossSelection(engine, false, PROCESSOR_TYPE, slot);
        client::sendProcessorDataToClient(false, slot, true, g->processorDescription[index(slot)],
                                          storage, controller);
    }
    // Zone -1 makes the callee take its group branch.
    sendSelectedZonesEditData(engine, part, group, -1);
    auto conditions = g->triggerConditions;
    conditions.sameStructure = isConsistentAcrossSelection(engine, false, TRIGGER_STRUCTURE, 0);
    client::sendGroupTriggerConditionsToClient(conditions, controller);
    engine.sendPartKeyswitchMapToClient(static_cast<std::int16_t>(part));
}

void SelectionManager::sendNoLeadGroupData(engine::Engine& engine)
{
    namespace client = messaging::client;
    auto& controller = *engine.messageController;
    for (std::int32_t i = 0; i < engine::Group::egsPerGroup; ++i)
        client::sendEnvelopeToClient(false, i, false, modulation::modulators::AdsrStorage{},
                                     controller);
    // One inactive record at index 0 speaks for the modulators, while envelopes and processors get
    // one per slot.
    client::sendModulatorStorageToClient(false, false, 0, modulation::ModulatorStorage{},
                                         controller);
    for (std::int32_t slot = 0; slot < engine::Group::processorsPerGroup; ++slot)
        client::sendProcessorDataToClient(false, slot, false,
                                          dsp::processor::ProcessorControlDescription{},
                                          dsp::processor::ProcessorStorage{}, controller);
    client::sendGroupMatrixMetadataToClient(modulation::MatrixMetadata{}, controller);
    client::sendLeadGroupDataToClient(false, engine::Group::GroupOutputInfo{}, controller);
}

void SelectionManager::sendPartMacrosToClient(engine::Engine& engine)
{
    sendPartMacrosOfPartToClient(engine, selectedPart);
}

void sendPartMacrosOfPartToClient(engine::Engine& engine, std::int16_t part)
{
    // The part is checked here because the method above passes `selectedPart` as it is.
    if (part < 0 || part >= engine::Engine::numParts)
        return;
    for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
    {
        messaging::client::sendMacroFullStateToClient(part, m, engine.macroSnapshot(part, m),
                                                      *engine.messageController);
    }
}

void SelectionManager::sendSelectedZonesEditData(engine::Engine& engine, std::int32_t part,
                                                 std::int32_t group, std::int32_t zone)
{
    // Each kind's matrix metadata goes first, then its rows annotated with their targets'
    // descriptions; the zone or group keeps its own rows unannotated.
    auto& controller = *engine.messageController;
    // Only the zone or group given is sent, not every selected one; a zone of 0 or more picks the
    // zone, a negative one the group.
    if (zone >= 0)
    {
        if (const auto* z = engine.zoneAt(part, group, zone))
        {
            const ZoneTargetDescriptions targets(engine, *z);
            messaging::client::sendZoneMatrixMetadataToClient(
                engine::voice_endpoints::buildMetadata(*z), controller);
            auto table = std::make_unique<voice::modulation::VoiceRoutingTable>(z->routingTable);
            annotateRoutingRows(engine, true, targets, *table);
            messaging::client::sendZoneRoutingTableToClient(*table, controller);
        }
    }
    else if (const auto* g = engine.groupAt(part, group))
    {
        messaging::client::sendGroupMatrixMetadataToClient(
            modulation::GroupMatrixEndpoints::buildMetadata(*g, engine), controller);
        // The rows go out annotated with their targets' descriptions; the group keeps its own.
        auto table = std::make_unique<modulation::GroupRoutingTable>(g->routingTable);
        // The temporary descriptions object lives until the call ends, which is as long as the
        // annotation needs it.
        annotateRoutingRows(engine, false, GroupTargetDescriptions(engine, *g), *table);
        messaging::client::sendGroupRoutingTableToClient(*table, controller);
    }
}

void SelectionManager::sendLeadGroupMatrixMetadata(engine::Engine& engine)
{
    // Sends the metadata alone; `sendSelectedZonesEditData` is the call that brings the rows too.
    const auto lead = leadGroupOfSelectedPart();
    if (!lead.isValidGroupIn(engine))
        return;
    if (const auto* g = engine.groupAt(lead.part, lead.group))
        messaging::client::sendGroupMatrixMetadataToClient(
            modulation::GroupMatrixEndpoints::buildMetadata(*g, engine), *engine.messageController);
}

void SelectionManager::sendLeadZoneMatrixMetadata(engine::Engine& engine)
{
    const auto lead = leadZoneOfSelectedPart();
    if (!lead.isValidZoneIn(engine))
        return;
    if (const auto* z = engine.zoneAt(lead.part, lead.group, lead.zone))
        messaging::client::sendZoneMatrixMetadataToClient(
            engine::voice_endpoints::buildMetadata(*z), *engine.messageController);
}

void SelectionManager::sendLeadDataFor(engine::Engine& engine, bool forZone)
{
    resendLeadDataAfterEdit(engine, forZone);
}

void SelectionManager::resendLeadDataAfterEdit(engine::Engine& engine, bool forZone)
{
    if (forZone)
    {
        const auto lead = leadZoneOfSelectedPart();
        if (lead.isValidZoneIn(engine))
            sendLeadZoneData(engine, lead.part, lead.group, lead.zone);
        // Sent even without a valid lead zone, as an edit may have touched zones other than the
        // lead.
        messaging::client::sendPartZoneMappingToClient(engine, selectedPart);
    }
    else
    {
        const auto lead = leadGroupOfSelectedPart();
        if (lead.isValidGroupIn(engine))
            sendLeadGroupData(engine, lead.part, lead.group);
    }
}

// ---- Consistency flags --------------------------------------------------------------------------

bool SelectionManager::isConsistentAcrossSelection(const engine::Engine& engine, bool forZone,
                                                   std::int32_t kind, std::int32_t idx) const
{
    // An index out of range skips the comparison and so counts as consistent, instead of reading
    // past an array. Kinds without an index ignore these.
    const bool slotIndex = idx >= 0 && idx < engine::Zone::processorsPerZone;
    const bool modulatorIndex = idx >= 0 && idx < engine::Zone::modulatorsPerZone;
    const bool rowIndex =
        idx >= 0 && static_cast<std::size_t>(idx) < voice::modulation::MatrixConfig::maxRoutings;

    if (forZone)
    {
        const auto leadAddress = leadZoneOfSelectedPart();
        const auto* lead = engine.zoneAt(leadAddress.part, leadAddress.group, leadAddress.zone);
        if (!lead)
            return true;
        // Each selected zone is compared with the lead, not with its neighbours, and the first
        // difference settles it. A lead that is in the set simply matches itself.
        for (const auto& a : selectedZonesOfSelectedPart())
        {
            const auto* z = engine.zoneAt(a.part, a.group, a.zone);
            if (!z)
                continue;
            switch (kind)
            {
            case PROCESSOR_TYPE:
                if (slotIndex &&
                    z->processorStorage[index(idx)].type != lead->processorStorage[index(idx)].type)
                    return false;
                break;
            case PROCESSOR_ROUTING:
                if (z->outputInfo.procRouting != lead->outputInfo.procRouting)
                    return false;
                break;
            case OUTPUT_ROUTING:
                if (z->outputInfo.routeTo != lead->outputInfo.routeTo)
                    return false;
                break;
            case MODULATOR_SHAPE:
                if (modulatorIndex && z->modulatorStorage[index(idx)].modulatorShape !=
                                          lead->modulatorStorage[index(idx)].modulatorShape)
                    return false;
                break;
            case ROUTING_ROW:
                if (rowIndex && !sameRowWiring(z->routingTable.routes[index(idx)],
                                               lead->routingTable.routes[index(idx)]))
                    return false;
                break;
            // Trigger structure is compared for groups only, so asking for it with zones gives
            // true, as does an unknown kind.
            default:
                return true;
            }
        }
        return true;
    }

    const auto leadAddress = leadGroupOfSelectedPart();
    // The lead pointer is used below without a null test, so this check must come first.
    if (!namesGroup(engine, leadAddress))
        return true;
    const auto* lead = engine.groupAt(leadAddress.part, leadAddress.group);
    for (const auto& a : selectedGroupsOfSelectedPart())
    {
        if (!namesGroup(engine, a))
            continue;
        const auto* g = engine.groupAt(a.part, a.group);
        switch (kind)
        {
        case PROCESSOR_TYPE:
            if (slotIndex &&
                g->processorStorage[index(idx)].type != lead->processorStorage[index(idx)].type)
                return false;
            break;
        case PROCESSOR_ROUTING:
            if (g->outputInfo.procRouting != lead->outputInfo.procRouting)
                return false;
            break;
        case OUTPUT_ROUTING:
            if (g->outputInfo.routeTo != lead->outputInfo.routeTo)
                return false;
            break;
        case MODULATOR_SHAPE:
            if (modulatorIndex && g->modulatorStorage[index(idx)].modulatorShape !=
                                      lead->modulatorStorage[index(idx)].modulatorShape)
                return false;
            break;
        case ROUTING_ROW:
            if (rowIndex && !sameRowWiring(g->routingTable.routes[index(idx)],
                                           lead->routingTable.routes[index(idx)]))
                return false;
            break;
        case TRIGGER_STRUCTURE:
            if (!g->triggerConditions.hasSameStructure(lead->triggerConditions))
                return false;
            break;
        default:
            return true;
        }
    }
    return true;
}

// ---- Lead-setting copies and the multi's name ---------------------------------------------------

void SelectionManager::copyGroupTriggerStructureLeadToAll(engine::Engine& engine)
{
    const auto lead = leadGroupOfSelectedPart();
    if (!lead.isValidGroupIn(engine))
        return;
    const auto& selected = selectedGroupsOfSelectedPart();
    if (selected.size() < 2)
        return;
    // The set is copied now, so later selection changes do not move what the write touches.
    std::vector<ZoneAddress> targets(selected.begin(), selected.end());
    // The reply gets a const engine but has to send through a mutable one, so it captures this
    // pointer; the engine must outlive the posted work.
    auto* target = &engine;
    engine.messageController->postAudioAndReplyCallbacksUnlocked(
        [lead, targets = std::move(targets)](engine::Engine& e)
        {
            // Looked up again by address, since the group could have gone between posting and
            // running, and a captured pointer could then dangle.
            const auto* source = e.groupAt(lead.part, lead.group);
            if (!source)
                return;
            const auto& from = source->triggerConditions;
            for (const auto& a : targets)
            {
                if (a == lead)
                    continue;
                auto* group = e.groupAt(a.part, a.group);
                if (!group)
                    continue;
                auto& to = group->triggerConditions;
                to.voiceCreationMode = from.voiceCreationMode;
                to.conjunctions = from.conjunctions;
                to.active = from.active;
                for (std::size_t i = 0; i < from.storage.size(); ++i)
                {
                    const auto& c = from.storage[i];
                    const bool roundRobin = c.id == engine::GroupTriggerID::RR_CYCLIC ||
                                            c.id == engine::GroupTriggerID::RR_RANDOM ||
                                            c.id == engine::GroupTriggerID::RR_SHUFFLE;
                    to.storage[i].id = c.id;
                    to.storage[i].args[0] = c.args[0];
                    // A round-robin condition's second argument is the group's own position.
                    if (!roundRobin)
                        to.storage[i].args[1] = c.args[1];
                }
                // Follows the copy so that the triggers are rebuilt from the new conditions.
                group->rebuildTriggers(
                    e.patch->parts[static_cast<std::size_t>(a.part)]->roundRobin);
            }
            e.patch->parts[static_cast<std::size_t>(lead.part)]->updateKeyswitchState();
        },
        [target, part = lead.part](const engine::Engine&)
        {
            // The lead is read afresh, because the user may have selected another group before the
            // reply arrives; the structure is sent for the part that was edited.
            auto& sm = *target->selectionManager;
            const auto now = sm.leadGroupOfSelectedPart();
            if (now.isValidGroupIn(*target))
                sm.sendLeadGroupData(*target, now.part, now.group);
            target->sendPartStructureToClient(static_cast<std::int16_t>(part));
        });
}

void SelectionManager::copyZoneOrGroupProcessorLeadToAll(engine::Engine& engine, bool forZone,
                                                         std::int32_t slot)
{
    if (slot < 0 || slot >= engine::Zone::processorsPerZone)
        return;
    const auto s = static_cast<std::size_t>(slot);
    const auto lead = forZone ? leadZoneOfSelectedPart() : leadGroupOfSelectedPart();
    // `auto` makes a copy here, so taking out the lead leaves the selection itself unchanged.
    auto targets = forZone ? selectedZonesOfSelectedPart() : selectedGroupsOfSelectedPart();
    targets.erase(lead);
    // Captures by value, because it may run after this method has returned. A lead removed
    // meanwhile is not sent.
    const auto reply = [lead, forZone](engine::Engine& e)
    {
        if (forZone && lead.isValidZoneIn(e))
            e.selectionManager->sendLeadZoneData(e, lead.part, lead.group, lead.zone);
        else if (!forZone && lead.isValidGroupIn(e))
            e.selectionManager->sendLeadGroupData(e, lead.part, lead.group);
    };
    // Must come before `storage` is bound, which follows the lead's pointer without a null test.
    const bool valid = forZone ? lead.isValidZoneIn(engine) : lead.isValidGroupIn(engine);
    if (!valid || targets.empty())
        return;
    // Every other zone or group takes the lead's type, its whole storage and a description for
    // it, prepared here and installed by the audio half (a group's new running processor is
    // built there).
    const auto& storage = forZone
                              ? engine.zoneAt(lead.part, lead.group, lead.zone)->processorStorage[s]
                              : engine.groupAt(lead.part, lead.group)->processorStorage[s];
    const std::array<std::pair<std::int32_t, dsp::processor::ProcessorStorage>, 1> copy{
        {{slot, storage}}};
    // The prepare step refers to `copy`, a local, so it has to run before this method returns and
    // may not be kept for the audio half.
    engine::scheduleProcessorSlotEditsOf(
        engine, forZone, targets,
        [&copy](const auto& owner) { return owner.prepareRestoredProcessors(copy); }, {-1, -1},
        reply);
}

void SelectionManager::setPatchName(engine::Engine&, const std::string& name)
{
    // Stores the multi's name and sends nothing, so a caller that wants the editor told does so
    // itself.
    multiName = name;
}
} // namespace klvn::selection
