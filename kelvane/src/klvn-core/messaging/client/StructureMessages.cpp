/*
 * Carries out client requests that create, move, copy, paste or delete zones and groups. A handler
 * takes its payload, in some cases consults the current selection, drops what cannot be acted on
 * and passes the rest on. The group move is worked out in place: the old order is stored for undo
 * first, the reordering runs in the audio callback, and the reply callback then sends the new
 * structure to the client. Deletions of single or selected groups share one helper that normalises
 * the index list.
 */
#include "messaging/client/StructureMessages.h"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json/JsonRules.h"
#include "json/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "messaging/client/ClientMessageHelpers.h"
#include "protocol/EngineToClientMessageId.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
using engine::detail::unavailable;

namespace
{
// The entry of messages 80 to 82: sorted, without duplicates, then handed to the group removal.
void deleteGroupsByIndex(std::int16_t part, std::vector<std::int32_t> groups)
{
    // std::unique drops only neighbouring duplicates, so the sort has to come first. For example,
    // {3, -1, 3, 0} is sorted to {-1, 0, 3, 3}, reduced to {-1, 0, 3}, and ends as {0, 3} once
    // negative indices are gone.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::erase_if(groups, [](std::int32_t g) { return g < 0; });
    // A list that held only negative indices, such as the -1 of an address without a group, ends
    // here silently.
    if (groups.empty())
        return;
    unavailable("klvn::messaging::client::deleteGroupsByIndex", part, groups);
}

} // namespace

// Source and target must lie in the same valid part and name two different groups. The zone of the
// target is not tested, because moveGroupTo reads its sign to choose between swapping and
// inserting.
bool isGroupMoveRequest(const ZoneAddress& source, const ZoneAddress& target) noexcept
{
    return isPart(source.part) && source.group >= 0 && target.group >= 0 &&
           source.group != target.group && target.part == source.part;
}

void CreateGroupIn::executeOnSerialization(const payload_t& part, engine::Engine&,
                                           MessageController&)
{
    // A part number that isPart rejects is replaced by part 0, so the request is redirected and
    // not dropped.
    unavailable("klvn::messaging::client::createGroupIn", isPart(part) ? part : 0);
}

void MoveZonesFromTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                             MessageController& controller)
{
    const auto& [listed, target] = p;
    std::vector<ZoneAddress> zones(listed.begin(), listed.end());
    // An empty list from the client means the zones selected in the selected part; a list that
    // names zones is used as sent, in its own order.
    if (zones.empty())
    {
        const auto& sel = *engine.selectionManager;
        // The check guards the array index below: a negative part cast to size_t would become a
        // huge index.
        if (isPart(sel.selectedPart))
        {
            const auto& selected = sel.selectedZones[static_cast<std::size_t>(sel.selectedPart)];
            zones.assign(selected.begin(), selected.end());
            // Sorting gives the zones a defined address order, whatever order the selection
            // container yields them in.
            std::sort(zones.begin(), zones.end(), ZoneAddressOrder{});
        }
    }
    if (zones.empty())
    {
        // Reached only when both the payload and the selection are empty, and reported to the
        // client instead of ignored.
        controller.reportErrorToClient(
            "Software Error", "Somehow you tried to initiate a zone move with zero source zones");
        return;
    }
    unavailable("klvn::messaging::client::moveZonesFromTo", zones, target);
}

void RemoveZone::executeOnSerialization(const payload_t& a, engine::Engine&, MessageController&)
{
    unavailable("klvn::messaging::client::removeZone", a);
}

void DuplicateZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                           MessageController&)
{
    // The single address goes through one() so that it reaches the same engine call as the list
    // message DuplicateZones.
    engine.duplicateZones(one(a));
}

void CopyZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                      MessageController&)
{
    engine.copyZones(one(a));
}

void PasteZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                       MessageController&)
{
    engine.pasteZone(a);
}

void DuplicateZones::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                            MessageController&)
{
    engine.duplicateZones(a);
}

void CopyZones::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                       MessageController&)
{
    engine.copyZones(a);
}

void CreateEmptyZone::executeOnSerialization(const payload_t& n, engine::Engine& engine,
                                             MessageController&)
{
    // The payload is positional: the first two numbers pass through as they are, 2 and 3 form the
    // key range, 4 and 5 the velocity range.
    engine.createEmptyZone(n[0], n[1], keyRange(n[2], n[3]), velocityRange(n[4], n[5]));
}

void RemoveSelectedZones::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                 MessageController&)
{
    const auto& sel = *engine.selectionManager;
    // The part is tested first because the second condition uses it as an index. With no part or
    // no zones selected, the request does nothing.
    if (!isPart(sel.selectedPart) ||
        sel.selectedZones[static_cast<std::size_t>(sel.selectedPart)].empty())
        return;
    unavailable("klvn::messaging::client::removeSelectedZones",
                static_cast<std::int32_t>(sel.selectedPart));
}

void DeleteGroupsByIndex::executeOnSerialization(const payload_t& a, engine::Engine&,
                                                 MessageController&)
{
    // Only part and group of the address count; a negative group is filtered out by the helper.
    deleteGroupsByIndex(static_cast<std::int16_t>(a.part), {a.group});
}

void DeleteAllGroupsInPart::executeOnSerialization(const payload_t& part, engine::Engine&,
                                                   MessageController&)
{
    unavailable("klvn::messaging::client::deleteGroupsOnSerialization", ZoneAddress{part, -1, -1},
                true);
}

void DeleteSelectedGroups::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                  MessageController&)
{
    const auto& sel = *engine.selectionManager;
    if (!isPart(sel.selectedPart))
        return;
    const auto part = static_cast<std::size_t>(sel.selectedPart);
    std::vector<std::int32_t> groups;
    for (const auto& a : sel.selectedGroups[part])
        groups.push_back(a.group);
    // The lead group is added only if its stored address belongs to the selected part. It may
    // already be among the selected groups; the helper removes the duplicate.
    if (sel.leadGroup[part].part == sel.selectedPart)
        groups.push_back(sel.leadGroup[part].group);
    deleteGroupsByIndex(sel.selectedPart, std::move(groups));
}

void MoveGroupTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                         MessageController& controller)
{
    const auto& [source, target] = p;
    moveGroupTo(engine, controller, source, target);
}

// Moves or swaps a group within its part. The indices are checked twice: against each other and
// zero here, and against the number of groups in the audio callback, where the list is changed.
void moveGroupTo(engine::Engine& engine, MessageController& controller, const ZoneAddress& source,
                 const ZoneAddress& target)
{
    if (!isGroupMoveRequest(source, target))
        return;
    const auto part = static_cast<std::size_t>(source.part);

    auto item = std::make_unique<undo::GroupOrderRestoreItem>();
    item->part = static_cast<std::int16_t>(source.part);
    // The order is recorded as raw, non-owning group pointers, so it identifies the groups
    // themselves and not their indices, which the move changes.
    for (const auto& g : engine.patch->parts[part]->groups)
        item->order.push_back(g.get());
    // The step is stored before the callback is posted, so it holds the order as it was before the
    // move.
    engine.undoHistory->storeUndoStep(engine, std::move(item));

    // A target address without a zone asks for a swap of the two groups; one with a zone asks for
    // an insertion.
    const bool swap = target.zone < 0;
    // The audio callback captures plain indices by value, since it runs after this function's
    // references may be gone. The reply keeps a reference to the engine, which must therefore
    // outlive it.
    controller.postAudioAndReplyCallbacks(
        [part, from = source.group, to = target.group, swap](engine::Engine& e)
        {
            // No voice may play a group while the order changes.
            e.stopSounds(true);
            auto& groups = e.patch->parts[part]->groups;
            // The group count is read at the moment of the change, as it may differ from the count
            // at posting time. The signed cast keeps the comparison with the signed indices
            // simple.
            const auto n = static_cast<std::int32_t>(groups.size());
            if (from >= n || to >= n)
                return;
            const auto first = groups.begin();
            // With groups A B C D, a swap of 0 and 2 gives C B A D. An insertion from 0 to 2 gives
            // B C A D, and one from 3 to 0 gives A D B C. Moving 1 to 0 by insertion changes
            // nothing, since B already follows A.
            if (swap)
                std::iter_swap(first + from, first + to);
            else if (from < to) // towards the end: the moved group takes the target's index
                std::rotate(first + from, first + from + 1, first + to + 1);
            else // towards the start: it lands directly after the target
                std::rotate(first + to + 1, first + from, first + from + 1);
        },
        [&engine, part](const engine::Engine&)
        {
            // The collapsed marks follow the groups once the selection manager keeps them.
            engine.sendAllPartsStructureToClient();
            engine.sendPartStructureToClient(static_cast<std::int16_t>(part));
        });
}

void DuplicateGroup::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                            MessageController&)
{
    engine.duplicateGroups(one(a));
}

void CopyGroup::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                       MessageController&)
{
    engine.copyGroups(one(a));
}

void PasteGroup::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                        MessageController&)
{
    // PasteGroup and PasteGroupAt make the same engine call and differ only in this flag.
    engine.pasteGroup(a, true);
}

void DuplicateGroups::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                             MessageController&)
{
    engine.duplicateGroups(a);
}

void CopyGroups::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                        MessageController&)
{
    engine.copyGroups(a);
}

void MoveZonesTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                         MessageController&)
{
    engine.moveZonesTo(std::get<0>(p), std::get<1>(p), std::get<2>(p));
}

void MoveGroupsTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                          MessageController&)
{
    // The four payload elements are handed over by position, so their order must match the
    // parameters of moveGroupsTo.
    engine.moveGroupsTo(std::get<0>(p), std::get<1>(p), std::get<2>(p), std::get<3>(p));
}

void MoveZonesToNewGroups::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                  MessageController&)
{
    engine.moveZonesToNewGroups(std::get<0>(p), std::get<1>(p), std::get<2>(p));
}

void PasteGroupAt::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                          MessageController&)
{
    engine.pasteGroup(a, false);
}

} // namespace klvn::messaging::client
