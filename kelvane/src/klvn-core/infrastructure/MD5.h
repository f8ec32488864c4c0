/*
 * klvn::infrastructure::MD5: the RFC 1321 digest of a block of memory, written as 32 lower-case
 * hexadecimal digits. `update` digests a whole message in one call (it pads and finishes), so a
 * state serves one digest; whole 64-byte blocks are compressed in place and only the final
 * partial block is copied.
 *
 * Threads: a state belongs to its caller; the functions share nothing.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace klvn::infrastructure
{
struct MD5
{
    std::uint32_t a{0x67452301}, b{0xefcdab89}, c{0x98badcfe}, d{0x10325476};
    /// Bytes already compressed.
    std::uint64_t count{0};

    /// Compresses every whole 64-byte block of `bytes`; returns the first byte not consumed.
    static const std::uint8_t* processBlocks(MD5& state, const std::uint8_t* bytes, std::size_t n);
    /// Digests the whole message and leaves the final digest in a to d.
    static void update(MD5& state, const std::uint8_t* bytes, std::size_t n);
    /// The 16 digest bytes (a, b, c, d, each little-endian) as 32 lower-case hexadecimal digits.
    static std::string hexDigest(const MD5& state);

    /// The digest text of a memory block.
    static std::string hexDigestOf(const void* bytes, std::size_t n);
    /// The digest text of a file's whole content, read a slice at a time; empty when the file is
    /// missing, empty, not a regular file, or cannot be read whole as it was sized (it changed
    /// while it was read), and when `stop` (looked at before each slice) is set.
    static std::string hexDigestOfFile(const std::filesystem::path& path,
                                       const std::atomic<bool>* stop = nullptr);
};
} // namespace klvn::infrastructure
