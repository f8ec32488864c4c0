/*
 * Turns a tree of chunks into RIFF bytes and back, and reads and writes whole files of such bytes.
 * Writing measures the tree before it emits anything, because each header states the size of what
 * follows. Parsing descends through the lists and checks each claimed size against the bytes of
 * the enclosing region. Malformed input, oversized trees and failed reads are reported as
 * `RiffError`.
 */
#include "sample/RiffTree.h"

#include "file_saves/SaveTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace klvn::sample::riff
{
namespace
{
// Shifting fixes the byte order whatever the machine's own: 0x46464952 comes out as 52 49 46 46,
// the text "RIFF".
void putLE32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller must make sure that four bytes exist at `at`. The cast to an unsigned byte keeps
// values from 0x80 up from being sign-extended into the higher bytes.
std::uint32_t getLE32(std::string_view b, std::size_t at) noexcept
{
    std::uint32_t v{0};
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(b[at + static_cast<std::size_t>(i)])) << (8 * i);
    return v;
}

// "RIFF" and "LIST" are stored as text; every other code as its number.
constexpr std::uint32_t riffText{0x46464952}; // "RIFF" read as a little-endian number
constexpr std::uint32_t listText{0x5453494C}; // "LIST"

// Bytes of a node when written: header, body, pad.
std::uint64_t nodeBytes(const Node& n)
{
    std::uint64_t body = 0;
    if (n.isList)
    {
        body = 4;
        for (const auto& c : n.children)
            body += nodeBytes(c);
    }
    else
    {
        if (n.body.empty())
            throw RiffError("A chunk may not be empty");
        body = n.body.size();
    }
    // The sum is kept in 64 bits so that a body too large for the 32-bit size field is seen here
    // instead of wrapping to a small number.
    if (body > 0xFFFFFFFFull)
        throw RiffError("A chunk is larger than 4 GiB");
    // A 5-byte body takes 8 + 5 + 1 = 14 bytes. A list holding just that chunk has a body of 4 +
    // 14 = 18 and takes 26.
    return 8 + body + (body & 1);
}

void writeNode(std::string& out, const Node& n)
{
    if (n.isList)
    {
        putLE32(out, listText);
        // The stored size leaves out the 8-byte header. A list needs no pad of its own: its type
        // is 4 bytes and each child is padded to an even length.
        putLE32(out, static_cast<std::uint32_t>(nodeBytes(n) - 8));
        putLE32(out, n.id);
        for (const auto& c : n.children)
            writeNode(out, c);
        return;
    }
    putLE32(out, n.id);
    // The size field excludes the pad byte, which a reader works out from the odd size.
    putLE32(out, static_cast<std::uint32_t>(n.body.size()));
    out.append(n.body);
    if (n.body.size() & 1)
        out.push_back('\0');
}

// Parses the chunks in `region` (which starts at an even offset of the file) into `into`.
void parseChildren(std::string_view region, Parsed& into, int depth)
{
    // The root's children are at depth 1. The limit bounds the recursion, so a file of lists
    // within lists cannot exhaust the stack.
    if (depth > maxDepth)
        throw RiffError("The file nests its lists too deeply");
    std::size_t at = 0;
    while (at < region.size())
    {
        if (region.size() - at < 8)
            throw RiffError("A chunk header is cut off");
        const auto id = getLE32(region, at);
        const std::uint64_t size = getLE32(region, at + 4);
        const std::size_t bodyAt = at + 8;
        // Comparing with the bytes left avoids adding an unchecked size to an offset. The header
        // test above guarantees that `bodyAt` is within the region.
        if (size > region.size() - bodyAt)
            throw RiffError(fmt::format("A chunk claims {} bytes where {} are left", size,
                                        region.size() - bodyAt));
        Parsed node;
        const auto body = region.substr(bodyAt, static_cast<std::size_t>(size));
        if (id == listText)
        {
            // A size of exactly 4 is a valid list without children.
            if (size < 4)
                throw RiffError("A list is too short to hold its type");
            node.isList = true;
            node.id = getLE32(body, 0);
            node.body = body;
            // The list type is cut off first, since it is not a chunk. Removing 4 bytes keeps the
            // region's start even, which the padding rule relies on.
            parseChildren(body.substr(4), node, depth + 1);
        }
        else
        {
            node.id = id;
            node.body = body;
        }
        into.children.push_back(std::move(node));
        // The pad byte may be missing after the last chunk of the file only.
        at = bodyAt + static_cast<std::size_t>(size);
        // A 5-byte body starting at 8 ends at 13, and the next header is at 14. At the region's
        // end there is nothing to step over and the loop stops.
        if ((size & 1) && at < region.size())
            ++at;
    }
}

std::string errnoText()
{
    return std::strerror(errno);
}
} // namespace

Node Node::chunk(std::uint32_t id, std::string body)
{
    Node n;
    n.id = id;
    n.body = std::move(body);
    return n;
}

Node Node::list(std::uint32_t type)
{
    Node n;
    n.id = type;
    n.isList = true;
    return n;
}

// The reference is to the stored child, not the argument, so a nested list can be filled in place.
Node& Node::add(Node child)
{
    children.push_back(std::move(child));
    return children.back();
}

std::string serialize(std::uint32_t formType, const std::vector<Node>& top)
{
    // The count starts with the form type's 4 bytes and leaves out "RIFF" and the length field,
    // hence the 8 added when reserving.
    std::uint64_t length = 4;
    for (const auto& n : top)
        length += nodeBytes(n);
    if (length > 0xFFFFFFFFull)
        throw RiffError("The file would be larger than 4 GiB");
    std::string out;
    out.reserve(static_cast<std::size_t>(length + 8));
    putLE32(out, riffText);
    putLE32(out, static_cast<std::uint32_t>(length));
    putLE32(out, formType);
    for (const auto& n : top)
        writeNode(out, n);
    return out;
}

const Parsed* Parsed::lastChunk(std::uint32_t chunkId) const noexcept
{
    // The search goes on after a match, so the last duplicate wins; only direct children are
    // considered.
    const Parsed* found = nullptr;
    for (const auto& c : children)
        if (!c.isList && c.id == chunkId)
            found = &c;
    return found;
}

const Parsed* Parsed::firstList(std::uint32_t type) const noexcept
{
    for (const auto& c : children)
        if (c.isList && c.id == type)
            return &c;
    return nullptr;
}

Parsed parse(std::string_view bytes)
{
    if (bytes.size() < 12 || getLE32(bytes, 0) != riffText)
        throw RiffError("Not a RIFF file");
    const std::uint64_t length = getLE32(bytes, 4);
    // Bytes beyond the declared length are accepted and ignored: a 20-byte file may claim at most
    // 12, and with a claim of 10 its last two bytes are not parsed.
    if (length < 4 || length > bytes.size() - 8)
        throw RiffError(fmt::format("The RIFF header claims {} bytes where the file holds {}",
                                    length, bytes.size() - 8));
    Parsed root;
    root.isList = true;
    root.id = getLE32(bytes, 8);
    root.body = bytes.substr(8, static_cast<std::size_t>(length));
    parseChildren(root.body.substr(4), root, 1);
    return root;
}

std::string readFile(const std::filesystem::path& path, std::uint64_t maxBytes)
{
    // Opening without blocking keeps a named pipe that has no writer from hanging the call before
    // the file type is checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw RiffError("Could not open " + path.string() + ": " + errnoText());
    // Closes the descriptor on each way out, including the throws below.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        throw RiffError("Could not examine " + path.string() + ": " + errnoText());
    if (!S_ISREG(st.st_mode))
        throw RiffError(path.string() + " is not a regular file");
    // Checked before the buffer is allocated, so the limit also bounds memory.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        throw RiffError(path.string() + " is too large");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size())
    {
        // A read may deliver less than asked, so each pass continues after the bytes already
        // received; an interrupted call is repeated.
        const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw RiffError("Could not read " + path.string() + ": " + errnoText());
        if (n == 0)
            throw RiffError(path.string() + " became shorter while it was read");
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    try
    {
        file_saves::saveFile(path, bytes, file_saves::SpecialFiles::refuse);
    }
    catch (const file_saves::SaveError& e)
    {
        // Translated so that callers handle save failures as the same error type as parse and read
        // failures.
        throw RiffError(e.what());
    }
}
} // namespace klvn::sample::riff
