#include "infrastructure/MD5.h"
#include "infrastructure/FileMapView.h"

#include <array>
#include <bit>
#include <cstring>

namespace klvn::infrastructure
{
namespace
{
constexpr std::array<std::uint32_t, 64> sineTable{
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline std::uint32_t loadLE32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::array<std::uint8_t, 64> messageIndex = []
{
    std::array<std::uint8_t, 64> t{};
    for (int i = 0; i < 64; ++i)
    {
        int g = i;
        if (i >= 48)
            g = (7 * i) % 16;
        else if (i >= 32)
            g = (3 * i + 5) % 16;
        else if (i >= 16)
            g = (5 * i + 1) % 16;
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(g);
    }
    return t;
}();

void compress(MD5& s, const std::uint8_t* block) noexcept
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = loadLE32(block + 4 * i);
    const auto& idx = messageIndex;
    std::uint32_t a = s.a, b = s.b, c = s.c, d = s.d;
    // Fully unrolled by the compiler: the shift amounts and indices are constants per step.
    for (int i = 0; i < 64; i += 4)
    {
        static constexpr int shifts[4][4] = {
            {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
        const int r = i / 16;
        const auto* sh = shifts[r];
        auto fun = [r](std::uint32_t x, std::uint32_t y, std::uint32_t z) -> std::uint32_t
        {
            switch (r)
            {
            case 0:
                return z ^ (x & (y ^ z));
            case 1:
                return y ^ (z & (x ^ y));
            case 2:
                return x ^ y ^ z;
            default:
                return y ^ (x | ~z);
            }
        };
        a = b + std::rotl(a + fun(b, c, d) + sineTable[static_cast<std::size_t>(i)] +
                              m[idx[static_cast<std::size_t>(i)]],
                          sh[0]);
        d = a + std::rotl(d + fun(a, b, c) + sineTable[static_cast<std::size_t>(i + 1)] +
                              m[idx[static_cast<std::size_t>(i + 1)]],
                          sh[1]);
        c = d + std::rotl(c + fun(d, a, b) + sineTable[static_cast<std::size_t>(i + 2)] +
                              m[idx[static_cast<std::size_t>(i + 2)]],
                          sh[2]);
        b = c + std::rotl(b + fun(c, d, a) + sineTable[static_cast<std::size_t>(i + 3)] +
                              m[idx[static_cast<std::size_t>(i + 3)]],
                          sh[3]);
    }
    s.a += a;
    s.b += b;
    s.c += c;
    s.d += d;
}
} // namespace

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
    if (n >= 120)
    {
        rest = processBlocks(state, bytes, n);
        remaining = n % 64;
    }
    std::uint8_t tail[128]{};
    if (remaining)
        std::memcpy(tail, rest, remaining);
    tail[remaining] = 0x80;
    const std::size_t lengthAt = remaining < 56 ? 56 : 120;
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

std::string MD5::hexDigestOfFile(const std::filesystem::path& path)
{
    const FileMapView view(path);
    if (!view.isMapped())
        return {};
    return hexDigestOf(view.data(), view.dataSize());
}
} // namespace klvn::infrastructure
