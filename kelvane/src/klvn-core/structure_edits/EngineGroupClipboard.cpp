// The engine's group clipboard and group duplication, and the copy, paste, initialisation and
// duplication of whole parts.
//
// Groups are built and read here completely (zones and samples included), the undo step is
// stored, and an audio half only inserts the ready groups. A part paste replaces a live part as a
// whole, so it runs with the audio thread paused, and every way out of it restarts audio.
#include "structure_edits/EngineClipboard.h"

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
#include "json/StreamContext.h"
#include "json/ZoneGroupJson.h"
#include "messaging/MessageController.h"
#include "sample/SampleManager.h"
#include "selection/SelectionManager.h"
#include "engine/MacroValueFlush.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoItems.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::engine
{
namespace
{
bool isPartSlot(std::int32_t part) noexcept
{
    return part >= 0 && part < Engine::numParts;
}

// After a part slot was replaced as a whole (audio paused): the engine applies its
// configuration, the selection drops what is gone, the slot forgets its file and the editor is
// refreshed.
void afterPartReplaced(Engine& engine, std::int16_t part)
{
    engine.onPartConfigurationUpdated();
    auto& sm = *engine.selectionManager;
    sm.fixSelectionAfterRemoval(engine, true, {part, -1, -1}, {});
    sm.clearPartPath(part);
    sm.sendPatchPathsToClient(engine);
    engine.sendPartNamesToClient(part);
    engine.sendFullRefreshToClient();
}

// Reads a part text into slot `part`, all or nothing: the text is parsed before the part
// changes.
void readPartText(Engine& engine, std::int16_t part, const std::string& text)
{
    const auto document = json::parseStream(text, false);
    json::partFromJson(document, *engine.patch->parts[static_cast<std::size_t>(part)]);
}
} // namespace

void Engine::copyGroups(const std::vector<ZoneAddress>& groups)
{
    const auto kept = existingGroupAddresses(*this, groups);
    if (kept.empty())
        return;
    std::vector<const Group*> sources;
    for (const auto& a : kept)
        sources.push_back(groupAt(a.part, a.group));
    const auto type = clipboard.store(Clipboard::GROUPS, sources, {});
    sendClipboardTypeToClient(*this, type);
}

void Engine::pasteGroup(const ZoneAddress& after, bool withZones)
{
    if (clipboard.contentType != Clipboard::GROUPS || !isPartSlot(after.part))
        return;
    auto& part = *patch->parts[static_cast<std::size_t>(after.part)];
    std::set<std::string> inUse;
    for (const auto& g : part.groups)
        inUse.insert(g->name);

    auto made = std::make_shared<std::vector<std::unique_ptr<Group>>>();
    for (std::size_t j = 0; j < clipboard.streamedItems.size(); ++j)
    {
        auto group = newGroupFor(part);
        try
        {
            if (!clipboard.restoreInto(Clipboard::GROUPS, j, *group))
                continue;
        }
        catch (const std::exception& e)
        {
            messageController->reportErrorToClient(
                "Unable to Paste Group",
                std::string("A copied item could not be read: ") + e.what());
            continue;
        }
        group->name = makeUniqueCopyName(group->name, inUse);
        if (!withZones)
            group->zones.clear();
        made->push_back(std::move(group));
    }
    if (made->empty())
        return;

    const auto count = static_cast<std::int32_t>(part.groups.size());
    const std::int32_t first = after.group >= 0 && after.group < count ? after.group + 1 : count;
    const auto n = static_cast<std::int32_t>(made->size());
    std::vector<undo::GroupPlace> places;
    std::vector<ZoneAddress> added;
    for (std::int32_t k = 0; k < n; ++k)
    {
        places.emplace_back(static_cast<std::int16_t>(after.part), first + k);
        added.push_back({after.part, first + k, -1});
    }
    auto undo = std::make_unique<undo::GroupsDeleteOnUndoItem>();
    undo->setGroups(places);
    undoHistory->storeUndoStep(*this, std::move(undo));

    // Room for the part's list and the new groups' voice-manager records, so that linking them
    // allocates nothing.
    auto room = std::make_shared<GroupListRoom>(part.groups.size() + made->size());
    for (const auto& g : *made)
        room->prepareRegistration(*g);
    messageController->postAudioAndReplyCallbacks(
        [made, room, p = after.part, first](Engine& e)
        {
            auto& target = *e.patch->parts[static_cast<std::size_t>(p)];
            room->makeRoom(target, made->size());
            auto at = static_cast<std::size_t>(first);
            for (auto& g : *made)
            {
                auto* added = g.get();
                target.insertGroup(std::move(g), at++);
                room->registerGroup(e, *added);
            }
        },
        [this, p = after.part, first, n, added](const Engine&)
        {
            selectionManager->shiftCollapsedGroups(p, first, n);
            sendAllPartsStructureToClient();
            selectAddedItems(added);
        });
}

void Engine::duplicateGroups(const std::vector<ZoneAddress>& groups)
{
    const auto kept = existingGroupAddresses(*this, groups);
    if (kept.empty())
        return;
    std::map<std::int32_t, std::int32_t> nextFree;
    auto made = std::make_shared<std::vector<std::pair<std::int32_t, std::unique_ptr<Group>>>>();
    std::vector<undo::GroupPlace> places;
    std::vector<ZoneAddress> added;
    for (const auto& a : kept)
    {
        auto& part = *patch->parts[static_cast<std::size_t>(a.part)];
        const auto& source = *groupAt(a.part, a.group);
        auto group = newGroupFor(part);
        json::groupFromJson(json::groupToJson(source), *group);
        group->name = source.name + " (copy)";
        auto [at, fresh] =
            nextFree.try_emplace(a.part, static_cast<std::int32_t>(part.groups.size()));
        places.emplace_back(static_cast<std::int16_t>(a.part), at->second);
        added.push_back({a.part, at->second, -1});
        ++at->second;
        made->emplace_back(a.part, std::move(group));
    }

    auto undo = std::make_unique<undo::GroupsDeleteOnUndoItem>();
    undo->setGroups(places);
    undoHistory->storeUndoStep(*this, std::move(undo));

    // One room per part that receives groups, with the new groups' voice-manager records.
    auto rooms = std::make_shared<std::map<std::int32_t, GroupListRoom>>();
    for (const auto& [p, count] : nextFree)
        rooms->emplace(p, GroupListRoom(static_cast<std::size_t>(count)));
    for (const auto& [p, g] : *made)
        rooms->at(p).prepareRegistration(*g);
    messageController->postAudioAndReplyCallbacks(
        [made, rooms](Engine& e)
        {
            for (auto& [p, g] : *made)
            {
                auto& part = *e.patch->parts[static_cast<std::size_t>(p)];
                auto& room = rooms->find(p)->second;
                room.makeRoom(part, 1);
                auto* added = g.get();
                part.addGroup(std::move(g));
                room.registerGroup(e, *added);
            }
            e.messageController->postStructureChanged();
        },
        [this, added](const Engine&) { selectAddedItems(added); });
}

void Engine::copyPart(std::int16_t part)
{
    if (!isPartSlot(part))
        return;
    // Running macro glides end at their targets on the audio side, which advances them; the
    // part is streamed once that has happened (at once while audio is stopped).
    messageController->postAudioAndReplyCallbacks(
        [](Engine& e) { e.flushPendingMacroValues(); },
        [this, part](const Engine&)
        {
            const auto& source = *patch->parts[static_cast<std::size_t>(part)];
            Clipboard::ContentType type{Clipboard::NONE};
            {
                json::ScopedStreamReason reason(json::StreamReason::PART);
                type = clipboard.store(Clipboard::PART, source,
                                       {std::string(json::fieldText(source.names.name))});
            }
            // The part's samples stay loaded while it is held, so a later paste finds them even
            // when the source part was cleared meanwhile.
            std::vector<std::shared_ptr<sample::Sample>> held;
            if (sampleManager)
                for (const auto& id : source.getSamplesUsedByPart())
                    if (auto sample = sampleManager->getSample(id))
                        held.push_back(std::move(sample));
            clipboard.setHeldSamples(std::move(held));
            sendClipboardTypeToClient(*this, type);
        });
}

void Engine::pastePart(std::int16_t part)
{
    if (!isPartSlot(part) || clipboard.contentType != Clipboard::PART)
        return;
    undo::storePartStreamRestore(*this, part, "Paste Part", 0);
    messageController->stopAudioThreadThenRunOnSerial(
        [this, part](const Engine&)
        {
            auto& controller = *messageController;
            try
            {
                stopAllSounds();
                auto& slot = *patch->parts[static_cast<std::size_t>(part)];
                const auto channel = slot.configuration.channel;
                const auto route = slot.configuration.route;
                bool restored{false};
                {
                    json::ScopedStreamReason reason(json::StreamReason::PART);
                    restored = clipboard.restoreInto(Clipboard::PART, 0, slot);
                }
                if (!restored)
                {
                    controller.reportErrorToClient("Unable to Paste Part",
                                                   "The clipboard no longer holds a part.");
                    controller.restartAudioThreadFromSerial();
                    return;
                }
                // The slot keeps where it listens and where it plays to.
                slot.configuration.channel = channel;
                slot.configuration.route = route;
                afterPartReplaced(*this, part);
            }
            catch (const std::exception& e)
            {
                controller.reportErrorToClient("Paste Part Error",
                                               std::string("Unable to paste the part ") + e.what());
            }
            controller.restartAudioThreadFromSerial();
        });
}

void Engine::initializePart(std::int16_t part)
{
    if (!isPartSlot(part))
        return;
    undo::storePartStreamRestore(*this, part, "Initialize Part", 0);
    messageController->stopAudioThreadThenRunOnSerial(
        [this, part](const Engine&)
        {
            try
            {
                stopAllSounds();
                auto& slot = *patch->parts[static_cast<std::size_t>(part)];
                const auto active = slot.configuration.active;
                const auto channel = slot.configuration.channel;
                const auto route = slot.configuration.route;
                std::string fresh;
                {
                    const Part blank(part);
                    fresh = json::toText(json::partToJson(blank), false);
                }
                readPartText(*this, part, fresh);
                // The slot keeps whether it is in use, where it listens and where it plays to.
                slot.configuration.active = active;
                slot.configuration.channel = channel;
                slot.configuration.route = route;
                selectionManager->replaceStateOfPart(part, json::SelectionState{});
                afterPartReplaced(*this, part);
            }
            catch (const std::exception& e)
            {
                messageController->reportErrorToClient(
                    "Initialize Part Error",
                    std::string("Unable to initialize the part ") + e.what());
            }
            messageController->restartAudioThreadFromSerial();
        });
}

void Engine::duplicatePart(std::int16_t source)
{
    if (!isPartSlot(source))
        return;
    // The free slot is chosen from the flags as the edits queued before this one leave them.
    undo::settleBeforeCapture(*this);
    std::int16_t free{-1};
    for (std::int16_t p = 0; p < numParts && free < 0; ++p)
        if (!patch->parts[static_cast<std::size_t>(p)]->configuration.active)
            free = p;
    if (free < 0)
    {
        messageController->reportErrorToClient("Unable to Duplicate Part",
                                               "All sixteen part slots are in use.");
        return;
    }
    undo::storePartStreamRestore(*this, free, "Duplicate Part", 0);
    flushMacroValuesBeforeStreaming(*this);
    std::string text;
    {
        json::ScopedStreamReason reason(json::StreamReason::PART);
        text =
            json::toText(json::partToJson(*patch->parts[static_cast<std::size_t>(source)]), false);
    }
    messageController->stopAudioThreadThenRunOnSerial(
        [this, free, text = std::move(text)](const Engine&)
        {
            try
            {
                {
                    // Read as a part document: the slot keeps its own MIDI channel.
                    json::ScopedStreamReason reason(json::StreamReason::PART);
                    readPartText(*this, free, text);
                }
                patch->parts[static_cast<std::size_t>(free)]->configuration.active = true;
                afterPartReplaced(*this, free);
            }
            catch (const std::exception& e)
            {
                messageController->reportErrorToClient(
                    "Duplicate Part Error",
                    std::string("Unable to duplicate the part ") + e.what());
            }
            messageController->restartAudioThreadFromSerial();
        });
}
} // namespace klvn::engine
