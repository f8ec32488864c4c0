/*
 * A RIFF file as a tree in memory, written and read whole: the container of the sampler's part and
 * multi files, and of the sample files they embed.
 *
 * Four-character codes are 32-bit numbers whose most significant byte is the code's first
 * character, written little-endian (so `KLVN` stands in a file as "NVLK"); "RIFF" and "LIST" stand
 * as written. Every chunk is its id, its body length (32 bits, little-endian), the body and a zero
 * pad byte after an odd body. A list's body is its type and its chunks.
 *
 * Reading trusts nothing in the bytes: every size is checked against what is left in its parent
 * and in the file, a list must hold its type, nesting ends at `maxDepth`, and a file that breaks
 * any rule is refused whole with `RiffError`. The parsed tree refers into the caller's buffer
 * (which must outlive it) and copies nothing.
 *
 * Threads: any; nothing is shared.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace klvn::sample::riff
{
/// What the container layer raises for a damaged, truncated or unwritable file.
class RiffError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

/// The code of four characters, first character most significant.
constexpr std::uint32_t fourCC(const char (&c)[5]) noexcept
{
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

/// Deeper nesting than this is refused (the sampler's files nest three levels).
inline constexpr int maxDepth{16};
/// The largest file the 32-bit size fields can describe.
inline constexpr std::uint64_t maxFileBytes{0xFFFFFFFFull + 8};

/// One chunk or list of a tree being written.
struct Node
{
    std::uint32_t id{0}; // a chunk's id, or a list's type
    bool isList{false};
    std::string body; // a chunk's bytes; never empty when written
    std::vector<Node> children;

    static Node chunk(std::uint32_t id, std::string body);
    static Node list(std::uint32_t type);
    Node& add(Node child);
};

/// The whole file: "RIFF", its length, the form type and the top-level nodes. Throws RiffError
/// for an empty chunk body or a file beyond the 32-bit sizes.
std::string serialize(std::uint32_t formType, const std::vector<Node>& top);

/// One chunk or list of a parsed file.
struct Parsed
{
    std::uint32_t id{0}; // a chunk's id, or a list's type
    bool isList{false};
    std::string_view body; // a chunk's body (a list's holds its children)
    std::vector<Parsed> children;

    /// The last chunk with `id` among the children; null when none.
    const Parsed* lastChunk(std::uint32_t id) const noexcept;
    /// The first list of `type` among the children; null when none.
    const Parsed* firstList(std::uint32_t type) const noexcept;
};

/// Parses a whole file held in `bytes`. The root is a list whose id is the form type. Throws
/// RiffError when the file is not RIFF, when any size lies, or when nesting is too deep. Bytes
/// after the declared length are ignored.
Parsed parse(std::string_view bytes);

/// The file's bytes: regular files only, at most `maxBytes`. Throws RiffError.
std::string readFile(const std::filesystem::path& path, std::uint64_t maxBytes = maxFileBytes);

/// Writes `bytes` to `path` so that the file is either left as it was or replaced whole: a new
/// file beside it (a unique name in the same folder) is written, checked, flushed to the disk and
/// renamed over the target; on any failure the new file is removed. A symbolic link at `path` is
/// kept and its target replaced; a device, FIFO or socket is refused. Throws RiffError.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
} // namespace klvn::sample::riff
