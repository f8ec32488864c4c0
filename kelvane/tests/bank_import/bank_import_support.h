// Fixtures of the bank import tests: SF2 files written byte by byte, an engine rig that runs an
// import as the serialization thread does, and a pitch measurement of rendered audio.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../engine/sample_load_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"

#include <libgig/RIFF.h>
#include <libgig/SF.h>

namespace klvn::test::banks
{
namespace fs = std::filesystem;

inline void putLE(std::vector<std::uint8_t>& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

inline void putName(std::vector<std::uint8_t>& b, const std::string& name, std::size_t n = 20)
{
    for (std::size_t i = 0; i < n; ++i)
        b.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

inline std::vector<std::uint8_t> chunk(const char* id, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> b(id, id + 4);
    putLE(b, static_cast<std::uint32_t>(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2)
        b.push_back(0);
    return b;
}

inline std::vector<std::uint8_t> list(const char* id, const char* type,
                                      const std::vector<std::vector<std::uint8_t>>& parts)
{
    std::vector<std::uint8_t> body(type, type + 4);
    for (const auto& p : parts)
        body.insert(body.end(), p.begin(), p.end());
    return chunk(id, body);
}

// SF2 generator numbers the tests use.
enum Sf2Gen : std::uint16_t
{
    startAddrsOffset = 0,
    endAddrsOffset = 1,
    initialFilterFc = 8,
    vibLfoToPitch = 6,
    modLfoToVolume = 13,
    pan = 17,
    attackVolEnv = 34,
    instrumentGen = 41,
    keyRange = 43,
    velRange = 44,
    keynum = 46,
    initialAttenuation = 48,
    coarseTune = 51,
    fineTune = 52,
    sampleID = 53,
    sampleModes = 54,
    scaleTuning = 56,
    exclusiveClass = 57,
    overridingRootKey = 58,
};

/// An SF2 file: presets of zones naming instruments, instruments of zones naming samples, and
/// 16-bit samples, mono or one side of a stereo pair each. A sample's header may be given other
/// positions than where its frames are, as a damaged file states them.
struct Sf2Builder
{
    struct Gen
    {
        std::uint16_t op;
        std::uint16_t amount;
    };
    struct Mod
    {
        std::uint16_t src;
        std::uint16_t dest;
        std::int16_t amount;
        std::uint16_t amountSrc{0};
        std::uint16_t transform{0};
    };
    struct Zone
    {
        std::vector<Gen> gens; // keyRange/velRange first, the terminal one last, as the file wants
        std::vector<Mod> mods{};
    };
    struct Holder
    {
        std::string name;
        std::vector<Zone> zones;
        int bank{0};     // presets only
        int program{-1}; // presets only; -1: the preset's place in the list
    };
    struct SampleDef
    {
        std::string name;
        std::vector<std::int16_t> frames;
        std::uint32_t loopStart{0};
        std::uint32_t loopEnd{0};
        std::uint8_t pitch{60};
        std::int8_t correction{0};
        std::uint32_t rate{48000};
        std::uint16_t type{1}; // 1 mono, 2 right, 4 left
        std::uint16_t link{0}; // the other side's header index
        // Positions (frames from the start of the sample data) written in place of the true ones.
        std::optional<std::uint32_t> statedStart{}, statedEnd{}, statedLoopStart{}, statedLoopEnd{};
    };
    std::vector<Holder> presets;
    std::vector<Holder> instruments;
    std::vector<SampleDef> samples;

    static Gen range(std::uint16_t op, int lo, int hi)
    {
        return {op, static_cast<std::uint16_t>(lo | (hi << 8))};
    }
    static Gen gen(std::uint16_t op, int amount)
    {
        return {op, static_cast<std::uint16_t>(amount)};
    }

    /// A sine of `hz` at 48 kHz, `frames` long.
    static std::vector<std::int16_t> sine(double hz, std::size_t frames)
    {
        std::vector<std::int16_t> v(frames);
        for (std::size_t i = 0; i < frames; ++i)
            v[i] = static_cast<std::int16_t>(std::lround(
                12000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 48000.0)));
        return v;
    }

    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> smpl, shdr;
        std::uint32_t at = 0;
        for (const auto& s : samples)
        {
            for (const auto f : s.frames)
                putLE(smpl, static_cast<std::uint16_t>(f), 2);
            for (int i = 0; i < 46; ++i)
                putLE(smpl, 0, 2);
            putName(shdr, s.name);
            putLE(shdr, s.statedStart.value_or(at), 4);
            putLE(shdr, s.statedEnd.value_or(at + static_cast<std::uint32_t>(s.frames.size())), 4);
            putLE(shdr, s.statedLoopStart.value_or(at + s.loopStart), 4);
            putLE(shdr, s.statedLoopEnd.value_or(at + s.loopEnd), 4);
            putLE(shdr, s.rate, 4);
            shdr.push_back(s.pitch);
            shdr.push_back(static_cast<std::uint8_t>(s.correction));
            putLE(shdr, s.link, 2);
            putLE(shdr, s.type, 2);
            at += static_cast<std::uint32_t>(s.frames.size()) + 46;
        }
        putName(shdr, "EOS", 46);

        const auto table = [](const std::vector<Holder>& holders, std::size_t headerSize,
                              std::vector<std::uint8_t>& hdr, std::vector<std::uint8_t>& bag,
                              std::vector<std::uint8_t>& mod, std::vector<std::uint8_t>& gen,
                              const char* terminal, bool preset)
        {
            std::uint32_t bags = 0, gens = 0, mods = 0, number = 0;
            for (const auto& h : holders)
            {
                putName(hdr, h.name);
                if (preset)
                {
                    putLE(hdr, static_cast<std::uint32_t>(h.program >= 0 ? h.program : number), 2);
                    putLE(hdr, static_cast<std::uint32_t>(h.bank), 2);
                    ++number;
                }
                putLE(hdr, bags, 2);
                if (preset)
                    for (int i = 0; i < 12; ++i)
                        hdr.push_back(0);
                for (const auto& z : h.zones)
                {
                    putLE(bag, gens, 2);
                    putLE(bag, mods, 2);
                    ++bags;
                    for (const auto& g : z.gens)
                    {
                        putLE(gen, g.op, 2);
                        putLE(gen, g.amount, 2);
                        ++gens;
                    }
                    for (const auto& m : z.mods)
                    {
                        putLE(mod, m.src, 2);
                        putLE(mod, m.dest, 2);
                        putLE(mod, static_cast<std::uint16_t>(m.amount), 2);
                        putLE(mod, m.amountSrc, 2);
                        putLE(mod, m.transform, 2);
                        ++mods;
                    }
                }
            }
            putName(hdr, terminal);
            if (preset)
                putLE(hdr, 0, 4);
            putLE(hdr, bags, 2);
            if (preset)
                for (int i = 0; i < 12; ++i)
                    hdr.push_back(0);
            (void)headerSize;
            putLE(bag, gens, 2);
            putLE(bag, mods, 2);
            for (int i = 0; i < 10; ++i)
                mod.push_back(0);
            putLE(gen, 0, 4);
        };
        std::vector<std::uint8_t> phdr, pbag, pmod, pgen, inst, ibag, imod, igen;
        table(presets, 38, phdr, pbag, pmod, pgen, "EOP", true);
        table(instruments, 22, inst, ibag, imod, igen, "EOI", false);

        std::vector<std::uint8_t> ifil;
        putLE(ifil, 2, 2);
        putLE(ifil, 1, 2);
        std::vector<std::uint8_t> isng{'E', 'M', 'U', '8', '0', '0', '0', 0};
        std::vector<std::uint8_t> inam{'t', 'e', 's', 't', 0, 0};
        const auto riff = list(
            "RIFF", "sfbk",
            {list("LIST", "INFO", {chunk("ifil", ifil), chunk("isng", isng), chunk("INAM", inam)}),
             list("LIST", "sdta", {chunk("smpl", smpl)}),
             list("LIST", "pdta",
                  {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod),
                   chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                   chunk("imod", imod), chunk("igen", igen), chunk("shdr", shdr)})});
        return riff;
    }

    void write(const fs::path& path) const
    {
        const auto b = bytes();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

/// SF2 modulator operands: index, CC flag, direction, polarity, type.
inline std::uint16_t sf2Operand(int index, bool cc = false, bool reversed = false,
                                bool bipolar = false, int type = 0)
{
    return static_cast<std::uint16_t>(index | (cc ? 0x80 : 0) | (reversed ? 0x100 : 0) |
                                      (bipolar ? 0x200 : 0) | (type << 10));
}

/// The pitch of a rendered signal (48 kHz) by the cumulative-mean-normalised difference of the
/// signal with itself, searching 30 Hz to 2 kHz over `count` frames from `from`; 0 for silence
/// or when no period stands out.
inline double pitchOf(const std::vector<float>& x, std::size_t from, std::size_t count)
{
    const std::size_t maxLag = 1600;
    if (from + count + maxLag + 2 > x.size())
        return 0.0;
    std::vector<double> d(maxLag + 2, 0.0);
    for (std::size_t lag = 1; lag <= maxLag + 1; ++lag)
        for (std::size_t i = 0; i < count; ++i)
        {
            const double diff = static_cast<double>(x[from + i]) - x[from + i + lag];
            d[lag] += diff * diff;
        }
    std::vector<double> n(maxLag + 2, 1.0);
    double running{0.0};
    for (std::size_t lag = 1; lag <= maxLag + 1; ++lag)
    {
        running += d[lag];
        n[lag] = running > 0.0 ? d[lag] * static_cast<double>(lag) / running : 1.0;
    }
    for (std::size_t lag = 24; lag <= maxLag; ++lag)
        if (n[lag] < 0.15)
        {
            while (lag + 1 <= maxLag && n[lag + 1] < n[lag])
                ++lag;
            const double a = n[lag - 1], b = n[lag], c = n[lag + 1];
            const double den = a - 2 * b + c;
            const double shift = den != 0.0 ? 0.5 * (a - c) / den : 0.0;
            return 48000.0 / (static_cast<double>(lag) + shift);
        }
    return 0.0;
}

/// The spectral magnitude (Hann window) of `count` frames from `from` at `hz` (48 kHz).
inline double magnitudeAt(const std::vector<float>& x, std::size_t from, std::size_t count,
                          double hz)
{
    double re{0.0}, im{0.0};
    for (std::size_t i = 0; i < count && from + i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / count);
        const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / 48000.0;
        re += w * x[from + i] * std::cos(phase);
        im -= w * x[from + i] * std::sin(phase);
    }
    return std::sqrt(re * re + im * im);
}

/// Where the spectrum peaks within a semitone of `expectedHz`, in cents from it, and how strong
/// that peak is against the strongest partial between half and eight times `expectedHz`.
struct PitchPeak
{
    double cents{0.0};
    double strength{0.0};
};
inline PitchPeak pitchPeakNear(const std::vector<float>& x, std::size_t from, std::size_t count,
                               double expectedHz)
{
    PitchPeak best{0.0, 0.0};
    double bestMag{0.0};
    for (int c = -100; c <= 100; c += 2)
    {
        const double m = magnitudeAt(x, from, count, expectedHz * std::pow(2.0, c / 1200.0));
        if (m > bestMag)
        {
            bestMag = m;
            best.cents = c;
        }
    }
    double strongest{1e-30};
    for (double hz = expectedHz * 0.5; hz <= expectedHz * 8.0; hz *= std::pow(2.0, 10.0 / 1200.0))
        strongest = std::max(strongest, magnitudeAt(x, from, count, hz));
    best.strength = bestMag / strongest;
    return best;
}

/// The rig with an import run as the serialization thread runs it.
struct ImportRig : klvn::test::loading::LoadRig
{
    bool run(const std::function<bool()>& import)
    {
        bool result{false};
        call([&] { result = import(); });
        return result;
    }
    std::vector<engine::Zone*> zones(int p)
    {
        std::vector<engine::Zone*> out;
        for (auto& g : part(p).groups)
            for (auto& z : g->zones)
                out.push_back(z.get());
        return out;
    }
    std::vector<std::string> warningTexts()
    {
        std::vector<std::string> w;
        for (const auto& r : client.withId(klvn::test::reportId))
            if (r.object.get_array().at(1).get_string() == "Import Warnings")
                w.push_back(r.object.get_array().at(2).get_string());
        return w;
    }
};

/// Debian's General MIDI SoundFonts that are installed (TimGM6mb, FluidR3_GM).
inline std::vector<fs::path> installedGeneralMidiBanks()
{
    std::vector<fs::path> banks;
    for (const char* path :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
        if (fs::exists(path))
            banks.emplace_back(path);
    return banks;
}

/// The preset header index of each (bank, program) of an SF2 file.
inline std::map<std::pair<int, int>, int> presetIndices(const fs::path& bank)
{
    std::map<std::pair<int, int>, int> index;
    RIFF::File riff(bank.string());
    sf2::File file(&riff);
    for (int i = 0; i < file.GetPresetCount(); ++i)
        if (auto* p = file.GetPreset(i))
            index.emplace(std::pair{static_cast<int>(p->Bank), static_cast<int>(p->PresetNum)}, i);
    return index;
}
} // namespace klvn::test::banks
