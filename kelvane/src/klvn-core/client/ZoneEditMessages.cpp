#include "client/ZoneEditMessages.h"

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
#include "protocol/MappingRanges.h"
#include "engine/OperationCallText.h"
#include "engine/VariantNormalization.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "client/ValueUpdateMessages.h"
#include "patch_io/PatchIO.h"
#include "protocol/EngineToClientMessageId.h"
#include "sample/Sample.h"
#include "selection/SelectionPayloads.h"
#include "structure_edits/ClipboardEdits.h"
#include "structure_edits/StructureEdits.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{

namespace
{
/// Ids 31, 32 and 35: variants undo of the selected zones, then the change that `makeChange`
/// builds (after the capture, which runs the halves still queued) on the lead zone on the audio
/// thread. The change is called as `change(zone, released)`: a sample reference it takes out of
/// the zone goes into `released`, which the serial half lets go (a last reference frees the
/// sample's memory, which the audio thread must not do); the serial half then sends the full
/// refresh.
template <typename MakeChange>
void changeLeadZoneVariants(const ZoneAddress& lead, engine::Engine& engine,
                            MessageController& controller, MakeChange makeChange)
{
    undo::captureZoneVariantsUndo(engine, -1, undo::UndoHistory::CONTINUOUS_EDIT);
    auto change = makeChange();
    auto released = std::make_shared<std::shared_ptr<sample::Sample>>();
    auto* target = &engine;
    controller.postAudioAndReplyCallbacks(
        [lead, change, released](engine::Engine& e)
        {
            if (auto* zone = e.zoneAt(lead.part, lead.group, lead.zone))
                change(*zone, *released);
        },
        [target, released](const engine::Engine&)
        {
            released->reset();
            target->sendFullRefreshToClient();
        });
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
    for (const auto& [start, size] : protectedVariantMembers)
        if (offset == start || (offset < start + size && start < offset + length))
            return true;
    return false;
}

/// Members that move playback bounds: a write that starts at one makes the zone's playing voices
/// re-read their bounds.
constexpr std::array<std::size_t, 6> markerVariantMembers{
    offsetof(SingleVariant, startSample), offsetof(SingleVariant, endSample),
    offsetof(SingleVariant, startLoop),   offsetof(SingleVariant, endLoop),
    offsetof(SingleVariant, loopFade),    offsetof(SingleVariant, loopCurve)};

/// What the audio half of message 27 writes into one zone. Audio thread: no allocation.
struct VariantFieldWrite
{
    SingleVariant value;
    std::uint64_t variant;
    bool allVariants;
    std::size_t offset;
    std::size_t length;

    void copyInto(SingleVariant& slot) const noexcept
    {
        std::memcpy(reinterpret_cast<unsigned char*>(&slot) + offset,
                    reinterpret_cast<const unsigned char*>(&value) + offset, length);
    }

    void applyTo(engine::Zone& zone, bool isLead) const noexcept
    {
        auto& slots = zone.variantData.variants;
        const bool spreads = !touchesProtectedVariantMember(offset, length);
        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            const bool named = i == variant;
            if (!allVariants && !named)
                continue;
            if ((isLead && named) || (slots[i].active && spreads))
                copyInto(slots[i]);
        }
        // Also when no slot took the bytes, as for every other edit of the markers.
        if (std::find(markerVariantMembers.begin(), markerVariantMembers.end(), offset) !=
            markerVariantMembers.end())
            zone.refreshPlayingVoices();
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
    const bool leadValid = lead.isValidZoneIn(engine);
    const VariantFieldWrite write{value, variant, allVariants, static_cast<std::size_t>(offset),
                                  static_cast<std::size_t>(length)};
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), lead, leadValid, write](engine::Engine& e)
        {
            for (const auto& a : targets)
                if (auto* zone = e.zoneAt(a.part, a.group, a.zone))
                    write.applyTo(*zone, leadValid && a == lead);
        },
        {});
}

void ApplyZoneDelta::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                            MessageController& controller)
{
    doApplyZoneDelta(p, engine, controller);
}

namespace
{
/// What the audio half of message 29 applies to one zone's mapping; `check` tests without
/// writing. Audio thread: no allocation.
struct ZoneMappingChange
{
    bool absolute;
    std::int32_t members;
    std::int32_t key;
    std::int32_t velocity;

    bool check(const engine::Zone::ZoneMappingData& m) const noexcept
    {
        if (!absolute)
            return engine::checkZoneRangeShift(members, key, velocity, m.keyboardRange,
                                               m.velocityRange);
        return engine::Zone::ZoneMappingData::isValidFieldChange(members, key, velocity,
                                                                 m.keyboardRange, m.velocityRange);
    }

    void apply(engine::Zone::ZoneMappingData& m) const noexcept
    {
        if (!absolute)
            engine::applyMappingRangeShift(members, key, velocity, m);
        else if (members == engine::mapRootKey)
        {
            if (key >= 0 && key <= 127)
                m.rootKey = static_cast<std::int16_t>(key);
        }
        else
            engine::Zone::ZoneMappingData::setMappingField(members, key, velocity, m.keyboardRange,
                                                           m.velocityRange);
    }
};
} // namespace

void doApplyZoneDelta(const ApplyZoneDelta::payload_t& payload, engine::Engine& engine,
                      MessageController& controller)
{
    const auto& [absolute, leadOnly, part, members, key, velocity] = payload;
    if (static_cast<std::uint32_t>(part) >= static_cast<std::uint32_t>(numParts))
    {
        KLVN_LOG_WARNING(fmt::format("Invalid part in doApplyZoneDelta: {}", part));
        return;
    }
    auto& sm = *engine.selectionManager;
    // The lead zone belongs to the selected part: a lead-only edit of another part edits nothing.
    const auto lead = sm.leadZoneOfSelectedPart();
    const bool leadValid = lead.isValidZoneIn(engine) && lead.part == part;
    const auto& selected = sm.selectedZones[static_cast<std::size_t>(part)];
    if (selected.empty())
        return;
    std::vector<ZoneAddress> targets(selected.begin(), selected.end());
    // The step holds the zones this message may change, also when it names a part other than the
    // selected one.
    if (part == sm.selectedPart)
        undo::captureZoneMappingUndo(engine, -1, 0);
    else
        undo::storeZoneMappingUndo(engine, targets, -1, 0);
    const ZoneMappingChange change{absolute, members, key, velocity};
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), lead, leadValid, leadOnly, change](engine::Engine& e)
        {
            if (leadOnly)
            {
                if (!leadValid)
                    return;
                if (auto* zone = e.zoneAt(lead.part, lead.group, lead.zone))
                    if (change.check(zone->mapping))
                        change.apply(zone->mapping);
                return;
            }
            // All or nothing: one zone the change does not fit leaves every zone as it was.
            for (const auto& a : targets)
                if (const auto* zone = e.zoneAt(a.part, a.group, a.zone);
                    zone && !change.check(zone->mapping))
                    return;
            for (const auto& a : targets)
                if (auto* zone = e.zoneAt(a.part, a.group, a.zone))
                    change.apply(zone->mapping);
        },
        {});
}

void NormalizeVariantAmplitude::executeOnSerialization(const payload_t& request,
                                                       engine::Engine& engine,
                                                       MessageController& controller)
{
    const auto& [variant, usePeak] = request;
    doNormalizeVariantAmplitude(static_cast<std::int32_t>(variant), usePeak, engine, controller);
}

void doNormalizeVariantAmplitude(std::int32_t variant, bool usePeak, engine::Engine& engine,
                                 MessageController& controller)
{
    if (variant >= engine::Zone::maxVariantsPerZone)
        return;
    ZoneAddress lead;
    if (!validLeadZone(engine, lead))
        return;
    changeLeadZoneVariants(lead, engine, controller,
                           [&engine, lead, usePeak, variant]
                           {
                               // Measuring reads whole samples, so it stays off the audio
                               // thread, which only stores the gains.
                               const auto* zone = engine.zoneAt(lead.part, lead.group, lead.zone);
                               const auto gains = zone ? engine::measureVariantNormalization(
                                                             *zone, usePeak, variant)
                                                       : engine::VariantNormalization{};
                               return [gains](engine::Zone& z, std::shared_ptr<sample::Sample>&)
                               { engine::applyVariantNormalization(z, gains); };
                           });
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
    changeLeadZoneVariants(lead, engine, controller,
                           [variant]
                           {
                               return [variant](engine::Zone& z, std::shared_ptr<sample::Sample>&)
                               { z.clearNormalizedVariantAmplitude(variant); };
                           });
}

namespace
{
/// Messages 33 and 34: one variants undo step of the selected zones, then `change(zone, reference)`
/// on each of them in an audio half (`reference` is the lead zone's variant `variant` as the half
/// finds it, or null without the lead); a zone whose variants changed re-reads its voices' bounds.
/// The serial half sends the lead zone's variants as they are then. Nothing happens without a valid
/// lead or a selected zone.
template <typename Change>
void changeSelectedZonesVariants(engine::Engine& engine, MessageController& controller,
                                 std::uint64_t variant, Change change)
{
    ZoneAddress lead;
    const auto& selected = engine.selectionManager->selectedZonesOfSelectedPart();
    if (!validLeadZone(engine, lead) || selected.empty())
        return;
    std::vector<ZoneAddress> targets(selected.begin(), selected.end());
    undo::captureZoneVariantsUndo(engine, -1, 0);
    auto* target = &engine;
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), lead, variant, change](engine::Engine& e)
        {
            const auto* leadZone = e.zoneAt(lead.part, lead.group, lead.zone);
            // The reference is copied once, before any zone (the lead among them) changes.
            const auto reference =
                leadZone ? leadZone->variantData.variants[variant] : engine::Zone::SingleVariant{};
            for (const auto& a : targets)
                if (auto* zone = e.zoneAt(a.part, a.group, a.zone);
                    zone && change(*zone, leadZone ? &reference : nullptr))
                    zone->refreshPlayingVoices();
        },
        [target, lead](const engine::Engine&)
        {
            if (const auto* zone = target->zoneAt(lead.part, lead.group, lead.zone))
                sendLeadZoneDataToClient(true, zone->variantData, *target->messageController);
        });
}
} // namespace

void ApplyVariantRegionAction::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                      MessageController& controller)
{
    const auto& [action, variant, allVariants] = p;
    // Code 8 is a no-op of the zone operation; the message refuses it with every code above.
    if (static_cast<std::uint32_t>(action) > 7u ||
        variant >= static_cast<std::uint64_t>(engine::Zone::maxVariantsPerZone))
        return;
    changeSelectedZonesVariants(
        engine, controller, variant,
        [action, variant, allVariants](engine::Zone& zone, const SingleVariant* reference) {
            return reference &&
                   zone.applyVariantRegionAction(*reference, action, variant, allVariants);
        });
}

void ShiftVariantMarker::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                MessageController& controller)
{
    const auto& [marker, amount, variant, allVariants] = p;
    if (static_cast<std::uint32_t>(marker) > 4u || amount == 0 ||
        variant >= static_cast<std::uint64_t>(engine::Zone::maxVariantsPerZone))
        return;
    changeSelectedZonesVariants(
        engine, controller, variant,
        [marker, amount, variant, allVariants](engine::Zone& zone, const SingleVariant*)
        { return zone.shiftVariantMarker(marker, amount, variant, allVariants); });
}

void DeleteVariant::executeOnSerialization(const payload_t& variant, engine::Engine& engine,
                                           MessageController& controller)
{
    doDeleteVariant(variant, engine, controller);
}

void doDeleteVariant(std::int32_t variant, engine::Engine& engine, MessageController& controller)
{
    if (variant < 0 || variant >= engine::Zone::maxVariantsPerZone)
        return;
    ZoneAddress lead;
    if (!validLeadZone(engine, lead))
        return;
    changeLeadZoneVariants(lead, engine, controller,
                           [variant]
                           {
                               return [variant](engine::Zone& z,
                                                std::shared_ptr<sample::Sample>& released)
                               { released = z.deleteVariant(variant); };
                           });
}

void CopyVariant::executeOnSerialization(const payload_t& variant, engine::Engine& engine,
                                         MessageController&)
{
    // A variant index outside 0..15 copies nothing, silently.
    structure_edits::ClipboardEdits(engine).copyVariant(variant);
}

void PasteVariant::executeOnSerialization(const payload_t& variant, engine::Engine& engine,
                                          MessageController&)
{
    // Any index is an insertion place: below 0 the front, past the last variant the end.
    structure_edits::ClipboardEdits(engine).pasteVariant(variant);
}

void RenameZone::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                        MessageController&)
{
    const auto& [address, name] = p;
    auto item = undo::ZoneRenameItem::capture(engine, static_cast<std::int16_t>(address.part),
                                              static_cast<std::int16_t>(address.group),
                                              static_cast<std::int16_t>(address.zone));
    if (!item)
        return;
    engine.undoHistory->storeUndoStep(engine, std::move(item));
    // The audio thread never reads names: they change here.
    engine.zoneAt(address.part, address.group, address.zone)->name = name;
    engine.sendAllPartsStructureToClient();
    sendPartZoneMappingToClient(engine, static_cast<std::int16_t>(address.part));
}

void ApplyZoneBatchOp::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                              MessageController&)
{
    const auto& [zones, op] = p;
    if (op < structure_edits::StructureEdits::ROOT_TO_KEY_START ||
        op > structure_edits::StructureEdits::CLEAR_VELOCITY_FADES)
        return;
    structure_edits::StructureEdits(engine).applyZoneBatchOp(
        zones, static_cast<structure_edits::StructureEdits::ZoneBatchOp>(op));
}

} // namespace klvn::messaging::client
