/*
 * Opcode: one `name=value` pair of SFZ text, prepared for dispatch. Besides the trimmed texts it
 * carries the numbers written in the name (`parameters`), a hash of the name in which each of
 * those numbers counts as one '&' (`patternHash`, so readers switch on hashText("eq&_gain")), and
 * the name's controller kind.
 *
 * Header and region readers first take an opcode's canonical form for the header it applies to
 * (`withCanonicalName`): the name lower-cased and, for regions, the older and alternative
 * spellings of the format folded onto one name (`gain` -> `volume`, `cutoff` -> `cutoff1`,
 * `amp_cc7` -> `amp_oncc7` ...), so that each reader knows one name per opcode.
 *
 * Plain value type; no shared state. Any thread may use it.
 */
#pragma once

#include "tamsel/parser/OpcodeValue.h"
#include "tamsel/utility/TextHash.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sfz
{
/// Controller kind of an opcode name, from the suffix before its trailing number.
enum class OpcodeKind : std::uint8_t
{
    Plain = 0,    ///< no controller suffix
    OnCc = 1,     ///< ..._oncc N or ..._cc N
    CurveCc = 2,  ///< ..._curvecc N
    StepCc = 3,   ///< ..._stepcc N
    SmoothCc = 4, ///< ..._smoothcc N
};

/// The header an opcode is read for.
enum class HeaderScope : std::uint8_t
{
    Global = 1,
    Control = 2,
    Master = 3,
    Group = 4,
    Region = 5,
    Effect = 6,
};

struct Opcode
{
    Opcode() = default;
    /// Trims both texts (space, tab, CR, LF, form feed, vertical tab) and computes the numbers,
    /// the pattern hash and the kind of the name. Never fails.
    Opcode(std::string_view name, std::string_view value);

    /// The same value under the canonical name of `name` for `scope`; numbers, hash and kind
    /// are those of the canonical name.
    Opcode withCanonicalName(HeaderScope scope) const;

    /// The value read under the value rules given, or nothing when it does not read (or falls
    /// outside their bounds).
    template <typename T> std::optional<T> readOptional(const OpcodeValueSpec<T>& spec) const
    {
        if constexpr (std::is_same_v<T, float>)
            return readLeadingNumber(spec, value);
        else
            return readOpcodeValue(spec, value);
    }

    /// The value read under the value rules given; when it does not read, their default input
    /// in their converted unit.
    template <typename T> T read(const OpcodeValueSpec<T>& spec) const
    {
        if (const auto result = readOptional(spec))
            return *result;
        return spec.normalizeInput(spec.defaultInput);
    }

    std::string name;
    std::string value;
    /// FNV-1a of `name` with each number read as one '&' and written '&'s skipped.
    std::uint64_t patternHash{fnvOffsetBasis};
    /// The low 16 bits of each run of digits in `name` that fits 32 bits, left to right.
    std::vector<std::uint16_t> parameters;
    OpcodeKind kind{OpcodeKind::Plain};
};

/// The canonical spelling of an opcode name for a header: lower-cased everywhere;
/// `set_realcc N` -> `set_hdcc N` under <control>; the alternative spellings folded for regions.
std::string canonicalOpcodeName(std::string_view name, HeaderScope scope);

/// The name with every run of ASCII digits replaced by one '&' (`eq12_gain` -> `eq&_gain`).
std::string namePattern(std::string_view name);
} // namespace sfz
