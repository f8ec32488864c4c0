// The engine's zone clipboard, zone duplication, variant copy and paste, and new empty zones.
//
// Each tree-changing operation builds the new zones (and any group they need) completely here,
// stores its undo step, then hands the ready objects to an audio half that only links them in;
// the serial half selects what was added.
#include "structure_edits/EngineClipboard.h"

#include <tao/json/value.hpp>

#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/StructureRoom.h"
#include "engine/Zone.h"
#include "json/ClipboardJson.h"
#include "json/ZoneGroupJson.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "sample/SampleManager.h"
#include "selection/SelectionManager.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoHistory.h"
#include "utils/Logging.h"

namespace klvn::engine
{
// The type is a parameter rather than read from the engine's clipboard; the copy methods below
// pass on what `store` returned.
void sendClipboardTypeToClient(Engine& engine, Clipboard::ContentType type)
{
    messaging::client::sendToClient(
        messaging::client::EngineToClientMessageId::clipboardContentType, type,
        *engine.messageController);
}

namespace
{
// Guards the unsigned casts that index `patch->parts`: a negative part would otherwise turn into a
// huge index.
bool isPartNumber(std::int32_t part) noexcept
{
    return part >= 0 && part < Engine::numParts;
}

// The empty groups a part needs so that group index `group` exists, built on this side so that
// the audio half only links them.
std::vector<std::unique_ptr<Group>> groupsToCreate(const Part& part, std::int32_t group)
{
    std::vector<std::unique_ptr<Group>> made;
    // The new groups are not in the part yet, so the names given so far are passed along for the
    // next `newGroupName` call.
    std::vector<std::string> names;
    // Indices run from the first free one up to and including `group`. A part with 2 groups asked
    // for index 4 gets three (2, 3 and 4); asked for index 1 it gets none. `group` must not be
    // negative, which the callers check first.
    for (auto n = part.groups.size(); n < static_cast<std::size_t>(group) + 1; ++n)
    {
        auto g = std::make_unique<Group>();
        g->name = part.newGroupName(names);
        names.push_back(g->name);
        made.push_back(std::move(g));
    }
    return made;
}

// Zones on their way to one group, with the groups that must exist first.
struct ZoneHandOff
{
    std::int32_t part{-1};
    std::int32_t group{-1};
    std::vector<std::unique_ptr<Group>> newGroups;
    // Each index counts the zones listed before it as already inserted, so the list has to be
    // linked in order.
    std::vector<std::pair<std::size_t, std::unique_ptr<Zone>>> zones; // insertion index, zone
    // Room for the part's and the group's lists, so that linking allocates nothing.
    GroupListRoom groupRoom;
    ZoneListRoom zoneRoom;

    // Serialization thread, once the zones and new groups are in.
    void prepareRoom(const Engine& e)
    {
        // Both rooms are sized for the final totals, existing plus new, so this has to run after
        // the last zone and group is added to the hand-off. A target group that is still among
        // `newGroups` is not found in the part and counts as 0 existing zones.
        const auto& part = *e.patch->parts[static_cast<std::size_t>(this->part)];
        groupRoom = GroupListRoom(part.groups.size() + newGroups.size());
        const auto* existing = e.groupAt(this->part, group);
        zoneRoom = ZoneListRoom((existing ? existing->zones.size() : 0) + zones.size());
    }
};

// Audio half: appends the missing groups and inserts the zones in order.
void linkZones(Engine& e, ZoneHandOff& handOff) noexcept
{
    auto& part = *e.patch->parts[static_cast<std::size_t>(handOff.part)];
    handOff.groupRoom.makeRoom(part, handOff.newGroups.size());
    // The size is tested again for each group because the part may have grown since the groups
    // were built. If three were made for index 4 and the part now holds 3 groups, two are linked
    // and the third stays owned by the hand-off.
    for (auto& g : handOff.newGroups)
        if (part.groups.size() <= static_cast<std::size_t>(handOff.group))
            part.addGroup(std::move(g));
    // Looked up only after the groups are linked, since the target may be one of them. When it
    // does not exist, the zones simply stay in the hand-off.
    if (auto* group = e.groupAt(handOff.part, handOff.group))
    {
        handOff.zoneRoom.makeRoom(*group, handOff.zones.size());
        for (auto& [index, zone] : handOff.zones)
            group->addZone(std::move(zone), index);
    }
}

void reportUnreadableItem(Engine& engine, std::string_view title, const std::exception& e)
{
    engine.messageController->reportErrorToClient(
        title, std::string("A copied item could not be read: ") + e.what());
}
} // namespace

void Engine::copyZones(const std::vector<ZoneAddress>& zones)
{
    // Only addresses that exist are kept, which is why the loop below can use the result of
    // `zoneAt` without a null check.
    const auto kept = existingZoneAddresses(*this, zones);
    if (kept.empty())
        return;
    std::vector<const Zone*> sources;
    // Filled in step with `sources`, because `pasteZone` finds the name of item i at index i.
    std::vector<std::string> names;
    for (const auto& a : kept)
    {
        const auto* zone = zoneAt(a.part, a.group, a.zone);
        sources.push_back(zone);
        names.push_back(zone->getName());
    }
    const auto type = clipboard.store(Clipboard::ZONES, sources, std::move(names));
    sendClipboardTypeToClient(*this, type);
}

void Engine::pasteZone(const ZoneAddress& into)
{
    if (clipboard.contentType != Clipboard::ZONES)
        return;
    auto target = into;
    // Part and group are filled in independently: part 2 with group -1 stays in part 2 and takes
    // only the group from the selection.
    if (target.part < 0 || target.group < 0)
    {
        const auto [p, g] = selectionManager->partAndGroupForNewZones(*this);
        if (target.part < 0)
            target.part = p;
        if (target.group < 0)
            target.group = g;
    }
    // Tested after the fill-in, so that the selection's answer passes the same range check as the
    // caller's address.
    if (!isPartNumber(target.part) || target.group < 0 || target.group > maxGroupIndexForNewZones)
        return;
    const auto& part = *patch->parts[static_cast<std::size_t>(target.part)];

    // Names come from the whole part, not just the target group, since a pasted name has to be
    // unique across the part.
    auto inUse = zoneNamesOfPart(part);
    std::vector<std::unique_ptr<Zone>> made;
    for (std::size_t i = 0; i < clipboard.streamedItems.size(); ++i)
    {
        auto zone = std::make_unique<Zone>();
        zone->engine = this;
        // An item that cannot be read is reported and skipped while the rest are still pasted.
        // Names are looked up by `i`, not by the number of zones made, so a skipped item does not
        // shift them.
        try
        {
            if (!clipboard.restoreInto(Clipboard::ZONES, i, *zone))
                continue;
        }
        catch (const std::exception& e)
        {
            reportUnreadableItem(*this, "Unable to Paste Zone", e);
            continue;
        }
        const std::string source = i < clipboard.itemNames.size() ? clipboard.itemNames[i] : "";
        zone->name = makeUniqueCopyName(source, inUse);
        zone->attachSamplesAfterUnstream(*this);
        made.push_back(std::move(zone));
    }
    // Leaves before the undo step is stored, so a paste that produced nothing adds no step.
    if (made.empty())
        return;

    const auto* group = groupAt(target.part, target.group);
    // In a group of 5 zones, `target.zone` 1 gives 2 (right after it), while -1 or 7 gives 5 (the
    // end). A group that does not exist yet starts at 0.
    std::size_t first = 0;
    if (group)
    {
        first = group->zones.size();
        if (target.zone >= 0 && static_cast<std::size_t>(target.zone) < group->zones.size())
            first = static_cast<std::size_t>(target.zone) + 1;
    }
    auto handOff = std::make_shared<ZoneHandOff>();
    handOff->part = target.part;
    handOff->group = target.group;
    handOff->newGroups = groupsToCreate(part, target.group);
    // The last new group is the target itself, because `groupsToCreate` stops at that index.
    if (!handOff->newGroups.empty()) // a group not yet linked can take its zones' room now
        handOff->newGroups.back()->reserveZones(made.size());
    std::vector<ZoneAddress> added;
    for (std::size_t k = 0; k < made.size(); ++k)
    {
        // These addresses are worked out before anything is linked, and both the undo step and the
        // selection rely on them. With `first` 2 and three zones they are 2, 3 and 4, the same
        // indices the hand-off inserts at.
        added.push_back({target.part, target.group, static_cast<std::int32_t>(first + k)});
        handOff->zones.emplace_back(first + k, std::move(made[k]));
    }

    handOff->prepareRoom(*this);
    auto undo = std::make_unique<undo::ZonesDeleteOnUndoItem>();
    undo->setZones(added);
    undoHistory->storeUndoStep(*this, std::move(undo));

    // The hand-off owns move-only objects, so the callback captures it through a shared pointer.
    messageController->postAudioAndReplyCallbacks(
        [handOff](Engine& e)
        {
            linkZones(e, *handOff);
            e.messageController->postStructureChanged();
        },
        [this, added](const Engine&) { selectAddedItems(added); });
}

void Engine::duplicateZones(const std::vector<ZoneAddress>& zones)
{
    const auto kept = existingZoneAddresses(*this, zones);
    if (kept.empty())
        return;
    // The next insertion index for each part and group. Two copies in a group of 4 zones get 4 and
    // 5; since nothing is linked in this loop, the source addresses stay valid throughout.
    std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> nextFree;
    std::vector<std::shared_ptr<ZoneHandOff>> handOffs;
    std::vector<ZoneAddress> added;
    for (const auto& a : kept)
    {
        const auto& source = *zoneAt(a.part, a.group, a.zone);
        const auto key = std::make_pair(a.part, a.group);
        // The group's size is used only on its first visit; later visits keep the index already
        // counted up. `fresh` also creates the group's one hand-off, so the search below always
        // finds it.
        auto [at, fresh] = nextFree.try_emplace(key, groupAt(a.part, a.group)->zones.size());
        if (fresh)
        {
            auto h = std::make_shared<ZoneHandOff>();
            h->part = a.part;
            h->group = a.group;
            handOffs.push_back(std::move(h));
        }
        auto& handOff =
            *std::find_if(handOffs.begin(), handOffs.end(),
                          [&](const auto& h) { return h->part == a.part && h->group == a.group; })
                 ->get();
        auto zone = std::make_unique<Zone>();
        zone->engine = this;
        // The copy goes through JSON directly from the live zone, so the clipboard keeps its
        // content.
        json::zoneFromJson(json::zoneToJson(source), *zone);
        zone->attachSamplesAfterUnstream(*this);
        // Set after the JSON is read, which could otherwise overwrite it with the source's name.
        zone->name = source.getName() + " (copy)";
        added.push_back({a.part, a.group, static_cast<std::int32_t>(at->second)});
        handOff.zones.emplace_back(at->second, std::move(zone));
        ++at->second;
    }

    for (const auto& h : handOffs)
        h->prepareRoom(*this);
    auto undo = std::make_unique<undo::ZonesDeleteOnUndoItem>();
    undo->setZones(added);
    undoHistory->storeUndoStep(*this, std::move(undo));

    // All groups are linked in one audio callback, followed by a single structure change notice.
    messageController->postAudioAndReplyCallbacks(
        [handOffs](Engine& e)
        {
            for (const auto& h : handOffs)
                linkZones(e, *h);
            e.messageController->postStructureChanged();
        },
        [this, added](const Engine&) { selectAddedItems(added); });
}

void Engine::copyVariant(std::int32_t variant)
{
    // Every early return in this method comes before `store`, so a refused copy leaves the
    // clipboard as it was.
    const auto lead = selectionManager->leadZoneOfSelectedPart();
    if (!lead.isValidZoneIn(*this) || variant < 0 || variant >= Zone::maxVariantsPerZone)
        return;
    const auto& v = zoneAt(lead.part, lead.group, lead.zone)
                        ->variantData.variants[static_cast<std::size_t>(variant)];
    if (!v.active || !sampleManager)
        return;
    auto sample = sampleManager->getSample(v.sampleID);
    if (!sample)
        return;
    const auto type = clipboard.store(Clipboard::VARIANT, v, {});
    // The clipboard becomes a shared owner, so the sample outlives the removal of the zone it came
    // from for as long as it is held.
    clipboard.setHeldSamples({std::move(sample)});
    sendClipboardTypeToClient(*this, type);
}

void Engine::pasteVariant(std::int32_t variant)
{
    if (clipboard.contentType != Clipboard::VARIANT)
        return;
    const auto lead = selectionManager->leadZoneOfSelectedPart();
    if (!lead.isValidZoneIn(*this))
        return;
    // Restored into a local value first: an unreadable or inactive variant ends the paste before
    // the zone or the undo history is touched.
    Zone::SingleVariant pasted{};
    try
    {
        if (!clipboard.restoreInto(Clipboard::VARIANT, 0, pasted) || !pasted.active)
            return;
    }
    catch (const std::exception& e)
    {
        reportUnreadableItem(*this, "Unable to Paste Variant", e);
        return;
    }
    const auto& zone = *zoneAt(lead.part, lead.group, lead.zone);
    const auto count = zone.activeVariantCount();
    if (count >= Zone::maxVariantsPerZone)
    {
        messageController->reportErrorToClient(
            "Unable to Paste Variant", "This zone already has the most variants a zone can hold.");
        return;
    }
    // Stored only after the last refusal, and before the change is posted.
    undo::storeZoneVariantsUndo(*this, {lead}, -1, 0);
    // Clamped to 0..count, so the variants stay contiguous. With 3 active, `variant` 0 gives 1, 9
    // gives 3 and -1 gives 0. The sum is done in 64 bits so that the largest 32-bit value cannot
    // overflow.
    const auto index = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(variant) + 1, 0, count));
    // The sample is resolved here, so that the audio half takes no lock.
    std::shared_ptr<sample::Sample> sample;
    if (sampleManager)
        sample = sampleManager->getSample(sampleManager->resolveAlias(pasted.sampleID));
    // Receives a sample reference from the audio half, so that it is dropped in the serial half
    // and not on the audio thread.
    auto released = std::make_shared<std::shared_ptr<sample::Sample>>();
    // The id is captured with the address because another zone may stand there by the time this
    // runs; the insertion is then skipped, though the client is still refreshed.
    messageController->postAudioAndReplyCallbacks(
        [lead, index, pasted, sample, released, id = zone.id](Engine& e)
        {
            auto* z = e.zoneAt(lead.part, lead.group, lead.zone);
            if (z && z->id == id)
                z->insertVariant(index, pasted, sample, released.get());
        },
        [this, released](const Engine&)
        {
            released->reset();
            sendFullRefreshToClient();
        });
}

void Engine::createEmptyZone(std::int32_t part, std::int32_t group, KeyboardRange keyRange,
                             VelocityRange velocityRange)
{
    // The selection supplies both values first; a part or group of 0 or above then replaces its
    // own one.
    auto [p, g] = selectionManager->partAndGroupForNewZones(*this);
    if (part >= 0)
        p = part;
    if (group >= 0)
        g = group;
    if (!isPartNumber(p) || g < 0 || g > maxGroupIndexForNewZones)
        return;
    const auto& target = *patch->parts[static_cast<std::size_t>(p)];

    auto zone = std::make_unique<Zone>();
    zone->engine = this;
    zone->mapping.keyboardRange = keyRange;
    zone->mapping.velocityRange = velocityRange;
    // The middle of the key range, rounded down: keys 60 to 71 give 65.
    zone->mapping.rootKey = static_cast<std::int16_t>((keyRange.keyStart + keyRange.keyEnd) / 2);
    const auto inUse = zoneNamesOfPart(target);
    std::string name = "Empty Zone";
    // Numbering starts at 2, so with "Empty Zone" and "Empty Zone (2)" taken the result is "Empty
    // Zone (3)".
    for (int n = 2; inUse.contains(name); ++n)
        name = "Empty Zone (" + std::to_string(n) + ")";
    zone->name = std::move(name);

    undo::storeZonesDeleteOnUndo(*this, static_cast<std::int16_t>(p), g);

    auto handOff = std::make_shared<ZoneHandOff>();
    handOff->part = p;
    handOff->group = g;
    handOff->newGroups = groupsToCreate(target, g);
    if (!handOff->newGroups.empty())
        handOff->newGroups.back()->reserveZones(1);
    // The largest index stands for the end of the group, whatever its size when the audio half
    // runs.
    handOff->zones.emplace_back(std::numeric_limits<std::size_t>::max(), std::move(zone));
    handOff->prepareRoom(*this);
    messageController->postAudioAndReplyCallbacks(
        [handOff](Engine& e)
        {
            linkZones(e, *handOff);
            e.messageController->postStructureChanged();
        },
        [this, p, g](const Engine&)
        {
            // Looked up again after linking; the new zone went in at the end, so the last index is
            // the one to select.
            const auto* added = groupAt(p, g);
            if (!added || added->zones.empty())
                return;
            const auto z = static_cast<std::int32_t>(added->zones.size()) - 1;
            selectionManager->selectAction(*this, {p, g, z, true, true, true, true});
        });
}
} // namespace klvn::engine
