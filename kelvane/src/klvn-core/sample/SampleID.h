/*
 * klvn::SampleID: the identity of one sample. The sample manager keys its store by it, zone
 * variants name their sample by it, and saved states carry it so a restored zone finds its
 * sample again.
 *
 * Two identities are equal when their digest texts agree up to the terminator (at most 32
 * characters; anything after the terminator is not compared) and the path hash and all three
 * container indices agree. `hash` makes an identity the key of unordered maps.
 *
 * A plain value, copied freely; its layout is part of the variant record that editor messages
 * address by byte position, so members are only ever added at the end by the owner.
 */
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>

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

    /// `pathHash` = FNV-1a of the path's UTF-8 bytes exactly as written (no normalisation).
    void setPathHash(const std::filesystem::path& path);
    /// Stores a digest text: at most 32 characters, then the terminator.
    void setMD5(std::string_view text) noexcept;
    /// The digest text up to its terminator.
    std::string md5Text() const;

    /// "SampleID:<md5>-<pathHash as 16 hex digits>", followed by "@i0/i1/i2" when the first
    /// container index is not -1. For messages only.
    std::string to_string() const;

    struct hash
    {
        std::size_t operator()(const SampleID& id) const noexcept;
    };

    friend bool operator==(const SampleID& a, const SampleID& b) noexcept;
    /// A total order consistent with equality, for ordered stores.
    friend std::strong_ordering operator<=>(const SampleID& a, const SampleID& b) noexcept;
};

static_assert(sizeof(SampleID) == 64);

/// The standard 64-bit FNV-1a of a byte string.
std::uint64_t fnv1a64(std::string_view bytes) noexcept;
} // namespace klvn
