#pragma once

// Small text helpers shared by the parameter objects, the state writer and the host adapters.
// All are pure functions, safe on any thread; those returning std::string allocate.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace framework::text
{

// Drops ASCII white space at both ends.
std::string_view trim(std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Reads the whole text as a decimal number (optional sign, digits, fraction, exponent).
// Leading or trailing characters, an empty text and results that are not finite give nullopt.
std::optional<float> parseFloat(std::string_view text);

// The shortest text that reads back as the same float, with ".0" kept on integral values
// (1 -> "1.0", 0.8 -> "0.8"); "null" for a value that is not finite. This is the JSON form
// of a 32-bit value.
std::string floatToJson(float value);

// Copies UTF-8 text into a fixed buffer of capacity bytes, always terminated, cut at a
// character boundary when it does not fit. Nothing is written when capacity is 0.
void copyTruncated(std::string_view text, char* out, std::size_t capacity);

} // namespace framework::text
