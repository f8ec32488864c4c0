/*
 * Handles the sample browser's client requests on the serialization thread. Location changes
 * arrive as UTF-8 text, become paths and go to the engine's browser; without a browser they are
 * dropped silently. A preview is validated and its sample loaded here, and the preview voice is
 * then reached only through callbacks posted to the audio side. The remaining handlers relay
 * refresh requests and worker queue lengths to the editor.
 */
#include "client/BrowserMessages.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include "browser/Browser.h"
#include "engine/Engine.h"
#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "engine/Engine.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "protocol/EngineToClientMessageId.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "voice/PreviewVoice.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
using engine::detail::unavailable;

void AddBrowserDeviceLocation::executeOnSerialization(const payload_t& p, engine::Engine& e,
                                                      MessageController&)
{
    if (e.browser)
        e.browser->addBrowserLocation(pathFromUtf8(std::get<0>(p)), std::get<1>(p));
}

void RescanBrowserLocation::executeOnSerialization(const payload_t& path, engine::Engine& e,
                                                   MessageController&)
{
    if (e.browser)
        e.browser->rescanBrowserLocation(pathFromUtf8(path));
}

// The payload's value is ignored because the message itself is the signal. The browser's writer
// queues it behind earlier database items, so the editor is told to re-read after their turn has
// come.
void RequestBrowserUpdate::executeOnSerialization(const payload_t&, engine::Engine&,
                                                  MessageController& controller)
{
    sendToClient<EngineToClientMessageId::browserRefresh>(true, controller);
}

void RemoveBrowserDeviceLocation::executeOnSerialization(const payload_t& path, engine::Engine& e,
                                                         MessageController&)
{
    if (e.browser)
        e.browser->removeBrowserLocation(pathFromUtf8(path));
}

// Actions 0 and 2 return before the address is used, so only action 1 loads a file. An amplitude
// of 1.5 becomes 1 and -0.2 becomes 0, but an infinite one becomes 0, since it fails the finite
// test before the clamp.
void PreviewBrowserSample::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                  MessageController& controller)
{
    const auto& [action, requestedAmplitude, address] = p;
    if (action < 0 || action > 2)
        return;
    // The preview's gain is the cube of its amplitude: a value outside 0..1 (or not a number)
    // is held to that range rather than blow up the main bus.
    const float amplitude =
        std::isfinite(requestedAmplitude) ? std::clamp(requestedAmplitude, 0.f, 1.f) : 0.f;
    const auto noReply = [](const engine::Engine&) {};
    if (action == 0)
    {
        controller.postAudioAndReplyCallbacks(
            [](engine::Engine& e)
            {
                if (e.previewVoice)
                    e.previewVoice->stopPreview();
            },
            noReply);
        return;
    }
    if (action == 2)
    {
        controller.postAudioAndReplyCallbacksUnlocked(
            [amplitude](engine::Engine& e)
            {
                if (e.previewVoice)
                    e.previewVoice->setPreviewAmplitude(amplitude);
            },
            noReply);
        return;
    }
    // Loading happens before anything is posted, which keeps file access out of the audio
    // callback. A missing manager, a failed load and an unknown id all leave this pointer null and
    // share the error report below.
    std::shared_ptr<sample::Sample> loaded;
    if (engine.sampleManager)
        if (const auto id = engine.sampleManager->loadSampleByFileAddress(address))
            loaded = engine.sampleManager->getSample(*id);
    if (!loaded || !loaded->isLoaded)
    {
        // In C++20 this string holds char8_t, which does not convert to std::string, so the bytes
        // are copied across by iterator.
        const auto u8 = address.path.u8string();
        controller.reportErrorToClient("Sample Preview", "Sample file preview load failed for " +
                                                             std::string(u8.begin(), u8.end()));
        return;
    }
    // The callback captures its own shared pointer, so the sample stays alive until the callback
    // runs even if the manager lets go of it meanwhile.
    controller.postAudioAndReplyCallbacks(
        [loaded, amplitude](engine::Engine& e)
        {
            if (e.previewVoice)
                e.previewVoice->startPreview(loaded, amplitude);
        },
        noReply);
}

void BrowserWorkerStatus::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                 MessageController& controller)
{
    const auto& [a, b] = p;
    // Only a pair with both lengths negative is dropped: (-1, 4) is still sent, with -1 marking
    // the worker that did not report.
    if (a < 0 && b < 0)
        return;
    sendToClient<EngineToClientMessageId::browserWorkerProgress>(std::make_pair(a, b), controller);
}

} // namespace klvn::messaging::client
