// What the modulation panes' tests share: an engine whose queue the editor's sends land in,
// taken off and decoded as the serialization thread would.
#pragma once

#include <mutex>
#include <vector>

#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "messaging/ClientMessageCodec.h"

#include "editor-responses/EditorSends.h"
#include "messaging_test_support.h"

namespace klvn::test
{
struct QueueRig
{
    std::vector<tao::json::value> taken() { return takeClientMessages(manual.controller()); }
    ManualEngine manual;
    ui::app::EditorSends sends{manual.controller()};
};
} // namespace klvn::test
