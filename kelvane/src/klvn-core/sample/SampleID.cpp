/*
 * Builds, prints, hashes and orders sample identities made of a digest text, a path hash and three
 * container indices. Printing, hashing and comparison all read the digest through digestView, so
 * they agree on where its text ends.
 */
#include "sample/SampleID.h"

#include <cstring>
#include <fmt/format.h>

namespace klvn
{
namespace
{
std::string_view digestView(const SampleID& id) noexcept
{
    // Never past the 32nd character, even when a stored text lacks its terminator.
    return {id.md5.data(), ::strnlen(id.md5.data(), 32)};
}
} // namespace

std::uint64_t fnv1a64(std::string_view bytes) noexcept
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const auto c : bytes)
    {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits where char
        // is signed.
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

void SampleID::setPathHash(const std::filesystem::path& path)
{
    // Hashes the path's UTF-8 text as given, so two spellings of one location get different
    // hashes.
    const auto text = path.u8string();
    pathHash = fnv1a64({reinterpret_cast<const char*>(text.data()), text.size()});
}

void SampleID::setMD5(std::string_view text) noexcept
{
    // Clearing first keeps digits of a longer earlier text from surviving behind a shorter one.
    md5.fill(0);
    std::memcpy(md5.data(), text.data(), std::min<std::size_t>(text.size(), 32));
}

std::string SampleID::md5Text() const
{
    return std::string(digestView(*this));
}

std::string SampleID::to_string() const
{
    // The first index alone decides: at -1 the whole container part is left out.
    if (containerIndices[0] == -1)
        return fmt::format("{}:{}-{:016x}", "SampleID", digestView(*this), pathHash);
    return fmt::format("{}:{}-{:016x}@{}/{}/{}", "SampleID", digestView(*this), pathHash,
                       containerIndices[0], containerIndices[1], containerIndices[2]);
}

std::size_t SampleID::hash::operator()(const SampleID& id) const noexcept
{
    const std::uint64_t h = fnv1a64(digestView(id));
    const std::uint64_t p = id.pathHash;
    std::uint64_t result = h ^ ((p << 6) + (p >> 2) + 0x9e3779b9ull);
    // The index terms are formed in 32 bits, then added to the 64-bit value.
    auto term = [](std::int32_t index, std::uint32_t scale) -> std::uint32_t
    { return index < 0 ? 0u : (static_cast<std::uint32_t>(index) + 1u) * scale; };
    // Adding one separates index 0 from an unset negative index, which adds nothing: 2/0/3 adds 3
    // + 256 + 262144.
    result += term(id.containerIndices[0], 1);
    result += term(id.containerIndices[1], 256);
    result += term(id.containerIndices[2], 65536);
    return static_cast<std::size_t>(result);
}

bool operator==(const SampleID& a, const SampleID& b) noexcept
{
    // Compares the same fields the hash reads, so equal identities always hash alike.
    return digestView(a) == digestView(b) && a.pathHash == b.pathHash &&
           a.containerIndices == b.containerIndices;
}

std::strong_ordering operator<=>(const SampleID& a, const SampleID& b) noexcept
{
    // Digest first, then path hash, then indices; the result is equal exactly when operator== is
    // true, as ordered containers expect.
    if (const auto c = digestView(a).compare(digestView(b)); c != 0)
        return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    if (const auto c = a.pathHash <=> b.pathHash; c != 0)
        return c;
    return a.containerIndices <=> b.containerIndices;
}
} // namespace klvn
