// What the modulation panes' tests share: an engine whose queue the editor's sends land in,
// taken off and decoded as the serialization thread would.
#pragma once

#include <mutex>
#include <vector>

#include <tao/json.hpp>

#include "engine/Engine.h"
#include "messaging/ClientMessageCodec.h"

#include "EditorSends.h"
#include "messaging_test_support.h"

namespace klvn::test
{
struct QueueRig
{
    std::vector<tao::json::value> taken()
    {
        auto& c = manual.controller();
        std::vector<tao::json::value> out;
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
            out.push_back(messaging::client::decodeClientMessage(m));
        c.inboundQueue.clear();
        return out;
    }
    ManualEngine manual;
    ui::app::EditorSends sends{manual.controller()};
};
} // namespace klvn::test
