// The engine's block: the frames every part, group and bus renders at a time.
#pragma once

namespace klvn::engine
{
inline constexpr int blockSize{16};
} // namespace klvn::engine
