/*
 * Carries out the editor's edits to whole part slots: contents, configuration, names and the
 * active flag. An edit made here first stores its undo step from the state still in place, then
 * changes groups and configuration in an audio half, and finally lets a reply half repair
 * selection and names and inform the editor. Groups leave a part on the audio thread but are
 * handed over for destruction elsewhere. Copy, paste, initialize and duplicate go straight to
 * ClipboardEdits.
 */
#include "client/PartMessages.h"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json/PartNamesJson.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "engine/Patch.h"
#include "protocol/EngineToClientMessageId.h"
#include "selection/EngineSelection.h"
#include "selection/SelectionPayloads.h"
#include "structure_edits/ClipboardEdits.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{

void CopyPart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                      MessageController&)
{
    structure_edits::ClipboardEdits(engine).copyPart(part);
}

void PastePart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                       MessageController&)
{
    structure_edits::ClipboardEdits(engine).pastePart(part);
}

void ClearPart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                       MessageController& controller)
{
    // The range check comes before the narrowing to 16 bits, so a number too large for that type
    // cannot wrap round to a valid part.
    if (!isPart(part))
        return;
    const auto p = static_cast<std::int16_t>(part);
    // Taken before the audio half is posted, because that half empties the part the step must
    // bring back. The part's configuration, its active flag included, is not touched by this edit.
    undo::storePartStreamRestore(engine, p, "Clear Part", 0);
    controller.postAudioAndReplyCallbacks(
        [p](engine::Engine& e)
        {
            // The groups leave the tree here and are destroyed on the serialization thread.
            auto& groups = e.patch->parts[static_cast<std::size_t>(p)]->groups;
            for (auto& g : groups)
            {
                // Voices end while the group is still owned and linked to its part; only then is
                // the link cut and ownership given up.
                e.terminateVoicesForGroup(*g);
                g->parentPart = nullptr;
                e.messageController->postDestroyObject(g.release(), 1);
            }
            // Every pointer was released in the loop, so this drops empty entries and destroys no
            // group on the audio thread.
            groups.clear();
        },
        [target = &engine, p](const engine::Engine&)
        {
            // The reply is passed a const engine, so the changes below go through the captured
            // mutable pointer.
            auto& e = *target;
            auto& sm = *e.selectionManager;
            // The selection lets go of the removed groups before anything is sent, so the messages
            // that follow describe the part as it now stands.
            sm.fixSelectionAfterRemoval(e, false, {p, -1, -1}, {});
            json::storePartName(e.patch->parts[static_cast<std::size_t>(p)]->names, "Default Part");
            sm.clearPartPath(p);
            sm.sendPatchPathsToClient(e);
            selection::EngineSelection(e).sendPartNamesToClient(p);
            e.sendAllPartsStructureToClient();
            sendPartZoneMappingToClient(e, p);
        });
}

void UpdatePartFullConfig::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                  MessageController& controller)
{
    const auto part = std::get<0>(p);
    if (!isPart(part))
        return;
    const auto& config = std::get<1>(p);
    undo::storePartConfigUndo(engine, {{part, -1, -1}}, part, 0);
    // Compared here, while the old configuration is still in place; the audio half overwrites it.
    // Both halves use the result: the first to apply the keyswitch, the second to send the part
    // structure only when it is needed.
    const bool keyswitchChanged =
        config.defaultKeyswitch !=
        engine.patch->parts[static_cast<std::size_t>(part)]->configuration.defaultKeyswitch;
    auto* target = &engine;
    controller.postAudioAndReplyCallbacksUnlocked(
        [part, config, keyswitchChanged](engine::Engine& e)
        {
            auto& slot = *e.patch->parts[static_cast<std::size_t>(part)];
            slot.configuration = config;
            // This call takes no argument, so the new configuration has to be stored in the slot
            // first.
            if (keyswitchChanged)
                slot.applyDefaultKeyswitch();
            e.onPartConfigurationUpdated();
        },
        [target, part, keyswitchChanged](const engine::Engine&)
        {
            if (keyswitchChanged)
                target->sendPartStructureToClient(part);
        });
}

void UpdatePartNames::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                             MessageController& controller)
{
    const auto part = std::get<0>(p);
    if (!isPart(part))
        return;
    // Must precede the assignment below, or the step would hold the new names instead of the old
    // ones.
    undo::storePartNamesUndo(engine, {{part, -1, -1}}, part, 0);
    // The audio thread never reads names: they change here.
    engine.patch->parts[static_cast<std::size_t>(part)]->names = std::get<1>(p);
    controller.postUndoRedoRefresh();
    selection::EngineSelection(engine).sendPartNamesToClient(part);
}

namespace
{
// Gives the first slot whose active flag is off, or -1 when all are in use. With parts 0, 1 and 3
// active it returns 2.
std::int16_t lowestInactivePart(const engine::Engine& engine)
{
    for (std::int16_t p = 0; p < numParts; ++p)
        if (!engine.patch->parts[static_cast<std::size_t>(p)]->configuration.active)
            return p;
    return -1;
}

// Audio half: a slot coming into use starts without groups. They are handed to the
// serialization thread to be destroyed.
void emptyPartOnAudioThread(engine::Engine& e, engine::Part& part)
{
    for (auto& g : part.groups)
    {
        e.terminateVoicesForGroup(*g);
        g->parentPart = nullptr;
        e.messageController->postDestroyObject(g.release(), 1);
    }
    part.groups.clear();
}

// The selection and the collapsed marks let go of the groups a part slot lost.
void forgetRemovedGroups(engine::Engine& engine, std::int16_t part)
{
    engine.selectionManager->fixSelectionAfterRemoval(engine, false, {part, -1, -1}, {});
}

// The list must name each slot the coming edit may change, and the call must come before that edit
// is posted.
void storePartsState(engine::Engine& engine, const std::vector<std::int16_t>& parts)
{
    auto item = std::make_unique<undo::PartsStateItem>();
    item->capture(engine, parts);
    engine.undoHistory->storeUndoStep(engine, std::move(item));
}
} // namespace

void ActivateNextPart::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                              MessageController& controller)
{
    // The flags as the edits queued before this one leave them.
    undo::settleBeforeCapture(engine);
    // With no free slot there is nothing to undo and no step is stored; the callbacks still run
    // and the editor still gets its refresh.
    if (const auto free = lowestInactivePart(engine); free >= 0)
        storePartsState(engine, {free});
    auto* target = &engine;
    // The audio half tells the serial half which slot it emptied.
    auto taken = std::make_shared<std::int16_t>(-1);
    controller.postAudioAndReplyCallbacks(
        [taken](engine::Engine& e)
        {
            // Looked up again against the flags as they are when this half runs. When none is
            // free, `taken` stays -1 and the reply leaves the selection alone.
            const auto free = lowestInactivePart(e);
            if (free < 0)
                return;
            auto& part = *e.patch->parts[static_cast<std::size_t>(free)];
            emptyPartOnAudioThread(e, part);
            part.configuration.active = true;
            *taken = free;
        },
        [target, taken](const engine::Engine&)
        {
            if (*taken >= 0)
                forgetRemovedGroups(*target, *taken);
            target->sendFullRefreshToClient();
        });
}

void DeactivatePart::executeOnSerialization(const payload_t& index, engine::Engine& engine,
                                            MessageController& controller)
{
    if (!isPart(index))
        return;
    const auto part = static_cast<std::int16_t>(index);
    // Queued edits may still change active flags, and both the check for other active parts and
    // the undo step rely on them.
    undo::settleBeforeCapture(engine);
    bool othersActive{false};
    for (std::int16_t p = 0; p < numParts; ++p)
        othersActive =
            othersActive ||
            (p != part && engine.patch->parts[static_cast<std::size_t>(p)]->configuration.active);
    // Part 0 is recorded too when the audio half will fall back to it. If only part 3 is active
    // and is switched off, the step holds 3 and 0; if part 0 is the only one, holding it once is
    // enough.
    std::vector<std::int16_t> held{part};
    if (part != 0 && !othersActive)
        held.push_back(0);
    storePartsState(engine, held);
    auto* target = &engine;
    controller.postAudioAndReplyCallbacks(
        [part](engine::Engine& e)
        {
            auto& parts = e.patch->parts;
            // Only the flag is cleared. The groups stay in the slot, and ActivateNextPart drops
            // them if it later takes that slot.
            parts[static_cast<std::size_t>(part)]->configuration.active = false;
            // One part always stays in use: part 0, emptied.
            if (std::none_of(parts.begin(), parts.end(),
                             [](const auto& p) { return p->configuration.active; }))
            {
                emptyPartOnAudioThread(e, *parts[0]);
                parts[0]->configuration.active = true;
            }
        },
        [target, part](const engine::Engine&)
        {
            auto& e = *target;
            auto& sm = *e.selectionManager;
            forgetRemovedGroups(e, 0);
            json::storePartName(e.patch->parts[static_cast<std::size_t>(part)]->names,
                                "Default Part");
            sm.clearPartPath(part);
            // A selected part that went out of use hands the selection to the lowest active one.
            // The fallback above guarantees that one exists; when part 0 was the last in use, it
            // is found again itself.
            if (sm.selectedPart == part)
                if (const auto active =
                        std::find_if(e.patch->parts.begin(), e.patch->parts.end(),
                                     [](const auto& p) { return p->configuration.active; });
                    active != e.patch->parts.end())
                    sm.selectPart(e, static_cast<std::int16_t>(active - e.patch->parts.begin()));
            // Sent last, once name, path and selection have settled.
            e.sendFullRefreshToClient();
        });
}

void InitializePart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                            MessageController&)
{
    structure_edits::ClipboardEdits(engine).initializePart(part);
}

void DuplicatePart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                           MessageController&)
{
    structure_edits::ClipboardEdits(engine).duplicatePart(part);
}

} // namespace klvn::messaging::client
