/*
 * The JSON form of `klvn::SampleID`, a sample's identity: {"m": digest text, "a": [three
 * container indices], "p": path hash}.
 *
 * Writing always writes all three keys: "m" up to the text's terminator, "a" as three signed
 * integers, "p" as an unsigned integer.
 *
 * Reading fills the identity it is given:
 *  - with "m": the digest text, cut to 32 bytes (never inside a UTF-8 sequence); then the first
 *    three elements of "a" (when present; a shorter array keeps the indices it does not reach)
 *    and "p" (when present). Absent "a" or "p" keep their members;
 *  - without "m" (legacy identities): the number under "i" (or, inside a versioned read of a
 *    stream at or below 0x20240805, under "id") is required and read as a signed 32-bit n; the
 *    identity becomes the text "lgcy(n)" with indices -1; the path hash is kept.
 * Failures are the exceptions of json/JsonRules.h, and std::out_of_range
 * "JSON object key "i" not found" for a legacy identity without its number. A failed read leaves
 * the identity as it was.
 *
 * Threads: pure functions over the records given, on any thread except the audio thread (they
 * allocate). Readers consult the calling thread's stream context.
 */
#pragma once

#include <cstdint>

#include <tao/json/forward.hpp>

#include "sample/SampleID.h"

namespace klvn::json
{
/// Streams at or below this version stored the legacy identity number under "id".
inline constexpr uint64_t lastStreamWithLegacyIdKey{0x20240805};

tao::json::value sampleIDToJson(const SampleID& id);
void sampleIDFromJson(const tao::json::value& v, SampleID& id);
} // namespace klvn::json
