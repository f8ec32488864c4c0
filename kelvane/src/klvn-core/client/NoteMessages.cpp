/*
 * Turns the editor's note requests into engine calls made on the audio thread. Each handler copies
 * what it needs from the payload into a closure and hands that over, so the sound changes when the
 * closure runs, not when the handler returns.
 */
#include "client/NoteMessages.h"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "engine/Patch.h"
#include "protocol/EngineToClientMessageId.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
using engine::detail::unavailable;

void ProcessMidiFromGui::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                MessageController& controller)
{
    const auto [key, velocity, on] = p;
    const auto part = engine.selectionManager->selectedPart;
    if (!isPart(part))
        return;
    // The note is addressed by channel, not by part number, and a negative channel is raised to 0:
    // -1 plays on channel 0, 5 stays 5. The part was checked above, so the index is in range.
    const auto channel = std::max<std::int16_t>(
        engine.patch->parts[static_cast<std::size_t>(part)]->configuration.channel, 0);
    const auto k = static_cast<std::int16_t>(key);
    // Everything is captured by value, since the closure may outlive the payload reference.
    controller.postAudioAndReplyCallbacksUnlocked(
        [=](engine::Engine& e)
        {
            if (on)
                e.noteOn(0, channel, k, -1, velocity, 0.f);
            else
                e.noteOff(0, channel, k, -1, velocity);
        },
        {});
}

void ArmNoteLearn::executeOnSerialization(const payload_t& armed, engine::Engine&,
                                          MessageController& controller)
{
    setOnAudioThread(controller, [armed](engine::Engine& e) { e.noteLearnArmed = armed; });
}

void StopSounds::executeOnSerialization(const payload_t& immediately, engine::Engine&,
                                        MessageController& controller)
{
    setOnAudioThread(controller, [immediately](engine::Engine& e) { e.stopSounds(immediately); });
}

} // namespace klvn::messaging::client
