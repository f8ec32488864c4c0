#pragma once
// Whole-buffer reads and writes on a host stream, looping over short transfers. For state
// save and restore on the main thread. A stream that reports an error, or makes no progress,
// ends the transfer with false; nothing beyond `maxBytes` is ever read into memory.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vst3/BStream.h"

namespace vst3
{

// Writes all `size` bytes.
bool writeAll(IBStream* stream, const void* data, size_t size);

// Reads exactly `size` bytes; false when the stream ends first.
bool readExactly(IBStream* stream, void* data, size_t size);

// Reads from the current position to the end of the stream into `out` (replacing it).
// False on a stream error or when more than `maxBytes` bytes follow: at once, without reading,
// when the stream's tell and seek say how many follow (its position is put back), else as soon
// as byte `maxBytes` + 1 arrives. Holds at most the bytes read and one piece of 64 KiB.
bool readToEnd(IBStream* stream, std::vector<uint8_t>& out, size_t maxBytes);

} // namespace vst3
