/*
 * Serves two debugging aids: JSON dumps of the selected part or the whole engine, written to the
 * log, and a run of dummy errors sent to the client. The action name picks the dump and, for
 * whole-engine dumps, the stream reason it runs under.
 */
#include "client/DebugMessages.h"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include <tao/json/value.hpp>

#include "json/PartJson.h"
#include "selection/SelectionManager.h"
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
namespace
{
// Streams the state twice: the indented text is logged in full, while the compact form is built
// just to measure its size.
void streamDump(engine::Engine& engine, json::StreamReason purpose)
{
    // Has to be a named local that lives to the end of the function, so that both streaming calls
    // below run under the same reason.
    const json::ScopedStreamReason scoped(purpose);
    KLVN_LOG_ALWAYS(json::streamEngineState(engine, true));
    KLVN_LOG_ALWAYS(fmt::format("Non-pretty engine state size {}",
                                json::streamEngineState(engine, false).size()));
}

// The selected part as indented JSON under the thread's present stream reason; null when no
// part is selected.
void partDump(engine::Engine& engine)
{
    // The range is tested before the index is used and the pointer before it is dereferenced, so
    // the order of the conditions matters. With a selected part of -1 the log shows that number
    // followed by null.
    const auto part = engine.selectionManager->selectedPart;
    tao::json::value v = tao::json::null;
    if (part >= 0 && part < engine::Engine::numParts &&
        engine.patch->parts[static_cast<std::size_t>(part)])
        v = json::partToJson(*engine.patch->parts[static_cast<std::size_t>(part)]);
    KLVN_LOG_ALWAYS("Dumping json for part " + std::to_string(part));
    KLVN_LOG_ALWAYS(json::toText(v, true));
}
} // namespace

void DebugAction::executeOnSerialization(const payload_t& name, engine::Engine& engine,
                                         MessageController&)
{
    // Names are matched exactly, including case. The part dump sets no stream reason of its own,
    // unlike the three engine dumps; an unknown name is logged and changes nothing.
    if (name == "pretty_json_part")
        partDump(engine);
    else if (name == "pretty_json")
        streamDump(engine, json::StreamReason::IN_PROCESS);
    else if (name == "pretty_json_multi")
        streamDump(engine, json::StreamReason::MULTI);
    else if (name == "pretty_json_daw")
        streamDump(engine, json::StreamReason::DAW);
    else
        KLVN_LOG_WARNING("Unknown debug action " + name);
}

void RaiseDebugMessageBox::executeOnSerialization(const payload_t& count, engine::Engine&,
                                                  MessageController& controller)
{
    // Numbering starts at 0, so a count of 3 sends errors 0, 1 and 2; zero or a negative count
    // sends none.
    for (std::int32_t i = 0; i < count; ++i)
        controller.reportErrorToClient(
            fmt::format("A Dummy Error {}", i),
            fmt::format("This is a dummy error {}. I chose to have it have a very long message "
                        "like this one so I can "
                        "test multiline string rendering in the error box. So this one has details "
                        "like this and that",
                        i));
}

} // namespace klvn::messaging::client
