/*
 * Carries out the client's in-place group edits on the serialization thread: trigger conditions,
 * names, mute and solo. An edit first checks its target, then stores an undo step while the old
 * values are still in place, and only then changes anything. Trigger edits and mute or solo edits
 * are worked out here as plain data, which a posted audio callback writes into the groups; a reply
 * callback afterwards sends the new structure to the client. A rename skips that trip and writes
 * directly. The two helpers that decide what changes, `TriggerChange` and `muteOrSoloFlags`, touch
 * no engine state except the record a merge is handed.
 */
#include "client/GroupEditMessages.h"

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
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "client/ValueUpdateMessages.h"
#include "engine/Patch.h"
#include "patch_io/PatchIO.h"
#include "protocol/EngineToClientMessageId.h"
#include "selection/SelectionPayloads.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{

namespace
{
bool isRoundRobin(engine::GroupTriggerID id) noexcept
{
    return id == engine::GroupTriggerID::RR_CYCLIC || id == engine::GroupTriggerID::RR_RANDOM ||
           id == engine::GroupTriggerID::RR_SHUFFLE;
}

/// The stored fields in which an edited trigger record differs from the lead group's, and how
/// such a change spreads to the other selected groups. Arguments and the release countdown
/// compare as floats, so a NaN on either side is a change; `sameStructure` is never compared.
struct TriggerChange
{
    using Conditions = engine::GroupTriggerConditions;
    // One conjunction sits between each two neighbouring conditions, which is why that array and
    // its loops have n - 1 entries.
    static constexpr std::size_t n = Conditions::conditionCount;

    // A full copy, so that the audio callback can own the change after the message's payload is
    // gone.
    Conditions edited;
    std::array<bool, n> kind{};
    std::array<bool, n> active{};
    std::array<std::array<bool, 2>, n> args{};
    std::array<bool, n - 1> conjunctions{};
    bool voiceCreationMode{false};
    bool releaseCountdown{false};
    bool onePerKey{false};

    TriggerChange(const Conditions& lead, const Conditions& payload) : edited(payload)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            // Each field is compared by itself, so an edit of one argument does not drag the rest
            // of the condition to the other groups.
            kind[i] = payload.storage[i].id != lead.storage[i].id;
            active[i] = payload.active[i] != lead.active[i];
            for (std::size_t a = 0; a < 2; ++a)
                args[i][a] = !(payload.storage[i].args[a] == lead.storage[i].args[a]);
        }
        for (std::size_t c = 0; c + 1 < n; ++c)
            conjunctions[c] = payload.conjunctions[c] != lead.conjunctions[c];
        voiceCreationMode = payload.voiceCreationMode != lead.voiceCreationMode;
        releaseCountdown = !(payload.releaseCountdown == lead.releaseCountdown);
        onePerKey = payload.onePerKey != lead.onePerKey;
    }

    /// Into a selected group other than the lead: only what changed, and a condition's arguments
    /// only where the group has the edited kind. A round-robin kind's second argument is the
    /// group's own place in its set and never spreads. Audio thread.
    void mergeInto(Conditions& to) const noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto& from = edited.storage[i];
            auto& cond = to.storage[i];
            // Asked of the edited kind, not of the kind the group had before.
            const bool ownSecond = isRoundRobin(from.id);
            if (kind[i])
            {
                // A changed kind takes its arguments along even where they equal the lead's old
                // ones, since the group's arguments belonged to another kind.
                cond.id = from.id;
                cond.args[0] = from.args[0];
                if (!ownSecond)
                    cond.args[1] = from.args[1];
            }
            else if (cond.id == from.id)
            {
                // Same kind as the lead: only the changed argument moves. If the lead goes from
                // (1, 5) to (3, 5), a group at (2, 7) becomes (3, 7). A group with another kind in
                // this slot keeps both arguments.
                if (args[i][0])
                    cond.args[0] = from.args[0];
                if (args[i][1] && !ownSecond)
                    cond.args[1] = from.args[1];
            }
            // Spreads whatever kind the group has in this slot, unlike the arguments.
            if (active[i])
                to.active[i] = edited.active[i];
        }
        for (std::size_t c = 0; c + 1 < n; ++c)
            if (conjunctions[c])
                to.conjunctions[c] = edited.conjunctions[c];
        if (voiceCreationMode)
            to.voiceCreationMode = edited.voiceCreationMode;
        if (releaseCountdown)
            to.releaseCountdown = edited.releaseCountdown;
        if (onePerKey)
            to.onePerKey = edited.onePerKey;
    }
};
} // namespace

void UpdateGroupTriggerConditions::executeOnSerialization(const payload_t& conditions,
                                                          engine::Engine& engine,
                                                          MessageController& controller)
{
    doUpdateGroupTriggerConditions(conditions, engine, controller);
}

void doUpdateGroupTriggerConditions(const engine::GroupTriggerConditions& conditions,
                                    engine::Engine& engine, MessageController& controller)
{
    auto& sm = *engine.selectionManager;
    const auto lead = sm.leadGroupOfSelectedPart();
    if (!lead.isValidGroupIn(engine))
        return;
    // The lead first, then the other selected groups.
    std::vector<ZoneAddress> targets{lead};
    // The lead is already at index 0, where the audio callback expects it; a second entry would
    // merge into it again.
    for (const auto& a : sm.selectedGroupsOfSelectedPart())
        if (!(a == lead))
            targets.push_back(a);
    undo::storeGroupTriggerConditionsUndo(engine, targets, -1, 0);
    // Compared with the lead as the edits queued before this one leave it, also when the step
    // above coalesced and captured nothing.
    undo::settleBeforeCapture(engine);
    // Must be built before the write is posted, because it needs the lead's old record to tell
    // what the editor changed.
    const TriggerChange change(engine.groupAt(lead.part, lead.group)->triggerConditions,
                               conditions);
    // The reply receives a const engine, so the non-const one is captured for the send.
    auto* target = &engine;
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), change](engine::Engine& e)
        {
            for (std::size_t k = 0; k < targets.size(); ++k)
            {
                const auto& a = targets[k];
                // Looked up again on the audio side: edits queued earlier may have removed the
                // group since the targets were gathered.
                auto* group = e.groupAt(a.part, a.group);
                if (!group)
                    continue;
                // Index 0 is the lead and takes the edited record; the others take just the
                // differences.
                if (k == 0)
                    undo::GroupTriggerConditionsSpec::write(group->triggerConditions,
                                                            change.edited);
                else
                    change.mergeInto(group->triggerConditions);
                // Has to follow the write, since it works from the conditions just stored.
                group->rebuildTriggers(
                    e.patch->parts[static_cast<std::size_t>(a.part)]->roundRobin);
            }
            // Once for the lead's part, after the loop, so that it sees all the groups already
            // rebuilt.
            e.patch->parts[static_cast<std::size_t>(targets.front().part)]->updateKeyswitchState();
        },
        [target, part = static_cast<std::int16_t>(lead.part)](const engine::Engine&)
        { target->sendPartStructureToClient(part); });
}

void CopyGroupTriggerStructureLeadToAll::executeOnSerialization(const payload_t&,
                                                                engine::Engine& engine,
                                                                MessageController&)
{
    auto& sm = *engine.selectionManager;
    if (!sm.leadGroupOfSelectedPart().isValidGroupIn(engine))
        return;
    // One step restores every selected group, the lead included, also when only the lead is
    // selected and the copy changes nothing.
    const auto& selected = sm.selectedGroupsOfSelectedPart();
    // Stored ahead of the copy, while the groups still hold their own conditions.
    undo::storeGroupTriggerConditionsUndo(
        engine, std::vector<ZoneAddress>(selected.begin(), selected.end()), -1, 0);
    sm.copyGroupTriggerStructureLeadToAll(engine);
}

std::vector<bool> muteOrSoloFlags(const std::vector<bool>& flags,
                                  const std::vector<std::int32_t>& selected, std::int32_t group,
                                  bool value, std::int32_t mode)
{
    auto out = flags;
    const auto n = static_cast<std::int32_t>(flags.size());
    // An index outside the part gives the flags back unchanged.
    if (group < 0 || group >= n)
        return out;
    const auto g = static_cast<std::size_t>(group);
    // The enum has a fixed underlying type, so converting an unknown number is well defined and
    // lands in the default case.
    switch (static_cast<MuteSoloMode>(mode))
    {
    case MuteSoloMode::WITH_SELECTED:
        out[g] = value;
        // When the edited group is not itself selected, the selection is left alone.
        if (std::find(selected.begin(), selected.end(), group) != selected.end())
            for (auto s : selected)
                if (s >= 0 && s < n)
                    out[static_cast<std::size_t>(s)] = value;
        break;
    case MuteSoloMode::EXCLUSIVE:
    {
        // `value` plays no part in this mode. With flags {1, 0, 1} and group 0, two groups have
        // the flag, so the result is {1, 0, 0}; the same request again finds group 0 alone and
        // gives {0, 0, 0}.
        const bool othersHaveIt = std::count(flags.begin(), flags.end(), true) > (flags[g] ? 1 : 0);
        const bool clearAll = flags[g] && !othersHaveIt;
        std::fill(out.begin(), out.end(), false);
        if (!clearAll)
            out[g] = true;
        break;
    }
    case MuteSoloMode::RANGE:
    {
        // Set before the search, so the group itself still changes when no other group has the
        // value.
        out[g] = value;
        for (std::int32_t d = 1; d < n; ++d)
        {
            // Searches outwards, the lower neighbour first, so a tie goes downwards: setting group
            // 2 in {1, 0, 0, 0, 1} finds group 0 at distance 2 and gives {1, 1, 1, 0, 1}.
            for (const std::int32_t other : {group - d, group + d})
            {
                // Reads the incoming flags, not `out`, so that only groups that had the value
                // before the edit can end the range.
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
    // No item means no rename; this return also comes before the group is dereferenced below.
    if (!item)
        return;
    // The step goes in before the name is overwritten.
    engine.undoHistory->storeUndoStep(engine, std::move(item));
    // The audio thread never reads names: they change here.
    engine.groupAt(address.part, address.group)->name = name;
    engine.sendAllPartsStructureToClient();
}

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
    // Addresses of other parts are dropped, because the bare group index kept here would otherwise
    // point at a group of this part.
    for (const auto& a : engine.selectionManager->selectedGroups[static_cast<std::size_t>(part)])
        if (a.part == part)
            selected.push_back(a.group);
    const auto next = muteOrSoloFlags(flags, selected, group, value, mode);

    // Only real differences go on to the undo step and the audio side: {1, 0, 1} turned into {1,
    // 0, 0} leaves the single entry (2, false).
    std::vector<std::pair<std::int32_t, bool>> changes;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (next[i] != flags[i])
            changes.emplace_back(static_cast<std::int32_t>(i), next[i]);

    const auto reply = [&engine, part](const engine::Engine&)
    {
        engine.sendAllPartsStructureToClient();
        // The output settings are sent only when the edited part holds the lead group, as they
        // describe that group alone.
        if (engine.selectionManager->leadGroupOfSelectedPart().part == part)
            sendLeadGroupOutputToClient(engine);
    };
    // Nothing to undo or write, so no step is stored and the client is answered at once.
    if (changes.empty())
    {
        reply(engine);
        return;
    }

    std::vector<ZoneAddress> changed;
    for (const auto& [g, flag] : changes)
        changed.push_back(ZoneAddress{part, g, -1});
    auto item = std::make_unique<undo::PayloadUndoableItem<undo::GroupOutputInfoSpec>>();
    // Captured before the callback is posted, so the records still hold the old flags.
    item->capture(engine, -1, changed);
    engine.undoHistory->storeUndoStep(engine, std::move(item));

    controller.postAudioAndReplyCallbacksUnlocked(
        [part, solo, changes](engine::Engine& e)
        {
            // Structure edits queued ahead of this one may have removed groups since.
            auto& gs = e.patch->parts[static_cast<std::size_t>(part)]->groups;
            for (const auto& [g, flag] : changes)
            {
                // Only the upper bound needs a check, as the indices were counted up from 0.
                if (g >= static_cast<std::int32_t>(gs.size()))
                    continue;
                // Writes the one flag being edited; the other flag and the remaining output
                // settings stay as they are by now.
                auto& info = gs[static_cast<std::size_t>(g)]->outputInfo;
                (solo ? info.soloed : info.muted) = flag;
            }
        },
        reply);
}

} // namespace klvn::messaging::client
