// Window-system events that the toolkit has already read off its connection but not yet handled.
#pragma once

namespace platform_juce
{
/// Handles the window-system events the toolkit's connection holds already read. Such events
/// no longer make the connection's descriptor readable, so a host that only watches the
/// descriptor would leave them waiting until more arrive: a drop's last message, say, read in
/// while the editor painted, would then never be answered. The host loop's timer calls this on
/// every tick. Does nothing when nothing is held or no display is open; never waits.
void dispatchQueuedWindowEvents();
} // namespace platform_juce
