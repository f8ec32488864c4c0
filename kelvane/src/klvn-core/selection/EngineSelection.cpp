// The engine's operations that read or change the user's selection: selecting what an edit
// added, the structure of all parts as the editor shows it (groups marked collapsed there), and
// the part names the selection and undo steps send.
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

namespace klvn::engine
{
namespace
{
using Entry = PartGroupZoneStructureEntry;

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
        if (group.mutedByLatch || group.triggerConditions.latchKey() < 0)
            f += Entry::groupLatchMutedOrMomentary;
    }
    if (group.linkZoneSelection)
        f += Entry::groupLinkedZoneSelection;
    return f;
}

} // namespace

void Engine::selectAddedItems(const std::vector<ZoneAddress>& added)
{
    std::vector<messaging::client::SelectionAction> actions;
    for (const auto& a : added)
    {
        if (a.part < 0 || a.part >= numParts)
            continue;
        if (a.zone >= 0 ? !zoneAt(a.part, a.group, a.zone) : !groupAt(a.part, a.group))
            continue;
        const bool first = actions.empty();
        actions.push_back({a.part, a.group, a.zone, true, first, first, true});
    }
    if (!actions.empty())
        selectionManager->applySelectionActions(*this, actions);
}

PartGroupZoneStructure Engine::getPartGroupZoneStructure() const
{
    PartGroupZoneStructure out;
    for (std::int32_t p = 0; p < numParts; ++p)
    {
        const auto& part = *patch->parts[static_cast<std::size_t>(p)];
        out.push_back({{p, -1, -1}, part.structureName(), 0});
        const auto& collapsed = selectionManager->collapsedGroups[static_cast<std::size_t>(p)];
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

void Engine::sendPartNamesToClient(std::int16_t part)
{
    if (part < 0 || part >= numParts)
        return;
    messaging::client::sendToClient<messaging::client::EngineToClientMessageId::partNames>(
        {part, patch->parts[static_cast<std::size_t>(part)]->names}, *messageController);
}
} // namespace klvn::engine
