// EXS files written byte by byte for the reader and importer tests, in either byte order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace klvn::test::exs
{
using Bytes = std::vector<std::uint8_t>;

/// Payload bytes with fields poked at their offsets in the chunk's byte order.
struct Payload
{
    // Zero fill matters: a field that is never poked reads as 0, and text shorter than its field
    // ends in a zero byte without one being written. The size is fixed from here on, so a poke
    // past it throws from at() instead of growing the payload.
    Payload(std::size_t size, bool bigEndian) : bytes(size, 0), bigEndian(bigEndian) {}

    Payload& u8(std::size_t at, int v)
    {
        bytes.at(at) = static_cast<std::uint8_t>(v & 0xFF);
        return *this;
    }
    Payload& u16(std::size_t at, int v) { return put(at, static_cast<std::uint32_t>(v), 2); }
    Payload& u32(std::size_t at, std::int64_t v)
    {
        // The 64-bit parameter lets callers pass both -1 and 0xFFFFFFFF; the cast keeps the low 32
        // bits, which are the same for the two.
        return put(at, static_cast<std::uint32_t>(v), 4);
    }
    Payload& text(std::size_t at, const std::string& s)
    {
        // Nothing clips `s` to its field. A folder of 300 characters at offset 80 would reach byte
        // 379 and run into the file name at 336.
        for (std::size_t i = 0; i < s.size(); ++i)
            bytes.at(at + i) = static_cast<std::uint8_t>(s[i]);
        return *this;
    }
    Payload& put(std::size_t at, std::uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The shift picks which byte of `v` lands at position i. For v = 0x0102 and n = 2,
            // big-endian shifts by 8 then 0 and stores 01 02; little-endian shifts by 0 then 8 and
            // stores 02 01.
            const int shift = bigEndian ? 8 * (n - 1 - i) : 8 * i;
            bytes.at(at + static_cast<std::size_t>(i)) =
                static_cast<std::uint8_t>((v >> shift) & 0xFF);
        }
        return *this;
    }

    Bytes bytes;
    bool bigEndian;
};

// Tests fill this with designated initializers, which must follow declaration order, so reordering
// members breaks them. The defaults give full key and velocity ranges, no group and the first
// sample record.
struct ZoneSpec
{
    int flags{0};
    int rootKey{60}, fineTune{0}, pan{0}, volume{0};
    int keyLow{0}, keyHigh{127}, velLow{0}, velHigh{127};
    std::int32_t sampleStart{0}, sampleEnd{0}, loopStart{0}, loopEnd{0}, loopCrossfade{0};
    int loopFlags{0}, loopDirection{0}, coarseTune{0};
    std::int32_t groupIndex{-1}, sampleIndex{0};
};

struct GroupSpec
{
    int volume{0}, pan{0}, polyphony{0}, exclusiveGroup{0}, velLow{0}, velHigh{127};
    int releaseTrigger{0};
    // Consulted only when group() is called without a size; an explicit size of 92 or more writes
    // the last three fields even if this is false.
    bool tail{true};
    int groupMode{0}, keyLow{0}, keyHigh{127};
};

// Appends chunks to `bytes` in call order and returns itself for chaining. The group and sample
// indices in a ZoneSpec refer to the order of the group() and sample() calls, so moving such a
// call changes what the zones point at.
class Builder
{
  public:
    explicit Builder(bool bigEndian = false) : bigEndian(bigEndian) {}

    /// A chunk with a header of kind `kind` (the whole byte) and `payload`; `declared` overrides
    /// the size field.
    Builder& chunk(int kind, const std::string& name, const Bytes& payload,
                   std::int64_t declared = -1, int signature1 = 1)
    {
        Payload h(84, bigEndian);
        h.u8(0, bigEndian ? 0 : 1).u8(1, signature1).u8(2, 0).u8(3, kind);
        h.u32(4, declared >= 0 ? declared : static_cast<std::int64_t>(payload.size()));
        // The name field runs from 20 to the header's end at 84, so a name is cut at 64
        // characters; one that fills the field has no zero byte after it.
        h.text(20, name.substr(0, 64));
        bytes.insert(bytes.end(), h.bytes.begin(), h.bytes.end());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }

    Payload zonePayload(const ZoneSpec& z, std::size_t size = 104) const
    {
        // The last field ends at byte 96, so the payload is built at least that long and cut
        // afterwards. With size 90 the pokes still succeed, then the resize drops the sample index
        // and half of the group index.
        Payload p(std::max<std::size_t>(size, 96), bigEndian);
        p.u8(0, z.flags).u8(1, z.rootKey).u8(2, z.fineTune).u8(3, z.pan).u8(4, z.volume);
        p.u8(6, z.keyLow).u8(7, z.keyHigh).u8(9, z.velLow).u8(10, z.velHigh);
        p.u32(12, z.sampleStart).u32(16, z.sampleEnd).u32(20, z.loopStart).u32(24, z.loopEnd);
        p.u32(28, z.loopCrossfade).u8(33, z.loopFlags).u8(34, z.loopDirection).u8(80, z.coarseTune);
        p.u32(88, z.groupIndex).u32(92, z.sampleIndex);
        p.bytes.resize(size);
        return p;
    }
    Builder& zone(const ZoneSpec& z, const std::string& name = "zone", std::size_t size = 104)
    {
        return chunk(1, name, zonePayload(z, size).bytes);
    }

    Builder& group(const GroupSpec& g, const std::string& name = "group", std::size_t size = 0)
    {
        if (size == 0)
            size = g.tail ? 92 : 76;
        Payload p(size, bigEndian);
        p.u8(0, g.volume).u8(1, g.pan).u8(2, g.polyphony).u8(4, g.exclusiveGroup);
        p.u8(5, g.velLow).u8(6, g.velHigh).u8(73, g.releaseTrigger);
        if (size >= 92)
            p.u8(84, g.groupMode).u8(88, g.keyLow).u8(89, g.keyHigh);
        return chunk(2, name, p.bytes);
    }

    /// A sample record; with an empty `fileName` the short form (336 bytes) names the file by the
    /// chunk name.
    Builder& sample(const std::string& name, const std::string& folder,
                    const std::string& fileName = {}, std::int32_t rate = 44100,
                    std::size_t size = 0)
    {
        if (size == 0)
            size = fileName.empty() ? 336 : 592;
        Payload p(size, bigEndian);
        p.u32(8, rate).text(80, folder);
        // The file name field spans 336 to 592. With a smaller explicit size the name is left out,
        // which yields a record cut short of that field.
        if (!fileName.empty() && size >= 592)
            p.text(336, fileName);
        return chunk(3, name, p.bytes);
    }

    /// A parameters record: the first table, then (when given) the second one.
    Builder& params(const std::vector<std::pair<int, int>>& first,
                    const std::vector<std::pair<int, int>>& second = {})
    {
        const std::size_t n = first.size();
        // An entry takes 3 bytes in the first table and 4 in the second, each table preceded by a
        // 4-byte count. Two entries and then one give 4 + 6 + 4 + 4 = 18.
        std::size_t size = 4 + 3 * n + (second.empty() ? 0 : 4 + 4 * second.size());
        Payload p(size, bigEndian);
        p.u32(0, static_cast<std::int64_t>(n));
        for (std::size_t i = 0; i < n; ++i)
        {
            p.u8(4 + i, first[i].first);
            // The first table holds all its ids and then all its values: with n = 2 the ids are at
            // 4 and 5, the values at 6 and 8. The second table interleaves id and value.
            p.u16(4 + n + 2 * i, first[i].second);
        }
        if (!second.empty())
        {
            p.u32(4 + 3 * n, static_cast<std::int64_t>(second.size()));
            for (std::size_t i = 0; i < second.size(); ++i)
                p.u16(8 + 3 * n + 4 * i, second[i].first).u16(10 + 3 * n + 4 * i, second[i].second);
        }
        return chunk(4, "params", p.bytes);
    }

    /// Writes the bytes to `path` and returns it.
    std::filesystem::path write(const std::filesystem::path& path) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The stream closes when this function returns, so the file is complete before the caller
        // can open the returned path.
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    bool bigEndian;
    Bytes bytes;
};
} // namespace klvn::test::exs
