/*
 * hashText: the 64-bit FNV-1a hash on which header, opcode, enumeration and message names are
 * switched. It uses the 32-bit offset basis and prime in unsigned 64-bit arithmetic, so its
 * values differ from the standard 64-bit FNV-1a; stored keys depend on them, keep it exactly.
 *
 * Hashing a text in two pieces, the first result passed as the starting value of the second,
 * gives the hash of the whole. Pure, allocation-free and constexpr, so readers can switch on
 * hashes of literal names.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace sfz
{
inline constexpr std::uint64_t fnvOffsetBasis{2166136261u};
inline constexpr std::uint64_t fnvPrime{16777619u};

/// Continues the hash `value` over one byte.
constexpr std::uint64_t hashByte(std::uint64_t value, unsigned char byte)
{
    return (value ^ byte) * fnvPrime;
}

constexpr std::uint64_t hashText(std::string_view text, std::uint64_t value = fnvOffsetBasis)
{
    for (char c : text)
        value = hashByte(value, static_cast<unsigned char>(c));
    return value;
}
} // namespace sfz
