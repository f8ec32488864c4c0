/*
 * Carries out client requests on the serialization side: loading and renaming, selection, the undo
 * capture that opens an edit gesture, edits of zone variants, and copies from the lead to the rest
 * of the selection. A hook receives the decoded payload and either does the work or hands it to a
 * free function. Edits store their undo step before anything changes, since the step must hold the
 * old state. Changes to variant data are then posted as a callback for the audio thread, which
 * looks the zones up again by address. Bad indexes are either ignored or thrown to the caller,
 * depending on the message.
 */
#include "messaging/client/ClientMessages0to61.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "dsp/processor/processor_registry.h"
#include "messaging/MessageController.h"
#include "messaging/client/ValueUpdateMessages.h"
#include "selection/SelectionPayloads.h"
#include "patch_io/patch_io.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/logging.h"
#include "json/engine_state.h"

namespace klvn::messaging::client
{
namespace
{
constexpr std::int32_t processorSlots{4};

// A path built from a plain std::string is read in the platform's narrow encoding, which on
// Windows need not be UTF-8. Going through u8string fixes the encoding, so non-ASCII file names
// survive.
std::filesystem::path pathFromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool isPart(std::int32_t part)
{
    return part >= 0 && part < engine::Engine::numParts;
}

// For requests where a bad part is an error. Handlers that should quietly ignore one, such as
// SelectPart, test isPart themselves.
void requirePart(std::int32_t part, std::string_view what)
{
    if (!isPart(part))
        throw std::invalid_argument(fmt::format("Invalid part {} in {}", part, what));
}

// With four slots, 0 to 3 pass, while -1 and 4 throw. The name passed in `what` ends up in the
// message text.
void requireSlot(std::int32_t slot, std::string_view what)
{
    if (slot < 0 || slot >= processorSlots)
        throw std::invalid_argument(fmt::format("Invalid processor slot {} in {}", slot, what));
}

void requireVariant(std::int32_t variant, std::string_view what)
{
    if (variant < 0 || variant >= engine::Zone::maxVariantsPerZone)
        throw std::invalid_argument(fmt::format("Invalid variant {} in {}", variant, what));
}

/// The lead zone of the selected part when it names an existing zone.
bool validLeadZone(const engine::Engine& engine, ZoneAddress& lead)
{
    // `lead` is overwritten even when the result is false, so callers may use it only after a true
    // return.
    lead = engine.selectionManager->leadZoneOfSelectedPart();
    return lead.isValidZoneIn(engine);
}

/// Ids 31, 32 and 35: variants undo of the selected zones, then `change` on the lead zone on the
/// audio thread; the serial half sends the full refresh.
template <typename Change>
void changeLeadZoneVariants(const ZoneAddress& lead, engine::Engine& engine,
                            MessageController& controller, Change change)
{
    // Must come before the post: once the audio callback has run, the old variants are gone and
    // the step would hold the changed ones.
    undo::captureZoneVariantsUndo(engine, -1, undo::UndoHistory::CONTINUOUS_EDIT);
    // The reply callback is handed a const engine, so the mutable one is captured as a pointer.
    // The engine therefore has to outlive the posted callbacks.
    auto* target = &engine;
    // Both callbacks run after this function may have returned. `lead` and `change` are copied in,
    // so `change` must itself hold no references to the caller's locals.
    controller.postAudioAndReplyCallbacks(
        [lead, change](engine::Engine& e)
        {
            // The address was valid when the message was handled, but the zone may have gone by
            // the time this runs. In that case nothing is changed, and the refresh still follows.
            if (auto* zone = e.zoneAt(lead.part, lead.group, lead.zone))
                change(*zone);
        },
        [target](const engine::Engine&) { target->sendFullRefreshToClient(); });
}

// The fallback covers only a missing key. A key that is present with another type is not replaced
// by it.
bool optionalFlag(const tao::json::value::object_t& o, const char* key, bool fallback)
{
    const auto it = o.find(key);
    return it == o.end() ? fallback : it->second.get_boolean();
}

// -1 marks a level that the client did not name, which keeps it apart from index 0.
std::int32_t optionalIndex(const tao::json::value::object_t& o, const char* key)
{
    const auto it = o.find(key);
    return it == o.end() ? -1 : payloadFromJson<std::int32_t>(it->second);
}
} // namespace

// Short keys may be left out to keep messages small in content: an object with only p = 0 and g =
// 2 gives part 0, group 2, zone -1 and all four flags true.
SelectionAction PayloadConversion<SelectionAction>::fromJson(const tao::json::value& v)
{
    const auto& o = v.get_object();
    SelectionAction a;
    a.part = optionalIndex(o, "p");
    a.group = optionalIndex(o, "g");
    a.zone = optionalIndex(o, "z");
    a.selecting = optionalFlag(o, "s", true);
    a.distinct = optionalFlag(o, "d", true);
    a.selectingAsLead = optionalFlag(o, "sl", true);
    a.forZone = optionalFlag(o, "fz", true);
    return a;
}

// ---- Init states, loads and the multi's name
// -----------------------------------------------------

void InitFromResourceBundle::executeOnSerialization(const payload_t& name, engine::Engine& engine,
                                                    MessageController& controller)
{
    // The init state replaces the whole engine, so no earlier step could be undone into it.
    engine.undoHistory->clear();
    patch_io::initFromResourceBundle(engine, name);
    // Both refreshes come after the clear and the load, so they are requested for the emptied
    // history and the new engine state.
    controller.postUndoRedoRefresh();
    engine.sendFullRefreshToClient();
}

void LoadMulti::executeOnSerialization(const payload_t& path, engine::Engine& engine,
                                       MessageController& controller)
{
    loadMultiOnSerialization(path, engine, controller);
}

void loadMultiOnSerialization(const std::string& path, engine::Engine& engine, MessageController&)
{
    // A multi replaces everything, so the step holds the whole engine as a stream. It is stored
    // before the file is read, and so is already on the history if the load then fails.
    engine.undoHistory->storeUndoStep(engine, std::make_unique<undo::EngineStateRestoreItem>(
                                                 json::streamEngineState(engine, false)));
    patch_io::loadMulti(pathFromUtf8(path), engine);
}

void RenameMulti::executeOnSerialization(const payload_t& name, engine::Engine& engine,
                                         MessageController& controller)
{
    renameMultiOnSerialization(name, engine, controller);
}

void renameMultiOnSerialization(const std::string& name, engine::Engine& engine,
                                MessageController& controller)
{
    // The multi's name and paths live with the patch paths, which are not kept yet; renaming
    // would have nothing to store for undo.
    engine.selectionManager->setPatchName(engine, name);
    controller.postUndoRedoRefresh();
}

void LoadPartInto::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                          MessageController&)
{
    loadPartIntoOnSerialization(request, engine);
}

void loadPartIntoOnSerialization(const LoadPartInto::payload_t& request, engine::Engine& engine)
{
    const auto& [path, part] = request;
    // The check comes before the undo step, so a refused request leaves the history untouched.
    // Only the target part is stored for undo, not the whole engine as for a multi.
    requirePart(part, "LoadPartInto");
    undo::storePartStreamRestore(engine, part, "Load Part", undo::UndoHistory::CONTINUOUS_EDIT);
    patch_io::loadPartInto(pathFromUtf8(path), engine, part);
}

void LoadPartFromMultiInto::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                                   MessageController&)
{
    loadPartFromMultiIntoOnSerialization(request, engine);
}

void loadPartFromMultiIntoOnSerialization(const LoadPartFromMultiInto::payload_t& request,
                                          engine::Engine& engine)
{
    const auto& [path, partInFile, targetPart] = request;
    // The part number within the file is held to the same range as the engine's own parts. For a
    // request with partInFile 3 and targetPart 0, the undo step holds part 0, and part 3 of the
    // file is loaded over it.
    requirePart(partInFile, "LoadPartFromMultiInto");
    requirePart(targetPart, "LoadPartFromMultiInto");
    undo::storePartStreamRestore(engine, targetPart, "Load Part",
                                 undo::UndoHistory::CONTINUOUS_EDIT);
    patch_io::loadPartFromMultiInto(pathFromUtf8(path), partInFile, engine, targetPart);
}

// ---- Selection and edit gestures ----------------------------------------------------------------

void ApplySelectionActions::executeOnSerialization(const payload_t& actions, engine::Engine& engine,
                                                   MessageController&)
{
    engine.selectionManager->applySelectionActions(engine, actions);
}

void SelectPart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                        MessageController&)
{
    // An invalid part is dropped without an error, and the current selection stays as it is.
    if (!isPart(part))
        return;
    engine.selectionManager->selectPart(engine, part);
}

void BeginEdit::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                       MessageController&)
{
    beginEditOnSerialization(request, engine);
}

// Captures the state that a gesture is about to change; it changes no engine data itself. `kind`
// picks the storage, and `forZone` chooses between zone and group where both have it: kind 4 with
// index 1 captures envelope 1 of the zones or of the groups. The meaning of `index` depends on the
// kind: it can be an envelope, a slot, a row, a packed address, a bus or a part. Kinds 1, 2, 3, 6,
// 7 and 15 ignore it and pass -1.
void beginEditOnSerialization(const BeginEdit::payload_t& request, engine::Engine& engine)
{
    const auto& [kind, forZone, index] = request;
    constexpr auto begin = undo::UndoHistory::BEGIN_EDIT;
    switch (kind)
    {
    case 1:
        undo::captureUndo<undo::ZoneMappingSpec>(engine, -1, begin);
        return;
    case 2:
        undo::captureZoneVariantsUndo(engine, -1, begin);
        return;
    case 3:
        if (forZone)
            undo::captureUndo<undo::ZoneOutputInfoSpec>(engine, -1, begin);
        else
            undo::captureUndo<undo::GroupOutputInfoSpec>(engine, -1, begin);
        return;
    case 4:
        forZone ? undo::captureZoneEgUndo(engine, index, begin)
                : undo::captureGroupEgUndo(engine, index, begin);
        return;
    case 5:
        forZone ? undo::captureZoneModStorageUndo(engine, index, begin)
                : undo::captureGroupModStorageUndo(engine, index, begin);
        return;
    case 6:
        forZone ? undo::captureZoneMiscModUndo(engine, -1, begin)
                : undo::captureGroupMiscModUndo(engine, -1, begin);
        return;
    case 7:
        if (forZone)
            undo::captureUndo<undo::ZoneAudioModSpec>(engine, -1, begin);
        else
            undo::captureUndo<undo::GroupAudioModSpec>(engine, -1, begin);
        return;
    case 8:
        forZone ? undo::captureZoneProcessorUndo(engine, index, begin)
                : undo::captureGroupProcessorUndo(engine, index, begin);
        return;
    case 9:
        forZone ? undo::captureZoneModRowUndo(engine, index, begin)
                : undo::captureGroupModRowUndo(engine, index, begin);
        return;
    case 10:
    {
        // Here `index` packs a whole address into one number. Once unpacked, the zone member is
        // the effect slot, and a negative group member means an effect slot of a part instead of a
        // bus. The packed form is passed on beside the address when the step is stored.
        const auto slot = undo::unpackBusEffectAddress(index);
        if (slot.zone >= engine::Bus::numEffectSlots)
            return;
        if (slot.group < 0)
        {
            requirePart(slot.part, "BeginEdit");
            throw engine::NotYetAvailable("Undo of part effect slots");
        }
        undo::storeBusEffectUndo(engine, {slot}, index, begin);
        return;
    }
    case 11:
        if (index < 0)
            return;
        // The address carries the bus in its group member, with -1 in the other two. Kind 14 below
        // puts its part in the first member instead, so the two layouts must not be mixed up.
        undo::storeBusSendUndo(engine, {{-1, index, -1}}, undo::busSendKeyNumber(index), begin);
        return;
    case 12:
        requirePart(index, "BeginEdit");
        // The narrowing cast relies on requirePart having just limited the index to the engine's
        // parts.
        undo::storePartStreamRestore(engine, static_cast<std::int16_t>(index), "Replace Part",
                                     begin);
        return;
    case 13:
        // Unlike the other kinds, this one captures no state; it only sets how the history treats
        // the next step.
        engine.undoHistory->recordNextStepOnly();
        return;
    case 14:
        requirePart(index, "BeginEdit");
        undo::storePartConfigUndo(engine, {{index, -1, -1}}, index, begin);
        return;
    case 15:
        undo::captureGroupTriggerConditionsUndo(engine, -1, begin);
        return;
    default:
        return; // not an edit kind
    }
}

// ---- Variants
// ------------------------------------------------------------------------------------

namespace
{
using SingleVariant = engine::Zone::SingleVariant;

/// Members that message 27 writes only into the variant it names in the lead zone: the sample,
/// its bounds and its measured normalisation are the variant's own. (offset, size) pairs.
constexpr std::array<std::pair<std::size_t, std::size_t>, 8> protectedVariantMembers{{
    {offsetof(SingleVariant, active), sizeof(SingleVariant::active)},
    {offsetof(SingleVariant, sampleID), sizeof(SingleVariant::sampleID)},
    {offsetof(SingleVariant, startSample), sizeof(SingleVariant::startSample)},
    {offsetof(SingleVariant, endSample), sizeof(SingleVariant::endSample)},
    {offsetof(SingleVariant, startLoop), sizeof(SingleVariant::startLoop)},
    {offsetof(SingleVariant, endLoop), sizeof(SingleVariant::endLoop)},
    {offsetof(SingleVariant, loopFade), sizeof(SingleVariant::loopFade)},
    {offsetof(SingleVariant, normalizationAmplitude),
     sizeof(SingleVariant::normalizationAmplitude)},
}};

/// A write starting at a protected member, or touching any byte of one, stays in the named
/// variant of the lead zone: a run of bytes that only clips a sample identity must not copy part
/// of it into other variants.
bool touchesProtectedVariantMember(std::size_t offset, std::size_t length) noexcept
{
    // Both ranges are half-open, and they overlap when each starts before the other ends. For a
    // member at bytes 8 to 15, a write of 8 bytes at offset 4 gives 4 < 16 and 8 < 12, a hit; a
    // write at offset 16 misses. The equality test adds the case of a zero-length write placed
    // exactly at a member's start.
    for (const auto& [start, size] : protectedVariantMembers)
        if (offset == start || (offset < start + size && start < offset + length))
            return true;
    return false;
}

/// What the audio half of message 27 writes into one zone. Audio thread: no allocation.
struct VariantFieldWrite
{
    // A full record of which only the bytes from `offset` to `offset + length` are meant to be
    // used. It is held by value because the write happens in a later callback, when the message
    // payload may be gone.
    SingleVariant value;
    // Unsigned and not range checked: a number beyond the last slot simply equals no index in
    // applyTo, so no slot counts as named.
    std::uint64_t variant;
    bool allVariants;
    std::size_t offset;
    std::size_t length;

    void copyInto(SingleVariant& slot) const noexcept
    {
        // Source and target use the same offset, as both are the same record type. The range must
        // already lie inside the record; doUpdateVariantField checks that before it builds the
        // write.
        std::memcpy(reinterpret_cast<unsigned char*>(&slot) + offset,
                    reinterpret_cast<const unsigned char*>(&value) + offset, length);
    }

    void applyTo(engine::Zone& zone, bool isLead) const noexcept
    {
        auto& slots = zone.variantData.variants;
        // Depends only on the byte range, so one answer serves every slot of the zone.
        const bool spreads = !touchesProtectedVariantMember(offset, length);
        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            const bool named = i == variant;
            if (!allVariants && !named)
                continue;
            // The named variant of the lead zone is written even if it is inactive or the bytes
            // are protected. Any other slot must be active and the bytes unprotected. So a
            // startLoop edit of variant 1 reaches slot 1 of the lead zone alone, while an
            // unprotected field also reaches slot 1 of the other selected zones where it is
            // active, or all their active slots with `allVariants`.
            if ((isLead && named) || (slots[i].active && spreads))
                copyInto(slots[i]);
        }
    }
};
} // namespace

void UpdateVariantField::executeOnSerialization(const payload_t& payload, engine::Engine& engine,
                                                MessageController& controller)
{
    doUpdateVariantField(payload, engine, controller);
}

void doUpdateVariantField(const UpdateVariantField::payload_t& payload, engine::Engine& engine,
                          MessageController& controller)
{
    const auto& [variant, allVariants, offset, length, value] = payload;
    constexpr std::uint64_t recordSize{sizeof(SingleVariant)};
    // Offset and length come from the client and steer a raw memory copy, so the range has to fit
    // the record. Length is tested alone first, so that a huge value cannot wrap the sum. A write
    // of 4 bytes ending exactly at the record's end passes, and one byte more is refused.
    if (offset < 0 || length > recordSize ||
        static_cast<std::uint64_t>(offset) + length > recordSize)
    {
        KLVN_LOG_WARNING(fmt::format("Invalid field offset/size in doUpdateVariantField: {}/{}",
                                     offset, length));
        return;
    }
    // The selection is read here and moved into the callback, so the audio thread does not consult
    // the selection manager. An empty selection returns before an undo step is stored.
    auto targets = engine.selectionManager->selectedZonesOfSelectedPart();
    if (targets.empty())
        return;
    undo::captureZoneVariantsUndo(engine, -1, undo::UndoHistory::CONTINUOUS_EDIT);
    const auto lead = engine.selectionManager->leadZoneOfSelectedPart();
    // Kept apart from the address, because a lead that names no existing zone must not give any
    // target the lead's special treatment.
    const bool leadValid = lead.isValidZoneIn(engine);
    const VariantFieldWrite write{value, variant, allVariants, static_cast<std::size_t>(offset),
                                  static_cast<std::size_t>(length)};
    // The second callback is empty, so unlike changeLeadZoneVariants this edit is not followed by
    // a full refresh.
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), lead, leadValid, write](engine::Engine& e)
        {
            // Zones that no longer exist when the callback runs are skipped, and the rest are
            // still written.
            for (const auto& a : targets)
                if (auto* zone = e.zoneAt(a.part, a.group, a.zone))
                    write.applyTo(*zone, leadValid && a == lead);
        },
        {});
}

void ApplyZoneDelta::executeOnSerialization(const payload_t&, engine::Engine&, MessageController&)
{
    throw engine::NotYetAvailable("Shifting zone ranges");
}

void RequestPartStructure::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                                  MessageController&)
{
    // A request for a part out of range gets no answer and no error. The check also precedes the
    // narrowing cast below.
    if (!isPart(part))
        return;
    sendPartZoneMappingToClient(engine, static_cast<std::int16_t>(part));
}

void NormalizeVariantAmplitude::executeOnSerialization(const payload_t& request,
                                                       engine::Engine& engine,
                                                       MessageController& controller)
{
    const auto& [variant, usePeak] = request;
    doNormalizeVariantAmplitude(static_cast<std::int32_t>(variant), usePeak, engine, controller);
}

void doNormalizeVariantAmplitude(std::int32_t variant, bool, engine::Engine& engine,
                                 MessageController&)
{
    if (variant >= engine::Zone::maxVariantsPerZone)
        return;
    ZoneAddress lead;
    if (!validLeadZone(engine, lead))
        return;
    // Needs the variants' sample frames for the peak or RMS.
    throw engine::NotYetAvailable("Normalizing variant amplitudes");
}

void ClearVariantAmplitudeNormalization::executeOnSerialization(const payload_t& variant,
                                                                engine::Engine& engine,
                                                                MessageController& controller)
{
    doClearVariantAmplitudeNormalization(variant, engine, controller);
}

void doClearVariantAmplitudeNormalization(std::int32_t variant, engine::Engine& engine,
                                          MessageController& controller)
{
    if (variant >= engine::Zone::maxVariantsPerZone)
        return;
    ZoneAddress lead;
    // Without a valid lead zone the request ends here, before changeLeadZoneVariants can store an
    // undo step for an edit that would not happen.
    if (!validLeadZone(engine, lead))
        return;
    // The variant number is captured by value, since the lambda runs later on the audio thread.
    changeLeadZoneVariants(lead, engine, controller,
                           [variant](engine::Zone& z)
                           { z.clearNormalizedVariantAmplitude(variant); });
}

void ApplyVariantRegionAction::executeOnSerialization(const payload_t&, engine::Engine&,
                                                      MessageController&)
{
    throw engine::NotYetAvailable("Applying a variant region action");
}

void ShiftVariantMarker::executeOnSerialization(const payload_t&, engine::Engine&,
                                                MessageController&)
{
    throw engine::NotYetAvailable("Shifting a variant marker");
}

void DeleteVariant::executeOnSerialization(const payload_t& variant, engine::Engine& engine,
                                           MessageController& controller)
{
    doDeleteVariant(variant, engine, controller);
}

void doDeleteVariant(std::int32_t variant, engine::Engine& engine, MessageController& controller)
{
    // A variant out of range is ignored here, whereas CopyVariant and PasteVariant throw for it.
    // Only the lead zone loses the variant, even when several zones are selected.
    if (variant < 0 || variant >= engine::Zone::maxVariantsPerZone)
        return;
    ZoneAddress lead;
    if (!validLeadZone(engine, lead))
        return;
    changeLeadZoneVariants(lead, engine, controller,
                           [variant](engine::Zone& z) { z.deleteVariant(variant); });
}

void CopyVariant::executeOnSerialization(const payload_t& variant, engine::Engine& engine,
                                         MessageController&)
{
    // Throws before the engine is called, so a bad index leaves whatever was copied earlier as it
    // was.
    requireVariant(variant, "CopyVariant");
    engine.copyVariant(variant);
}

void PasteVariant::executeOnSerialization(const payload_t& variant, engine::Engine& engine,
                                          MessageController&)
{
    requireVariant(variant, "PasteVariant");
    engine.pasteVariant(variant);
}

// ---- Matrix rows and trigger conditions
// ----------------------------------------------------------

void UpdateZoneRoutingRow::executeOnSerialization(const payload_t& payload,
                                                  engine::Engine& engine,
                                                  MessageController& controller)
{
    doUpdateZoneRoutingRow(payload, engine, controller);
}

void ReorderModRow::executeOnSerialization(const payload_t&, engine::Engine&, MessageController&)
{
    throw engine::NotYetAvailable("Reordering matrix rows");
}

void UpdateGroupRoutingRow::executeOnSerialization(const payload_t& payload,
                                                   engine::Engine& engine,
                                                   MessageController& controller)
{
    doUpdateGroupRoutingRow(payload, engine, controller);
}

void UpdateGroupTriggerConditions::executeOnSerialization(const payload_t& conditions,
                                                          engine::Engine&, MessageController&)
{
    // The report names the decoded record in its stored form.
    throw engine::NotYetAvailable(
        fmt::format("Updating group trigger conditions to {}",
                    tao::json::to_string(json::groupTriggerConditionsToJson(conditions))));
}

void CopyGroupTriggerStructureLeadToAll::executeOnSerialization(const payload_t&,
                                                                engine::Engine& engine,
                                                                MessageController&)
{
    auto& sm = *engine.selectionManager;
    // The lead group is the source of the copy, so without a valid one there is nothing to spread
    // and the request is dropped.
    if (!sm.leadGroupOfSelectedPart().isValidGroupIn(engine))
        return;
    sm.copyGroupTriggerStructureLeadToAll(engine);
}

void RequestLeadZoneData::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                 MessageController&)
{
    ZoneAddress lead;
    // With no valid lead zone the client gets no reply at all, so it cannot count on one for each
    // request.
    if (!validLeadZone(engine, lead))
        return;
    engine.selectionManager->sendLeadZoneData(engine, lead.part, lead.group, lead.zone);
}

void RequestEngineStructure::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                    MessageController&)
{
    engine.sendAllPartsStructureToClient();
}

// ---- Processor slots and effects
// -----------------------------------------------------------------

void SetProcessorType::executeOnSerialization(const payload_t& request, engine::Engine&,
                                              MessageController&)
{
    const auto& [forZone, slot, type] = request;
    requireSlot(slot, "SetProcessorType");
    if (type < 0 || type >= dsp::processor::processorTypeCount)
        throw std::invalid_argument(
            fmt::format("Invalid processor type {} in SetProcessorType", type));
    throw engine::NotYetAvailable("Setting a processor type");
}

void CopyZoneOrGroupProcessorLeadToAll::executeOnSerialization(const payload_t& request,
                                                               engine::Engine& engine,
                                                               MessageController&)
{
    const auto& [forZone, slot] = request;
    // Checked ahead of the capture, so a bad slot throws without leaving an undo step behind.
    requireSlot(slot, "CopyZoneOrGroupProcessorLeadToAll");
    // The copy overwrites this slot's processor across the selection, so the old ones are captured
    // first. `forZone` must pick the same side here as in the copy below, or undo would restore
    // data that was not changed.
    if (forZone)
        undo::captureZoneProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
    else
        undo::captureGroupProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
    engine.selectionManager->copyZoneOrGroupProcessorLeadToAll(engine, forZone, slot);
}

void SwapZoneProcessors::executeOnSerialization(const payload_t& request, engine::Engine&,
                                                MessageController&)
{
    requireSlot(std::get<0>(request), "SwapZoneProcessors");
    requireSlot(std::get<1>(request), "SwapZoneProcessors");
    throw engine::NotYetAvailable("Swapping zone processors");
}

void SwapGroupProcessors::executeOnSerialization(const payload_t& request, engine::Engine&,
                                                 MessageController&)
{
    requireSlot(std::get<0>(request), "SwapGroupProcessors");
    requireSlot(std::get<1>(request), "SwapGroupProcessors");
    throw engine::NotYetAvailable("Swapping group processors");
}

void SetFullProcessorStorage::executeOnSerialization(const payload_t&, engine::Engine&,
                                                     MessageController&)
{
    throw engine::NotYetAvailable("Replacing a processor storage");
}

void PartSwapFX::executeOnSerialization(const payload_t&, engine::Engine&, MessageController&)
{
    throw engine::NotYetAvailable("Swapping part effects");
}

void BusSwapFX::executeOnSerialization(const payload_t&, engine::Engine&, MessageController&)
{
    throw engine::NotYetAvailable("Swapping bus effects");
}
} // namespace klvn::messaging::client
