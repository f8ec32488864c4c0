/*
 * Checks that a request addresses an existing part macro and then raises the unavailable report
 * for the operation. No handler here changes a macro or stores an undo step.
 */
#include "messaging/client/MacroMessages.h"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json/JsonRules.h"
#include "json/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "messaging/client/ClientMessageHelpers.h"
#include "protocol/EngineToClientMessageId.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
using engine::detail::unavailable;

namespace
{
// Part and macro index of a macro message, or a line on "warnings" naming the operation.
bool isMacro(std::int16_t part, std::int16_t index, std::string_view operation)
{
    // Both indices are zero-based, so an index equal to macrosPerPart is already refused. Callers
    // must return on false: a bad address is logged and the request ends normally, without an
    // exception.
    if (part >= 0 && part < numParts && index >= 0 && index < engine::Engine::macrosPerPart)
        return true;
    KLVN_LOG_WARNING(fmt::format("Invalid part/index in {}: {}/{}", operation, part, index));
    return false;
}

} // namespace

void UpdateMacroFullState::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                  MessageController&)
{
    const auto& [part, index, macro] = p;
    if (!isMacro(part, index, "updateMacroFullState"))
        return;
    // The decoded macro is left out of the report, which names only its part and index.
    unavailable("klvn::messaging::client::updateMacroFullStateApply", part, index);
}

void UpdateMacroValue::executeOnSerialization(const payload_t& p, engine::Engine&,
                                              MessageController&)
{
    const auto& [part, index, value] = p;
    if (!isMacro(part, index, "updateMacroValue"))
        return;
    unavailable("klvn::messaging::client::updateMacroValue", part, index, value);
}

void MacroBeginEndEdit::executeOnSerialization(const payload_t& p, engine::Engine&,
                                               MessageController&)
{
    // The gesture flag comes first in this payload, ahead of the part and index that lead the
    // other two messages.
    const auto& [begin, part, index] = p;
    if (!isMacro(part, index, "doMacroBeginEndEdit"))
        return;
    unavailable("klvn::messaging::client::doMacroBeginEndEdit", begin, part, index);
}

} // namespace klvn::messaging::client
