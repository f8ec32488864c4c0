#include "engine/MacroValueFlush.h"

#include "engine/Engine.h"
#include "messaging/MessageController.h"

namespace klvn::engine
{
void flushMacroValuesBeforeStreaming(Engine& engine)
{
    if (!engine.messageController)
    {
        engine.flushPendingMacroValues();
        return;
    }
    // The serial side only ends the glides while it owns the audio side, as it does when it runs
    // audio halves inline; a running process call is never raced.
    engine.messageController->postAudioAndReplyCallbacks(
        [](Engine& e) { e.flushPendingMacroValues(); }, {});
    engine.messageController->settleQueuedAudioHalves();
}
} // namespace klvn::engine
