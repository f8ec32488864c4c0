#include "client/MissingSampleMessages.h"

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
#include "structure_edits/StructureEdits.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"
#include "engine/MissingSamples.h"

namespace klvn::messaging::client
{
namespace
{
// An item from a container file is resolved from the chosen container, any other by loading the
// chosen file as the one sample.
void resolveMissing(engine::Engine& engine, const engine::MissingResolutionWorkItem& item,
                    const std::string& chosen)
{
    const auto path = pathFromUtf8(chosen);
    if (item.isMultiUsed)
        engine::MissingSamples(engine).resolveFromContainer(item, path);
    else
        engine::MissingSamples(engine).resolveSample(item, path);
}

// After the re-pointing audio halves (queued ahead of this pair): drop the samples nothing holds
// any more, the replaced placeholders among them, and refresh the editor; then `closing`.
void purgeAndRefreshAfterResolution(engine::Engine& engine, bool closeLongOperation)
{
    engine.messageController->postAudioAndReplyCallbacks(
        [](engine::Engine&) {},
        [&engine, closeLongOperation](const engine::Engine&)
        {
            engine.purgeUnreferencedSamples();
            engine.sendFullRefreshToClient();
            if (closeLongOperation)
                engine.messageController->sendLongOperationStatus("", 0);
        });
}
} // namespace

void ApplyMissingResolution::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                    MessageController&)
{
    resolveMissing(engine, std::get<0>(p), std::get<1>(p));
    purgeAndRefreshAfterResolution(engine, false);
}

void ApplyMissingResolutions::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                     MessageController& controller)
{
    controller.sendLongOperationStatus("Applying missing resolution", 1);
    for (const auto& [item, chosen] : p)
        resolveMissing(engine, item, chosen);
    purgeAndRefreshAfterResolution(engine, true);
}

void DeleteZonesWithMissingSamples::executeOnSerialization(const payload_t& part,
                                                           engine::Engine& engine,
                                                           MessageController&)
{
    structure_edits::StructureEdits(engine).deleteZonesWithMissingSamples(part);
}

} // namespace klvn::messaging::client
