/*
 * Reads one msgpack document into a JSON value, building each value where it belongs in the tree
 * (an object's member in its map node, an array's element in its vector), with no event layer,
 * value stack or moves between them: a large engine message is mostly many small records, so the
 * per-value overhead is what its decoding costs.
 *
 * The value read is the one tao-json's msgpack reader with a depth-bounded value builder gives
 * (protocol/BoundedValueBuilder.h): positive integers as unsigned, negative as signed, both float
 * sizes as doubles, strings checked as UTF-8, binary as binary, a repeated key keeping its first
 * value. Refused with std::runtime_error: empty input, a truncated or unknown value, a key that is
 * not a string, invalid UTF-8, nesting deeper than `maxDepth` levels, bytes left after the
 * document, and the extension types (which no writer of this system emits). Counts that the input
 * claims are never reserved beyond what its remaining bytes can hold.
 *
 * Threads: any; allocates.
 */
#pragma once

#include <cstddef>
#include <string_view>

#include <tao/json/forward.hpp>

namespace klvn::protocol
{
/// `what` names the input in error texts ("msgpack nesting deeper than 64 levels").
tao::json::value readMsgpackValue(std::string_view encoded, std::size_t maxDepth,
                                  const char* what = "msgpack");

/// The length in bytes of the one msgpack value that `encoded` starts with (bytes may follow it),
/// found without building it: every count and length is checked against the input and nesting
/// against `maxDepth`, and the same first bytes are refused as above; strings are not checked as
/// UTF-8 (reading the value does that).
std::size_t msgpackValueLength(std::string_view encoded, std::size_t maxDepth,
                               const char* what = "msgpack");
} // namespace klvn::protocol
