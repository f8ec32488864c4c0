// The end of running macro glides before the tree is streamed (saves, undo captures, part
// copies), done on the audio side, which advances the same glides in every block.
#pragma once

namespace klvn::engine
{
class Engine;

/// Ends the running macro glides at their targets on the audio side, after the audio halves
/// still queued. Runs at once when the audio side can be had (the usual case), else at the next
/// block boundary, and what is streamed meanwhile holds the values in mid-glide. Serialization
/// thread, engine mutex held.
void flushMacroValuesBeforeStreaming(Engine& engine);
} // namespace klvn::engine
