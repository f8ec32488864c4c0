// What the browser pane's tests share: the editor's sends taken off the engine's queue.
#pragma once

#include <mutex>
#include <vector>

#include <tao/json.hpp>

#include "messaging/ClientMessageCodec.h"
#include "messaging/MessageController.h"

namespace klvn::test
{
/// Removes every queued client message and decodes each as the serialization thread would.
inline std::vector<tao::json::value> takeClientMessages(messaging::MessageController& c)
{
    std::vector<tao::json::value> out;
    std::lock_guard lock(c.inboundMutex);
    for (const auto& m : c.inboundQueue)
        out.push_back(messaging::client::decodeClientMessage(m));
    c.inboundQueue.clear();
    return out;
}
} // namespace klvn::test
