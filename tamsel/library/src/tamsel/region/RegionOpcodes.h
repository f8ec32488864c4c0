/*
 * The opcodes a region reads by name, one row each: the name pattern (each number written as
 * '&'), the value rules the value is read under, and what the row does with it. A controller
 * modulation row stands for four names, its stem followed by "_oncc&", "_curvecc&", "_stepcc&"
 * and "_smoothcc&". Region::parseOpcode finds the row of an opcode's pattern hash and applies
 * it; the envelope and LFO families it reaches by name prefix are not rows.
 *
 * A row that stores the value it reads in one place of the region (a member, one end of a
 * range, a per-controller entry, a member of a numbered filter or equaliser band) also reads
 * that place back, for the tests.
 *
 * The table is constant; any thread may read it.
 */
#pragma once

#include "tamsel/modulation/ModKey.h"
#include "tamsel/parser/Opcode.h"
#include "tamsel/parser/OpcodeValue.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace sfz
{
struct Region;
struct RegionOpcodeRow;

/// The value rules of a row; none for a row that reads a named value or nothing.
using RegionValueRules =
    std::variant<std::monostate, OpcodeValueSpec<float>, OpcodeValueSpec<std::uint8_t>,
                 OpcodeValueSpec<std::uint16_t>, OpcodeValueSpec<std::int32_t>,
                 OpcodeValueSpec<std::uint32_t>, OpcodeValueSpec<std::int64_t>>;

struct RegionOpcodeRow
{
    std::string_view pattern;
    /// Applies the opcode to the region, with the result parseOpcode gives.
    bool (*apply)(Region& region, const Opcode& opcode, const RegionOpcodeRow& row){nullptr};
    RegionValueRules rules{};
    /// The place the row stores in, read back as a number (nothing for an empty optional),
    /// under the numbers of `opcode`'s name; null for a row that stores in no single place.
    std::optional<double> (*stored)(const Region& region, const Opcode& opcode){nullptr};
    /// Controller modulation rows: the modulated target.
    ModId target{ModId::Undefined};
    /// The row stands for the four controller modulation forms of its stem.
    bool controllerForms{false};
};

/// Every row, in the order of the table.
std::span<const RegionOpcodeRow> regionOpcodeRows();

/// The row of a canonical opcode name's pattern hash, or null.
const RegionOpcodeRow* findRegionOpcodeRow(std::uint64_t patternHash);

/// The pattern suffixes of the four controller modulation forms.
inline constexpr std::string_view controllerFormSuffixes[]{"_oncc&", "_curvecc&", "_stepcc&",
                                                           "_smoothcc&"};
} // namespace sfz
