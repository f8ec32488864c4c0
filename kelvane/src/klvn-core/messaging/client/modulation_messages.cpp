#include "messaging/client/modulation_messages.h"

#include <fmt/format.h>

#include "selection/SelectionManager.h"
#include "utils/logging.h"

namespace klvn::messaging::client
{
namespace
{
/// False, with a warning, for a row the tables do not have.
bool isRow(std::int32_t row, std::string_view handler)
{
    if (row >= 0 && static_cast<std::size_t>(row) < voice::modulation::MatrixConfig::maxRoutings)
        return true;
    KLVN_LOG_WARNING(fmt::format("Invalid row in {}: {}", handler, row));
    return false;
}
} // namespace

void doUpdateZoneRoutingRow(const ZoneRoutingRowPayload& payload, engine::Engine& engine,
                            MessageController&)
{
    if (!isRow(std::get<0>(payload), "doUpdateZoneRoutingRow"))
        return;
    if (engine.selectionManager->selectedZonesOfSelectedPart().empty())
        return;
    // The write goes to the zones' routing tables through the audio hand-off, after the
    // row undo step; both join with the tables.
    throw engine::NotYetAvailable("Updating a voice-matrix row");
}

void doUpdateGroupRoutingRow(const GroupRoutingRowPayload& payload, engine::Engine& engine,
                             MessageController&)
{
    if (!isRow(std::get<0>(payload), "doUpdateGroupRoutingRow"))
        return;
    if (engine.selectionManager->selectedGroupsOfSelectedPart().empty())
        return;
    // The write goes to the groups' routing tables through the audio hand-off, after the
    // row undo step; both join with the tables.
    throw engine::NotYetAvailable("Updating a group-matrix row");
}
} // namespace klvn::messaging::client
