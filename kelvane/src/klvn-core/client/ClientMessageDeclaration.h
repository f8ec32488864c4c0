/*
 * The one declaration of a client-to-engine message type: its id (the enumerator of its name in
 * `ClientToEngineMessageId`), its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). The handler table
 * reads these three and nothing else.
 */
#pragma once

#include <cstdint>

#include "protocol/ClientToEngineMessageId.h"

namespace klvn::engine
{
class Engine;
}
namespace klvn::messaging
{
class MessageController;
}

#define KLVN_CLIENT_MESSAGE(Name, ...)                                                             \
    struct Name                                                                                    \
    {                                                                                              \
        static constexpr std::int32_t id{                                                          \
            static_cast<std::int32_t>(ClientToEngineMessageId::Name)};                             \
        using payload_t = __VA_ARGS__;                                                             \
        static void executeOnSerialization(const payload_t& payload, engine::Engine& engine,       \
                                           MessageController& controller);                         \
    }
