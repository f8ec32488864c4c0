/*
 * Modulation endpoint identifiers shared by the voice and group matrices.
 *
 * A source or target is named by a group code, a source or target code and an instance index.
 * Codes are four-character codes held as 32-bit numbers with the first character in the most
 * significant byte ("zmap" is 0x7A6D6170); codes may contain spaces ("pan ") and may be shorter
 * than four characters, in which case the top bytes are zero.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace klvn::modulation::shared
{
/// The 32-bit code of up to four characters, the first in the most significant byte.
constexpr uint32_t fourCharCode(std::string_view code) noexcept
{
    uint32_t v{0};
    for (std::size_t i = 0; i < code.size() && i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(code[i]);
    return v;
}

struct SourceIdentifier
{
    uint32_t gid{0};   // group code
    uint32_t tid{0};   // source code within the group
    uint32_t index{0}; // instance number (LFO, slot, macro ...)

    bool operator==(const SourceIdentifier&) const = default;
};

struct TargetIdentifier
{
    uint32_t gid{0};   // group code
    uint32_t tid{0};   // target code within the group
    uint32_t index{0}; // instance number

    bool operator==(const TargetIdentifier&) const = default;
};

static_assert(fourCharCode("zmap") == 0x7A6D6170);
static_assert(fourCharCode("zef") == 0x7A6566);

/// The identifier hash every map keyed by an identifier uses: each of the three values hashed
/// with 64-bit FNV-1a over its four bytes (least significant first), the code shifted left by 2
/// and the index by 5, the three combined by exclusive or.
constexpr std::uint64_t endpointIdentifierHash(std::uint32_t gid, std::uint32_t tid,
                                               std::uint32_t index) noexcept
{
    auto fnv = [](std::uint32_t v)
    {
        std::uint64_t h{0xCBF29CE484222325ull};
        for (int b = 0; b < 4; ++b)
        {
            h ^= (v >> (8 * b)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
        return h;
    };
    return fnv(gid) ^ (fnv(tid) << 2) ^ (fnv(index) << 5);
}

/// Hashes an identifier of either kind.
struct EndpointIdentifierHash
{
    std::size_t operator()(const TargetIdentifier& id) const noexcept
    {
        return static_cast<std::size_t>(endpointIdentifierHash(id.gid, id.tid, id.index));
    }
    std::size_t operator()(const SourceIdentifier& id) const noexcept
    {
        return static_cast<std::size_t>(endpointIdentifierHash(id.gid, id.tid, id.index));
    }
};
} // namespace klvn::modulation::shared

namespace klvn::modulation
{
/// A node-based map from an identifier to T: an insert of a present key overwrites in place and
/// allocates nothing.
template <typename Id, typename T>
using EndpointIdMap = std::unordered_map<Id, T, shared::EndpointIdentifierHash>;
} // namespace klvn::modulation
