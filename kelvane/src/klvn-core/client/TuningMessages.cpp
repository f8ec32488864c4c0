/*
 * Carries out the client's tuning and omni requests. Conversions first turn JSON names into
 * enumeration values, then the handlers run on the serialization thread. Four of them hand a
 * closure to the audio thread, which writes `runtimeConfig` or calls a setter of the tuning
 * object; the scale and mapping handler calls the tuning object directly instead. The closures
 * copy the decoded values, because they may run after the payload is gone.
 */
#include "client/TuningMessages.h"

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
#include "protocol/EngineToClientMessageId.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
namespace
{
template <typename Enum>
Enum enumFromJson(const tao::json::value& v, std::string_view legacyName,
                  Enum (*fromString)(std::string_view) noexcept)
{
    // `fromString` is noexcept, so a name it does not know has to come back as a value and cannot
    // be reported as an exception.
    return fromString(json::enumNameFromJson(v, legacyName));
}

} // namespace

engine::EngineTuning::TuningMode
PayloadConversion<engine::EngineTuning::TuningMode>::fromJson(const tao::json::value& v)
{
    return enumFromJson(v, "engine::Engine::TuningMode",
                        &engine::EngineTuning::fromStringTuningMode);
}

engine::EngineTuning::TuningZoneResolution
PayloadConversion<engine::EngineTuning::TuningZoneResolution>::fromJson(const tao::json::value& v)
{
    return enumFromJson(v, "engine::Engine::TuningZoneResolution",
                        &engine::EngineTuning::fromStringTuningZoneResolution);
}

engine::Engine::OmniFlavor
PayloadConversion<engine::Engine::OmniFlavor>::fromJson(const tao::json::value& v)
{
    return enumFromJson(v, "engine::Engine::OmniFlavor", &engine::Engine::fromStringOmniFlavor);
}

void ApplyTuningStatus::executeOnSerialization(const payload_t& p, engine::Engine&,
                                               MessageController& controller)
{
    const auto [mode, resolution] = p;
    // Mode, resolution and reset travel in one audio callback, so audio never runs with the new
    // mode beside the old resolution. The status goes out in the reply half, after the change.
    controller.postAudioAndReplyCallbacksUnlocked(
        [mode, resolution](engine::Engine& e)
        {
            e.runtimeConfig.tuningMode = mode;
            e.runtimeConfig.tuningZoneResolution = resolution;
            // Follows the two assignments so that the reset starts from the mode just stored.
            e.tuning.resetFromTuningMode();
        },
        [](const engine::Engine& e) { e.tuning.sendStatusToClient(); });
}

void ApplySclKbm::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                         MessageController&)
{
    // Both elements are strings, so exchanging them would still compile: scale text first,
    // keyboard mapping second.
    engine.tuning.applySclKbmTexts(std::get<0>(p), std::get<1>(p));
}

void ApplyMpeTuningAwareness::executeOnSerialization(const payload_t& aware, engine::Engine&,
                                                     MessageController& controller)
{
    // Through the engine's setter, which moves the tree generation: a held voice's pitch keeps
    // its inputs until then.
    setOnAudioThread(controller,
                     [aware](engine::Engine& e) { e.tuning.setMpeTuningAwareness(aware); });
}

void ApplyPitchBendTuningAwareness::executeOnSerialization(const payload_t& aware, engine::Engine&,
                                                           MessageController& controller)
{
    // Uses the setter, as the MPE switch does, instead of writing a field from here.
    setOnAudioThread(controller,
                     [aware](engine::Engine& e) { e.tuning.setPitchBendTuningAwareness(aware); });
}

void ApplyOmniFlavor::executeOnSerialization(const payload_t& flavor, engine::Engine&,
                                             MessageController& controller)
{
    // Applying the flavour to the parts joins when the part configuration is applied to voices.
    setOnAudioThread(controller,
                     [flavor](engine::Engine& e) { e.runtimeConfig.omniFlavor = flavor; });
}

} // namespace klvn::messaging::client
