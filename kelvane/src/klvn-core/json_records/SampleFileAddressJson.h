/*
 * The stored forms of a sample file address (see sample/SampleFileAddress.h) and of the list of
 * (identity, address) pairs that a part or engine document keeps for the samples it uses.
 *
 * Address: {"type": name, "path": text, "md5sum": text} and, for the container types
 * (sf2, multisample, gig, exs, klvn) only, "preset", "instrument" and "region". The reader fills
 * the address it is given: an absent "type" is "wav", an absent "path" the empty path, an absent
 * "preset" 0, absent "instrument" and "region" -1; an absent "md5sum" keeps its text. A type
 * name the table does not know keeps the type. Inside a versioned read of a stream at or below
 * 0x20240815 the type is an object {"sourceType": "<name>_file"}; otherwise a type that is not a
 * string raises std::logic_error "Unstreamed non-string".
 *
 * "path" holds the path's bytes as text (json/JsonRules.h, `pathBytesToText`): a path that is
 * valid UTF-8 is its bytes unchanged; every byte of a path that is not part of valid UTF-8 (a
 * Linux file name may hold any bytes but zero) is stored as U+0000 and its two lower-case
 * hexadecimal digits, written "\u0000e9" in JSON text for the byte E9, and read back as that
 * byte, so that such a file is found again after a save. No path holds a zero byte, so no valid
 * path reads otherwise than before.
 *
 * Pairs: an array of [identity, address] two-element arrays; the reader appends a pair per
 * element (from a default identity and a default address) and raises the tuple-size error for an
 * element of another length. Pairs appended before a failure stay.
 *
 * Threads: the caller's, under its stream context.
 */
#pragma once

#include <tao/json/forward.hpp>

#include <cstdint>
#include <utility>
#include <vector>

#include "sample/SampleFileAddress.h"
#include "sample/SampleID.h"

namespace klvn::json
{
/// Streams at or below this version stored the file type as {"sourceType": "<name>_file"}.
inline constexpr std::uint64_t lastStreamWithSourceTypeObjects{0x20240815};

using SampleAddressPairs = std::vector<std::pair<SampleID, sample::Sample::SampleFileAddress>>;

tao::json::value sampleFileTypeToJson(std::int32_t type);
void sampleFileTypeFromJson(const tao::json::value& v, std::int32_t& type);

tao::json::value sampleFileAddressToJson(const sample::Sample::SampleFileAddress& address);
void sampleFileAddressFromJson(const tao::json::value& v,
                               sample::Sample::SampleFileAddress& address);

tao::json::value sampleAddressPairsToJson(const SampleAddressPairs& pairs);
/// Appends the pairs `v` holds to `pairs`.
void sampleAddressPairsFromJson(const tao::json::value& v, SampleAddressPairs& pairs);
} // namespace klvn::json
