// The EXS chunk reader. A payload is read through a cursor that checks every field against the
// payload's declared size; bytes that a truncated file lacks read as zero, so a declared size is
// never allocated beyond what the file holds.
#include "sample/EXSReader.h"
#include "sample/SampleManager.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace klvn::sample
{
namespace
{
constexpr std::size_t exsHeaderSize = 84;
constexpr std::size_t exsNameSize = 64;
constexpr std::size_t exsPathSize = 256;

// A name that fills its whole field has no zero byte; the search then stops at the field's end and
// all `n` bytes are kept.
std::string exsText(const std::uint8_t* bytes, std::size_t n)
{
    const auto* end = std::find(bytes, bytes + n, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

// Two lengths apply here: the declared size decides whether a field fits, while the held length
// only decides whether a byte is real or zero. With 100 bytes declared and 40 held, a 32-bit read
// at 38 gives two real bytes and two zeros without complaint; one at 98 returns 0 and sets
// `overrun`.
class EXSCursor
{
  public:
    EXSCursor(const std::uint8_t* bytes, std::size_t available, std::uint32_t size, bool bigEndian)
        : bytes(bytes), available(available), size(size), bigEndian(bigEndian)
    {
    }

    // The cursor sets this but does not clear it, so a reader can take all its fields and leave
    // one test to its caller.
    bool overrun{false};

    std::uint64_t position() const { return pos; }
    std::uint32_t declaredSize() const { return size; }
    std::uint64_t remaining() const { return pos < size ? size - pos : 0; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(field(1)); }
    std::int32_t s8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(field(2)); }
    std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t s32() { return static_cast<std::int32_t>(field(4)); }

    void skip(std::uint64_t n)
    {
        // The position moves even past the end, so the reads that follow fail too. Landing exactly
        // on the end is allowed.
        pos += n;
        if (pos > size)
            overrun = true;
    }
    // Unchecked: a position past the end is caught by the next read, and `remaining` gives 0 for
    // it.
    void seek(std::uint64_t to) { pos = to; }

    /// A text field of `n` bytes, cut at its first zero byte.
    std::string text(std::size_t n)
    {
        if (!fits(n))
            return {};
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto c = at(pos + i);
            if (c == 0)
                break;
            out.push_back(static_cast<char>(c));
        }
        // The whole field is consumed even when the text ended early, because the next field lies
        // at a fixed offset.
        pos += n;
        return out;
    }

    /// Bytes from `pos` on that the file actually held.
    std::uint64_t heldFrom(std::uint64_t from) const
    {
        return from < available ? available - from : 0;
    }
    std::uint8_t at(std::uint64_t i) const { return i < available ? bytes[i] : 0; }

  private:
    bool fits(std::uint64_t n)
    {
        if (pos + n > size)
        {
            overrun = true;
            return false;
        }
        return true;
    }

    std::uint32_t field(int n)
    {
        if (!fits(static_cast<std::uint64_t>(n)))
            return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
        {
            const std::uint32_t b = at(pos + static_cast<std::uint64_t>(i));
            // The bytes 01 02 read as 0x0102 (258) in big-endian order and as 0x0201 (513) in
            // little-endian order.
            v |= bigEndian ? b << (8 * (n - 1 - i)) : b << (8 * i);
        }
        pos += static_cast<std::uint64_t>(n);
        return v;
    }

    const std::uint8_t* bytes;
    std::size_t available;
    std::uint32_t size;
    bool bigEndian;
    std::uint64_t pos{0};
};

// Fields are read in payload order, so each skip is needed to keep the later offsets right. The
// last field ends at byte 95: a payload declaring fewer than 96 bytes sets `overrun`, and the
// caller drops the zone.
EXSZone readEXSZone(EXSCursor& c)
{
    EXSZone z;
    const auto flags = c.u8();
    z.oneShot = (flags & 0x01) != 0;
    // This bit is inverted: set means tuning is off. Flags of 0x03 give a one-shot zone without
    // tuning.
    z.zoneTuningOn = (flags & 0x02) == 0;
    z.reverse = (flags & 0x04) != 0;
    z.velocityRangeOn = (flags & 0x08) != 0;
    z.rootKey = c.s8();
    z.fineTune = c.s8();
    z.pan = c.s8();
    z.volume = c.s8();
    c.skip(1);
    z.keyLow = c.s8();
    z.keyHigh = c.s8();
    c.skip(1);
    z.velocityLow = c.s8();
    z.velocityHigh = c.s8();
    c.skip(1);
    z.sampleStart = c.s32();
    z.sampleEnd = c.s32();
    z.loopStart = c.s32();
    z.loopEnd = c.s32();
    z.loopCrossfade = c.s32();
    c.skip(1);
    z.loopOn = (c.u8() & 0x01) != 0;
    z.loopDirection = c.s8();
    c.skip(45); // 35..79
    z.coarseTune = c.s8();
    c.skip(7); // 81..87
    z.groupIndex = c.s32();
    z.sampleIndex = c.s32();
    return z;
}

EXSGroup readEXSGroup(EXSCursor& c)
{
    EXSGroup g;
    g.volume = c.s8();
    g.pan = c.s8();
    g.polyphony = c.s8();
    c.skip(1);
    g.exclusiveGroup = c.s8();
    g.velocityLow = c.s8();
    g.velocityHigh = c.s8();
    c.skip(66); // 7..72
    // The byte is signed, so 0xFF reads as -1 and counts as off.
    g.releaseTrigger = c.s8() > 0;
    c.skip(2);
    // The short form ends at byte 75 and keeps the default mode and the key range 0 to 127. A
    // declared size above 76 promises the long form, which needs 92 bytes; sizes from 77 to 91
    // therefore overrun and the group is dropped.
    if (c.declaredSize() > 76)
    {
        c.skip(8); // 76..83
        g.groupMode = c.s8();
        c.skip(3);
        g.keyLow = c.s8();
        g.keyHigh = c.s8();
        c.skip(2);
    }
    return g;
}

EXSSample readEXSSample(EXSCursor& c, const std::string& chunkName)
{
    EXSSample s;
    s.name = chunkName;
    c.skip(8);
    s.sampleRate = c.s32();
    c.skip(68); // 12..79
    s.folderPath = c.text(exsPathSize);
    // The folder field covers bytes 80 to 335, so a payload of 336 bytes has no file name and the
    // chunk name stands in. Anything longer must hold a full second field, up to 592 bytes.
    if (c.declaredSize() > 336)
        s.fileName = c.text(exsPathSize);
    else
        s.fileName = chunkName;
    return s;
}

// The payload is a count, then that many one-byte ids, then as many 16-bit values, then optionally
// a second count and id/value pairs of four bytes. With a count of 10 the ids start at 4, the
// values at 14 and the second count at 34.
EXSParameters readEXSParameters(EXSCursor& c)
{
    EXSParameters p;
    const auto count = c.s32();
    if (c.overrun || count < 0)
        return p;
    const auto n = static_cast<std::uint64_t>(count);
    // Each entry takes three bytes. The product is formed in 64 bits, so a huge count cannot wrap
    // and pass this test.
    if (c.remaining() < 3 * n)
    {
        c.overrun = true;
        return p;
    }
    // Ids past the bytes the file held read as 0 (empty entries), so only held ones are visited.
    const auto held = std::min<std::uint64_t>(n, c.heldFrom(4));
    for (std::uint64_t i = 0; i < held; ++i)
    {
        const auto id = c.at(4 + i);
        if (id == 0)
            continue;
        // Ids and values sit in separate runs, so the value is found from the id's index: entry 2
        // of 10 has its value at 4 + 10 + 4 = 18.
        c.seek(4 + n + 2 * i);
        p.values[id] = c.s16();
    }
    c.seek(4 + 3 * n);
    // Ending right after the first table is valid and is not an overrun.
    if (c.position() >= c.declaredSize())
        return p;
    const auto extraCount = c.s32();
    if (c.overrun || extraCount <= 0)
        return p;
    // The second count only tells whether pairs follow; the loop itself runs to the end of the
    // payload.
    while (c.position() < c.declaredSize())
    {
        // Without this stop, a short file declaring a payload of nearly 4 GiB would keep the loop
        // busy with about a billion zero pairs.
        if (c.heldFrom(c.position()) == 0)
        {
            // The rest of the payload is missing from the file: zero ids, nothing to store.
            if (c.remaining() % 4 != 0)
                c.overrun = true;
            break;
        }
        const auto left = c.remaining();
        if (left < 2)
        {
            // One stray byte cannot hold an id; stepping one past the end records the overrun.
            c.skip(left + 1);
            break;
        }
        const auto id = c.u16();
        // With two or three bytes left the id is still whole, so it is stored with value 0 before
        // the loop ends.
        const auto value = left >= 4 ? c.s16() : std::int16_t{0};
        if (left < 4)
            c.overrun = true;
        // A repeated id overwrites the earlier value, including one from the first table.
        if (id != 0)
            p.values[id] = value;
        if (c.overrun)
            break;
    }
    return p;
}
} // namespace

EXSInstrument parseEXSData(const std::uint8_t* data, std::size_t size)
{
    EXSInstrument instrument;
    std::size_t at = 0;
    // `at` never exceeds `size`, since it advances by a header that fits and then by at most the
    // bytes left; the unsigned subtraction therefore cannot wrap.
    while (size - at >= exsHeaderSize)
    {
        const auto* h = data + at;
        if (h[1] != 1 || h[2] != 0)
            break;
        const bool bigEndian = h[0] == 0;
        const auto kind = static_cast<std::uint8_t>(h[3] & 0x0F);
        std::uint32_t payloadSize = 0;
        for (int i = 0; i < 4; ++i)
        {
            const std::uint32_t b = h[4 + i];
            payloadSize |= bigEndian ? b << (8 * (3 - i)) : b << (8 * i);
        }
        const auto name = exsText(h + 20, exsNameSize);
        at += exsHeaderSize;
        const auto held = std::min<std::size_t>(payloadSize, size - at);
        // The cursor gets both the held and the declared length, so a last chunk cut short by the
        // file's end can still yield a record, with zeros for its missing bytes.
        EXSCursor cursor(data + at, held, payloadSize, bigEndian);
        at += held;

        switch (static_cast<EXSChunkKind>(kind))
        {
        case EXSChunkKind::zone:
        {
            auto z = readEXSZone(cursor);
            z.name = name;
            if (!cursor.overrun)
                instrument.zones.push_back(std::move(z));
            break;
        }
        case EXSChunkKind::group:
        {
            auto g = readEXSGroup(cursor);
            g.name = name;
            if (!cursor.overrun)
                instrument.groups.push_back(std::move(g));
            break;
        }
        case EXSChunkKind::sample:
        {
            auto s = readEXSSample(cursor, name);
            if (!cursor.overrun)
                instrument.samples.push_back(std::move(s));
            break;
        }
        case EXSChunkKind::parameters:
            // Unlike zones, groups and samples, parameters are kept even after an overrun, with
            // whatever was read. A later parameters chunk replaces an earlier one entirely.
            instrument.parameters = readEXSParameters(cursor);
            break;
        default:
            break;
        }
    }
    return instrument;
}

EXSInstrument parseEXSFile(const std::filesystem::path& path)
{
    std::error_code ec;
    // The error code overload makes a missing or unreadable path count as not regular instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // The records copy their text out of `bytes`, so they outlive the buffer.
    return parseEXSData(bytes.data(), bytes.size());
}

std::vector<EXSSampleEntry> listEXSSamples(const std::filesystem::path& path)
{
    const auto instrument = parseEXSFile(path);
    std::vector<EXSSampleEntry> out;
    out.reserve(instrument.samples.size());
    // The index is the one `loadEXSSample` takes. That function parses the file again, so an index
    // is good only while the file stays unchanged.
    for (std::size_t i = 0; i < instrument.samples.size(); ++i)
        out.push_back({instrument.samples[i].name, static_cast<std::int32_t>(i)});
    return out;
}

std::optional<SampleID> loadEXSSample(const std::filesystem::path& path, std::int32_t index,
                                      SampleManager& manager)
{
    const auto inst = parseEXSFile(path);
    if (index < 0 || static_cast<std::size_t>(index) >= inst.samples.size())
        return std::nullopt;
    const auto& s = inst.samples[static_cast<std::size_t>(index)];
    return manager.loadSampleByPath(std::filesystem::path(s.folderPath) /
                                    std::filesystem::path(s.fileName));
}
} // namespace klvn::sample
