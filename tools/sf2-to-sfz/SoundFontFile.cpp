/*
 * Turns the bytes of a SoundFont into presets, instruments, sample headers and 16-bit frames that
 * own their memory. parse walks down the nesting: RIFF chunks, the sdta and pdta lists, then
 * fixed-size record arrays, whose zones are gathered through index ranges. The frames are loaded
 * before the sample headers, which are judged against them, and zone references are pruned last,
 * once both target lists are complete. The helpers report bad structure by throwing Failure, which
 * read turns into an error text.
 */
#include "SoundFontFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace sf2sfz
{
namespace
{
/// A bounded view of bytes; every read is checked by its caller against size().
struct Bytes
{
    const std::uint8_t* data{nullptr};
    std::size_t size{0};

    // Little-endian, low byte first: the bytes 0x34 0x12 give 0x1234.
    std::uint16_t u16(std::size_t at) const noexcept
    {
        return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
    }
    // Each byte is widened to unsigned before its shift, since a promoted int shifted by 24 could
    // run into the sign bit.
    std::uint32_t u32(std::size_t at) const noexcept
    {
        return static_cast<std::uint32_t>(data[at]) |
               (static_cast<std::uint32_t>(data[at + 1]) << 8) |
               (static_cast<std::uint32_t>(data[at + 2]) << 16) |
               (static_cast<std::uint32_t>(data[at + 3]) << 24);
    }
    std::string_view tag(std::size_t at) const noexcept
    {
        return {reinterpret_cast<const char*>(data + at), 4};
    }
    /// A fixed-size name field, up to its first zero byte.
    std::string name(std::size_t at, std::size_t length) const
    {
        std::size_t n = 0;
        while (n < length && data[at + n] != 0)
            ++n;
        return {reinterpret_cast<const char*>(data + at), n};
    }
    Bytes sub(std::size_t at, std::size_t length) const noexcept { return {data + at, length}; }
};

// Both members point into the caller's buffer, which must outlive the chunk.
struct Chunk
{
    std::string_view id;
    Bytes body;
};

/// The chunks of a RIFF list body, stopping at the first chunk that does not fit.
std::vector<Chunk> chunksOf(Bytes list)
{
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    // The loop condition guarantees eight header bytes, so the subtraction below cannot wrap.
    // Comparing the length with what remains also avoids a sum that a huge length could overflow.
    while (at + 8 <= list.size)
    {
        const std::uint32_t length = list.u32(at + 4);
        if (length > list.size - at - 8)
            break;
        chunks.push_back({list.tag(at), list.sub(at + 8, length)});
        // Chunks start on even offsets: a body of 5 bytes is followed by one pad byte, so the step
        // is 8 + 5 + 1 = 14. The length field leaves the pad out.
        at += 8 + static_cast<std::size_t>(length) + (length & 1u);
    }
    return chunks;
}

/// The body of the LIST chunk of that type among `chunks` (without the type), if any.
std::optional<Bytes> listOf(const std::vector<Chunk>& chunks, std::string_view type)
{
    for (const Chunk& c : chunks)
        if (c.id == "LIST" && c.body.size >= 4 && c.body.tag(0) == type)
            return c.body.sub(4, c.body.size - 4);
    return std::nullopt;
}

std::optional<Bytes> chunkOf(const std::vector<Chunk>& chunks, std::string_view id)
{
    for (const Chunk& c : chunks)
        if (c.id == id)
            return c.body;
    return std::nullopt;
}

/// A record array: the chunk's whole records.
struct Records
{
    Bytes bytes;
    std::size_t recordSize{1};
    std::size_t count() const noexcept { return bytes.size / recordSize; }
    std::size_t at(std::size_t index) const noexcept { return index * recordSize; }
};

// Thrown from whatever depth finds the fault, so the helpers can return plain values.
struct Failure
{
    std::string text;
};

// Guarantees at least one record, because the last record of these arrays serves as an end marker.
// A partial record at the end is dropped by the division in count: 100 bytes of 46-byte records
// count as 2.
Records records(const std::vector<Chunk>& pdta, std::string_view id, std::size_t recordSize)
{
    const auto chunk = chunkOf(pdta, id);
    if (!chunk)
        throw Failure{"no " + std::string(id) + " chunk"};
    Records r{*chunk, recordSize};
    if (r.count() < 1)
        throw Failure{"the " + std::string(id) + " chunk has no terminal record"};
    return r;
}

/// The generators and modulators of bag `bag` of a bag array (each bag's range ends where the
/// next bag's starts).
Zone zoneOf(const Records& bags, std::size_t bag, const Records& gens, const Records& mods)
{
    // Reads bag + 1 as well, so the caller must pass a bag that has a successor. Starts of 3 and 5
    // give generators 3 and 4; equal starts give an empty range.
    const std::size_t firstGen = bags.bytes.u16(bags.at(bag));
    const std::size_t endGen = bags.bytes.u16(bags.at(bag + 1));
    const std::size_t firstMod = bags.bytes.u16(bags.at(bag) + 2);
    const std::size_t endMod = bags.bytes.u16(bags.at(bag + 1) + 2);
    if (firstGen > endGen || endGen > gens.count() || firstMod > endMod || endMod > mods.count())
        throw Failure{"a zone's generator or modulator indices lie outside their lists"};
    Zone zone;
    for (std::size_t g = firstGen; g < endGen; ++g)
    {
        const std::uint16_t oper = gens.bytes.u16(gens.at(g));
        // Numbers past the table are skipped, as they would index outside the arrays of
        // GeneratorSet. If a generator occurs twice in a zone, the later amount replaces the
        // earlier.
        if (oper < numGenerators)
            zone.generators.set(static_cast<Gen>(oper), gens.bytes.u16(gens.at(g) + 2));
    }
    for (std::size_t m = firstMod; m < endMod; ++m)
    {
        const std::size_t at = mods.at(m);
        zone.modulators.push_back({mods.bytes.u16(at), mods.bytes.u16(at + 2),
                                   static_cast<std::int16_t>(mods.bytes.u16(at + 4)),
                                   mods.bytes.u16(at + 6), mods.bytes.u16(at + 8)});
    }
    return zone;
}

/// Splits the bags [first, end) into a global zone (the first, when it lacks the terminal
/// generator `terminal`) and the others (those with it; zones without it after the first are
/// ignored, as players do).
template <class Owner>
void fillZones(Owner& owner, std::size_t first, std::size_t end, const Records& bags,
               const Records& gens, const Records& mods, Gen terminal)
{
    // end itself must be a real bag, because zoneOf reads the start of the bag after the last one.
    // With first equal to end the owner gets neither a global zone nor others.
    if (first > end || end >= bags.count())
        throw Failure{"a zone index lies outside the bag list"};
    for (std::size_t b = first; b < end; ++b)
    {
        Zone zone = zoneOf(bags, b, gens, mods);
        if (zone.generators.has(terminal))
            owner.zones.push_back(std::move(zone));
        else if (b == first)
            owner.global = std::move(zone);
    }
}

SoundFontFile parse(Bytes file)
{
    if (file.size < 12 || file.tag(0) != "RIFF" || file.tag(8) != "sfbk")
        throw Failure{"not an SF2 file (no RIFF sfbk header)"};
    // The declared size counts from byte 8 and includes the four bytes of "sfbk", hence the body
    // at 12 with 4 bytes fewer. A file of 500 bytes that declares 992 is read as 492, leaving 488
    // bytes of chunks.
    const std::size_t riffSize = std::min<std::size_t>(file.u32(4), file.size - 8);
    if (riffSize < 4)
        throw Failure{"the RIFF chunk is empty"};
    const std::vector<Chunk> top = chunksOf(file.sub(12, riffSize - 4));
    const auto sdta = listOf(top, "sdta");
    const auto pdtaList = listOf(top, "pdta");
    if (!sdta || !pdtaList)
        throw Failure{"no sdta or pdta list"};

    SoundFontFile font;
    // Without this chunk sampleData stays empty and no header can pass the usable test below, yet
    // the presets are still read.
    if (const auto smpl = chunkOf(chunksOf(*sdta), "smpl"))
    {
        font.sampleData.resize(smpl->size / 2);
        for (std::size_t i = 0; i < font.sampleData.size(); ++i)
            font.sampleData[i] = static_cast<std::int16_t>(smpl->u16(2 * i));
    }

    const std::vector<Chunk> pdta = chunksOf(*pdtaList);
    // The sizes are the records' byte widths, and the field offsets used below must stay within
    // them.
    const Records phdr = records(pdta, "phdr", 38);
    const Records pbag = records(pdta, "pbag", 4);
    const Records pmod = records(pdta, "pmod", 10);
    const Records pgen = records(pdta, "pgen", 4);
    const Records inst = records(pdta, "inst", 22);
    const Records ibag = records(pdta, "ibag", 4);
    const Records imod = records(pdta, "imod", 10);
    const Records igen = records(pdta, "igen", 4);
    const Records shdr = records(pdta, "shdr", 46);

    // Each preset's bags end where the next record's begin, so the terminal record closes the last
    // preset and is not stored itself. Writing i + 1 < count avoids subtracting from an unsigned
    // count.
    for (std::size_t i = 0; i + 1 < phdr.count(); ++i)
    {
        const std::size_t at = phdr.at(i);
        Preset preset;
        preset.name = phdr.bytes.name(at, 20);
        preset.program = phdr.bytes.u16(at + 20);
        preset.bank = phdr.bytes.u16(at + 22);
        fillZones(preset, phdr.bytes.u16(at + 24), phdr.bytes.u16(phdr.at(i + 1) + 24), pbag, pgen,
                  pmod, Gen::Instrument);
        font.presets.push_back(std::move(preset));
    }
    for (std::size_t i = 0; i + 1 < inst.count(); ++i)
    {
        const std::size_t at = inst.at(i);
        Instrument instrument;
        instrument.name = inst.bytes.name(at, 20);
        fillZones(instrument, inst.bytes.u16(at + 20), inst.bytes.u16(inst.at(i + 1) + 20), ibag,
                  igen, imod, Gen::SampleID);
        font.instruments.push_back(std::move(instrument));
    }
    // Unusable headers are stored too, since SampleID is a position in this list and dropping one
    // would shift those after it.
    for (std::size_t i = 0; i + 1 < shdr.count(); ++i)
    {
        const std::size_t at = shdr.at(i);
        SampleHeader s;
        s.name = shdr.bytes.name(at, 20);
        s.start = shdr.bytes.u32(at + 20);
        s.end = shdr.bytes.u32(at + 24);
        s.startLoop = shdr.bytes.u32(at + 28);
        s.endLoop = shdr.bytes.u32(at + 32);
        s.sampleRate = shdr.bytes.u32(at + 36);
        s.originalPitch = shdr.bytes.data[at + 40];
        s.pitchCorrection = static_cast<std::int8_t>(shdr.bytes.data[at + 41]);
        s.link = shdr.bytes.u16(at + 42);
        s.type = shdr.bytes.u16(at + 44);
        // end is exclusive, so it may equal the number of frames loaded.
        s.usable = s.start < s.end && s.end <= font.sampleData.size() && s.sampleRate > 0 &&
                   (s.type & 0x8000u) == 0; // ROM samples have no data here
        font.samples.push_back(std::move(s));
    }
    // Zones name instruments and samples by index: drop references that lead nowhere.
    for (Preset& preset : font.presets)
        std::erase_if(
            preset.zones, [&](const Zone& z)
            { return z.generators.unsignedValue(Gen::Instrument) >= font.instruments.size(); });
    // Only zones are erased; an instrument left without zones keeps its place, so the presets'
    // indices stay valid. Global zones need no check, as they lack the terminal generator.
    for (Instrument& instrument : font.instruments)
        std::erase_if(instrument.zones, [&](const Zone& z)
                      { return z.generators.unsignedValue(Gen::SampleID) >= font.samples.size(); });
    return font;
}
} // namespace

std::optional<SoundFontFile> SoundFontFile::read(std::span<const std::uint8_t> bytes,
                                                 std::string& error)
{
    // error is written only on failure. The result holds copies, so the caller may free the bytes
    // afterwards.
    try
    {
        return parse(Bytes{bytes.data(), bytes.size()});
    }
    catch (const Failure& failure)
    {
        error = failure.text;
    }
    catch (const std::bad_alloc&)
    {
        error = "out of memory";
    }
    return std::nullopt;
}

std::optional<SoundFontFile> SoundFontFile::readFile(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path;
        return std::nullopt;
    }
    // Stream buffer iterators take the bytes raw, whitespace included. The extra parentheses keep
    // this from being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    return read(bytes, error);
}

// If two presets share bank and program, the first in file order wins. The pointer is into presets
// and lasts until that vector changes.
const Preset* SoundFontFile::findPreset(int bank, int program) const noexcept
{
    for (const Preset& p : presets)
        if (p.bank == bank && p.program == program)
            return &p;
    return nullptr;
}

// The header must come from this font, as its offsets are applied to this sampleData. Start 100
// and end 350 give a view of 250 frames; an unusable header gives an empty one.
std::span<const std::int16_t> SoundFontFile::framesOf(const SampleHeader& sample) const noexcept
{
    if (!sample.usable)
        return {};
    return {sampleData.data() + sample.start, sample.end - sample.start};
}
} // namespace sf2sfz
