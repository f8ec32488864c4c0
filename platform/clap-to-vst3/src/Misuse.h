// Where the components report a host's call on the wrong thread. Internal to the wrapper.
//
// A report only queues the call's name: the wrong thread may be the host's audio thread, which
// must not log. The main thread writes the queued reports to the program's log (platform/logging)
// the next time it passes one of the wrapper's entry points or its run-loop timer: as warnings
// in debug builds, as debug lines (shown when a program asks for them) in release builds. The
// call is then served as usual; a host's mistake never takes it down.
#pragma once

namespace clap_to_vst3
{

// Any thread; never blocks or allocates. `call` names the entry point, `rule` the thread it is
// for; both must be literals. Reports beyond the queue's room are counted, not kept.
void reportMisuse(const char* call, const char* rule);

// Main thread, outside process: writes the queued reports to the log, oldest first.
void writeReportedMisuse();

} // namespace clap_to_vst3
