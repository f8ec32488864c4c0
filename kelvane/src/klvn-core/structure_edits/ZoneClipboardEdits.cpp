// The clipboard's copies and pastes of zones and variants, zone duplication and new empty zones.
#include "engine/Clipboard.h"
#include "structure_edits/ClipboardEdits.h"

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
#include "engine/Patch.h"
#include "engine/StructureRoom.h"
#include "engine/Zone.h"
#include "json/ClipboardJson.h"
#include "json/ZoneGroupJson.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "sample/SampleManager.h"
#include "selection/EngineSelection.h"
#include "selection/SelectionManager.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoHistory.h"
#include "utils/Logging.h"

namespace klvn::structure_edits
{
using engine::Clipboard;
using engine::Engine;
using engine::Group;
using engine::GroupListRoom;
using engine::KeyboardRange;
using engine::makeUniqueCopyName;
using engine::Part;
using engine::VelocityRange;
using engine::Zone;
using engine::ZoneAddress;
using engine::ZoneListRoom;

// Called after a successful copy with the type that the clipboard's store returned, so the client
// learns what can be pasted.
void sendClipboardTypeToClient(Engine& engine, Clipboard::ContentType type)
{
    messaging::client::sendToClient(
        messaging::client::EngineToClientMessageId::clipboardContentType, type,
        *engine.messageController);
}

namespace
{
// Guards the cast to an unsigned index into the patch's parts; a negative number would otherwise
// turn into a huge index.
bool isPartNumber(std::int32_t part) noexcept
{
    return part >= 0 && part < Engine::numParts;
}

// The empty groups a part needs so that group index `group` exists, built on this side so that
// the audio half only links them.
std::vector<std::unique_ptr<Group>> groupsToCreate(const Part& part, std::int32_t group)
{
    // With 2 groups in the part and group 4 wanted, n runs over 2, 3 and 4 and three groups are
    // made, the last of them being the wanted one. If the group exists already, the result is
    // empty.
    std::vector<std::unique_ptr<Group>> made;
    std::vector<std::string> names;
    for (auto n = part.groups.size(); n < static_cast<std::size_t>(group) + 1; ++n)
    {
        auto g = std::make_unique<Group>();
        // The groups made so far are not in the part yet, so their names are handed over
        // separately for newGroupName to take into account.
        g->name = part.newGroupName(names);
        names.push_back(g->name);
        made.push_back(std::move(g));
    }
    return made;
}

// Zones on their way to one group, with the groups that must exist first.
struct ZoneHandOff
{
    // The hand-off owns its zones and groups through unique_ptr and so cannot be copied. Callers
    // keep it in a shared_ptr, which the audio callback can capture by value.
    std::int32_t part{-1};
    std::int32_t group{-1};
    std::vector<std::unique_ptr<Group>> newGroups;
    std::vector<std::pair<std::size_t, std::unique_ptr<Zone>>> zones; // insertion index, zone
    // Room for the part's and the group's lists, so that linking allocates nothing.
    GroupListRoom groupRoom;
    ZoneListRoom zoneRoom;

    // Serialization thread, once the zones and new groups are in.
    void prepareRoom(const Engine& e)
    {
        // The local part hides the member of the same name even within its own initializer, hence
        // this->part. The room covers what exists plus what arrives: 3 zones in the group and 2 on
        // their way need room for 5, while a group that is still to be made counts as 0. Adding
        // zones or groups after this call would leave the room too small.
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
    // Room has to be made before the first addGroup, or linking could allocate on the audio
    // thread. The function is noexcept, so an exception in here would end the program.
    handOff.groupRoom.makeRoom(part, handOff.newGroups.size());
    // The size is tested again for each group because an edit that ran earlier may have added
    // groups since the hand-off was built. Linking stops once the wanted index exists, and surplus
    // groups stay with the hand-off.
    for (auto& g : handOff.newGroups)
        if (part.groups.size() <= static_cast<std::size_t>(handOff.group))
            part.addGroup(std::move(g));
    if (auto* group = e.groupAt(handOff.part, handOff.group))
    {
        handOff.zoneRoom.makeRoom(*group, handOff.zones.size());
        // The order matters: each index counts the zones inserted before it. Three zones with
        // indices 2, 3 and 4 end up next to each other, in the order they were prepared.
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

void ClipboardEdits::copyZones(const std::vector<ZoneAddress>& zones)
{
    // Addresses without a zone are dropped first, so zoneAt can be dereferenced below. When
    // nothing is left, the clipboard keeps its previous content.
    const auto kept = existingZoneAddresses(engine, zones);
    if (kept.empty())
        return;
    std::vector<const Zone*> sources;
    std::vector<std::string> names;
    for (const auto& a : kept)
    {
        const auto* zone = engine.zoneAt(a.part, a.group, a.zone);
        sources.push_back(zone);
        // Names are kept beside the streamed zones at the same index; pasteZone looks them up by
        // that index to build the names of the new zones.
        names.push_back(zone->getName());
    }
    const auto type = engine.clipboard.store(Clipboard::ZONES, sources, std::move(names));
    sendClipboardTypeToClient(engine, type);
}

void ClipboardEdits::pasteZone(const ZoneAddress& into)
{
    if (engine.clipboard.contentType != Clipboard::ZONES)
        return;
    auto target = into;
    // Only the missing half of the target is filled in from the selection; a part or group the
    // caller did name is kept.
    if (target.part < 0 || target.group < 0)
    {
        const auto [p, g] = engine.selectionManager->partAndGroupForNewZones(engine);
        if (target.part < 0)
            target.part = p;
        if (target.group < 0)
            target.group = g;
    }
    // The upper limit on the group also bounds how many empty groups groupsToCreate may have to
    // build for a far-off index.
    if (!isPartNumber(target.part) || target.group < 0 || target.group > maxGroupIndexForNewZones)
        return;
    const auto& part = *engine.patch->parts[static_cast<std::size_t>(target.part)];

    auto inUse = zoneNamesOfPart(part);
    std::vector<std::unique_ptr<Zone>> made;
    // Each item is restored on its own: one that throws is reported and skipped, one that
    // restoreInto refuses is skipped quietly, and the rest are still pasted.
    for (std::size_t i = 0; i < engine.clipboard.streamedItems.size(); ++i)
    {
        auto zone = std::make_unique<Zone>();
        zone->engine = &engine;
        try
        {
            if (!engine.clipboard.restoreInto(Clipboard::ZONES, i, *zone))
                continue;
        }
        catch (const std::exception& e)
        {
            reportUnreadableItem(engine, "Unable to Paste Zone", e);
            continue;
        }
        const std::string source =
            i < engine.clipboard.itemNames.size() ? engine.clipboard.itemNames[i] : "";
        zone->name = makeUniqueCopyName(source, inUse);
        zone->attachSamplesAfterUnstream(engine);
        made.push_back(std::move(zone));
    }
    if (made.empty())
        return;

    const auto* group = engine.groupAt(target.part, target.group);
    // New zones go right behind target.zone if that zone exists, else to the end of the group; in
    // a group not yet made they start at 0. With 5 zones in the group, target.zone 1 gives first =
    // 2, while -1 or 9 gives 5.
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
    if (!handOff->newGroups.empty()) // a group not yet linked can take its zones' room now
        handOff->newGroups.back()->reserveZones(made.size());
    std::vector<ZoneAddress> added;
    // k counts the zones that were restored, not the clipboard's items, so a skipped item leaves
    // no gap in the indices. The addresses in added match the insertion indices one to one and
    // serve both the undo step and the selection afterwards.
    for (std::size_t k = 0; k < made.size(); ++k)
    {
        added.push_back({target.part, target.group, static_cast<std::int32_t>(first + k)});
        handOff->zones.emplace_back(first + k, std::move(made[k]));
    }

    // Comes after the loop above because the room is computed from the final number of zones and
    // new groups.
    handOff->prepareRoom(engine);
    auto undo = std::make_unique<undo::ZonesDeleteOnUndoItem>();
    undo->setZones(added);
    engine.undoHistory->storeUndoStep(engine, std::move(undo));

    engine.messageController->postAudioAndReplyCallbacks(
        [handOff](Engine& e)
        {
            linkZones(e, *handOff);
            e.messageController->postStructureChanged();
        },
        [&engine = engine, added](const Engine&)
        { selection::EngineSelection(engine).selectAddedItems(added); });
}

void ClipboardEdits::duplicateZones(const std::vector<ZoneAddress>& zones)
{
    const auto kept = existingZoneAddresses(engine, zones);
    if (kept.empty())
        return;
    // Next insertion index for each (part, group), starting at the group's present size. Two
    // duplicates in a group of 4 zones get 4 and 5, although neither is linked yet.
    std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> nextFree;
    std::vector<std::shared_ptr<ZoneHandOff>> handOffs;
    std::vector<ZoneAddress> added;
    for (const auto& a : kept)
    {
        const auto& source = *engine.zoneAt(a.part, a.group, a.zone);
        const auto key = std::make_pair(a.part, a.group);
        // try_emplace keeps an existing entry, so the group's size is used only when the group is
        // first met. The fresh flag then creates exactly one hand-off for that group.
        auto [at, fresh] = nextFree.try_emplace(key, engine.groupAt(a.part, a.group)->zones.size());
        if (fresh)
        {
            auto h = std::make_shared<ZoneHandOff>();
            h->part = a.part;
            h->group = a.group;
            handOffs.push_back(std::move(h));
        }
        // The search cannot fail, because a hand-off was pushed the first time this part and group
        // came up.
        auto& handOff =
            *std::find_if(handOffs.begin(), handOffs.end(),
                          [&](const auto& h) { return h->part == a.part && h->group == a.group; })
                 ->get();
        auto zone = std::make_unique<Zone>();
        zone->engine = &engine;
        // The copy is made by writing the source to JSON and reading it into the new zone. Samples
        // are attached afterwards and the name is set last, replacing whatever the stream carried.
        json::zoneFromJson(json::zoneToJson(source), *zone);
        zone->attachSamplesAfterUnstream(engine);
        zone->name = source.getName() + " (copy)";
        added.push_back({a.part, a.group, static_cast<std::int32_t>(at->second)});
        handOff.zones.emplace_back(at->second, std::move(zone));
        ++at->second;
    }

    // Waits until all sources are handled, since a group's zone count is final only then. No
    // groups have to be made here, as each duplicate goes into the group of its source.
    for (const auto& h : handOffs)
        h->prepareRoom(engine);
    // One undo step and one posted callback cover all the groups, so a duplication across several
    // groups is undone as a whole.
    auto undo = std::make_unique<undo::ZonesDeleteOnUndoItem>();
    undo->setZones(added);
    engine.undoHistory->storeUndoStep(engine, std::move(undo));

    engine.messageController->postAudioAndReplyCallbacks(
        [handOffs](Engine& e)
        {
            for (const auto& h : handOffs)
                linkZones(e, *h);
            e.messageController->postStructureChanged();
        },
        [&engine = engine, added](const Engine&)
        { selection::EngineSelection(engine).selectAddedItems(added); });
}

void ClipboardEdits::copyVariant(std::int32_t variant)
{
    const auto lead = engine.selectionManager->leadZoneOfSelectedPart();
    // The lead zone and the variant number are both checked before they are used as indices; the
    // variant must lie between 0 and maxVariantsPerZone - 1.
    if (!lead.isValidZoneIn(engine) || variant < 0 || variant >= Zone::maxVariantsPerZone)
        return;
    const auto& v = engine.zoneAt(lead.part, lead.group, lead.zone)
                        ->variantData.variants[static_cast<std::size_t>(variant)];
    if (!v.active || !engine.sampleManager)
        return;
    auto sample = engine.sampleManager->getSample(v.sampleID);
    if (!sample)
        return;
    const auto type = engine.clipboard.store(Clipboard::VARIANT, v, {});
    // The clipboard shares ownership of the sample, so the sample stays loaded for a later paste
    // even if the zone it came from is deleted.
    engine.clipboard.setHeldSamples({std::move(sample)});
    sendClipboardTypeToClient(engine, type);
}

void ClipboardEdits::pasteVariant(std::int32_t variant)
{
    if (engine.clipboard.contentType != Clipboard::VARIANT)
        return;
    const auto lead = engine.selectionManager->leadZoneOfSelectedPart();
    if (!lead.isValidZoneIn(engine))
        return;
    Zone::SingleVariant pasted{};
    try
    {
        // A failed restore or an inactive variant ends the paste quietly; only an exception is
        // reported to the client.
        if (!engine.clipboard.restoreInto(Clipboard::VARIANT, 0, pasted) || !pasted.active)
            return;
    }
    catch (const std::exception& e)
    {
        reportUnreadableItem(engine, "Unable to Paste Variant", e);
        return;
    }
    const auto& zone = *engine.zoneAt(lead.part, lead.group, lead.zone);
    const auto count = zone.activeVariantCount();
    if (count >= Zone::maxVariantsPerZone)
    {
        engine.messageController->reportErrorToClient(
            "Unable to Paste Variant", "This zone already has the most variants a zone can hold.");
        return;
    }
    // Stored after the last check that can refuse the paste, so a refused one leaves no undo step
    // behind.
    undo::storeZoneVariantsUndo(engine, {lead}, -1, 0);
    // The paste goes behind the given variant, limited to the active ones. With 3 active, variant
    // 1 gives index 2, -1 gives 0 and 7 gives 3. The sum is formed in 64 bits so that the largest
    // 32-bit number does not overflow.
    const auto index = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(variant) + 1, 0, count));
    // The sample is resolved here, so that the audio half takes no lock.
    std::shared_ptr<sample::Sample> sample;
    if (engine.sampleManager)
        sample =
            engine.sampleManager->getSample(engine.sampleManager->resolveAlias(pasted.sampleID));
    // A slot shared by both callbacks: insertVariant may leave a sample reference in it, and the
    // reply half empties it, so that dropping a last reference does not free a sample on the audio
    // thread.
    auto released = std::make_shared<std::shared_ptr<sample::Sample>>();
    engine.messageController->postAudioAndReplyCallbacks(
        [lead, index, pasted, sample, released, id = zone.id](Engine& e)
        {
            // The position is looked up again and the id compared, because the zone may have moved
            // or gone by now. On a mismatch nothing is inserted, but the reply still refreshes the
            // client.
            auto* z = e.zoneAt(lead.part, lead.group, lead.zone);
            if (z && z->id == id)
                z->insertVariant(index, pasted, sample, released.get());
        },
        [&engine = engine, released](const Engine&)
        {
            released->reset();
            engine.sendFullRefreshToClient();
        });
}

void ClipboardEdits::createEmptyZone(std::int32_t part, std::int32_t group, KeyboardRange keyRange,
                                     VelocityRange velocityRange)
{
    // The selection supplies defaults for both values, and each one that the caller gave as 0 or
    // above replaces its default.
    auto [p, g] = engine.selectionManager->partAndGroupForNewZones(engine);
    if (part >= 0)
        p = part;
    if (group >= 0)
        g = group;
    if (!isPartNumber(p) || g < 0 || g > maxGroupIndexForNewZones)
        return;
    const auto& target = *engine.patch->parts[static_cast<std::size_t>(p)];

    auto zone = std::make_unique<Zone>();
    zone->engine = &engine;
    zone->mapping.keyboardRange = keyRange;
    zone->mapping.velocityRange = velocityRange;
    // The root key is the middle of the range, rounded down: keys 61-72 give 133 / 2 = 66.
    zone->mapping.rootKey = static_cast<std::int16_t>((keyRange.keyStart + keyRange.keyEnd) / 2);
    const auto inUse = zoneNamesOfPart(target);
    // The first zone gets the plain name, later ones the first free number from 2 on: with "Empty
    // Zone" and "Empty Zone (2)" taken, the new one is "Empty Zone (3)".
    std::string name = "Empty Zone";
    for (int n = 2; inUse.contains(name); ++n)
        name = "Empty Zone (" + std::to_string(n) + ")";
    zone->name = std::move(name);

    undo::storeZonesDeleteOnUndo(engine, static_cast<std::int16_t>(p), g);

    auto handOff = std::make_shared<ZoneHandOff>();
    handOff->part = p;
    handOff->group = g;
    handOff->newGroups = groupsToCreate(target, g);
    if (!handOff->newGroups.empty())
        handOff->newGroups.back()->reserveZones(1);
    // The largest size_t lies past the end of any list, so no position is fixed in advance. The
    // reply half relies on this and takes the group's last zone for the new one.
    handOff->zones.emplace_back(std::numeric_limits<std::size_t>::max(), std::move(zone));
    handOff->prepareRoom(engine);
    engine.messageController->postAudioAndReplyCallbacks(
        [handOff](Engine& e)
        {
            linkZones(e, *handOff);
            e.messageController->postStructureChanged();
        },
        [&engine = engine, p, g](const Engine&)
        {
            // Looked up again instead of captured, since the group may have been created only by
            // the audio half. The check for an empty list also keeps size - 1 from becoming -1.
            const auto* added = engine.groupAt(p, g);
            if (!added || added->zones.empty())
                return;
            const auto z = static_cast<std::int32_t>(added->zones.size()) - 1;
            engine.selectionManager->selectAction(engine, {p, g, z, true, true, true, true});
        });
}
} // namespace klvn::structure_edits
