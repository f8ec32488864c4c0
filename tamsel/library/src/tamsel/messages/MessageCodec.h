/*
 * The message codec: path-addressed messages (a path such as "/num_regions", a type-tag string
 * such as "ii" and one argument per tag) packed into one packet of bytes and unpacked from it.
 *
 * Packet layout, every field starting at a multiple of 4 bytes from the packet start and every
 * number big-endian:
 *   - the path, a zero byte, zero bytes up to the next multiple of 4;
 *   - ',' then the type tags, a zero byte, zero bytes up to the next multiple of 4;
 *   - one field per tag: 'i', 'c', 'r', 'f' and 'm' take 4 bytes, 'h' and 'd' 8 bytes, 's' and
 *     'S' the text padded like the path, 'b' a 4-byte count, the bytes and zero bytes up to the
 *     next multiple of 4; 'T', 'F', 'N' and 'I' take no bytes (but one argument slot).
 *
 * Unpacking copies nothing: the path, the tags, texts and blob data point into the packet, the
 * argument array and blob records into the caller's argument buffer. Both operations are pure,
 * allocate nothing and may run on any thread, the audio thread included.
 */
#pragma once

#include <cstdint>

namespace sfz
{
/// The bytes of one 'b' argument: not owned.
struct MessageBlob
{
    const void* data{nullptr};
    std::uint32_t size{0};
};

/// One unpacked argument; the type tag of its position says which member it holds.
union MessageArgument
{
    std::int32_t i; ///< 'i', 'c' and 'r'
    std::int64_t h; ///< 'h'
    float f;        ///< 'f'
    double d;       ///< 'd'
    const char* s;  ///< 's' and 'S': zero-terminated text
    const MessageBlob* b;
    std::uint8_t m[4]; ///< 'm': the four bytes as they stand in the packet
};

static_assert(sizeof(MessageArgument) == 8, "an argument slot takes 8 bytes");
static_assert(sizeof(MessageBlob) == 16, "a blob record takes 16 bytes");

/// Packs a message into `buffer`, writing at most `capacity` bytes (the buffer may be null when
/// the capacity is 0). `typeTags` has no leading ','; `arguments` holds one slot per tag. Returns
/// the size the whole packet needs: a result above `capacity` means the written packet is cut and
/// unusable. Returns 0, writing nothing, for a tag the codec does not know and for a packet that
/// would not fit in 32 bits. A null path, text or blob pointer packs as empty.
std::uint32_t oscPrepareMessage(void* buffer, std::uint32_t capacity, const char* path,
                                const char* typeTags, const MessageArgument* arguments) noexcept;

/// Unpacks the packet of `size` bytes at `packet`. The argument array, then one 16-byte record
/// per blob, are taken from `argumentBuffer` (each at the next multiple of 8 of its address).
/// Returns the number of packet bytes read (above 0; bytes after the last argument are ignored)
/// and sets the three outputs; 0 when the packet is malformed (a text without its zero byte, a
/// field running past the end, a missing ',', an unknown tag, a truncated argument); -1 when the
/// argument buffer is null or too small. On failure the outputs are left alone.
std::int32_t oscExtractMessage(const void* packet, std::uint32_t size, void* argumentBuffer,
                               std::uint32_t argumentCapacity, const char** path,
                               const char** typeTags, const MessageArgument** arguments) noexcept;
} // namespace sfz
