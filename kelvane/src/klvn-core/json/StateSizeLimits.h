/*
 * How long a host state may be: the plug-in front refuses a longer stream before parsing it and
 * writes no longer state, and the import tool writes none that the plug-in would refuse.
 *
 * Threads: any (constants only).
 */
#pragma once

#include <cstddef>

namespace klvn::json
{
/// The largest state taken, 128 MiB: about 50,000 zones with every member stored, far beyond a
/// real session. A longer stream is refused before anything is parsed (reading and parsing take
/// about eight bytes of memory per byte of state).
inline constexpr std::size_t maxHostStateBytes{std::size_t{1} << 27};
/// The front reads a host's stream in pieces of this many bytes.
inline constexpr std::size_t hostStateReadPiece{256};
/// The longest state the front's reading takes whole, its zero byte included: its buffer keeps
/// room for one more piece and the zero byte behind the data. The plug-in writes no longer
/// state, so that every state it writes loads again.
inline constexpr std::size_t maxSavedStateBytes{maxHostStateBytes - hostStateReadPiece - 1};
} // namespace klvn::json
