// The selection manager's record of file paths, the other-tab selections it sends and the
// collapsed-group marks that follow inserted groups.
#include "selection/SelectionManager.h"

#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "engine/Patch.h"
#include "messaging/ClientSend.h"

namespace klvn::selection
{
namespace
{
// Shared by the multi entry and the part entries, so a client can read "p" and "mono" the same way
// in both.
tao::json::value patchPathEntry(const SelectionManager::PatchPath& entry)
{
    return tao::json::value{{"p", entry.path}, {"mono", entry.monolith}};
}
} // namespace

void SelectionManager::clearPartPath(std::int16_t part)
{
    // A cleared path is a default PatchPath stored through the setter, which keeps the range check
    // and the slot offset in one place.
    setPartPath(part, PatchPath{});
}

void SelectionManager::setPartPath(std::int16_t part, const PatchPath& path)
{
    if (part < 0 || part >= numParts)
        return;
    // Slot 0 belongs to the multi, so a part sits one slot higher than its number: part 3 is
    // stored in slot 4.
    patchPaths[static_cast<std::size_t>(part) + 1] = path;
}

void SelectionManager::sendPatchPathsToClient(engine::Engine& engine)
{
    // The value must start as an array, since get_array() throws on a value of another type. The
    // loop starts at slot 1 to skip the multi, so position 0 of "parts" is part 0.
    tao::json::value parts = tao::json::empty_array;
    for (std::size_t p = 1; p < patchPaths.size(); ++p)
        parts.get_array().push_back(patchPathEntry(patchPaths[p]));
    const tao::json::value payload{
        {"name", multiName}, {"multi", patchPathEntry(patchPaths[0])}, {"parts", std::move(parts)}};
    messaging::client::sendToClient(messaging::client::EngineToClientMessageId::patchPaths, payload,
                                    *engine.messageController);
}

void SelectionManager::sendOtherTabSelectionToClient(engine::Engine& engine)
{
    messaging::client::sendToClient<messaging::client::EngineToClientMessageId::otherTabSelection>(
        engine.otherTabSelections, *engine.messageController);
}

void SelectionManager::setGroupCollapsed(engine::Engine& engine, std::int32_t part,
                                         std::int32_t group, bool collapsed)
{
    if (part < 0 || part >= numParts || group < 0)
        return;
    auto& set = collapsedGroups[static_cast<std::size_t>(part)];
    // Both branches yield whether the set really changed: insert reports a new element, erase
    // counts the removed ones. Repeating a request therefore sends nothing.
    const bool changed = collapsed ? set.insert(group).second : set.erase(group) > 0;
    if (changed)
        engine.sendAllPartsStructureToClient();
}

void SelectionManager::setAllGroupsCollapsed(engine::Engine& engine, std::int32_t part,
                                             bool collapsed)
{
    if (part < 0 || part >= numParts)
        return;
    auto& set = collapsedGroups[static_cast<std::size_t>(part)];
    // Clearing first serves both cases: expanding is then finished, and collapsing starts without
    // marks for indices the part no longer has. Unlike setGroupCollapsed, this sends the structure
    // even when the marks end up as they were.
    set.clear();
    if (collapsed)
    {
        const auto n = engine.patch->parts[static_cast<std::size_t>(part)]->groups.size();
        for (std::size_t g = 0; g < n; ++g)
            set.insert(static_cast<std::int32_t>(g));
    }
    engine.sendAllPartsStructureToClient();
}

void SelectionManager::shiftCollapsedGroups(std::int32_t part, std::int32_t first,
                                            std::int32_t count)
{
    if (count <= 0 || first < 0 || part < 0 || part >= numParts)
        return;
    auto& collapsed = collapsedGroups[static_cast<std::size_t>(part)];
    // A second set keeps shifted marks from being visited again or merging with marks not yet
    // moved. With first 2 and count 1, marks {1, 2, 5} become {1, 3, 6}. Nothing is sent from
    // here.
    GroupIndexSet shifted;
    for (const auto g : collapsed)
        shifted.insert(g >= first ? g + count : g);
    collapsed = std::move(shifted);
}

void SelectionManager::swapCollapsedGroups(std::int32_t part, std::int32_t a, std::int32_t b)
{
    if (a == b || a < 0 || b < 0 || part < 0 || part >= numParts)
        return;
    auto& collapsed = collapsedGroups[static_cast<std::size_t>(part)];
    const bool aCollapsed = collapsed.contains(a);
    // When both groups are collapsed or both are open, swapping them leaves the set as it is.
    // Otherwise the single mark changes index: {2} with a swap of 2 and 5 becomes {5}.
    if (aCollapsed == collapsed.contains(b))
        return;
    collapsed.erase(aCollapsed ? a : b);
    collapsed.insert(aCollapsed ? b : a);
}

void SelectionManager::moveCollapsedGroup(std::int32_t part, std::int32_t from, std::int32_t to)
{
    if (from < 0 || to < 0 || from == to || part < 0 || part >= numParts)
        return;
    // Each mark is renumbered on its own, so the work follows the number of marks, not the
    // distance the request names.
    const auto moved = [from, to](std::int32_t g)
    {
        // Moving towards the end, the group takes index `to` and those passed over drop by one:
        // from 1 to 3 maps 1 to 3, 2 to 1 and 3 to 2.
        if (from < to)
            return g == from ? to : (g > from && g <= to ? g - 1 : g);
        // Moving towards the front, the group lands just behind `to`, which keeps its index: from
        // 4 to 1 maps 4 to 2, 2 to 3 and 3 to 4. In both directions the moved group ends up
        // directly after the group that was at `to`.
        return g == from ? to + 1 : (g > to && g < from ? g + 1 : g);
    };
    auto& collapsed = collapsedGroups[static_cast<std::size_t>(part)];
    GroupIndexSet renumbered;
    for (const auto g : collapsed)
        renumbered.insert(moved(g));
    collapsed = std::move(renumbered);
}
} // namespace klvn::selection
