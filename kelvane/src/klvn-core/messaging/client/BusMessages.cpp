/*
 * Takes the client's messages on swapping effects and on setting bus effects and sends. The
 * handlers leave their engine and controller parameters unnamed, so no bus state is read or
 * written here. The swaps throw at once, while the setters unpack their payload and pass its
 * values to `unavailable`, with storage objects first reduced to a short text.
 */
#include "messaging/client/BusMessages.h"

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
using engine::detail::unavailable;

void PartSwapFX::executeOnSerialization(const payload_t&, engine::Engine&, MessageController&)
{
    // Thrown before the payload is looked at, so the exception leaves the handler with the engine
    // as it was.
    throw engine::NotYetAvailable("Swapping part effects");
}

void BusSwapFX::executeOnSerialization(const payload_t&, engine::Engine&, MessageController&)
{
    throw engine::NotYetAvailable("Swapping bus effects");
}

void SetBusEffectToType::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                MessageController&)
{
    const auto& [bus, part, slot, type] = p;
    unavailable("klvn::messaging::client::setBusEffectToType", bus, part, slot, type);
}

void SetBusEffectStorage::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                 MessageController&)
{
    const auto& [bus, part, slot, storage] = p;
    // Of the storage, only the type's streaming name and the version enter the text: version 3
    // gives the name followed by " v3".
    unavailable("klvn::messaging::client::setBusEffectStorage", bus, part, slot,
                fmt::format("{} v{}", engine::BusEffectStorage::streamingNameOf(storage.type),
                            storage.streamingVersion));
}

void SetBusSendStorage::executeOnSerialization(const payload_t& p, engine::Engine&,
                                               MessageController&)
{
    const auto& [bus, s] = p;
    // Each flag brings its own leading space and adds nothing when clear, so level 0.5, pan 0.25,
    // output 1 with only mute set reads "level 0.5 pan 0.25 output 1 mute".
    unavailable("klvn::messaging::client::setBusSendStorage", bus,
                fmt::format("level {} pan {} output {}{}{}", s.level, s.pan, s.pluginOutputBus,
                            s.mute ? " mute" : "", s.solo ? " solo" : ""));
}

} // namespace klvn::messaging::client
