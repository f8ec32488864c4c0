/*
 * Wraps an edit in a stop and a restart of the audio thread, with the restart in a destructor so
 * that no way out of the edit skips it.
 */
#include "engine/AudioStoppedEdit.h"

#include <utility>

#include "engine/Engine.h"
#include "messaging/MessageController.h"

namespace klvn::engine
{
void runWithAudioStopped(Engine& engine, std::function<void(Engine&)> step)
{
    // The callback is handed a const engine, so the writable one travels along as a pointer.
    auto* target = &engine;
    engine.messageController->stopAudioThreadThenRunOnSerial(
        [target, step = std::move(step)](const Engine&)
        {
            struct Restart
            {
                Engine& e;
                ~Restart() { e.messageController->restartAudioThreadFromSerial(); }
            } restart{*target};
            step(*target);
        });
}
} // namespace klvn::engine
