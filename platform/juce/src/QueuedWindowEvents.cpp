#include "platform_juce/QueuedWindowEvents.h"

// JUCE's X11 layer (the window system, its symbols and lock) is declared only with Xlib's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace platform_juce
{
void dispatchQueuedWindowEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    int held{0};
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Counts what the client library holds, without reading or writing the connection.
        held = x->xEventsQueued(display, QueuedAlready);
    }
    // The connection's own callback, as when its descriptor is readable: it handles events
    // until none is pending.
    if (held > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(x->xConnectionNumber(display));
#endif
}
} // namespace platform_juce
