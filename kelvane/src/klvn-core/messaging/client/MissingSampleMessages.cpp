/*
 * Handles requests about samples that could not be found. Single and batch resolution share one
 * helper, which picks the operation for the kind of item and raises its unavailable report, while
 * deletion of the affected zones is passed on to the engine.
 */
#include "messaging/client/MissingSampleMessages.h"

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
// An item from a container file is resolved from the chosen container, any other by loading the
// chosen file as the one sample.
void resolveMissing(const engine::MissingResolutionWorkItem& item, const std::string& chosen)
{
    // The chosen file arrives as UTF-8 text and is converted to a path, so names outside ASCII
    // keep their characters.
    unavailable(item.isMultiUsed ? "klvn::engine::MissingResolution::resolveFromContainer"
                                 : "klvn::engine::MissingResolution::resolveSample",
                item.path, pathFromUtf8(chosen));
}

} // namespace

void ApplyMissingResolution::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                    MessageController&)
{
    resolveMissing(std::get<0>(p), std::get<1>(p));
}

void ApplyMissingResolutions::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                     MessageController&)
{
    // The helper raises on its first call, so a list with entries ends at its first item. The
    // purge below is reached only for an empty list.
    for (const auto& [item, chosen] : p)
        resolveMissing(item, chosen);
    unavailable("klvn::sample::SampleManager::purgeUnreferencedSamples");
}

void DeleteZonesWithMissingSamples::executeOnSerialization(const payload_t& part,
                                                           engine::Engine& engine,
                                                           MessageController&)
{
    // Unlike the two resolve requests, this one is carried out, for the part index as decoded.
    engine.deleteZonesWithMissingSamples(part);
}

} // namespace klvn::messaging::client
