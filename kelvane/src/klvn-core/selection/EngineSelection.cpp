// The engine's operations that read or change the user's selection, the structure of all parts as
// the editor shows it and the part names.
#include "selection/EngineSelection.h"

#include <cstdint>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "json/PartNamesJson.h"
#include "messaging/ClientSend.h"
#include "selection/SelectionManager.h"

namespace klvn::selection
{
using engine::Engine;
using engine::Group;
using engine::PartGroupZoneStructure;
using engine::ZoneAddress;

namespace
{
using Entry = engine::PartGroupZoneStructureEntry;

// Builds the flag value the editor gets for one group. Each flag is added at most once, so with
// separate bits the sum equals a bitwise or.
std::int64_t groupFeatures(const Group& group, bool collapsed)
{
    std::int64_t f{0};
    if (group.outputInfo.muted)
        f += Entry::groupMuted;
    if (collapsed)
        f += Entry::groupCollapsed;
    if (group.outputInfo.soloed)
        f += Entry::groupSoloed;
    if (group.triggerConditions.hasActiveKeyswitch())
    {
        f += Entry::groupHasKeyswitch;
        // One flag covers two cases, a group muted by a latch and a keyswitch whose latch key is
        // negative, and is looked at only for groups with an active keyswitch.
        if (group.mutedByLatch || group.triggerConditions.latchKey() < 0)
            f += Entry::groupLatchMutedOrMomentary;
    }
    if (group.linkZoneSelection)
        f += Entry::groupLinkedZoneSelection;
    return f;
}

} // namespace

// Turns the addresses into one action list and applies it in a single call, so the client gets one
// selection update rather than one for each item.
void EngineSelection::selectAddedItems(const std::vector<ZoneAddress>& added)
{
    std::vector<messaging::client::SelectionAction> actions;
    for (const auto& a : added)
    {
        if (a.part < 0 || a.part >= Engine::numParts)
            continue;
        if (a.zone >= 0 ? !engine.zoneAt(a.part, a.group, a.zone)
                        : !engine.groupAt(a.part, a.group))
            continue;
        // Tested after the existence checks, so a skipped address can't take the lead: if the
        // first of three names nothing, the second replaces the selection and leads, and the third
        // joins it.
        const bool first = actions.empty();
        actions.push_back({a.part, a.group, a.zone, true, first, first, true});
    }
    if (!actions.empty())
        engine.selectionManager->applySelectionActions(engine, actions);
}

PartGroupZoneStructure EngineSelection::getPartGroupZoneStructure() const
{
    PartGroupZoneStructure out;
    for (std::int32_t p = 0; p < Engine::numParts; ++p)
    {
        const auto& part = *engine.patch->parts[static_cast<std::size_t>(p)];
        out.push_back({{p, -1, -1}, part.structureName(), 0});
        // Collapsed groups are editor state kept per part by the selection manager, not by the
        // group, so they are looked up by group index.
        const auto& collapsed =
            engine.selectionManager->collapsedGroups[static_cast<std::size_t>(p)];
        for (std::size_t g = 0; g < part.groups.size(); ++g)
        {
            const auto& group = *part.groups[g];
            const auto gi = static_cast<std::int32_t>(g);
            out.push_back({{p, gi, -1}, group.name, groupFeatures(group, collapsed.contains(gi))});
            for (std::size_t z = 0; z < group.zones.size(); ++z)
            {
                const auto& zone = *group.zones[z];
                out.push_back({{p, gi, static_cast<std::int32_t>(z)},
                               zone.getName(),
                               zone.missingSampleCount() > 0 ? Entry::zoneMissingSample : 0});
            }
        }
    }
    return out;
}

void EngineSelection::sendPartNamesToClient(std::int16_t part)
{
    // The part indexes the array below directly, so the range is checked first.
    if (part < 0 || part >= Engine::numParts)
        return;
    messaging::client::sendToClient<messaging::client::EngineToClientMessageId::partNames>(
        {part, engine.patch->parts[static_cast<std::size_t>(part)]->names},
        *engine.messageController);
}
} // namespace klvn::selection
