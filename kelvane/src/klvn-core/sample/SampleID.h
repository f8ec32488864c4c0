/*
 * klvn::SampleID: the identity of one sample. The sample manager keys its store by it, zone
 * variants name their sample by it, and saved states carry it so a restored zone finds its
 * sample again.
 *
 * A plain value, copied freely; its layout is part of the variant record that editor messages
 * address by byte position, so members are only ever added at the end by the owner.
 */
#pragma once

#include <array>
#include <cstdint>

namespace klvn
{
struct SampleID
{
    /// Digest text of the source file: 32 hexadecimal digits and a terminating zero. The default
    /// "!" can never equal a real digest, so a default identity names no sample.
    std::array<char, 33> md5{'!'};
    /// 64-bit FNV-1a hash of the source path.
    uint64_t pathHash{0};
    /// Position inside a container file; -1 where not used.
    std::array<int32_t, 3> containerIndices{-1, -1, -1};

    bool operator==(const SampleID&) const = default;
    /// Any fixed total order, for keyed stores.
    auto operator<=>(const SampleID&) const = default;
};

static_assert(sizeof(SampleID) == 64);
} // namespace klvn
