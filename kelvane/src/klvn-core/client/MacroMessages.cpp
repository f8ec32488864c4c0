#include "client/MacroMessages.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/CoreSends.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "engine/Patch.h"
#include "selection/SelectionManager.h"
#include "selection/SelectionPayloads.h"
#include "protocol/EngineToClientMessageId.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
using engine::detail::unavailable;

namespace
{
// Part and macro index of a macro message (both taken as unsigned 16-bit numbers), or a line on
// "warnings" naming the operation.
bool isMacro(std::int16_t part, std::int16_t index, std::string_view operation)
{
    if (static_cast<std::uint16_t>(part) < numParts &&
        static_cast<std::uint16_t>(index) < engine::Engine::macrosPerPart)
        return true;
    KLVN_LOG_WARNING(fmt::format("Invalid part/index in {}: {}/{}", operation, part, index));
    return false;
}

AudioSerialMessage hostParamRecord(SerialToAudioKind kind, bool begin, std::int16_t part,
                                   std::int16_t index, float hostValue) noexcept
{
    auto record = AudioSerialMessage::make(kind);
    record.payload.hostParam = {begin ? 1 : 0, macroParameterId(part, index), hostValue};
    return record;
}
} // namespace

float macroHostValue(engine::Macro::Mode mode, float value) noexcept
{
    const float v = mode == engine::Macro::BIPOLAR ? (value + 1.f) * 0.5f : value;
    return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f;
}

std::string macroUndoKey(std::int16_t part, std::int16_t index)
{
    return fmt::format("Macro/{}/{}", part, index);
}

void updateMacroFullStateApply(engine::Engine& engine, std::int16_t part, std::int16_t index,
                               const engine::Macro& macro, bool restoring,
                               MessageController& controller)
{
    auto* target = &engine;
    controller.postAudioAndReplyCallbacksUnlocked(
        [part, index, macro, restoring](engine::Engine& e)
        {
            auto record = macro;
            if (record.steps < 2)
                record.steps = 0;
            else if (record.steps > 257)
                record.steps = 257;
            // An edit of the mode or the steps leaves the macro where it is, re-quantised; an
            // undo puts the stored value back as it was.
            if (!restoring)
                record.value = record.valueInOwnRange(e.currentMacroValue(part, index));
            e.replaceMacro(part, index, record);
        },
        [target, part, index, restoring, &controller](const engine::Engine&)
        {
            if (restoring)
            {
                sendMacroFullStateToClient(part, index, target->macroSnapshot(part, index),
                                           controller);
                sendMacroValueToClient(part, index, target->currentMacroValue(part, index),
                                       controller);
            }
            // Macro names and modes name and colour the macro sources of the lead zone and of
            // the lead group.
            target->selectionManager->sendLeadZoneMatrixMetadata(*target);
            target->selectionManager->sendLeadGroupMatrixMetadata(*target);
            // A macro's name is its host parameter's name.
            controller.postToAudioThread(
                AudioSerialMessage::make(SerialToAudioKind::hostRescanParams));
        });
}

void UpdateMacroFullState::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                  MessageController& controller)
{
    const auto& [part, index, macro] = p;
    if (!isMacro(part, index, "updateMacroFullState"))
        return;
    engine.undoHistory->storeUndoStep(engine,
                                      undo::MacroFullStateItem::capture(engine, part, index));
    updateMacroFullStateApply(engine, part, index, macro, false, controller);
}

void UpdateMacroValue::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                              MessageController& controller)
{
    const auto& [part, index, value] = p;
    if (!isMacro(part, index, "updateMacroValue"))
        return;
    // Within an open gesture on this macro the step its begin stored is the only one.
    engine.undoHistory->storeUndoStepWithKey(
        engine, undo::MacroFullStateItem::capture(engine, part, index), macroUndoKey(part, index),
        undo::UndoHistory::CONTINUOUS_EDIT);
    const auto mode = engine.macroSnapshot(part, index).mode;
    controller.postAudioAndReplyCallbacksUnlocked(
        [part, index, value](engine::Engine& e)
        { e.patch->parts[static_cast<std::size_t>(part)]->startMacroGlide(index, value); },
        [part, index, value, mode, &controller](const engine::Engine&)
        {
            controller.postToAudioThread(hostParamRecord(SerialToAudioKind::hostParamValue, false,
                                                         part, index, macroHostValue(mode, value)));
        });
}

void MacroBeginEndEdit::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                               MessageController& controller)
{
    const auto& [begin, part, index] = p;
    if (!isMacro(part, index, "doMacroBeginEndEdit"))
        return;
    auto& history = *engine.undoHistory;
    if (begin)
        history.storeUndoStepWithKey(engine, undo::MacroFullStateItem::capture(engine, part, index),
                                     macroUndoKey(part, index), undo::UndoHistory::BEGIN_EDIT);
    else
        history.dropCoalescingKey();
    // The record goes out after a trip through the audio thread, as each value's record does,
    // so that the host hears the values inside the gesture: posted at once, an end would
    // overtake the values still on their way.
    controller.postAudioAndReplyCallbacksUnlocked(
        {},
        [begin = begin, part = part, index = index, &controller](const engine::Engine& e)
        {
            const auto now = e.macroSnapshot(part, index);
            controller.postToAudioThread(hostParamRecord(SerialToAudioKind::hostParamGesture, begin,
                                                         part, index,
                                                         macroHostValue(now.mode, now.value)));
        });
}

} // namespace klvn::messaging::client

namespace klvn::undo
{
std::unique_ptr<MacroFullStateItem>
MacroFullStateItem::capture(const engine::Engine& engine, std::int16_t part, std::int16_t index)
{
    auto item = std::make_unique<MacroFullStateItem>();
    item->part = part;
    item->index = index;
    item->macro = engine.macroSnapshot(part, index);
    return item;
}

void MacroFullStateItem::restore(engine::Engine& engine)
{
    messaging::client::updateMacroFullStateApply(engine, part, index, macro, true,
                                                 *engine.messageController);
}

std::unique_ptr<UndoableItem> MacroFullStateItem::makeInverse(engine::Engine& engine)
{
    return capture(engine, part, index);
}

std::string MacroFullStateItem::describe() const
{
    return fmt::format("Macro Full State [part={}, macro={}, name={}, val={:f}]", part, index,
                       macro.name.view(), macro.value);
}
} // namespace klvn::undo
