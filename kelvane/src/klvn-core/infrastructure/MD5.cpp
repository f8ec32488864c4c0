/*
 * Computes MD5 digests of memory and of files as hexadecimal text. Whole 64-byte blocks pass
 * through processBlocks to compress, which folds them into the four words of the caller's state;
 * update adds the padding and the length, and hexDigest writes the words out. A long message may
 * go through processBlocks in pieces first, as hexDigestOfFile does, because state.count carries
 * the number of bytes so far into update. Nothing may be added to a state after update.
 */
#include "infrastructure/MD5.h"
#include "infrastructure/ReadOnlyFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace klvn::infrastructure
{
namespace
{
// One constant for each of the 64 steps, picked by the step number i of KLVN_MD5_STEP. The order
// matters as much as the values.
constexpr std::array<std::uint32_t, 64> sineTable{
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Assembling the word from single bytes makes the result independent of the machine's byte order
// and of the alignment of p: 01 02 03 04 gives 0x04030201. The casts come before the shifts so
// that p[3] << 24 cannot overflow a signed int.
inline std::uint32_t loadLE32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The four rounds, written out step by step so every shift and message index is a constant.
#define KLVN_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Takes the bits of x where z is 1 and those of y where z is 0, without a branch.
#define KLVN_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define KLVN_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define KLVN_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Only the variable named first is written. The calls rotate the order of a, b, c and d instead of
// moving values between them, so the argument order of each line is part of the algorithm.
#define KLVN_MD5_STEP(f, a, b, c, d, k, i, s)                                                      \
    a = b + std::rotl(a + f(b, c, d) + sineTable[i] + m[k], s)

// Needs 64 readable bytes at block. It leaves st.count alone; processBlocks keeps that up to date.
void compress(MD5& st, const std::uint8_t* block) noexcept
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = loadLE32(block + 4 * i);
    std::uint32_t a = st.a, b = st.b, c = st.c, d = st.d;

    KLVN_MD5_STEP(KLVN_MD5_F, a, b, c, d, 0, 0, 7);
    KLVN_MD5_STEP(KLVN_MD5_F, d, a, b, c, 1, 1, 12);
    KLVN_MD5_STEP(KLVN_MD5_F, c, d, a, b, 2, 2, 17);
    KLVN_MD5_STEP(KLVN_MD5_F, b, c, d, a, 3, 3, 22);
    KLVN_MD5_STEP(KLVN_MD5_F, a, b, c, d, 4, 4, 7);
    KLVN_MD5_STEP(KLVN_MD5_F, d, a, b, c, 5, 5, 12);
    KLVN_MD5_STEP(KLVN_MD5_F, c, d, a, b, 6, 6, 17);
    KLVN_MD5_STEP(KLVN_MD5_F, b, c, d, a, 7, 7, 22);
    KLVN_MD5_STEP(KLVN_MD5_F, a, b, c, d, 8, 8, 7);
    KLVN_MD5_STEP(KLVN_MD5_F, d, a, b, c, 9, 9, 12);
    KLVN_MD5_STEP(KLVN_MD5_F, c, d, a, b, 10, 10, 17);
    KLVN_MD5_STEP(KLVN_MD5_F, b, c, d, a, 11, 11, 22);
    KLVN_MD5_STEP(KLVN_MD5_F, a, b, c, d, 12, 12, 7);
    KLVN_MD5_STEP(KLVN_MD5_F, d, a, b, c, 13, 13, 12);
    KLVN_MD5_STEP(KLVN_MD5_F, c, d, a, b, 14, 14, 17);
    KLVN_MD5_STEP(KLVN_MD5_F, b, c, d, a, 15, 15, 22);

    // The message index now advances by 5 modulo 16, starting at 1: 1, 6, 11, 0.
    KLVN_MD5_STEP(KLVN_MD5_G, a, b, c, d, 1, 16, 5);
    KLVN_MD5_STEP(KLVN_MD5_G, d, a, b, c, 6, 17, 9);
    KLVN_MD5_STEP(KLVN_MD5_G, c, d, a, b, 11, 18, 14);
    KLVN_MD5_STEP(KLVN_MD5_G, b, c, d, a, 0, 19, 20);
    KLVN_MD5_STEP(KLVN_MD5_G, a, b, c, d, 5, 20, 5);
    KLVN_MD5_STEP(KLVN_MD5_G, d, a, b, c, 10, 21, 9);
    KLVN_MD5_STEP(KLVN_MD5_G, c, d, a, b, 15, 22, 14);
    KLVN_MD5_STEP(KLVN_MD5_G, b, c, d, a, 4, 23, 20);
    KLVN_MD5_STEP(KLVN_MD5_G, a, b, c, d, 9, 24, 5);
    KLVN_MD5_STEP(KLVN_MD5_G, d, a, b, c, 14, 25, 9);
    KLVN_MD5_STEP(KLVN_MD5_G, c, d, a, b, 3, 26, 14);
    KLVN_MD5_STEP(KLVN_MD5_G, b, c, d, a, 8, 27, 20);
    KLVN_MD5_STEP(KLVN_MD5_G, a, b, c, d, 13, 28, 5);
    KLVN_MD5_STEP(KLVN_MD5_G, d, a, b, c, 2, 29, 9);
    KLVN_MD5_STEP(KLVN_MD5_G, c, d, a, b, 7, 30, 14);
    KLVN_MD5_STEP(KLVN_MD5_G, b, c, d, a, 12, 31, 20);

    // Here it advances by 3 from 5: 5, 8, 11, 14, 1.
    KLVN_MD5_STEP(KLVN_MD5_H, a, b, c, d, 5, 32, 4);
    KLVN_MD5_STEP(KLVN_MD5_H, d, a, b, c, 8, 33, 11);
    KLVN_MD5_STEP(KLVN_MD5_H, c, d, a, b, 11, 34, 16);
    KLVN_MD5_STEP(KLVN_MD5_H, b, c, d, a, 14, 35, 23);
    KLVN_MD5_STEP(KLVN_MD5_H, a, b, c, d, 1, 36, 4);
    KLVN_MD5_STEP(KLVN_MD5_H, d, a, b, c, 4, 37, 11);
    KLVN_MD5_STEP(KLVN_MD5_H, c, d, a, b, 7, 38, 16);
    KLVN_MD5_STEP(KLVN_MD5_H, b, c, d, a, 10, 39, 23);
    KLVN_MD5_STEP(KLVN_MD5_H, a, b, c, d, 13, 40, 4);
    KLVN_MD5_STEP(KLVN_MD5_H, d, a, b, c, 0, 41, 11);
    KLVN_MD5_STEP(KLVN_MD5_H, c, d, a, b, 3, 42, 16);
    KLVN_MD5_STEP(KLVN_MD5_H, b, c, d, a, 6, 43, 23);
    KLVN_MD5_STEP(KLVN_MD5_H, a, b, c, d, 9, 44, 4);
    KLVN_MD5_STEP(KLVN_MD5_H, d, a, b, c, 12, 45, 11);
    KLVN_MD5_STEP(KLVN_MD5_H, c, d, a, b, 15, 46, 16);
    KLVN_MD5_STEP(KLVN_MD5_H, b, c, d, a, 2, 47, 23);

    // And here by 7 from 0: 0, 7, 14, 5.
    KLVN_MD5_STEP(KLVN_MD5_I, a, b, c, d, 0, 48, 6);
    KLVN_MD5_STEP(KLVN_MD5_I, d, a, b, c, 7, 49, 10);
    KLVN_MD5_STEP(KLVN_MD5_I, c, d, a, b, 14, 50, 15);
    KLVN_MD5_STEP(KLVN_MD5_I, b, c, d, a, 5, 51, 21);
    KLVN_MD5_STEP(KLVN_MD5_I, a, b, c, d, 12, 52, 6);
    KLVN_MD5_STEP(KLVN_MD5_I, d, a, b, c, 3, 53, 10);
    KLVN_MD5_STEP(KLVN_MD5_I, c, d, a, b, 10, 54, 15);
    KLVN_MD5_STEP(KLVN_MD5_I, b, c, d, a, 1, 55, 21);
    KLVN_MD5_STEP(KLVN_MD5_I, a, b, c, d, 8, 56, 6);
    KLVN_MD5_STEP(KLVN_MD5_I, d, a, b, c, 15, 57, 10);
    KLVN_MD5_STEP(KLVN_MD5_I, c, d, a, b, 6, 58, 15);
    KLVN_MD5_STEP(KLVN_MD5_I, b, c, d, a, 13, 59, 21);
    KLVN_MD5_STEP(KLVN_MD5_I, a, b, c, d, 4, 60, 6);
    KLVN_MD5_STEP(KLVN_MD5_I, d, a, b, c, 11, 61, 10);
    KLVN_MD5_STEP(KLVN_MD5_I, c, d, a, b, 2, 62, 15);
    KLVN_MD5_STEP(KLVN_MD5_I, b, c, d, a, 9, 63, 21);

    // Adding to the previous words, rather than replacing them, chains this block to all blocks
    // before it.
    st.a += a;
    st.b += b;
    st.c += c;
    st.d += d;
}
#undef KLVN_MD5_STEP
#undef KLVN_MD5_F
#undef KLVN_MD5_G
#undef KLVN_MD5_H
#undef KLVN_MD5_I
} // namespace

// The last n % 64 bytes are neither read nor counted; they stay the caller's task, starting at the
// returned pointer.
const std::uint8_t* MD5::processBlocks(MD5& state, const std::uint8_t* bytes, std::size_t n)
{
    const auto blocks = n / 64;
    for (std::size_t i = 0; i < blocks; ++i)
        compress(state, bytes + 64 * i);
    state.count += 64 * blocks;
    return bytes + 64 * blocks;
}

void MD5::update(MD5& state, const std::uint8_t* bytes, std::size_t n)
{
    const std::uint8_t* rest = bytes;
    std::size_t remaining = n;
    // Up to 119 bytes fit into tail together with the 0x80 mark and the 8 length bytes (119 + 1 +
    // 8 = 128), so shorter messages skip this pass and go through tail whole.
    if (n >= 120)
    {
        rest = processBlocks(state, bytes, n);
        remaining = n % 64;
    }
    std::uint8_t tail[128]{};
    // An empty message may come with a null pointer, which memcpy must not be given.
    if (remaining)
        std::memcpy(tail, rest, remaining);
    tail[remaining] = 0x80;
    // The mark and the length must both fit behind the message. With 55 bytes left the mark is at
    // 55 and the length at 56, one block; with 56 left the length moves to 120 and two blocks are
    // compressed.
    const std::size_t lengthAt = remaining < 56 ? 56 : 120;
    // Must be worked out before the final processBlocks, which adds the padding to state.count.
    // For 200 bytes, 192 are already counted and 8 remain, which gives 1600 bits.
    const std::uint64_t bits = (state.count + remaining) * 8;
    for (int i = 0; i < 8; ++i)
        tail[lengthAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    processBlocks(state, tail, lengthAt + 8);
}

std::string MD5::hexDigest(const MD5& state)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    // Each word is written from its lowest byte up, so 0x67452301 becomes "01234567".
    for (const auto word : {state.a, state.b, state.c, state.d})
        for (int i = 0; i < 4; ++i)
        {
            const auto byte = static_cast<std::uint8_t>(word >> (8 * i));
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 15]);
        }
    return out;
}

std::string MD5::hexDigestOf(const void* bytes, std::size_t n)
{
    MD5 state;
    update(state, static_cast<const std::uint8_t*>(bytes), n);
    return hexDigest(state);
}

std::string MD5::hexDigestOfFile(const std::filesystem::path& path, const std::atomic<bool>* stop)
{
    ReadOnlyFile file(path);
    const auto size = file.size();
    // An empty file gives empty text too, not the digest of an empty message as hexDigestOf would.
    if (size == 0)
        return {};
    // Read and digested a slice at a time: a file of gigabytes costs one slice of memory.
    constexpr std::uint64_t slice{8u << 20};
    const std::unique_ptr<std::uint8_t[]> buffer(
        new std::uint8_t[static_cast<std::size_t>(std::min<std::uint64_t>(size, slice))]);
    MD5 state;
    std::uint64_t at{0};
    const auto stopped = [stop] { return stop && stop->load(); };
    // The strict comparison leaves 1 to slice bytes for update: a file of exactly 8 MiB skips the
    // loop, and one of 20 MiB takes two slices here and leaves 4 MiB. The slice is a multiple of
    // 64, so processBlocks consumes it whole and its result can be ignored.
    for (; size - at > slice; at += slice)
    {
        if (stopped() || !file.readAt(at, buffer.get(), slice))
            return {};
        processBlocks(state, buffer.get(), slice);
    }
    const auto rest = static_cast<std::size_t>(size - at);
    // The file is checked for changes after the last read, so that a change during any slice
    // discards the digest.
    if (stopped() || !file.readAt(at, buffer.get(), rest) || !file.unchanged())
        return {};
    update(state, buffer.get(), rest);
    return hexDigest(state);
}
} // namespace klvn::infrastructure
