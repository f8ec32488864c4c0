// The message dispatcher.
#include "tamsel/synth/Synth.h"

#include "tamsel/synth/SynthImpl.h"

namespace sfz
{
// Accepts any message and does nothing with it: no state changes and nothing goes to the client.
void Synth::dispatchMessage(Client& client, int delay, const char* path, const char* sig,
                            const MessageArgument* args) noexcept
{
    (void)client;
    (void)delay;
    (void)path;
    (void)sig;
    (void)args;
}
} // namespace sfz
