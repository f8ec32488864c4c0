/*
 * The opcode table of one SFZ region and the readers shared by the importer's mappers: opcode
 * lookup with used marks, number and note readers, built-in sample names, the filter-type table,
 * the random-range readers and the choke and round-robin set bookkeeping.
 *
 * Everything here is plain data work with no engine access. Threads: the caller's (the import
 * runs on the serialization thread); the shared filter table is built once and only read.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sfz_parser/SFZParse.h"

namespace klvn::sfz_support
{
/// The merged opcodes of one region: key to value text and a used mark.
struct RegionOpcodeEntry
{
    std::string value;
    bool used{false};
};
using RegionOpcodes = std::map<std::string, RegionOpcodeEntry, std::less<>>;

/// The value of `key`, marking it used; nothing when absent.
std::optional<std::string> takeOpcode(RegionOpcodes& table, std::string_view key);
/// An opcode with two names: marks both that are present; the preferred value wins.
std::optional<std::string> takeOpcodeEither(RegionOpcodes& table, std::string_view preferred,
                                            std::string_view alias);
/// The last value of `key` over the levels in order (later list, later opcode wins); marks nothing.
std::optional<std::string>
findInheritedOpcode(const std::vector<const std::vector<SFZParser::Opcode>*>& levels,
                    std::string_view key);

/// Leading decimal numbers of a value text (optional white space and sign); 0 when there is none.
/// Integers saturate at their type's range; reals are finite (an overflowing exponent saturates).
std::int32_t readSFZInt(std::string_view text);
std::int64_t readSFZInt64(std::string_view text);
double readSFZReal(std::string_view text);
float readSFZFloat(std::string_view text);

/// The range the SFZ format documents for a numeric opcode the importer reads (as the SFZ
/// player's opcode tables give it), or nothing for an opcode without one here. A key matches a name
/// exactly, or a name ending in '&' with one or more digits there.
struct SFZValueRange
{
    double low;
    double high;
};
std::optional<SFZValueRange> sfzValueRange(std::string_view key);
/// The value text of `key` held to its range: a number outside it is written as the bound it
/// passed; any other text is kept as it is.
std::string heldToSFZRange(std::string_view key, std::string value);

/// Whether `bytes` is well-formed UTF-8 by the shape of its bytes (lead and continuation bytes;
/// overlong forms, surrogates and code points above U+10FFFF are not tested).
bool isValidUtf8(std::string_view bytes) noexcept;

/// A note name (c4 = 60, '#' or 'b', moved by whole octaves of `octaveOffset`) or a plain key
/// number (never moved). Not clamped to 0..127; kept within 32 bits.
std::int32_t parseSFZNote(std::string_view text, std::int32_t octaveOffset);

enum BuiltinSampleKind : std::int32_t
{
    builtinSine = 0,
    builtinSaw = 1,
    builtinSquare = 2,
    builtinTriangle = 3,
    builtinNoise = 4,
    builtinSilence = 5,
    builtinNone = 6
};
BuiltinSampleKind builtinSampleKind(std::string_view name);
bool isBuiltinSample(std::string_view name);

/// "fil_type" names to filter kinds of the import setters; names match exactly.
const std::map<std::string, std::int32_t, std::less<>>& sfzFilterTypes();

/// A group header's "lorand"/"hirand" range when it narrows 0..1; the two opcodes then leave the
/// list.
std::optional<std::pair<float, float>> takeGroupRandomRange(std::vector<SFZParser::Opcode>& list);
/// A region's random width (high - low, not negative) when its range narrows 0..1.
std::optional<float> regionRandomWidth(RegionOpcodes& table);

/// Choke groups joined by "off_by" into sets, each with one exclusive-group number of the part.
struct ChokeSets
{
    std::map<std::int32_t, std::int32_t> parent;
    std::map<std::int32_t, std::int32_t> setNumber;
    bool oneWayChoke{false};
    bool chokeOutsideGroup{false};

    void collect(const SFZParser::Document& doc);
    void unite(std::int32_t a, std::int32_t b);
    std::int32_t find(std::int32_t a);
    /// Numbers every set upward from `counter` (the part's last exclusive group), leaving it on
    /// the last number given.
    void numberSets(std::int32_t& counter);
    std::int32_t exclusiveGroupFor(std::int32_t group);
};

/// Round-robin set numbers by "seq_length", in order of first appearance; 32 sets at most.
struct RoundRobinSets
{
    static constexpr std::int32_t maxSets{32};
    std::map<std::int32_t, std::int32_t> setByLength;
    /// The set of `length`; `overflow` is set when a new length had to share the last set.
    std::int32_t setFor(std::int32_t length, bool& overflow);
};
} // namespace klvn::sfz_support
