/*
 * Handles client requests that edit groups: trigger conditions, names, and mute or solo. Edits
 * that are carried out first capture an undo step, so that it holds the values from before the
 * change. A name is changed directly on the serialization thread, while mute and solo flags are
 * worked out here and written by a posted callback, whose reply then sends the new state to the
 * client.
 */
#include "messaging/client/GroupEditMessages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <fmt/format.h>
#include <source_location>

#include "dsp/processor/ProcessorRegistry.h"
#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json/JsonRules.h"
#include "json/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "messaging/client/ClientMessageHelpers.h"
#include "messaging/client/ValueUpdateMessages.h"
#include "patch_io/PatchIO.h"
#include "protocol/EngineToClientMessageId.h"
#include "selection/SelectionPayloads.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{

void UpdateGroupTriggerConditions::executeOnSerialization(const payload_t& conditions,
                                                          engine::Engine&, MessageController&)
{
    // The report names the decoded record in its stored form.
    const auto stored = tao::json::to_string(json::groupTriggerConditionsToJson(conditions));
    engine::detail::unavailableAs(fmt::format("Updating group trigger conditions to {}", stored),
                                  "klvn::messaging::client::updateGroupTriggerConditions", stored);
}

void CopyGroupTriggerStructureLeadToAll::executeOnSerialization(const payload_t&,
                                                                engine::Engine& engine,
                                                                MessageController&)
{
    auto& sm = *engine.selectionManager;
    // Leaving before the undo call keeps a request without a valid lead group from storing a step.
    if (!sm.leadGroupOfSelectedPart().isValidGroupIn(engine))
        return;
    // One step restores every selected group, the lead included, also when only the lead is
    // selected and the copy changes nothing.
    const auto& selected = sm.selectedGroupsOfSelectedPart();
    // Must run before the copy, because the step has to hold the conditions the copy overwrites.
    undo::storeGroupTriggerConditionsUndo(
        engine, std::vector<ZoneAddress>(selected.begin(), selected.end()), -1, 0);
    sm.copyGroupTriggerStructureLeadToAll(engine);
}

// Works on copies only: the result has the size of `flags`, and the caller compares the two to
// find what changed. A group index out of range returns the flags as they were.
std::vector<bool> muteOrSoloFlags(const std::vector<bool>& flags,
                                  const std::vector<std::int32_t>& selected, std::int32_t group,
                                  bool value, std::int32_t mode)
{
    auto out = flags;
    const auto n = static_cast<std::int32_t>(flags.size());
    if (group < 0 || group >= n)
        return out;
    const auto g = static_cast<std::size_t>(group);
    // The mode arrives as a plain number; one that matches no case here falls to the default,
    // which sets the one group.
    switch (static_cast<MuteSoloMode>(mode))
    {
    case MuteSoloMode::WITH_SELECTED:
        out[g] = value;
        // The selection takes part only when the addressed group belongs to it. With groups 1 and
        // 2 selected, a request for 1 sets both, while a request for 5 sets 5 alone. Selected
        // indices outside the part are skipped.
        if (std::find(selected.begin(), selected.end(), group) != selected.end())
            for (auto s : selected)
                if (s >= 0 && s < n)
                    out[static_cast<std::size_t>(s)] = value;
        break;
    case MuteSoloMode::EXCLUSIVE:
    {
        // `value` is not used in this mode. With flags {1,0,1} and group 0 the count is 2, above
        // 1, so the result is {1,0,0}. The same request again counts 1, which is not above 1, so
        // every flag is cleared.
        const bool othersHaveIt = std::count(flags.begin(), flags.end(), true) > (flags[g] ? 1 : 0);
        const bool clearAll = flags[g] && !othersHaveIt;
        std::fill(out.begin(), out.end(), false);
        if (!clearAll)
            out[g] = true;
        break;
    }
    case MuteSoloMode::RANGE:
    {
        out[g] = value;
        // Looks outward for the nearest group that already had `value` and fills everything
        // between. With flags {1,0,0,0,0,0}, group 3 and value true, distances 1 and 2 find
        // nothing and distance 3 finds group 0, so 0 to 3 are set. At equal distance the lower
        // index wins, being tried first. Without a match only the group itself changes.
        for (std::int32_t d = 1; d < n; ++d)
        {
            for (const std::int32_t other : {group - d, group + d})
            {
                if (other < 0 || other >= n || flags[static_cast<std::size_t>(other)] != value)
                    continue;
                for (auto i = std::min(group, other); i <= std::max(group, other); ++i)
                    out[static_cast<std::size_t>(i)] = value;
                return out;
            }
        }
        break;
    }
    default:
        out[g] = value;
        break;
    }
    return out;
}

void RenameGroup::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                         MessageController&)
{
    const auto& [address, name] = p;
    auto item = undo::GroupRenameItem::capture(engine, static_cast<std::int16_t>(address.part),
                                               static_cast<std::int16_t>(address.group));
    // The null check also covers the groupAt dereference below, which is reached only after a
    // capture from the same address. The item was made before the name changes, so it keeps the
    // old one.
    if (!item)
        return;
    engine.undoHistory->storeUndoStep(engine, std::move(item));
    // The audio thread never reads names: they change here.
    engine.groupAt(address.part, address.group)->name = name;
    engine.sendAllPartsStructureToClient();
}

// Sends nothing when the lead address resolves to no group.
void sendLeadGroupOutputToClient(engine::Engine& engine)
{
    const auto lead = engine.selectionManager->leadGroupOfSelectedPart();
    if (const auto* group = engine.groupAt(lead.part, lead.group))
        sendLeadGroupDataToClient(true, group->outputInfo, *engine.messageController);
}

void MuteOrSoloGroup::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                             MessageController& controller)
{
    const auto& [part, group, solo, value, mode] = p;
    doMuteOrSoloGroup(engine, controller, part, group, solo, value, mode);
}

// Reads the current flags, lets muteOrSoloFlags compute the wanted ones, and records and posts
// only the differences. A part or group out of range ends the request without a reply.
void doMuteOrSoloGroup(engine::Engine& engine, MessageController& controller, std::int32_t part,
                       std::int32_t group, bool solo, bool value, std::int32_t mode)
{
    if (!isPart(part))
        return;
    auto& groups = engine.patch->parts[static_cast<std::size_t>(part)]->groups;
    if (group < 0 || group >= static_cast<std::int32_t>(groups.size()))
        return;
    const auto flagOf = [solo](const engine::Group& g)
    { return solo ? g.outputInfo.soloed : g.outputInfo.muted; };

    std::vector<bool> flags;
    for (const auto& g : groups)
        flags.push_back(flagOf(*g));
    std::vector<std::int32_t> selected;
    // Uses the selection of the addressed part, which need not be the part selected in the editor.
    for (const auto& a : engine.selectionManager->selectedGroups[static_cast<std::size_t>(part)])
        if (a.part == part)
            selected.push_back(a.group);
    const auto next = muteOrSoloFlags(flags, selected, group, value, mode);

    // Holds group index and new flag. Going from {0,1,0} to {1,0,0} gives (0,true) and (1,false);
    // group 2 is left out of both the undo step and the edit.
    std::vector<std::pair<std::int32_t, bool>> changes;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (next[i] != flags[i])
            changes.emplace_back(static_cast<std::int32_t>(i), next[i]);

    // Captures the engine by reference because the parameter is const and the sends need a mutable
    // one, so the engine must outlive the posted reply. The lead's output is sent only if the lead
    // lies in the edited part.
    const auto reply = [&engine, part](const engine::Engine&)
    {
        engine.sendAllPartsStructureToClient();
        if (engine.selectionManager->leadGroupOfSelectedPart().part == part)
            sendLeadGroupOutputToClient(engine);
    };
    // With nothing to change no undo step is stored, but the client still gets the actual state,
    // which corrects a display that had run ahead.
    if (changes.empty())
    {
        reply(engine);
        return;
    }

    std::vector<ZoneAddress> changed;
    for (const auto& [g, flag] : changes)
        changed.push_back(ZoneAddress{part, g, -1});
    auto item = std::make_unique<undo::PayloadUndoableItem<undo::GroupOutputInfoSpec>>();
    item->capture(engine, -1, changed);
    engine.undoHistory->storeUndoStep(engine, std::move(item));

    // The edit can run after this function has returned, so it owns copies of the part, the kind
    // of flag and the changes.
    controller.postAudioAndReplyCallbacksUnlocked(
        [part, solo, changes](engine::Engine& e)
        {
            // Structure edits queued ahead of this one may have removed groups since.
            auto& gs = e.patch->parts[static_cast<std::size_t>(part)]->groups;
            for (const auto& [g, flag] : changes)
            {
                if (g >= static_cast<std::int32_t>(gs.size()))
                    continue;
                auto& info = gs[static_cast<std::size_t>(g)]->outputInfo;
                (solo ? info.soloed : info.muted) = flag;
            }
        },
        reply);
}

} // namespace klvn::messaging::client
