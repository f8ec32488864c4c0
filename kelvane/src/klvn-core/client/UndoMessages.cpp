/*
 * Opens edit gestures and steps through the undo history. A begin-edit request names a kind of
 * data, and the switch stores the present state of that data in the engine's undo history under
 * BEGIN_EDIT, before the value updates of the gesture change it. Undo and redo then hand the whole
 * work to the same history object. The handlers here post no audio work themselves.
 */
#include "client/UndoMessages.h"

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
using engine::detail::unavailable;

void BeginEdit::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                       MessageController&)
{
    beginEditOnSerialization(request, engine);
}

void beginEditOnSerialization(const BeginEdit::payload_t& request, engine::Engine& engine)
{
    // `forZone` chooses between the zone and the group capture where a kind has both; the kinds
    // that have one form do not read it. `index` is the entry, bus or part number, depending on
    // the kind.
    const auto& [kind, forZone, index] = request;
    constexpr auto begin = undo::UndoHistory::BEGIN_EDIT;
    switch (kind)
    {
    case 1:
        // -1 stands for a record that has no numbered entries.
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
        // The index is a packed address here: once unpacked, `zone` holds the effect slot. A slot
        // past the last one ends the request without an undo step, while the packed number itself
        // is passed on below to identify the step.
        const auto slot = undo::unpackBusEffectAddress(index);
        if (slot.zone >= engine::Bus::numEffectSlots)
            return;
        // The part number is checked for addresses with a negative group.
        if (slot.group < 0)
            requirePart(slot.part, "BeginEdit");
        undo::storeBusEffectUndo(engine, {slot}, index, begin);
        return;
    }
    case 11:
        // A negative bus number is ignored quietly, unlike the part numbers of kinds 12 and 14,
        // which go through `requirePart`.
        if (index < 0)
            return;
        undo::storeBusSendUndo(engine, {{-1, index, -1}}, undo::busSendKeyNumber(index), begin);
        return;
    case 12:
        // Checked before the cast below, which would otherwise cut a large number down to 16 bits
        // and could name another part.
        requirePart(index, "BeginEdit");
        undo::storePartStreamRestore(engine, static_cast<std::int16_t>(index), "Replace Part",
                                     begin);
        return;
    case 13:
        // Captures no state; it just sets how the history treats the next step.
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

void Undo::executeOnSerialization(const payload_t&, engine::Engine& engine, MessageController&)
{
    engine.undoHistory->undo(engine);
}

void Redo::executeOnSerialization(const payload_t&, engine::Engine& engine, MessageController&)
{
    engine.undoHistory->redo(engine);
}

} // namespace klvn::messaging::client
