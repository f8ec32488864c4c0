/*
 * Answers browser messages from the client on the serialization thread, with the engine mutex held
 * as for each client message. Location edits turn the client's UTF-8 text into a path and go to
 * the engine's browser. The refresh and worker-status handlers leave the engine alone and only
 * send a message back to the client.
 */
#include "messaging/client/BrowserMessages.h"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include "browser/Browser.h"
#include "engine/Engine.h"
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

void AddBrowserDeviceLocation::executeOnSerialization(const payload_t& p, engine::Engine& e,
                                                      MessageController&)
{
    // The engine may have no browser; the request is then dropped and the client gets no report of
    // it.
    if (e.browser)
        e.browser->addBrowserLocation(pathFromUtf8(std::get<0>(p)), std::get<1>(p));
}

void RescanBrowserLocation::executeOnSerialization(const payload_t& path, engine::Engine& e,
                                                   MessageController&)
{
    if (e.browser)
        e.browser->rescanBrowserLocation(pathFromUtf8(path));
}

void RequestBrowserUpdate::executeOnSerialization(const payload_t&, engine::Engine&,
                                                  MessageController& controller)
{
    // The reply is a bare `true`: no locations or file lists travel with it.
    sendToClient<EngineToClientMessageId::browserRefresh>(true, controller);
}

void RemoveBrowserDeviceLocation::executeOnSerialization(const payload_t& path, engine::Engine& e,
                                                         MessageController&)
{
    if (e.browser)
        e.browser->removeBrowserLocation(pathFromUtf8(path));
}

void PreviewBrowserSample::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                  MessageController&)
{
    const auto& [action, amplitude, address] = p;
    // Only actions 0, 1 and 2 go further; -1 or 3 ends here without a report.
    if (action < 0 || action > 2)
        return;
    unavailable("klvn::messaging::client::doPreviewBrowserSample", action, amplitude, address.path);
}

void BrowserWorkerStatus::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                 MessageController& controller)
{
    const auto& [a, b] = p;
    // Dropped only when both values are negative: (-1, -1) stops here, while (-1, 4) is still sent
    // on unchanged, so the client must accept one negative value.
    if (a < 0 && b < 0)
        return;
    sendToClient<EngineToClientMessageId::browserWorkerProgress>(std::make_pair(a, b), controller);
}

} // namespace klvn::messaging::client
