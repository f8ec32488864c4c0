/*
 * Gives the undo record kinds their engine side: finding the live record behind an address,
 * preparing what a restore needs, following up on the write-back and telling the client. For kinds
 * with a `Resolved` type, `resolve` builds it from the payload while the live record still holds
 * its old values, and `afterRestoreWith` then puts it to use in the audio half. Other kinds need
 * only `afterRestore`, and `notifyAfterRestore` sends the outcome to the client. The hooks look
 * their owner up again from the address and do nothing for one that is not found. The macros at
 * the end turn the header's lists of kinds into the store and capture functions.
 */
#include "undo_manager/UndoCaptures.h"

#include "engine/Group.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "sample/SampleManager.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "selection/EngineSelection.h"
#include "selection/SelectionPayloads.h"
#include "messaging/ClientSend.h"
#include "json_records/BusSendStorageJson.h"
#include "json/PartConfigurationJson.h"

namespace klvn::undo
{
using messaging::client::EngineToClientMessageId;

// The flag given to `sendLeadDataFor` picks zone data when true and group data when false, as in
// `leadGroupRefresh`.
void leadZoneRefresh(engine::Engine& engine)
{
    auto& sm = *engine.selectionManager;
    sm.sendLeadDataFor(engine, true);
    messaging::client::sendPartZoneMappingToClient(engine, sm.selectedPart);
}

void leadGroupRefresh(engine::Engine& engine)
{
    engine.selectionManager->sendLeadDataFor(engine, false);
}

namespace
{
// Cancels the lag only if its destination lies in the half-open range from `record` to `record +
// size`. For a 16-byte record at 1000, a destination at 1015 is cancelled, while one at 1016
// belongs to what follows and keeps running. A null `record` cancels nothing, which matters
// because `StorageSpec::beforeRestore` passes on the result of `payloadIn` untested.
template <typename Lag>
void cancelLagInside(Lag& lag, const void* record, std::size_t size) noexcept
{
    if (!lag.active || !lag.destination || !record)
        return;
    // The destination may belong to an unrelated object, and for such pointers the built-in
    // comparisons give no dependable order. `std::less` and `std::less_equal` give a total one.
    const auto* begin = static_cast<const unsigned char*>(record);
    const auto* at = reinterpret_cast<const unsigned char*>(lag.destination);
    if (std::less_equal<>{}(begin, at) && std::less<>{}(at, begin + size))
    {
        lag.active = false;
        lag.destination = nullptr;
    }
}
} // namespace

void detail::cancelValueLagInside(engine::Zone& zone, const void* record, std::size_t size) noexcept
{
    cancelLagInside(zone.valueLag, record, size);
}

// The group overload differs only in the member it checks, so `StorageSpec::beforeRestore` can
// make the same call for either owner.
void detail::cancelValueLagInside(engine::Group& group, const void* record,
                                  std::size_t size) noexcept
{
    cancelLagInside(group.editRamp, record, size);
}

// ---- Group output and modulators ----------------------------------------------------------------

ZoneVariantsSpec::Resolved ZoneVariantsSpec::resolve(engine::Engine& engine, const Address&,
                                                     std::int32_t, const Payload& p)
{
    Resolved r{};
    if (!engine.sampleManager)
        return r;
    // A slot whose identity names no sample keeps its null pointer, so the restore empties that
    // slot instead of leaving the present sample in it.
    for (std::size_t i = 0; i < r.size(); ++i)
        if (engine::Zone::identityNamesSample(p.variants[i].sampleID))
            r[i] = engine.sampleManager->getSample(p.variants[i].sampleID);
    return r;
}

void ZoneVariantsSpec::afterRestoreWith(engine::Engine& engine, const Address& a, std::int32_t,
                                        Resolved& resolved) noexcept
{
    auto* zone = ownerAt(engine, a);
    if (!zone)
        return;
    bool changed{false};
    for (std::size_t i = 0; i < resolved.size(); ++i)
    {
        // The comparison follows the attach, so it counts on the attach leaving the slot's former
        // sample in `resolved[i]`. A slot that gets the same sample back compares equal and does
        // not end any voices.
        zone->attachResolvedSample(static_cast<std::int32_t>(i), resolved[i], 0);
        changed = changed || resolved[i] != zone->samplePointers[i];
    }
    // Voices of a sample that left the zone end at its next render, before the serial half lets
    // the sample go.
    if (changed && zone->activeVoiceCount > 0)
        zone->terminateAll = true;
    // Runs even when no sample changed, because the restored variants may differ from the earlier
    // ones in their bounds alone.
    zone->refreshPlayingVoices();
}

void ZoneVariantsSpec::notifyAfterRestore(engine::Engine& engine, const std::vector<Address>&)
{
    engine.sendAllPartsStructureToClient();
    leadZoneRefresh(engine);
}

// Prepares the change from the payload's oversampling mode, not the live one, since the record has
// not been written back yet. Without a group the result is empty.
GroupOutputInfoSpec::Resolved GroupOutputInfoSpec::resolve(engine::Engine& engine, const Address& a,
                                                           std::int32_t, const Payload& p)
{
    const auto* group = engine.groupAt(a.part, a.group);
    return group ? group->prepareOversampleChange(p.oversample) : Resolved{};
}

void GroupOutputInfoSpec::afterRestoreWith(engine::Engine& engine, const Address& a, std::int32_t,
                                           Resolved& resolved) noexcept
{
    // Play mode, note priority, polyphony and the MIDI channel go back to where the voice
    // manager reads them, as after a write of the whole record; a changed oversampling mode
    // rebuilds the group now.
    if (auto* group = engine.groupAt(a.part, a.group))
    {
        group->applyOversampleChange(resolved);
        engine::Group::onOutputInfoChanged(*group, 0, static_cast<std::int64_t>(sizeof(Payload)));
    }
}

void GroupOutputInfoSpec::notifyAfterRestore(engine::Engine& engine, const std::vector<Address>&)
{
    leadGroupRefresh(engine);
    engine.sendAllPartsStructureToClient();
}

// `index` is handed on unchecked and has to be 0 to 3, the range `validIndex` accepts for this
// kind.
void GroupModStorageSpec::afterRestore(engine::Engine& engine, const Address& a,
                                       std::int32_t index) noexcept
{
    if (auto* group = engine.groupAt(a.part, a.group))
    {
        group->initializeModulator(index);
        group->rebuildModulation();
    }
}

void GroupModStorageSpec::notifyAfterRestore(engine::Engine& engine, const std::vector<Address>&)
{
    leadGroupRefresh(engine);
}

// ---- Trigger conditions -------------------------------------------------------------------------

void ZoneModTableSpec::beforeRestore(engine::Engine& engine, const Address& a, std::int32_t index,
                                     const Payload& p) noexcept
{
    // This hook hides the inherited one, so the explicit base call is what still cancels a value
    // lag aimed into the table. The rows must be compared here, before the write: afterwards the
    // live rows would equal `p` and no move could be found.
    Base::beforeRestore(engine, a, index, p);
    if (auto* zone = ownerAt(engine, a))
        if (const auto places = zone->placesOfRowsIn(p))
            zone->followMovedRowsInVoices(*places);
}

// Copies field by field in place of the default whole assignment, leaving the derived fields to
// the trigger rebuild. A stored field added to the record must be added here too, or undo will not
// bring it back.
void GroupTriggerConditionsSpec::write(Payload& live, const Payload& p) noexcept
{
    live.storage = p.storage;
    live.active = p.active;
    live.conjunctions = p.conjunctions;
    live.voiceCreationMode = p.voiceCreationMode;
    live.releaseCountdown = p.releaseCountdown;
    live.onePerKey = p.onePerKey;
    live.sameStructure = p.sameStructure;
}

void GroupTriggerConditionsSpec::afterRestore(engine::Engine& engine, const Address& a,
                                              std::int32_t) noexcept
{
    if (auto* group = engine.groupAt(a.part, a.group))
    {
        // The part index needs no check of its own, as `groupAt` has just found a group under it.
        auto& part = *engine.patch->parts[static_cast<std::size_t>(a.part)];
        group->rebuildTriggers(part.roundRobin);
        part.updateKeyswitchState();
    }
}

void GroupTriggerConditionsSpec::notifyAfterRestore(engine::Engine& engine,
                                                    const std::vector<Address>& list)
{
    leadGroupRefresh(engine);
    // The set sends each part's structure once however many of its groups were restored: addresses
    // in parts 0, 0 and 2 give two messages, not three.
    std::set<std::int32_t> parts;
    for (const auto& a : list)
        parts.insert(a.part);
    for (const auto part : parts)
        engine.sendPartStructureToClient(static_cast<std::int16_t>(part));
}

// ---- Mixer and part
// ------------------------------------------------------------------------------

namespace
{
// A bus address that is not negative; any address past the aux buses names the main bus, also
// one that does not fit 16 bits.
engine::Bus& busAt(engine::Engine& engine, std::int32_t address) noexcept
{
    // The clamp has to come before the narrowing. Address 65539 cut to 16 bits would become 3 and
    // name another bus, whereas clamped first it names the main bus. Negative addresses pass
    // through unchanged, so callers rule them out beforehand.
    const auto clamped = std::min(address, std::int32_t{engine::Patch::Busses::numBusses});
    return engine.patch->busses.busByAddress(static_cast<std::int16_t>(clamped));
}
} // namespace

// Address (2, -1, 1) gives slot 1 of part 2, and (-1, 4, 0) gives slot 0 of bus 4. The part field
// is range-checked only in the first form, as the bus form does not read it.
BusEffectSpec::Payload* BusEffectSpec::payloadIn(engine::Engine& engine, const Address& a,
                                                 std::int32_t) noexcept
{
    if (a.zone < 0 || a.zone >= engine::Bus::numEffectSlots || !engine.patch)
        return nullptr;
    const auto slot = static_cast<std::size_t>(a.zone);
    if (a.group < 0)
    {
        // A part's own slots.
        if (a.part < 0 || a.part >= engine::Engine::numParts)
            return nullptr;
        return &engine.patch->parts[static_cast<std::size_t>(a.part)]->partEffectStorage[slot];
    }
    return &busAt(engine, a.group).busEffectStorage[slot];
}

BusEffectSpec::Resolved BusEffectSpec::resolve(engine::Engine& engine, const Address& a,
                                               std::int32_t, const Payload& p)
{
    Resolved resolved;
    // The types can be compared only before the write-back. Once the payload is in place they
    // would match, and the old effect would go on running over settings of another type.
    const auto* live = payloadIn(engine, a, -1);
    if (!live || live->type == p.type)
        return resolved;
    // Kept apart from the pointer because a null effect is a valid result: it empties the slot,
    // while an unset flag leaves the running effect alone.
    resolved.replace = true;
    // Built over a copy, so the effect's construction cannot touch the live settings; its
    // values stay as restored and only its running state starts afresh.
    auto staged = p;
    resolved.effect =
        a.group < 0 ? engine.patch->parts[static_cast<std::size_t>(a.part)]->preparePartEffect(
                          &engine, p.type, staged, false)
                    : busAt(engine, a.group).prepareBusEffect(&engine, p.type, staged, false);
    return resolved;
}

void BusEffectSpec::afterRestoreWith(engine::Engine& engine, const Address& a, std::int32_t,
                                     Resolved& resolved) noexcept
{
    auto* live = payloadIn(engine, a, -1);
    if (!live || !resolved.replace)
        return;
    // A copy, so that the settings passed to the install cannot change under it if it writes to
    // the slot's live storage.
    const auto restored = *live;
    // The effect taken out goes back into `resolved`, so it is not destroyed here on the audio
    // thread.
    resolved.effect =
        a.group < 0
            ? engine.patch->parts[static_cast<std::size_t>(a.part)]->installPartEffect(
                  a.zone, std::move(resolved.effect), restored)
            : busAt(engine, a.group).installBusEffect(a.zone, std::move(resolved.effect), restored);
}

void BusEffectSpec::notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list)
{
    // The sender is an entry point that may be unset, in which case the restore stands and the
    // client gets no message from here.
    const auto send = engine.serviceEntryPoints().sendEffectSlotToClient;
    if (!send)
        return;
    for (const auto& a : list)
        if (payloadIn(engine, a, -1))
            send(engine, a.part, a.group, a.zone);
}

BusSendSpec::Payload* BusSendSpec::payloadIn(engine::Engine& engine, const Address& a,
                                             std::int32_t) noexcept
{
    if (a.group < 0 || !engine.patch)
        return nullptr;
    return &busAt(engine, a.group).busSendStorage;
}

// Passes the bus's own address, not `a.group`: a group field of 500 reaches the main bus through
// `busAt`, and its real address is what the routing must be given.
void BusSendSpec::afterRestore(engine::Engine& engine, const Address& a, std::int32_t) noexcept
{
    // The restored storage is limited like any other written one, then solo and the output
    // routing follow it.
    if (auto* storage = payloadIn(engine, a, -1))
        engine.patch->busses.setBusSendStorage(busAt(engine, a.group).address, *storage);
}

void BusSendSpec::notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list)
{
    for (const auto& a : list)
        if (const auto* storage = payloadIn(engine, a, -1))
        {
            const auto& bus = busAt(engine, a.group);
            messaging::client::sendToClient(EngineToClientMessageId::busSendData,
                                            json::BusSendPayload{bus.address, -1, *storage},
                                            *engine.messageController);
        }
}

PartConfigSpec::Payload* PartConfigSpec::payloadIn(engine::Engine& engine, const Address& a,
                                                   std::int32_t) noexcept
{
    if (a.part < 0 || a.part >= engine::Engine::numParts)
        return nullptr;
    return &engine.patch->parts[static_cast<std::size_t>(a.part)]->configuration;
}

// `payloadIn` filters out parts outside 0..15, so the cast to 16 bits loses nothing. A part listed
// twice is sent twice.
void PartConfigSpec::notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list)
{
    for (const auto& a : list)
        if (const auto* config = payloadIn(engine, a, -1))
            messaging::client::sendToClient(
                EngineToClientMessageId::partConfiguration,
                std::make_pair(static_cast<std::int16_t>(a.part), *config),
                *engine.messageController);
}

PartNamesSpec::Payload* PartNamesSpec::payloadIn(engine::Engine& engine, const Address& a,
                                                 std::int32_t) noexcept
{
    if (a.part < 0 || a.part >= engine::Engine::numParts)
        return nullptr;
    return &engine.patch->parts[static_cast<std::size_t>(a.part)]->names;
}

void PartNamesSpec::notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list)
{
    for (const auto& a : list)
        selection::EngineSelection(engine).sendPartNamesToClient(static_cast<std::int16_t>(a.part));
}

// Redefines the header's macro of the same name, which declared these functions, now with a body.
// `KLVN_UNDO_STORE(BusSendSpec, BusSend)` defines `storeBusSendUndo`, which calls
// `storeUndo<BusSendSpec>`.
#define KLVN_UNDO_STORE(Spec, Name)                                                                \
    void store##Name##Undo(engine::Engine& e, const std::vector<Address>& list,                    \
                           std::int32_t index, std::int32_t mode)                                  \
    {                                                                                              \
        storeUndo<Spec>(e, list, index, mode);                                                     \
    }
// For `ZoneEgSpec` and `ZoneEg` this defines both `storeZoneEgUndo` and `captureZoneEgUndo`. The
// capture stores nothing when the selection is empty.
#define KLVN_UNDO_CAPTURE_AND_STORE(Spec, Name)                                                    \
    KLVN_UNDO_STORE(Spec, Name)                                                                    \
    void capture##Name##Undo(engine::Engine& e, std::int32_t index, std::int32_t mode)             \
    {                                                                                              \
        captureUndo<Spec>(e, index, mode);                                                         \
    }
// Declarations and definitions come from the same two lists, so a kind added to one of them gets
// both. Mixer and part kinds belong in the second: `targetsOf` knows only zone and group
// selections, and with `forZone` false it would hand them the selected groups as addresses.
KLVN_UNDO_RECORD_KINDS(KLVN_UNDO_CAPTURE_AND_STORE)
KLVN_UNDO_STORED_RECORD_KINDS(KLVN_UNDO_STORE)
#undef KLVN_UNDO_CAPTURE_AND_STORE
#undef KLVN_UNDO_STORE
} // namespace klvn::undo
