// A small SF2 file built in memory for the converter's tests: samples, instruments and presets,
// each zone a list of (generator, amount) pairs.
#pragma once

#include "SoundFontFile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sf2sfz_test
{
using Generators = std::vector<std::pair<sf2sfz::Gen, std::uint16_t>>;

/// The amount of a key or velocity range generator.
inline std::uint16_t range(int low, int high)
{
    // Packs the low bound into the low byte and the high bound into the high byte, as the format
    // stores a range: range(36, 60) gives 36 + 60 * 256 = 15396, written as the bytes 36, 60. Both
    // bounds must lie in 0..127.
    return static_cast<std::uint16_t>(low | (high << 8));
}

// Tests fill the three lists and call build(), which is const and can be repeated. Instruments and
// samples get their file index from their position in the list, so generators that refer to them
// must use that position.
struct SoundFontBuilder
{
    struct Sample
    {
        std::string name;
        std::vector<std::int16_t> frames;
        std::uint32_t rate{44100};
        // Loop points count frames from this sample's own start; build() turns them into positions
        // in the shared sample data.
        std::uint32_t loopStart{0};
        std::uint32_t loopEnd{0};
        std::uint8_t rootKey{60};
        std::int8_t correction{0};
    };
    // Serves both presets and instruments; bank and program are written for presets alone.
    struct ZoneList
    {
        std::string name;
        std::uint16_t bank{0};
        std::uint16_t program{0};
        std::vector<Generators> zones; ///< a global zone is one without the terminal generator
        std::vector<std::vector<sf2sfz::Modulator>> modulators; ///< per zone, may be shorter
    };

    std::vector<Sample> samples;
    std::vector<ZoneList> instruments;
    std::vector<ZoneList> presets;

    // Sample data goes first because the sample headers need the start positions it yields. The
    // result is one RIFF chunk holding the INFO, sdta and pdta lists in the order the format
    // demands.
    std::vector<std::uint8_t> build() const
    {
        Bytes smpl;
        std::vector<std::uint32_t> starts;
        for (const Sample& s : samples)
        {
            // Positions are in frames, not bytes, hence the division by 2. With a first sample of
            // 100 frames, the second starts at 100 + 46 = 146.
            starts.push_back(static_cast<std::uint32_t>(smpl.size() / 2));
            for (const std::int16_t v : s.frames)
                smpl.u16(static_cast<std::uint16_t>(v));
            for (int i = 0; i < 46; ++i) // the format's zero guard after each sample
                smpl.u16(0);
        }
        Bytes shdr;
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            const Sample& s = samples[i];
            shdr.name(s.name);
            shdr.u32(starts[i]);
            // The end is one past the last real frame, so the guard frames stay outside the
            // sample.
            shdr.u32(starts[i] + static_cast<std::uint32_t>(s.frames.size()));
            shdr.u32(starts[i] + s.loopStart);
            shdr.u32(starts[i] + s.loopEnd);
            shdr.u32(s.rate);
            shdr.u8(s.rootKey);
            shdr.u8(static_cast<std::uint8_t>(s.correction));
            // The sample link, which a mono sample does not use.
            shdr.u16(0);
            shdr.u16(1); // mono
        }
        // The terminal record must be as long as the others: 20 name bytes plus 26 zeros make 46.
        shdr.name("EOS");
        for (int i = 0; i < 26; ++i)
            shdr.u8(0);

        Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen;
        zoneLists(presets, true, phdr, pbag, pmod, pgen);
        zoneLists(instruments, false, inst, ibag, imod, igen);

        // The format fixes the order of these nine sub-chunks, so keep it.
        Bytes pdta = list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod),
                                   chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                                   chunk("imod", imod), chunk("igen", igen), chunk("shdr", shdr)});
        Bytes ifil;
        // The format version, major before minor: 2.1.
        ifil.u16(2);
        ifil.u16(1);
        Bytes riff;
        riff.tag("sfbk");
        riff.append(list("INFO", {chunk("ifil", ifil)}));
        riff.append(list("sdta", {chunk("smpl", smpl)}));
        riff.append(pdta);
        return chunk("RIFF", riff).bytes;
    }

  private:
    struct Bytes
    {
        std::vector<std::uint8_t> bytes;
        std::size_t size() const { return bytes.size(); }
        void u8(std::uint8_t v) { bytes.push_back(v); }
        // Low byte first, whatever the machine's byte order: 0x1234 becomes 34 12.
        void u16(std::uint16_t v)
        {
            u8(static_cast<std::uint8_t>(v));
            u8(static_cast<std::uint8_t>(v >> 8));
        }
        void u32(std::uint32_t v)
        {
            u16(static_cast<std::uint16_t>(v));
            u16(static_cast<std::uint16_t>(v >> 16));
        }
        void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
        // Always writes 20 bytes: shorter names are padded with zeros, longer ones cut. A name of
        // 20 or more characters leaves no terminating zero.
        void name(const std::string& n)
        {
            for (std::size_t i = 0; i < 20; ++i)
                u8(i < n.size() ? static_cast<std::uint8_t>(n[i]) : 0);
        }
        void append(const Bytes& other)
        {
            bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        }
    };

    static Bytes chunk(const char* id, const Bytes& body)
    {
        Bytes out;
        out.tag(id);
        // The size counts the body only, neither the 8 header bytes nor the pad byte that keeps
        // the next chunk on an even offset. A 5-byte body is stored with size 5 and takes 14
        // bytes.
        out.u32(static_cast<std::uint32_t>(body.size()));
        out.append(body);
        if (body.size() & 1)
            out.u8(0);
        return out;
    }

    static Bytes list(const char* type, const std::vector<Bytes>& chunks)
    {
        Bytes body;
        // The list type is part of the body, so it counts towards the LIST size.
        body.tag(type);
        for (const Bytes& c : chunks)
            body.append(c);
        return chunk("LIST", body);
    }

    /// Headers (with their terminal record), bags, modulators and generators of presets or
    /// instruments.
    static void zoneLists(const std::vector<ZoneList>& lists, bool presetHeaders, Bytes& headers,
                          Bytes& bags, Bytes& mods, Bytes& gens)
    {
        // Running totals over all lists. Headers and bags store the total before their own entries
        // are added, which is the index of their first entry; a reader finds the end from the next
        // record.
        std::uint16_t bag = 0, gen = 0, mod = 0;
        auto header = [&](const std::string& name, std::uint16_t program, std::uint16_t bank)
        {
            headers.name(name);
            if (presetHeaders)
            {
                headers.u16(program);
                headers.u16(bank);
                headers.u16(bag);
                headers.u32(0);
                headers.u32(0);
                headers.u32(0);
            }
            else
                headers.u16(bag);
        };
        for (const ZoneList& l : lists)
        {
            // The header must precede the zone loop, since the lambda reads bag by reference. If
            // the first list has two zones, the headers hold 0 and 2.
            header(l.name, l.program, l.bank);
            for (std::size_t z = 0; z < l.zones.size(); ++z)
            {
                bags.u16(gen);
                bags.u16(mod);
                ++bag;
                for (const auto& [g, amount] : l.zones[z])
                {
                    gens.u16(static_cast<std::uint16_t>(g));
                    gens.u16(amount);
                    ++gen;
                }
                // A zone with no modulator list still has its bag, whose modulator index equals
                // the next bag's, meaning none.
                if (z < l.modulators.size())
                    for (const sf2sfz::Modulator& m : l.modulators[z])
                    {
                        mods.u16(m.source);
                        mods.u16(m.destination);
                        mods.u16(static_cast<std::uint16_t>(m.amount));
                        mods.u16(m.amountSource);
                        mods.u16(m.transform);
                        ++mod;
                    }
            }
        }
        // The closing header and bag hold the final totals, so the last real entry has an end too.
        // The zero modulator (10 bytes) and generator (4 bytes) close their own tables.
        header(presetHeaders ? "EOP" : "EOI", 0, 0);
        bags.u16(gen);
        bags.u16(mod);
        for (int i = 0; i < 10; ++i)
            mods.u8(0);
        gens.u32(0);
    }
};
} // namespace sf2sfz_test
