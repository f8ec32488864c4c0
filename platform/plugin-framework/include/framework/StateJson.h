#pragma once

// The host state: one compact JSON object
//   {"version":"<plug-in
//   version>","params":{"<id>":{"f32":<number>}|{"bool":<true|false>},...},"fields":{}}
// with the parameters in ascending byte order of their ids. Real values are written as the
// shortest text that reads back as the same 32-bit value, or null when not finite.
//
// Main thread (both functions allocate).

#include "framework/ParamMap.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework
{

// Larger states are refused without being parsed.
inline constexpr std::size_t kMaxStateBytes = 4u << 20;
// Deeper nesting of arrays and objects is refused without being parsed.
inline constexpr std::size_t kMaxStateNesting = 64;

// One entry per parameter, in the map's order; nullopt where the state says nothing usable.
using ParamValues = std::vector<std::optional<float>>;

// Writes the base (unmodulated) value of every parameter; an entry of overrides that holds a
// value (same indexing as the map) is written in its place.
std::string writeStateJson(const ParamMap& params, std::string_view version,
                           std::span<const std::optional<float>> overrides = {});

// Reads a state text. On success out holds, for each parameter, the value the state gives
// it: members that name no parameter, values of the wrong kind and null values are skipped;
// "version" and "fields" are not interpreted. Text that is not a JSON object with a "params"
// object, or is too large or too deeply nested, fails with a message in error and out
// untouched.
bool parseStateJson(std::string_view text, const ParamMap& params, ParamValues& out,
                    std::string& error);

} // namespace framework
