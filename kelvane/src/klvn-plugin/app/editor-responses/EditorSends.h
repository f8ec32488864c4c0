/*
 * klvn::ui::app::EditorSends: the editor's one send path to the engine and the messages the
 * editor window sends itself. Each call encodes one client message ({"id", "object"} as msgpack)
 * and appends it to the engine's inbound queue; nothing waits for an answer, nothing is merged.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "messaging/ClientMessageCodec.h"
#include "messaging/MessageController.h"
#include "protocol/ClientToEngineMessageId.h"
#include "protocol/SelectionAction.h"

#include "editor-responses/EditorModel.h"

namespace klvn::ui::app
{
using messaging::client::ClientToEngineMessageId;
using messaging::client::SelectionAction;

class EditorSends
{
  public:
    explicit EditorSends(messaging::MessageController& c) : controller(c) {}

    template <typename Payload> void send(ClientToEngineMessageId id, const Payload& payload)
    {
        controller.queueMessageFromClient(messaging::client::encodeClientMessage(id, payload));
    }

    /// Message 10 with the one action.
    void doSelectionAction(const SelectionAction& action);
    /// Message 10 with all the actions in order (none: an empty list).
    void doMultiSelectionAction(const std::vector<SelectionAction>& actions);
    /// Stores the value under the key and sends message 118 [key, value], changed or not.
    void setTabSelection(EngineCopies& copies, const std::string& key, const std::string& value);
    void undo() { send(ClientToEngineMessageId::Undo, true); }
    void redo() { send(ClientToEngineMessageId::Redo, true); }
    /// Message 97 [key, velocity, on]: a note played from the editor.
    void playNote(std::int32_t key, float velocity, bool on);
    /// Message 115 {"e": "omni" | "mpe" | "choct"}; a flavour outside 0..2 sends nothing.
    void applyOmniFlavor(std::int32_t flavour);
    /// Message 121 [part, configuration] with the editor's copy of a part's configuration; sends
    /// nothing (and reports false) until that part's configuration arrived from the engine, so
    /// that a default record never overwrites the engine's.
    bool updatePartFullConfig(const EngineCopies& copies, std::int16_t part);
    /// Message 95 [{"e": mode}, {"e": resolution}].
    void applyTuningStatus(std::int32_t mode, std::int32_t resolution);

    messaging::MessageController& controller;
};

/// The "main_screen" value of screen 0 play, 1 edit, 2 mixer; empty for any other number.
std::string mainScreenValue(std::int32_t screen);
} // namespace klvn::ui::app
