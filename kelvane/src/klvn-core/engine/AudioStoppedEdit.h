// Edits that build or destroy what the audio thread runs (a group's processors) in place: the
// audio thread is held at a block boundary, the edit runs on the serialization thread, and
// audio runs again at the next block. The engine renders silence meanwhile.
#pragma once

#include <functional>

namespace klvn::engine
{
class Engine;

/// Serialization thread, engine mutex held: asks the audio thread to stop, then runs `step`
/// there (at once when audio is not running) and restarts audio after it, also when `step`
/// throws (the exception then passes on to the serial half's failure boundary).
void runWithAudioStopped(Engine& engine, std::function<void(Engine&)> step);
} // namespace klvn::engine
