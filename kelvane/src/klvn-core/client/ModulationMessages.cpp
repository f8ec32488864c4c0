#include "client/ModulationMessages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "messaging/MessageController.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"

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

/// The lead zone's (group's) records, read again when the reply runs; nothing without a valid
/// lead.
SerialHalf leadReply(engine::Engine& engine, bool forZone, bool sendBack)
{
    if (!sendBack)
        return {};
    auto* target = &engine;
    return [target, forZone](const engine::Engine&)
    {
        auto& sm = *target->selectionManager;
        if (forZone)
        {
            if (const auto lead = sm.leadZoneOfSelectedPart(); lead.isValidZoneIn(*target))
                sm.sendLeadZoneData(*target, lead.part, lead.group, lead.zone);
        }
        else if (const auto lead = sm.leadGroupOfSelectedPart(); lead.isValidGroupIn(*target))
        {
            sm.sendLeadGroupData(*target, lead.part, lead.group);
        }
    };
}
} // namespace

void doUpdateZoneRoutingRow(const ZoneRoutingRowPayload& payload, engine::Engine& engine,
                            MessageController& controller)
{
    const auto& [rowIndex, received, sendBack] = payload;
    if (!isRow(rowIndex, "doUpdateZoneRoutingRow"))
        return;
    auto row = received;
    row.extraPayload.reset();
    auto targets = engine.selectionManager->selectedZonesOfSelectedPart();
    if (targets.empty())
        return;
    undo::captureZoneModRowUndo(engine, rowIndex, 0);

    const auto r = static_cast<std::size_t>(rowIndex);
    controller.postAudioAndReplyCallbacksUnlocked(
        [r, row = std::move(row), targets = std::move(targets)](engine::Engine& e)
        {
            // The row carries no extra payload, so assigning it allocates nothing; one the stored
            // row still had is removed with the assignment. A depth edit only writes the row; any
            // other change (same depth) makes the zone recompute which sources its voices need.
            // A NaN depth never compares equal.
            for (const auto& a : targets)
                if (auto* zone = e.zoneAt(a.part, a.group, a.zone))
                {
                    auto& live = zone->routingTable.routes[r];
                    const bool sameDepth = live.depth == row.depth;
                    live = row;
                    if (sameDepth)
                        zone->onRoutingChanged();
                }
        },
        leadReply(engine, true, sendBack));
}

void doUpdateGroupRoutingRow(const GroupRoutingRowPayload& payload, engine::Engine& engine,
                             MessageController& controller)
{
    const auto& [rowIndex, received, sendBack] = payload;
    if (!isRow(rowIndex, "doUpdateGroupRoutingRow"))
        return;
    auto row = received;
    row.extraPayload.reset();
    const auto& selected = engine.selectionManager->selectedGroupsOfSelectedPart();
    if (selected.empty())
        return;
    std::vector<engine::ZoneAddress> targets(selected.begin(), selected.end());
    undo::captureGroupModRowUndo(engine, rowIndex, 0);

    // A row in use needs the group's matrix: made here for each group that holds none, adopted
    // by the audio half and, where a group took none, freed by the reply.
    auto matrices = std::make_shared<std::vector<std::unique_ptr<modulation::GroupMatrix>>>();
    for (const auto& a : targets)
    {
        const auto* group = engine.groupAt(a.part, a.group);
        matrices->push_back(group ? group->matrixForRows(row) : nullptr);
    }
    const auto r = static_cast<std::size_t>(rowIndex);
    controller.postAudioAndReplyCallbacksUnlocked(
        [r, row = std::move(row), targets = std::move(targets), matrices](engine::Engine& e)
        {
            for (std::size_t k = 0; k < targets.size(); ++k)
            {
                const auto& a = targets[k];
                auto* group = e.groupAt(a.part, a.group);
                if (!group)
                    continue;
                if (k < matrices->size())
                    group->adoptMatrix((*matrices)[k]);
                auto& live = group->routingTable.routes[r];
                // A depth edit only writes the row; any other change that keeps the activation
                // re-binds the group's modulation. A NaN depth never compares equal.
                const bool sameDepth = live.depth == row.depth;
                const bool sameActive = live.active == row.active;
                live = row;
                if (sameDepth && sameActive)
                    group->rebuildModulation();
            }
        },
        [matrices, reply = leadReply(engine, false, sendBack)](const engine::Engine& e)
        {
            matrices->clear();
            if (reply)
                reply(e);
        });
}
void UpdateZoneRoutingRow::executeOnSerialization(const payload_t& payload, engine::Engine& engine,
                                                  MessageController& controller)
{
    doUpdateZoneRoutingRow(payload, engine, controller);
}
namespace
{
/// Moves the row at `from` to `to` (the rows between close up) or exchanges the two, in place.
template <typename Routes>
void reorderRows(Routes& routes, std::size_t from, std::size_t to, bool move) noexcept
{
    const auto at = routes.begin();
    if (!move)
        std::swap(routes[from], routes[to]);
    else if (from < to)
        std::rotate(at + static_cast<std::ptrdiff_t>(from),
                    at + static_cast<std::ptrdiff_t>(from) + 1,
                    at + static_cast<std::ptrdiff_t>(to) + 1);
    else if (to < from)
        std::rotate(at + static_cast<std::ptrdiff_t>(to), at + static_cast<std::ptrdiff_t>(from),
                    at + static_cast<std::ptrdiff_t>(from) + 1);
}

/// After `reorderRows` with the same `places`: a row that modulates another row's depth names
/// that row by its place, so it is given the place the row went to and goes on modulating it.
/// A number past the table names no row and stays.
template <typename Routes>
void followMovedRowsInDepthTargets(Routes& routes, const engine::Zone::RowPlaces& places) noexcept
{
    static_assert(std::tuple_size_v<Routes> == std::tuple_size_v<engine::Zone::RowPlaces>);
    for (auto& row : routes)
        if (row.targetsRowDepth() && row.target->index < places.size())
            row.target->index = places[row.target->index];
}

/// Where `reorderRows` puts the row of each place: the rows' numbers reordered the same way.
engine::Zone::RowPlaces placesAfterReorder(std::size_t from, std::size_t to, bool move) noexcept
{
    engine::Zone::RowPlaces standing{}; // standing[n]: the place of the row that comes to n
    std::iota(standing.begin(), standing.end(), std::uint8_t{0});
    reorderRows(standing, from, to, move);
    engine::Zone::RowPlaces places{};
    for (std::size_t n = 0; n < standing.size(); ++n)
        places[standing[n]] = static_cast<std::uint8_t>(n);
    return places;
}
} // namespace

void ReorderModRow::executeOnSerialization(const payload_t& payload, engine::Engine& engine,
                                           MessageController& controller)
{
    const auto& [forZones, fromRow, toRow, move] = payload;
    constexpr auto lastRow =
        static_cast<std::uint32_t>(voice::modulation::MatrixConfig::maxRoutings - 1);
    if (static_cast<std::uint32_t>(fromRow) > lastRow ||
        static_cast<std::uint32_t>(toRow) > lastRow)
    {
        KLVN_LOG_WARNING(fmt::format("Invalid row in doReorderModRow: {}/{}", fromRow, toRow));
        return;
    }
    const auto& sm = *engine.selectionManager;
    const auto& selected =
        forZones ? sm.selectedZonesOfSelectedPart() : sm.selectedGroupsOfSelectedPart();
    if (selected.empty())
        return;
    std::vector<engine::ZoneAddress> targets(selected.begin(), selected.end());
    if (forZones)
        undo::captureZoneModTableUndo(engine, -1, 0);
    else
        undo::captureGroupModTableUndo(engine, -1, 0);
    const auto from = static_cast<std::size_t>(fromRow), to = static_cast<std::size_t>(toRow);
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), forZones, from, to, move,
         places = placesAfterReorder(from, to, move)](engine::Engine& e)
        {
            // The updates run also when no row moved. A row that modulates another row's depth
            // follows that row to its place. A zone's sounding voices follow their rows to their
            // new places; a group binds its rows again.
            for (const auto& a : targets)
                if (forZones)
                {
                    if (auto* zone = e.zoneAt(a.part, a.group, a.zone))
                    {
                        reorderRows(zone->routingTable.routes, from, to, move);
                        followMovedRowsInDepthTargets(zone->routingTable.routes, places);
                        zone->followMovedRowsInVoices(places);
                        zone->onRoutingChanged();
                    }
                }
                else if (auto* group = e.groupAt(a.part, a.group))
                {
                    reorderRows(group->routingTable.routes, from, to, move);
                    followMovedRowsInDepthTargets(group->routingTable.routes, places);
                    group->rebuildModulation();
                }
        },
        leadReply(engine, forZones, true));
}
void UpdateGroupRoutingRow::executeOnSerialization(const payload_t& payload, engine::Engine& engine,
                                                   MessageController& controller)
{
    doUpdateGroupRoutingRow(payload, engine, controller);
}
} // namespace klvn::messaging::client
