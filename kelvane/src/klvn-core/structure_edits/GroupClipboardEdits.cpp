// The clipboard's copies and pastes of groups and parts, group duplication, and the
// initialisation and duplication of whole parts.
//
// Groups are built and read here completely (zones and samples included), the undo step is
// stored, and an audio half only inserts the ready groups.
#include "engine/Clipboard.h"
#include "structure_edits/ClipboardEdits.h"

#include <tao/json/value.hpp>

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "json/EngineState.h"
#include "json/PartJson.h"
#include "engine/StructureRoom.h"
#include "json/PartNamesJson.h"
#include "json/SelectionStateJson.h"
#include "json_records/StreamContext.h"
#include "json/ZoneGroupJson.h"
#include "messaging/MessageController.h"
#include "sample/SampleManager.h"
#include "selection/EngineSelection.h"
#include "selection/SelectionManager.h"
#include "engine/MacroValueFlush.h"
#include "engine/Patch.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoItems.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::structure_edits
{
using engine::Clipboard;
using engine::Engine;
using engine::Group;
using engine::GroupListRoom;
using engine::makeUniqueCopyName;
using engine::Part;
using engine::ZoneAddress;

namespace
{
// The index is tested as a signed number before callers cast it to size_t; a -1 cast first would
// become a huge index into the parts array.
bool isPartSlot(std::int32_t part) noexcept
{
    return part >= 0 && part < Engine::numParts;
}

// After a part slot was replaced as a whole (audio paused): the engine applies its
// configuration, the selection drops what is gone, the slot forgets its file and the editor is
// refreshed.
void afterPartReplaced(Engine& engine, std::int16_t part)
{
    // Callers finish their writes to the slot's configuration before calling this, so the engine
    // applies the final channel, route and active flag.
    engine.onPartConfigurationUpdated();
    auto& sm = *engine.selectionManager;
    // The address names the whole part: -1 stands for no particular group and no particular zone.
    sm.fixSelectionAfterRemoval(engine, true, {part, -1, -1}, {});
    sm.clearPartPath(part);
    sm.sendPatchPathsToClient(engine);
    selection::EngineSelection(engine).sendPartNamesToClient(part);
    engine.sendFullRefreshToClient();
}

// Reads a part text into slot `part`, all or nothing: the text is parsed before the part
// changes.
void readPartText(Engine& engine, std::int16_t part, const std::string& text)
{
    // A throw from the parse or from the read below ends in the caller's catch block, which
    // reports it and then lets audio restart.
    const auto document = json::parseStream(text, false);
    json::partFromJson(document, *engine.patch->parts[static_cast<std::size_t>(part)]);
}
} // namespace

void ClipboardEdits::copyGroups(const std::vector<ZoneAddress>& groups)
{
    const auto kept = existingGroupAddresses(engine, groups);
    // With no existing group left in the request, the clipboard keeps its former content and the
    // client is sent nothing.
    if (kept.empty())
        return;
    std::vector<const Group*> sources;
    for (const auto& a : kept)
        sources.push_back(engine.groupAt(a.part, a.group));
    const auto type = engine.clipboard.store(Clipboard::GROUPS, sources, {});
    sendClipboardTypeToClient(engine, type);
}

void ClipboardEdits::pasteGroup(const ZoneAddress& after, bool withZones)
{
    // Only the part of `after` is checked here, because it is used as an index next. An
    // out-of-range group is accepted and means "append", as decided below.
    if (engine.clipboard.contentType != Clipboard::GROUPS || !isPartSlot(after.part))
        return;
    auto& part = *engine.patch->parts[static_cast<std::size_t>(after.part)];
    // Only names in the target part count as taken; groups of other parts may share a name with a
    // pasted one.
    std::set<std::string> inUse;
    for (const auto& g : part.groups)
        inUse.insert(g->name);

    // A vector of unique_ptr can't be copied, so it is held through a shared_ptr, which leaves the
    // audio lambda that captures it copyable.
    auto made = std::make_shared<std::vector<std::unique_ptr<Group>>>();
    // Each item is read on its own, so one that fails costs only itself. With three items and the
    // second unreadable, two groups are made and they take neighbouring places.
    for (std::size_t j = 0; j < engine.clipboard.streamedItems.size(); ++j)
    {
        auto group = newGroupFor(part);
        try
        {
            // A false result skips the item silently; only an exception is reported to the client.
            if (!engine.clipboard.restoreInto(Clipboard::GROUPS, j, *group))
                continue;
        }
        catch (const std::exception& e)
        {
            engine.messageController->reportErrorToClient(
                "Unable to Paste Group",
                std::string("A copied item could not be read: ") + e.what());
            continue;
        }
        group->name = makeUniqueCopyName(group->name, inUse);
        if (!withZones)
            group->zones.clear();
        made->push_back(std::move(group));
    }
    // Tested before the undo step is stored, so a paste that produced no group leaves no empty
    // step in the history.
    if (made->empty())
        return;

    const auto count = static_cast<std::int32_t>(part.groups.size());
    // Index of the first pasted group. In a part with 4 groups, `after.group` 1 gives 2, right
    // behind the named group, while -1 or 4 gives 4, the end of the list.
    const std::int32_t first = after.group >= 0 && after.group < count ? after.group + 1 : count;
    const auto n = static_cast<std::int32_t>(made->size());
    std::vector<undo::GroupPlace> places;
    std::vector<ZoneAddress> added;
    for (std::int32_t k = 0; k < n; ++k)
    {
        // These are the places the groups will have once inserted, worked out in advance: `first`
        // 2 with three groups gives 2, 3 and 4. They hold only if the audio half inserts in the
        // same order from the same index.
        places.emplace_back(static_cast<std::int16_t>(after.part), first + k);
        added.push_back({after.part, first + k, -1});
    }
    auto undo = std::make_unique<undo::GroupsDeleteOnUndoItem>();
    undo->setGroups(places);
    engine.undoHistory->storeUndoStep(engine, std::move(undo));

    // Room for the part's list and the new groups' voice-manager records, so that linking them
    // allocates nothing.
    auto room = std::make_shared<GroupListRoom>(part.groups.size() + made->size());
    for (const auto& g : *made)
        room->prepareRegistration(*g);
    // The lambdas capture the part's index, not the `part` reference, and the audio half looks the
    // part up again in the engine it is given.
    engine.messageController->postAudioAndReplyCallbacks(
        [made, room, p = after.part, first](Engine& e)
        {
            auto& target = *e.patch->parts[static_cast<std::size_t>(p)];
            // Room for the whole batch is made before the first insertion, not group by group.
            room->makeRoom(target, made->size());
            auto at = static_cast<std::size_t>(first);
            for (auto& g : *made)
            {
                // The raw pointer is taken before the move, which leaves `g` null; registration
                // needs the group after the part has become its owner.
                auto* added = g.get();
                target.insertGroup(std::move(g), at++);
                room->registerGroup(e, *added);
            }
        },
        [&engine = engine, p = after.part, first, n, added](const Engine&)
        {
            // Groups that stood at `first` or later now sit `n` places higher, so the collapsed
            // marks are shifted before the new structure goes out to the client.
            engine.selectionManager->shiftCollapsedGroups(p, first, n);
            engine.sendAllPartsStructureToClient();
            // Selecting comes last: the addresses in `added` name the new groups only after the
            // insertion, and by now the client has been sent the structure containing them.
            selection::EngineSelection(engine).selectAddedItems(added);
        });
}

void ClipboardEdits::duplicateGroups(const std::vector<ZoneAddress>& groups)
{
    const auto kept = existingGroupAddresses(engine, groups);
    if (kept.empty())
        return;
    // For each part, the index its next copy will take. Duplicating groups 1 and 3 of a part with
    // 5 groups gives places 5 and 6 and leaves 7 here.
    std::map<std::int32_t, std::int32_t> nextFree;
    auto made = std::make_shared<std::vector<std::pair<std::int32_t, std::unique_ptr<Group>>>>();
    std::vector<undo::GroupPlace> places;
    std::vector<ZoneAddress> added;
    for (const auto& a : kept)
    {
        auto& part = *engine.patch->parts[static_cast<std::size_t>(a.part)];
        const auto& source = *engine.groupAt(a.part, a.group);
        auto group = newGroupFor(part);
        // The copy is made by writing the source to JSON and reading that into a new group. A
        // throw here leaves before the undo step is stored and before the patch is touched.
        json::groupFromJson(json::groupToJson(source), *group);
        group->name = source.name + " (copy)";
        // try_emplace sets the starting index only when a part is met for the first time; later
        // copies in that part find the advanced count through `at`.
        auto [at, fresh] =
            nextFree.try_emplace(a.part, static_cast<std::int32_t>(part.groups.size()));
        places.emplace_back(static_cast<std::int16_t>(a.part), at->second);
        added.push_back({a.part, at->second, -1});
        ++at->second;
        // The part index travels with each group, since one request may name groups in several
        // parts.
        made->emplace_back(a.part, std::move(group));
    }

    // A single undo step covers the copies in all parts.
    auto undo = std::make_unique<undo::GroupsDeleteOnUndoItem>();
    undo->setGroups(places);
    engine.undoHistory->storeUndoStep(engine, std::move(undo));

    // One room per part that receives groups, with the new groups' voice-manager records.
    auto rooms = std::make_shared<std::map<std::int32_t, GroupListRoom>>();
    // After the loop above, `count` is the old number of groups plus the copies, which is the full
    // length the part's list will reach: 5 groups and 2 copies make 7.
    for (const auto& [p, count] : nextFree)
        rooms->emplace(p, GroupListRoom(static_cast<std::size_t>(count)));
    for (const auto& [p, g] : *made)
        rooms->at(p).prepareRegistration(*g);
    engine.messageController->postAudioAndReplyCallbacks(
        [made, rooms](Engine& e)
        {
            for (auto& [p, g] : *made)
            {
                auto& part = *e.patch->parts[static_cast<std::size_t>(p)];
                // The lookup can't miss: each part in `made` also received an entry in `nextFree`,
                // from which the rooms were built.
                auto& room = rooms->find(p)->second;
                room.makeRoom(part, 1);
                auto* added = g.get();
                // Adding in the order of `made` gives the copies the indices already recorded for
                // undo and selection.
                part.addGroup(std::move(g));
                room.registerGroup(e, *added);
            }
            // The structure refresh is requested once, after the last copy is linked, and not by
            // the serial half as in pasteGroup.
            e.messageController->postStructureChanged();
        },
        [&engine = engine, added](const Engine&)
        { selection::EngineSelection(engine).selectAddedItems(added); });
}

void ClipboardEdits::copyPart(std::int16_t part)
{
    if (!isPartSlot(part))
        return;
    // Running macro glides end at their targets on the audio side, which advances them; the
    // part is streamed once that has happened (at once while audio is stopped).
    engine.messageController->postAudioAndReplyCallbacks(
        [](Engine& e) { e.flushPendingMacroValues(); },
        [&engine = engine, part](const Engine&)
        {
            // The part is looked up in the reply, not when the request came in, so the copy holds
            // what the slot contains after the flush.
            const auto& source = *engine.patch->parts[static_cast<std::size_t>(part)];
            Clipboard::ContentType type{Clipboard::NONE};
            {
                // The inner scope limits the PART stream reason to the store call; `type` is
                // declared outside because it is sent at the end.
                json::ScopedStreamReason reason(json::StreamReason::PART);
                type = engine.clipboard.store(Clipboard::PART, source,
                                              {std::string(json::fieldText(source.names.name))});
            }
            // The part's samples stay loaded while it is held, so a later paste finds them even
            // when the source part was cleared meanwhile.
            std::vector<std::shared_ptr<sample::Sample>> held;
            if (engine.sampleManager)
                for (const auto& id : source.getSamplesUsedByPart())
                    if (auto sample = engine.sampleManager->getSample(id))
                        held.push_back(std::move(sample));
            engine.clipboard.setHeldSamples(std::move(held));
            sendClipboardTypeToClient(engine, type);
        });
}

void ClipboardEdits::pastePart(std::int16_t part)
{
    // The content is checked now, but the paste runs later; the `restored` test below covers a
    // clipboard that can no longer supply a part by then.
    if (!isPartSlot(part) || engine.clipboard.contentType != Clipboard::PART)
        return;
    // The step is requested before the slot is overwritten, as it has to bring back the slot's
    // former content.
    undo::storePartStreamRestore(engine, part, "Paste Part", 0);
    engine.messageController->stopAudioThreadThenRunOnSerial(
        [&engine = engine, part](const Engine&)
        {
            auto& controller = *engine.messageController;
            try
            {
                // Voices may still be playing zones that the replacement removes, so sounds end
                // before the slot is touched.
                engine.stopAllSounds();
                auto& slot = *engine.patch->parts[static_cast<std::size_t>(part)];
                // Taken by value, because restoring overwrites the slot's configuration along with
                // the rest.
                const auto channel = slot.configuration.channel;
                const auto route = slot.configuration.route;
                bool restored{false};
                {
                    json::ScopedStreamReason reason(json::StreamReason::PART);
                    restored = engine.clipboard.restoreInto(Clipboard::PART, 0, slot);
                }
                if (!restored)
                {
                    controller.reportErrorToClient("Unable to Paste Part",
                                                   "The clipboard no longer holds a part.");
                    // This early return skips the restart at the end of the lambda, so it needs
                    // its own; without it audio would stay stopped.
                    controller.restartAudioThreadFromSerial();
                    return;
                }
                // The slot keeps where it listens and where it plays to.
                slot.configuration.channel = channel;
                slot.configuration.route = route;
                afterPartReplaced(engine, part);
            }
            catch (const std::exception& e)
            {
                controller.reportErrorToClient("Paste Part Error",
                                               std::string("Unable to paste the part ") + e.what());
            }
            // Placed after the catch block so that success and failure both reach it.
            controller.restartAudioThreadFromSerial();
        });
}

void ClipboardEdits::initializePart(std::int16_t part)
{
    if (!isPartSlot(part))
        return;
    undo::storePartStreamRestore(engine, part, "Initialize Part", 0);
    engine.messageController->stopAudioThreadThenRunOnSerial(
        [&engine = engine, part](const Engine&)
        {
            try
            {
                engine.stopAllSounds();
                auto& slot = *engine.patch->parts[static_cast<std::size_t>(part)];
                // Unlike pastePart, this also saves `active`: resetting a part's content must not
                // switch the slot on or off.
                const auto active = slot.configuration.active;
                const auto channel = slot.configuration.channel;
                const auto route = slot.configuration.route;
                std::string fresh;
                {
                    // A temporary blank part with the same index supplies the default state as
                    // text. Reading that text into the existing slot keeps the Part object in
                    // place instead of swapping it for another.
                    const Part blank(part);
                    fresh = json::toText(json::partToJson(blank), false);
                }
                readPartText(engine, part, fresh);
                // The slot keeps whether it is in use, where it listens and where it plays to.
                slot.configuration.active = active;
                slot.configuration.channel = channel;
                slot.configuration.route = route;
                // The part's selection state is reset before afterPartReplaced, so the full
                // refresh sent there follows the reset.
                engine.selectionManager->replaceStateOfPart(part, json::SelectionState{});
                afterPartReplaced(engine, part);
            }
            catch (const std::exception& e)
            {
                engine.messageController->reportErrorToClient(
                    "Initialize Part Error",
                    std::string("Unable to initialize the part ") + e.what());
            }
            engine.messageController->restartAudioThreadFromSerial();
        });
}

void ClipboardEdits::duplicatePart(std::int16_t source)
{
    if (!isPartSlot(source))
        return;
    // The free slot is chosen from the flags as the edits queued before this one leave them.
    undo::settleBeforeCapture(engine);
    std::int16_t free{-1};
    // The `free < 0` condition stops at the lowest inactive slot: with parts 0, 1 and 3 active,
    // `free` becomes 2.
    for (std::int16_t p = 0; p < Engine::numParts && free < 0; ++p)
        if (!engine.patch->parts[static_cast<std::size_t>(p)]->configuration.active)
            free = p;
    if (free < 0)
    {
        engine.messageController->reportErrorToClient("Unable to Duplicate Part",
                                                      "All sixteen part slots are in use.");
        // Nothing has been stored or stopped yet, so this exit has no audio to restart.
        return;
    }
    // The undo step concerns the slot that will be filled; the source part is only read.
    undo::storePartStreamRestore(engine, free, "Duplicate Part", 0);
    flushMacroValuesBeforeStreaming(engine);
    std::string text;
    {
        json::ScopedStreamReason reason(json::StreamReason::PART);
        // The source is turned into text before the audio stop is requested, so the pause only has
        // to cover reading it into the free slot. The lambda then owns the text.
        text = json::toText(
            json::partToJson(*engine.patch->parts[static_cast<std::size_t>(source)]), false);
    }
    engine.messageController->stopAudioThreadThenRunOnSerial(
        [&engine = engine, free, text = std::move(text)](const Engine&)
        {
            try
            {
                {
                    // Read as a part document: the slot keeps its own MIDI channel.
                    json::ScopedStreamReason reason(json::StreamReason::PART);
                    readPartText(engine, free, text);
                }
                // The slot was picked for being inactive, so it is switched on explicitly whatever
                // the text says, and before afterPartReplaced has the engine apply the
                // configuration.
                engine.patch->parts[static_cast<std::size_t>(free)]->configuration.active = true;
                afterPartReplaced(engine, free);
            }
            catch (const std::exception& e)
            {
                engine.messageController->reportErrorToClient(
                    "Duplicate Part Error",
                    std::string("Unable to duplicate the part ") + e.what());
            }
            // Reached after a failed read too, since the catch block above doesn't return.
            engine.messageController->restartAudioThreadFromSerial();
        });
}
} // namespace klvn::structure_edits
