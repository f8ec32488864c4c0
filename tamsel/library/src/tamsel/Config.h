// Limits of the engine shared by its parts.
#pragma once

namespace sfz::config
{
/// Controllers 0..511: the MIDI controllers 0..127 and the engine's own numbers above them.
inline constexpr int numCCs{512};
/// The largest block, in frames, that the engine renders at once.
inline constexpr int maxBlockSize{8192};
/// MIDI notes 0..127.
inline constexpr int numKeys{128};
} // namespace sfz::config
