/*
 * klvn::engine::ZoneAddress: a position in the engine's tree, shared by the selection, the undo
 * history, the streams and the client messages.
 */
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace klvn::engine
{
class Engine;

/// A zone, a group (zone -1) or a part (group and zone -1); -1 is "none" in every field.
struct ZoneAddress
{
    std::int32_t part{-1};
    std::int32_t group{-1};
    std::int32_t zone{-1};

    bool operator==(const ZoneAddress&) const = default;
    /// Part, then group, then zone, each signed: the no-address sorts first and a group's own
    /// address (zone -1) just before its zone 0.
    auto operator<=>(const ZoneAddress&) const = default;

    /// Part 0..15, group and zone present in the engine's tree.
    bool isValidZoneIn(const engine::Engine& engine) const;
    /// Part 0..15 and group present in the engine's tree; the zone is not looked at.
    bool isValidGroupIn(const engine::Engine& engine) const;

    /// Packs part + (group << 6) + (zone << 16) into 32 bits (a negative group counts as
    /// 0xFFC0, a negative zone as 0x3FF0000) and hashes the sign-extended 64-bit value with
    /// FNV-1a, least significant byte first.
    struct Hash
    {
        std::size_t operator()(const ZoneAddress& a) const noexcept
        {
            const std::uint32_t g =
                a.group >= 0 ? static_cast<std::uint32_t>(a.group) << 6 : 0xFFC0u;
            const std::uint32_t z =
                a.zone >= 0 ? static_cast<std::uint32_t>(a.zone) << 16 : 0x3FF0000u;
            const std::uint32_t v = static_cast<std::uint32_t>(a.part) + g + z;
            const std::uint64_t wide =
                static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
            std::uint64_t h = 0xcbf29ce484222325ull;
            for (int i = 0; i < 8; ++i)
            {
                h ^= (wide >> (8 * i)) & 0xFFu;
                h *= 0x100000001b3ull;
            }
            return static_cast<std::size_t>(h);
        }
    };
};
using AddressSet = std::unordered_set<ZoneAddress, ZoneAddress::Hash>;
} // namespace klvn::engine
