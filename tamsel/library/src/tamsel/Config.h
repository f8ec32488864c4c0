// Limits of the engine shared by its parts.
#pragma once

#include <cstddef>

namespace sfz::config
{
/// Controllers 0..511: the MIDI controllers 0..127 and the engine's own numbers above them.
inline constexpr int numCCs{512};
/// The largest block, in frames, that the engine renders at once.
inline constexpr int maxBlockSize{8192};
/// MIDI notes 0..127.
inline constexpr int numKeys{128};
/// Regions of one instrument (every <region> header counts, also one whose sample is missing),
/// and sets made by its <global>, <master> and <group> headers. A file with more is refused
/// when the bound is reached, before the region or set past it is made. A region takes about
/// 7 KB and a set about 2.5 KB, so an instrument's headers stay within about 600 MB.
inline constexpr std::size_t maxRegions{65536};
inline constexpr std::size_t maxRegionSets{65536};
/// <effect> headers of one instrument, refused in the same way.
inline constexpr std::size_t maxEffects{1024};
} // namespace sfz::config
