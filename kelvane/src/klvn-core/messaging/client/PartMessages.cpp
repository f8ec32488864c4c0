/*
 * Handles requests that act on a whole part. Copy, paste, initialize and duplicate go straight to
 * the engine, which does the work. The others raise the unavailable report and leave the part as
 * it was; of these, the configuration and name updates check the part index first.
 */
#include "messaging/client/PartMessages.h"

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

void CopyPart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                      MessageController&)
{
    engine.copyPart(part);
}

void PastePart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                       MessageController&)
{
    engine.pastePart(part);
}

void ClearPart::executeOnSerialization(const payload_t& part, engine::Engine&, MessageController&)
{
    // The part number goes into the report unchecked, since nothing is indexed with it here.
    unavailable("klvn::messaging::client::clearPart", part);
}

void UpdatePartFullConfig::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                  MessageController&)
{
    const auto part = std::get<0>(p);
    // A part out of range is dropped silently, before the configuration is turned into text for
    // the report.
    if (!isPart(part))
        return;
    unavailable("klvn::messaging::client::updatePartFullConfig", part,
                tao::json::to_string(json::partConfigurationToJson(std::get<1>(p))));
}

void UpdatePartNames::executeOnSerialization(const payload_t& p, engine::Engine&,
                                             MessageController&)
{
    const auto part = std::get<0>(p);
    if (!isPart(part))
        return;
    // Only the text of the part's own name goes into the report, as a std::string copy; the other
    // fields of the decoded names are left out.
    unavailable("klvn::messaging::client::UpdatePartNames", part,
                std::string(json::fieldText(std::get<1>(p).name)));
}

void ActivateNextPart::executeOnSerialization(const payload_t&, engine::Engine&, MessageController&)
{
    // The payload is ignored: the request does not say which part to activate.
    unavailable("klvn::messaging::client::doActivateNextPart");
}

void DeactivatePart::executeOnSerialization(const payload_t& part, engine::Engine&,
                                            MessageController&)
{
    unavailable("klvn::messaging::client::doDeactivatePart", part);
}

void InitializePart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                            MessageController&)
{
    engine.initializePart(part);
}

void DuplicatePart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                           MessageController&)
{
    engine.duplicatePart(part);
}

} // namespace klvn::messaging::client
