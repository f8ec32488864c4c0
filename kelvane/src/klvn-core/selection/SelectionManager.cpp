#include "selection/SelectionManager.h"

#include "engine/Engine.h"
#include "messaging/client/detail/client_serial_impl.h"

namespace klvn::selection
{
bool SelectionManager::ZoneAddress::isValidZoneIn(const engine::Engine& engine) const
{
    return engine.zoneAt(part, group, zone) != nullptr;
}

bool SelectionManager::ZoneAddress::isValidGroupIn(const engine::Engine& engine) const
{
    return engine.groupAt(part, group) != nullptr;
}

namespace
{
const SelectionManager::AddressSet& emptySet()
{
    static const SelectionManager::AddressSet none;
    return none;
}
bool partInRange(std::int32_t p)
{
    return p >= 0 && p < SelectionManager::numParts;
}
} // namespace

const SelectionManager::AddressSet& SelectionManager::selectedZonesOfSelectedPart() const
{
    return partInRange(selectedPart) ? selectedZones[static_cast<std::size_t>(selectedPart)]
                                     : emptySet();
}

const SelectionManager::AddressSet& SelectionManager::selectedGroupsOfSelectedPart() const
{
    return partInRange(selectedPart) ? selectedGroups[static_cast<std::size_t>(selectedPart)]
                                     : emptySet();
}

SelectionManager::ZoneAddress SelectionManager::leadZoneOfSelectedPart() const
{
    return partInRange(selectedPart) ? leadZone[static_cast<std::size_t>(selectedPart)]
                                     : ZoneAddress{};
}

SelectionManager::ZoneAddress SelectionManager::leadGroupOfSelectedPart() const
{
    return partInRange(selectedPart) ? leadGroup[static_cast<std::size_t>(selectedPart)]
                                     : ZoneAddress{};
}

void SelectionManager::applySelectionActions(engine::Engine&,
                                             const std::vector<messaging::client::SelectionAction>&)
{
    throw engine::NotYetAvailable("Applying selection actions");
}

void SelectionManager::selectPart(engine::Engine& engine, std::int16_t part)
{
    selectedPart = part;
    messaging::client::sendToClient<messaging::client::EngineToClientMessageId::selectedPart>(
        part, *engine.messageController);
    engine.sendPartMacrosToClient(part);
    // The part's structure, the selection state and the lead data follow once their records
    // can be sent.
}

void SelectionManager::sendLeadZoneData(engine::Engine&, std::int32_t, std::int32_t, std::int32_t)
{
    throw engine::NotYetAvailable("Sending the lead zone data");
}

void SelectionManager::sendLeadGroupData(engine::Engine&, std::int32_t, std::int32_t)
{
    throw engine::NotYetAvailable("Sending the lead group data");
}

void SelectionManager::sendSelectedZonesEditData(engine::Engine&, std::int32_t, std::int32_t,
                                                 std::int32_t)
{
    throw engine::NotYetAvailable("Sending the matrix metadata and routing");
}

void SelectionManager::sendLeadDataFor(engine::Engine& engine, bool forZone)
{
    if (forZone)
    {
        const auto lead = leadZoneOfSelectedPart();
        if (lead.isValidZoneIn(engine))
            sendLeadZoneData(engine, lead.part, lead.group, lead.zone);
    }
    else
    {
        const auto lead = leadGroupOfSelectedPart();
        if (lead.isValidGroupIn(engine))
            sendLeadGroupData(engine, lead.part, lead.group);
    }
}

void SelectionManager::copyGroupTriggerStructureLeadToAll(engine::Engine&)
{
    throw engine::NotYetAvailable("Copying the lead group's trigger conditions");
}

void SelectionManager::copyZoneOrGroupProcessorLeadToAll(engine::Engine&, bool, std::int32_t)
{
    throw engine::NotYetAvailable("Copying the lead processor");
}

void SelectionManager::setPatchName(engine::Engine&, const std::string&)
{
    throw engine::NotYetAvailable("Renaming the multi");
}
} // namespace klvn::selection
