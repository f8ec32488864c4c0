/*
 * Applies client edits to zones and to the variants inside them. A raw field write is
 * bounds-checked, given an undo capture, then copied on the audio thread into the selected zones,
 * with stricter rules for members that belong to one variant. Clearing a normalisation and
 * deleting a variant act on the lead zone alone and share one helper that captures undo, posts the
 * change and refreshes the client. Renaming stays off the audio thread, while copy, paste and
 * batch operations are passed to the engine.
 */
#include "messaging/client/ZoneEditMessages.h"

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

namespace
{
/// Ids 31, 32 and 35: variants undo of the selected zones, then `change` on the lead zone on the
/// audio thread; the serial half sends the full refresh.
template <typename Change>
void changeLeadZoneVariants(const ZoneAddress& lead, engine::Engine& engine,
                            MessageController& controller, Change change)
{
    // Undo is captured before the change is posted, so it holds the variants as they were before
    // the edit.
    undo::captureZoneVariantsUndo(engine, -1, undo::UndoHistory::CONTINUOUS_EDIT);
    // The reply captures a pointer because capturing the reference by value would copy the whole
    // engine. The engine must still exist when the reply runs.
    auto* target = &engine;
    controller.postAudioAndReplyCallbacks(
        [lead, change](engine::Engine& e)
        {
            // The zone is looked up by address again on the audio thread, since it may have
            // disappeared after the caller checked it. The change is then skipped, but the reply
            // does not depend on that.
            if (auto* zone = e.zoneAt(lead.part, lead.group, lead.zone))
                change(*zone);
        },
        [target](const engine::Engine&) { target->sendFullRefreshToClient(); });
}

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
    // Both ranges are half-open. For a member at offset 8 with 16 bytes, a write of 8 bytes at 20
    // overlaps it (20 < 24 and 8 < 28), while one at 24 does not. The separate test for equal
    // offsets also catches a write of length 0 at the start of a member, which the overlap test
    // would miss.
    for (const auto& [start, size] : protectedVariantMembers)
        if (offset == start || (offset < start + size && start < offset + length))
            return true;
    return false;
}

/// What the audio half of message 27 writes into one zone. Audio thread: no allocation.
struct VariantFieldWrite
{
    // A full record, of which only the bytes from offset to offset + length are used. Source and
    // destination thus share one offset.
    SingleVariant value;
    // Compared with the slot index only, never used as an index itself. A number past the last
    // slot therefore names no variant and cannot reach outside the array.
    std::uint64_t variant;
    bool allVariants;
    // Offset and length must already be checked against the record size, because copyInto does not
    // check them.
    std::size_t offset;
    std::size_t length;

    void copyInto(SingleVariant& slot) const noexcept
    {
        std::memcpy(reinterpret_cast<unsigned char*>(&slot) + offset,
                    reinterpret_cast<const unsigned char*>(&value) + offset, length);
    }

    // The named variant of the lead zone is written even if it is inactive. Other slots need to be
    // active and the field unprotected. Say variant 2 is named, allVariants is set, the field is
    // unprotected and only slots 0 and 1 are active: the lead zone gets slots 0, 1 and 2, another
    // zone only 0 and 1. For a protected field, only slot 2 of the lead zone is written.
    void applyTo(engine::Zone& zone, bool isLead) const noexcept
    {
        auto& slots = zone.variantData.variants;
        // Depends on the byte range alone, so one test serves all slots of the zone.
        const bool spreads = !touchesProtectedVariantMember(offset, length);
        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            const bool named = i == variant;
            if (!allVariants && !named)
                continue;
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

// Writes one byte range of a variant record into the selected zones. An invalid range is logged
// and an empty selection ignored, both before undo is captured, so neither leaves an undo step
// behind.
void doUpdateVariantField(const UpdateVariantField::payload_t& payload, engine::Engine& engine,
                          MessageController& controller)
{
    const auto& [variant, allVariants, offset, length, value] = payload;
    constexpr std::uint64_t recordSize{sizeof(SingleVariant)};
    // The order of the tests matters. A negative offset is rejected before the cast to unsigned,
    // and length is limited on its own first, because a length near the 64-bit maximum could make
    // the sum wrap to a small number and pass. A range ending exactly at the end of the record is
    // accepted.
    if (offset < 0 || length > recordSize ||
        static_cast<std::uint64_t>(offset) + length > recordSize)
    {
        KLVN_LOG_WARNING(fmt::format("Invalid field offset/size in doUpdateVariantField: {}/{}",
                                     offset, length));
        return;
    }
    auto targets = engine.selectionManager->selectedZonesOfSelectedPart();
    if (targets.empty())
        return;
    undo::captureZoneVariantsUndo(engine, -1, undo::UndoHistory::CONTINUOUS_EDIT);
    const auto lead = engine.selectionManager->leadZoneOfSelectedPart();
    // Lead validity is decided here and carried along as a flag. Without a valid lead, no zone
    // gets the lead treatment, so a protected member is written nowhere.
    const bool leadValid = lead.isValidZoneIn(engine);
    // Holds copies of the payload values, so the audio callback does not refer to a payload that
    // may be gone by then.
    const VariantFieldWrite write{value, variant, allVariants, static_cast<std::size_t>(offset),
                                  static_cast<std::size_t>(length)};
    // The target list is built on this thread and moved into the callback, which keeps its
    // allocation off the audio thread. The reply is empty: no refresh is sent from here after a
    // field write.
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), lead, leadValid, write](engine::Engine& e)
        {
            // Zones are found by address at the time of the write; one that no longer exists is
            // skipped and the others are still written.
            for (const auto& a : targets)
                if (auto* zone = e.zoneAt(a.part, a.group, a.zone))
                    write.applyTo(*zone, leadValid && a == lead);
        },
        {});
}

void ApplyZoneDelta::executeOnSerialization(const payload_t& p, engine::Engine&, MessageController&)
{
    engine::detail::unavailableWithPayload("Shifting zone ranges",
                                           "klvn::messaging::client::applyZoneDelta", p);
}

void NormalizeVariantAmplitude::executeOnSerialization(const payload_t& request,
                                                       engine::Engine& engine,
                                                       MessageController& controller)
{
    const auto& [variant, usePeak] = request;
    doNormalizeVariantAmplitude(static_cast<std::int32_t>(variant), usePeak, engine, controller);
}

void doNormalizeVariantAmplitude(std::int32_t variant, bool usePeak, engine::Engine& engine,
                                 MessageController&)
{
    if (variant >= engine::Zone::maxVariantsPerZone)
        return;
    ZoneAddress lead;
    // validLeadZone fills in the address and reports whether it can be used; without a usable lead
    // zone the request ends silently.
    if (!validLeadZone(engine, lead))
        return;
    // Needs the variants' sample frames for the peak or RMS.
    engine::detail::unavailableAs("Normalizing variant amplitudes",
                                  "klvn::messaging::client::doNormalizeVariantAmplitude", lead,
                                  variant, usePeak);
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
    if (!validLeadZone(engine, lead))
        return;
    // The variant number is captured by value because the change runs later, on the audio thread.
    changeLeadZoneVariants(lead, engine, controller,
                           [variant](engine::Zone& z)
                           { z.clearNormalizedVariantAmplitude(variant); });
}

void ApplyVariantRegionAction::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                      MessageController&)
{
    engine::detail::unavailableWithPayload("Applying a variant region action",
                                           "klvn::messaging::client::applyVariantRegionAction", p);
}

void ShiftVariantMarker::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                MessageController&)
{
    engine::detail::unavailableWithPayload("Shifting a variant marker",
                                           "klvn::messaging::client::shiftVariantMarker", p);
}

void DeleteVariant::executeOnSerialization(const payload_t& variant, engine::Engine& engine,
                                           MessageController& controller)
{
    doDeleteVariant(variant, engine, controller);
}

// Both ends of the index range are checked here, so the audio callback gets only an index from 0
// to maxVariantsPerZone - 1. An index outside it, or no valid lead zone, ends the request before
// undo is captured.
void doDeleteVariant(std::int32_t variant, engine::Engine& engine, MessageController& controller)
{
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
    // A variant index outside 0..15 copies nothing, silently.
    engine.copyVariant(variant);
}

void PasteVariant::executeOnSerialization(const payload_t& variant, engine::Engine& engine,
                                          MessageController&)
{
    // Any index is an insertion place: below 0 the front, past the last variant the end.
    engine.pasteVariant(variant);
}

void RenameZone::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                        MessageController&)
{
    const auto& [address, name] = p;
    auto item = undo::ZoneRenameItem::capture(engine, static_cast<std::int16_t>(address.part),
                                              static_cast<std::int16_t>(address.group),
                                              static_cast<std::int16_t>(address.zone));
    // No item means nothing to rename. The assignment below dereferences the result of zoneAt
    // without a null check and relies on this return for addresses without a zone.
    if (!item)
        return;
    // The item was captured before the name changes and is stored first, so undo can bring back
    // the old name.
    engine.undoHistory->storeUndoStep(engine, std::move(item));
    // The audio thread never reads names: they change here.
    engine.zoneAt(address.part, address.group, address.zone)->name = name;
    // The new name is sent out both with the structure of all parts and with the zone mapping of
    // the zone's own part.
    engine.sendAllPartsStructureToClient();
    sendPartZoneMappingToClient(engine, static_cast<std::int16_t>(address.part));
}

void ApplyZoneBatchOp::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                              MessageController&)
{
    const auto& [zones, op] = p;
    // The number from the client is checked before it is cast to the enum. Both limits are
    // inclusive, so an operation added to the enum must lie between these two or the limits must
    // move with it; otherwise it is silently dropped.
    if (op < engine::Engine::ROOT_TO_KEY_START || op > engine::Engine::CLEAR_VELOCITY_FADES)
        return;
    engine.applyZoneBatchOp(zones, static_cast<engine::Engine::ZoneBatchOp>(op));
}

} // namespace klvn::messaging::client
