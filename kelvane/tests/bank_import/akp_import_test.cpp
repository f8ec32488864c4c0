// The AKP program reader over bytes written by the test, and the importer over such programs
// with WAV samples beside them: every field read and imported, damaged or lying files refused or
// read up to the damage, nothing half-imported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bank_import_support.h"
#include "modulation/ModulationShared.h"
#include "import_support/AKPImport.h"
#include "import_support/AKPReader.h"
#include "import_support/import_harness.h"
#include "structure_edits/SampleLoading.h"

namespace
{
using namespace klvn;
using namespace klvn::test::banks;
using modulation::shared::fourCharCode;
using Bytes = std::vector<std::uint8_t>;

// One chunk: id, 32-bit length (the body's own unless `declared` says otherwise), body, with no
// pad byte after an odd length.
Bytes akpChunk(const char* id, const Bytes& body, std::int64_t declared = -1)
{
    // Copies exactly four characters, so a shorter id must be padded with spaces, as in "env " and
    // "lfo ".
    Bytes b(id, id + 4);
    // Only the length field can lie; the body is still written whole. The parameter is 64 bits
    // wide so that a declared length such as 0xFFFFFFF8 stays distinct from the negative value
    // that means the true length.
    putLE(b, static_cast<std::uint32_t>(declared < 0 ? body.size() : declared), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes b;
    for (const auto& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// "RIFF", a length (the true one unless given), "APRG", then the chunks.
Bytes akpFile(const std::vector<Bytes>& chunks, std::int64_t riffLength = -1)
{
    const auto body = concat(chunks);
    Bytes b{'R', 'I', 'F', 'F'};
    // The true length counts the four bytes of "APRG" besides the chunks, so a file without chunks
    // declares 4.
    putLE(b, static_cast<std::uint32_t>(riffLength < 0 ? body.size() + 4 : riffLength), 4);
    b.insert(b.end(), {'A', 'P', 'R', 'G'});
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Builds a 16-byte key location record: low key at offset 4, high key at 5, group key at 14. A
// record of 14 bytes ends just before the group key, which is the short case tested further down.
Bytes kloc(int low, int high, int groupKey)
{
    Bytes d(16, 0);
    d[4] = static_cast<std::uint8_t>(low);
    d[5] = static_cast<std::uint8_t>(high);
    d[14] = static_cast<std::uint8_t>(groupKey);
    return akpChunk("kloc", d);
}

// The stored order differs from the argument order: release sits at offset 4, before sustain at
// offset 7. Swapping them here would make the reader and importer tests fail on those two values.
Bytes env(int attack, int decay, int sustain, int release)
{
    Bytes d(18, 0);
    d[1] = static_cast<std::uint8_t>(attack);
    d[3] = static_cast<std::uint8_t>(decay);
    d[4] = static_cast<std::uint8_t>(release);
    d[7] = static_cast<std::uint8_t>(sustain);
    return akpChunk("env ", d);
}

// Ten bytes with type, cutoff and resonance at offsets 1 to 3; the rest stays zero.
Bytes filt(int type, int cutoff, int resonance)
{
    Bytes d(10, 0);
    d[1] = static_cast<std::uint8_t>(type);
    d[2] = static_cast<std::uint8_t>(cutoff);
    d[3] = static_cast<std::uint8_t>(resonance);
    return akpChunk("filt", d);
}

Bytes modl(int source, int destination, int amount)
{
    Bytes d(8, 0);
    d[4] = static_cast<std::uint8_t>(source);
    d[5] = static_cast<std::uint8_t>(destination);
    // The amount is a signed byte, so -64 is stored as 192, while source and destination are
    // stored unsigned.
    d[6] = static_cast<std::uint8_t>(static_cast<std::int8_t>(amount));
    return akpChunk("modl", d);
}

// Describes one zone record through designated initialisers, so a test names only the fields it
// cares about. The defaults cover all velocities with no tuning, pan or level change.
struct ZoneDef
{
    std::string name;
    int nameLength{-1}; // the stored length byte; -1: the name's own length
    int lowVel{0}, highVel{127}, fine{0}, semitone{0}, pan{0}, level{0};
    // The full record size; a test passes 45 to get a record that is one byte too short.
    std::size_t size{46};
};

// Writes each field only if it lies inside the requested size, so the same function builds whole
// and cut records. Offsets that are not set keep the noise value, and a reader that took a field
// from one of them would return a visibly wrong number.
Bytes zone(const ZoneDef& z)
{
    Bytes d(z.size, 0xEE); // bytes the reader never reads hold noise
    // The length byte is independent of the text that follows, which lets a test claim more or
    // fewer characters than the name has.
    if (d.size() > 1)
        d[1] = static_cast<std::uint8_t>(z.nameLength < 0 ? z.name.size() : z.nameLength);
    // The name field is always 20 bytes at offsets 2 to 21: a shorter name is filled up with zeros
    // and a longer one is cut.
    for (std::size_t i = 0; i < 20 && 2 + i < d.size(); ++i)
        d[2 + i] = i < z.name.size() ? static_cast<std::uint8_t>(z.name[i]) : 0;
    const auto set = [&](std::size_t at, int v)
    {
        // Stores the two's complement byte: -25 becomes 231, and the reader has to turn it back
        // into -25.
        if (at < d.size())
            d[at] = static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
    };
    set(34, z.lowVel);
    set(35, z.highVel);
    set(36, z.fine);
    set(37, z.semitone);
    set(39, z.pan);
    set(42, z.level);
    return akpChunk("zone", d);
}

Bytes kgrp(const std::vector<Bytes>& subChunks)
{
    return akpChunk("kgrp", concat(subChunks));
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. The
// program is returned even when the result was not the expected one, so callers check counts with
// ASSERT before they index.
sample::AKPProgram parse(const Bytes& b, bool expected = true)
{
    sample::AKPProgram program;
    EXPECT_EQ(sample::parseAKPProgram(program, b.data(), b.size()), expected);
    return program;
}

// ---- Reader ---------------------------------------------------------------------------------

TEST(AKPReader, EveryFieldOfAKeygroupIsRead)
{
    // The "prg ", "pnam" and "lfo " chunks are there to be stepped over: they carry no expected
    // values, and the chunks after them must still be found.
    const auto p =
        parse(akpFile({akpChunk("prg ", Bytes(6, 1)), akpChunk("pnam", Bytes(12, 'x')),
                       kgrp({kloc(36, 47, 3), akpChunk("lfo ", Bytes(14, 9)), env(10, 20, 80, 30),
                             env(1, 2, 3, 4), filt(7, 55, 6), modl(1, 0, -64), modl(14, 200, 127),
                             zone({.name = "KICK",
                                   .lowVel = 10,
                                   .highVel = 100,
                                   .fine = -25,
                                   .semitone = -12,
                                   .pan = -50,
                                   .level = 200 - 256})})}));
    ASSERT_EQ(p.keygroups.size(), 1u);
    const auto& k = p.keygroups[0];
    EXPECT_EQ(k.lowKey, 36);
    EXPECT_EQ(k.highKey, 47);
    EXPECT_EQ(k.groupKey, 3);
    ASSERT_EQ(k.envelopes.size(), 2u);
    EXPECT_EQ(k.envelopes[0].attack, 10);
    EXPECT_EQ(k.envelopes[0].decay, 20);
    EXPECT_EQ(k.envelopes[0].sustain, 80);
    EXPECT_EQ(k.envelopes[0].release, 30);
    // The second envelope shows that repeated records are kept in file order and do not overwrite
    // the first.
    EXPECT_EQ(k.envelopes[1].release, 4);
    ASSERT_EQ(k.filters.size(), 1u);
    EXPECT_EQ(k.filters[0].type, 7);
    EXPECT_EQ(k.filters[0].cutoff, 55);
    EXPECT_EQ(k.filters[0].resonance, 6);
    ASSERT_EQ(k.modulations.size(), 2u);
    EXPECT_EQ(k.modulations[0].source, 1);
    EXPECT_EQ(k.modulations[0].destination, 0);
    EXPECT_EQ(k.modulations[0].amount, -64);
    EXPECT_EQ(k.modulations[1].source, 14);
    EXPECT_EQ(k.modulations[1].destination, 200); // destinations are unsigned
    EXPECT_EQ(k.modulations[1].amount, 127);
    ASSERT_EQ(k.zones.size(), 1u);
    const auto& z = k.zones[0];
    EXPECT_TRUE(z.present);
    EXPECT_EQ(z.sampleName, "KICK");
    EXPECT_EQ(z.lowVelocity, 10);
    EXPECT_EQ(z.highVelocity, 100);
    EXPECT_EQ(z.fineTune, -25);
    EXPECT_EQ(z.semitoneTune, -12);
    EXPECT_EQ(z.pan, -50);
    // The stored byte is 200, which reads as 200 - 256 = -56 when taken as signed.
    EXPECT_EQ(z.level, -56);
}

TEST(AKPReader, HeaderDecidesWhetherItIsAProgram)
{
    // Twelve bytes are enough for a program without keygroups. The length field holds four bytes
    // of 9, far more than the buffer has, and is still accepted.
    const Bytes minimal{'R', 'I', 'F', 'F', 9, 9, 9, 9, 'A', 'P', 'R', 'G'};
    EXPECT_TRUE(parse(minimal).keygroups.empty());
    // One byte less cuts the form type short, so the buffer is refused.
    parse(Bytes(minimal.begin(), minimal.end() - 1), false);
    auto wrongForm = minimal;
    wrongForm[8] = 'W';
    parse(wrongForm, false);
    auto wrongRiff = minimal;
    wrongRiff[0] = 'r';
    parse(wrongRiff, false);

    // A refused buffer leaves the program as it was.
    sample::AKPProgram program;
    // Starts with a recognisable keygroup, so that clearing or overwriting the program before the
    // header check would be noticed.
    program.keygroups.emplace_back().groupKey = 9;
    EXPECT_FALSE(sample::parseAKPProgram(program, wrongForm.data(), wrongForm.size()));
    ASSERT_EQ(program.keygroups.size(), 1u);
    EXPECT_EQ(program.keygroups[0].groupKey, 9);
    EXPECT_FALSE(sample::parseAKPProgram(program, nullptr, 0));
}

// The first two cases show that the RIFF length does not bound the walk: with a length of 4, which
// covers only the form type, both keygroups are still read. The other cases stop the walk at the
// first chunk that does not fit, without an error.
TEST(AKPReader, DamagedLengthsEndTheWalkKeepingWhatWasRead)
{
    const auto one = kgrp({kloc(1, 2, 0)});
    const auto two = kgrp({kloc(3, 4, 0)});
    struct Case
    {
        const char* what;
        Bytes file;
        // Each keygroup in these files has its own low key, so this list tells which ones were
        // read and in what order.
        std::vector<int> lowKeys; // of the keygroups read
    };
    // In the case near 4 GiB, 0xFFFFFFF8 plus the 8 header bytes is exactly 2^32, which is 0 in 32
    // bits; a reader adding them at that width would not move forward. In the pad byte case the
    // next header is read one byte early: its id is a zero and "kgr", and its length is made of
    // 'p' and 0x18, giving 0x1870 = 6256, which runs past the end.
    const std::vector<Case> cases{
        {"RIFF length too small", akpFile({one, two}, 4), {1, 3}},
        {"RIFF length too large", akpFile({one, two}, 0x7FFFFFFF), {1, 3}},
        {"top-level chunk past the end",
         concat({akpFile({one}), akpChunk("kgrp", {1, 2}, 100)}),
         {1}},
        {"length near 4 GiB", concat({akpFile({one}), akpChunk("kgrp", {1, 2}, 0xFFFFFFF8)}), {1}},
        {"trailing bytes shorter than a header",
         concat({akpFile({one, two}), Bytes(7, 0)}),
         {1, 3}},
        // A pad byte after an odd length is read as the start of the next header.
        {"pad byte after odd length",
         concat({akpFile({akpChunk("pnam", Bytes(3, 'x'))}), Bytes{0}, two}),
         {}},
    };
    for (const auto& c : cases)
    {
        const auto p = parse(c.file);
        std::vector<int> lows;
        for (const auto& k : p.keygroups)
            lows.push_back(k.lowKey);
        EXPECT_EQ(lows, c.lowKeys) << c.what;
    }

    // Inside a keygroup: the sub-chunk that runs past the keygroup ends its walk, the keygroup
    // is kept with what came before, and the next keygroup is read.
    auto inner = concat({kloc(5, 6, 2), akpChunk("env ", Bytes(18, 1), 500)});
    const auto p = parse(akpFile({akpChunk("kgrp", inner), two}));
    ASSERT_EQ(p.keygroups.size(), 2u);
    EXPECT_EQ(p.keygroups[0].lowKey, 5);
    EXPECT_EQ(p.keygroups[0].groupKey, 2);
    EXPECT_TRUE(p.keygroups[0].envelopes.empty());
    EXPECT_EQ(p.keygroups[1].lowKey, 3);
}

// Separates records that are ignored from records that count but keep their initial values. The
// short envelope, filter and modulation are filled with 50, so any field read from them would
// differ from the expected 0.
TEST(AKPReader, ShortSubChunksAndZoneNames)
{
    const auto p = parse(
        akpFile({kgrp({kloc(10, 20, 1), akpChunk("kloc", Bytes(14, 7)), kloc(30, 40, 5),
                       akpChunk("env ", Bytes(17, 50)), akpChunk("filt", Bytes(9, 50)),
                       akpChunk("modl", Bytes(7, 50)), zone({.name = "A", .size = 45}),
                       zone({.name = "B", .nameLength = 0}), zone({.name = "C", .nameLength = 200}),
                       zone({.name = "ABCDEFGHIJKLMNOPQRST", .nameLength = 24}),
                       zone({.name = std::string("AB\0C", 4)}),
                       zone({.name = "PIANO-C3", .nameLength = 5})}),
                 kgrp({})}));
    ASSERT_EQ(p.keygroups.size(), 2u);
    const auto& k = p.keygroups[0];
    // The later usable "kloc" wins; the short one is ignored.
    EXPECT_EQ(k.lowKey, 30);
    EXPECT_EQ(k.highKey, 40);
    EXPECT_EQ(k.groupKey, 5);
    // Short records still count, with their initial values.
    ASSERT_EQ(k.envelopes.size(), 1u);
    EXPECT_EQ(k.envelopes[0].attack, 0);
    EXPECT_EQ(k.envelopes[0].sustain, 0);
    ASSERT_EQ(k.filters.size(), 1u);
    EXPECT_EQ(k.filters[0].cutoff, 0);
    ASSERT_EQ(k.modulations.size(), 1u);
    EXPECT_EQ(k.modulations[0].source, 0);

    // All six zone records count, including the three that are not present.
    ASSERT_EQ(k.zones.size(), 6u);
    for (int i = 0; i < 3; ++i)
    {
        // These are the record of 45 bytes, the name length of 0 and the name length of 200.
        EXPECT_FALSE(k.zones[i].present) << i;
        EXPECT_TRUE(k.zones[i].sampleName.empty()) << i;
        EXPECT_EQ(k.zones[i].highVelocity, 127) << i;
    }
    // A length of 24 is limited to the 20 bytes of the name field; reading further would pick up
    // noise bytes.
    EXPECT_EQ(k.zones[3].sampleName, "ABCDEFGHIJKLMNOPQRST");
    // A zero byte inside the stated length is dropped and does not end the name. The test builds
    // its string with an explicit count of 4, because a plain literal would stop at that zero.
    EXPECT_EQ(k.zones[4].sampleName, "ABC");
    // The stated length of 5 cuts the name although more characters follow it.
    EXPECT_EQ(k.zones[5].sampleName, "PIANO");

    // A keygroup without "kloc" spans the keyboard in group 0.
    const auto& bare = p.keygroups[1];
    EXPECT_EQ(bare.lowKey, 0);
    EXPECT_EQ(bare.highKey, 127);
    EXPECT_EQ(bare.groupKey, 0);
}

// ---- Importer -------------------------------------------------------------------------------

class AKPImportTest : public ::testing::Test
{
  protected:
    ImportRig rig;
    // Bound to a member of the rig, so rig has to be declared first.
    engine::Engine& e{rig.e};

    // Writes the bytes into the rig's folder and imports them from there. The stream is a
    // temporary that closes at the end of its statement, so the file is complete before importAKP
    // opens it.
    bool import(const Bytes& bytes, const std::string& name = "prog.akp")
    {
        const auto path = rig.file(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return rig.run([&] { return sample::importAKP(path, e); });
    }
    void wav(const std::string& name, double hz = 440.0)
    {
        klvn::test::loading::writeSineWav(rig.file(name), hz, 4800);
    }
    // Titles and messages are parallel lists: entry i of one belongs to entry i of the other.
    std::vector<std::string> reportsTitled(const std::string& title)
    {
        std::vector<std::string> out;
        const auto titles = rig.titles();
        const auto messages = rig.messages();
        for (std::size_t i = 0; i < titles.size(); ++i)
            if (titles[i] == title)
                out.push_back(messages[i]);
        return out;
    }
};

// Follows one zone from file bytes to engine values, with numbers chosen so that each conversion
// gives a distinct result. The seven modulations are expected in seven routing rows in file order.
TEST_F(AKPImportTest, EveryFieldOfAZoneArrives)
{
    wav("KICK.wav");
    ASSERT_TRUE(
        import(akpFile({kgrp({kloc(36, 47, 3), env(100, 1, 50, 127), env(0, 0, 100, 0),
                              filt(0, 50, 6), modl(1, 0, 127), modl(2, 4, -64), modl(5, 3, 127),
                              modl(9, 1, 127), modl(10, 0, 127), modl(3, 0, 0), modl(6, 0, 127),
                              zone({.name = "KICK",
                                    .lowVel = 10,
                                    .highVel = 100,
                                    .fine = -25,
                                    .semitone = 2,
                                    .pan = -25,
                                    .level = -12})})})));
    ASSERT_EQ(rig.part(0).groups.size(), 1u);
    const auto& g = *rig.part(0).groups[0];
    EXPECT_EQ(g.name, "AKP Group 3");
    ASSERT_EQ(g.zones.size(), 1u);
    const auto& z = *g.zones[0];
    // The middle of the key range, rounded down: (36 + 47) / 2 = 41.5 gives 41.
    EXPECT_EQ(z.mapping.rootKey, 41);
    EXPECT_EQ(z.mapping.keyboardRange.keyStart, 36);
    EXPECT_EQ(z.mapping.keyboardRange.keyEnd, 47);
    EXPECT_EQ(z.mapping.velocityRange.velStart, 10);
    EXPECT_EQ(z.mapping.velocityRange.velEnd, 100);
    // Semitones plus cents: 2 - 25 / 100 = 1.75.
    EXPECT_NEAR(z.mapping.pitchOffset, 1.75f, 1e-5);
    // Pan runs from -50 to 50 in the file, so -25 becomes -25 / 50 = -0.5.
    EXPECT_FLOAT_EQ(z.outputInfo.pan, -0.5f);
    // The level arrives halved, -12 as -6.
    EXPECT_FLOAT_EQ(z.mapping.amplitude, -6.f);

    // Times through the AKP curve: 100 is about 3.317 s, 1 about 0.00117 s, 127 about 29 s.
    const auto& amp = z.egStorage[0];
    EXPECT_NEAR(amp.attack, import_support::envelopeTimeFromSeconds(3.317), 2e-3);
    EXPECT_NEAR(amp.decay, import_support::envelopeTimeFromSeconds(0.00117), 2e-3);
    EXPECT_NEAR(amp.release, import_support::envelopeTimeFromSeconds(29.0), 2e-3);
    EXPECT_FLOAT_EQ(amp.sustain, 0.5f);
    EXPECT_FLOAT_EQ(z.egStorage[1].attack, 0.f);
    EXPECT_FLOAT_EQ(z.egStorage[1].sustain, 1.f);

    // One low-pass filter: cutoff 50 is -5.5 semitones from 440 Hz.
    EXPECT_NE(z.processorStorage[0].type, 0);
    // The cutoff of 0 to 100 is spread over 127 keys and counted from key 69, which is 440 Hz: 50
    // * 1.27 - 69 = -5.5.
    EXPECT_NEAR(z.processorStorage[0].floatParams[0], -5.5f, 1e-4);
    // Resonance is divided by 12, so 6 gives 0.5.
    EXPECT_NEAR(z.processorStorage[0].floatParams[2], 0.5f, 1e-6);

    using modulation::shared::SourceIdentifier;
    using modulation::shared::TargetIdentifier;
    const auto src = [](const char* group, const char* code) {
        return SourceIdentifier{fourCharCode(group), fourCharCode(code), 0};
    };
    const TargetIdentifier pitch{fourCharCode("zmap"), fourCharCode("ptof"), 0};
    const auto& rows = z.routingTable.routes;
    EXPECT_EQ(rows[0].source, src("zmid", "modw"));
    EXPECT_EQ(rows[0].target, pitch);
    EXPECT_NEAR(rows[0].depth, 12.f / 192.f, 1e-6); // 12 semitones
    EXPECT_EQ(rows[1].source, src("zmid", "pb11"));
    EXPECT_EQ(rows[1].target, (TargetIdentifier{fourCharCode("zmap"), fourCharCode("pan "), 0}));
    // A negative amount keeps its sign: -64 / 127 / 2 is about -0.252.
    EXPECT_NEAR(rows[1].depth, -64.f / 127.f / 2.f, 1e-6);
    EXPECT_EQ(rows[2].source, src("zmid", "velo"));
    EXPECT_EQ(rows[2].target, (TargetIdentifier{fourCharCode("zmap"), fourCharCode("ampl"), 0}));
    EXPECT_NEAR(rows[2].depth, 1.f / 72.f, 1e-6);
    EXPECT_EQ(rows[3].source, src("zneg", "aeg "));
    // Targets the first parameter of the filter checked above, its cutoff, which is why this route
    // needs the zone to have a filter.
    EXPECT_EQ(rows[3].target, (TargetIdentifier{fourCharCode("proc"), fourCharCode("fp 0"), 0}));
    EXPECT_NEAR(rows[3].depth, 36.f / 130.f, 1e-6);
    EXPECT_EQ(rows[4].source, src("zneg", "eg2 "));
    // The row exists because the keygroup has a second envelope for this source to read.
    EXPECT_EQ(rows[5].source, src("zmid", "chat"));
    // This modulation has an amount of 0 and still takes a row, so the row after it keeps its
    // place.
    EXPECT_EQ(rows[6].source, src("zmid", "ktrk"));
    EXPECT_TRUE(rig.warningTexts().empty());
    EXPECT_TRUE(reportsTitled("AKP Filter Type Not Mapped").empty());
}

TEST_F(AKPImportTest, ImportedZonePlaysAtItsTunedPitch)
{
    wav("TONE.wav", 440.0);
    // Root 60 (keys 60..60), tuned up two semitones: key 60 sounds 440 Hz * 2^(2/12).
    ASSERT_TRUE(import(akpFile({kgrp({kloc(60, 60, 0), zone({.name = "TONE", .semitone = 2})})})));
    auto& z = *rig.part(0).groups[0]->zones[0];
    EXPECT_EQ(z.mapping.rootKey, 60);
    std::vector<float> left;
    rig.call([&] { rig.play(z, 60); });
    rig.render(3000, &left);
    // The expected pitch is about 493.9 Hz. Neighbouring semitones lie more than 27 Hz away, so a
    // tolerance of 3 Hz still catches a root key or tuning that is off by one.
    EXPECT_NEAR(pitchOf(left, 1024, 2048), 440.0 * std::pow(2.0, 2.0 / 12.0), 3.0);
}

// Groups appear in the order in which their keys are first met, 3 before 1, and are not sorted.
// The third keygroup joins the first one's group, although another group was created in between.
TEST_F(AKPImportTest, KeygroupsShareGroupsByGroupKey)
{
    wav("A.wav");
    wav("B.wav");
    ASSERT_TRUE(import(akpFile(
        {kgrp({kloc(0, 10, 3), zone({.name = "A"})}), kgrp({kloc(11, 20, 1), zone({.name = "B"})}),
         kgrp({kloc(21, 30, 3), zone({.name = "B"}), zone({.name = "A"})})})));
    const auto& groups = rig.part(0).groups;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->name, "AKP Group 3");
    EXPECT_EQ(groups[1]->name, "AKP Group 1");
    ASSERT_EQ(groups[0]->zones.size(), 3u);
    // The group holds one zone of the first keygroup and two of the third, so its last zone starts
    // at key 21.
    EXPECT_EQ(groups[0]->zones[2]->mapping.keyboardRange.keyStart, 21);
    EXPECT_EQ(groups[1]->zones.size(), 1u);
}

TEST_F(AKPImportTest, FiltersAndTheirReports)
{
    wav("A.wav");
    // Each call makes a keygroup that differs from the others only in its filter, so zone i of the
    // result belongs to the i-th filter in the list.
    const auto kg = [](Bytes f) { return kgrp({kloc(0, 127, 0), f, zone({.name = "A"})}); };
    ASSERT_TRUE(import(akpFile({kg(filt(7, 40, 0)), kg(filt(7, 40, 0)), kg(filt(7, 40, 0)),
                                kg(filt(30, 40, 0)), kg(filt(0, 100, 0)), kg(filt(0, 100, 1)),
                                kgrp({kloc(0, 127, 0), zone({.name = "A"})})})));
    const auto texts = reportsTitled("AKP Filter Type Not Mapped");
    // Type 7 occurs three times but is reported once, and type 0 is not reported at all.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "AKP requested filter type 7 (2-POLE HP); defaulting to CytomicSVF LP12.");
    EXPECT_EQ(texts[1], "AKP requested filter type 30 (UNKNOWN); defaulting to CytomicSVF LP12.");
    const auto zones = rig.zones(0);
    ASSERT_EQ(zones.size(), 7u);
    // Whatever the type, a low-pass filter; fully open without resonance, none at all.
    EXPECT_EQ(zones[0]->processorStorage[0].type, zones[5]->processorStorage[0].type);
    EXPECT_NE(zones[0]->processorStorage[0].type, 0);
    // Cutoff 100 with resonance 0 would change nothing audible, so no filter is set up; the next
    // keygroup adds a resonance of 1 and gets one.
    EXPECT_EQ(zones[4]->processorStorage[0].type, 0);
    EXPECT_EQ(zones[6]->processorStorage[0].type, 0);
    // The top of the cutoff scale: 100 * 1.27 - 69 = 58.
    EXPECT_NEAR(zones[5]->processorStorage[0].floatParams[0], 58.f, 1e-4);
    EXPECT_NEAR(zones[5]->processorStorage[0].floatParams[2], 1.f / 12.f, 1e-6);
}

TEST_F(AKPImportTest, UnsupportedModulationsWarnOncePerNumber)
{
    wav("A.wav");
    // No filter and no envelope: destination 1 and sources 9/10 have nothing to reach.
    const auto kg = kgrp({kloc(0, 127, 0), modl(1, 1, 100), modl(4, 0, 100), modl(4, 0, 100),
                          modl(20, 0, 100), modl(1, 2, 100), modl(1, 9, 100), modl(9, 0, 100),
                          modl(10, 0, 100), modl(0, 0, 100), zone({.name = "A"})});
    ASSERT_TRUE(import(akpFile({kg, kg})));
    // The numbers come in the order in which they are met, joined into a single warning. Sources
    // 0, 9 and 10 are dropped without a mention.
    EXPECT_EQ(rig.warningTexts(),
              (std::vector<std::string>{
                  "AKP mod dest: 1; AKP mod source: 4; AKP mod source: 20; AKP mod dest: 2; "
                  "AKP mod dest: 9"}));
    for (const auto* z : rig.zones(0))
        for (const auto& row : z->routingTable.routes)
            EXPECT_FALSE(row.source);
}

// Imports the same program twice: first with its samples one folder above it, where nothing may be
// found, then with two of them moved beside it.
TEST_F(AKPImportTest, SamplesAreFoundBesideTheProgramOnly)
{
    wav("KICK.wav");
    wav("SNARE.WAV");
    // The folder has to exist first, because opening an output stream does not create directories.
    std::filesystem::create_directories(rig.file("sub"));
    // A name that climbs out of the program's folder is reduced to its file name.
    const auto outside = rig.file("OUT.wav");
    klvn::test::loading::writeSineWav(outside, 220.0, 4800);
    const auto prog = akpFile(
        {kgrp({kloc(0, 127, 0), zone({.name = "KICK"}), zone({.name = "SNARE"}),
               zone({.name = "MISSING"}), zone({.name = "../OUT"}), zone({.name = ".."})})});
    const auto path = rig.file("sub/prog.akp");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(prog.data()),
               static_cast<std::streamsize>(prog.size()));
    EXPECT_FALSE(rig.run([&] { return sample::importAKP(path, e); }));
    EXPECT_TRUE(rig.zones(0).empty());

    // OUT.wav stays in the upper folder, so the zone named "../OUT" has to stay without a sample
    // in the second import too.
    std::filesystem::rename(rig.file("KICK.wav"), rig.file("sub/KICK.wav"));
    std::filesystem::rename(rig.file("SNARE.WAV"), rig.file("sub/SNARE.WAV"));
    // Part and recorded reports are emptied so that the checks below see only the second import.
    rig.call([&] { rig.part(0).groups.clear(); });
    rig.client.clear();
    ASSERT_TRUE(rig.run([&] { return sample::importAKP(path, e); }));
    // SNARE is found although its extension is in capitals. The three zones without a sample are
    // left out and do not fail the import.
    EXPECT_EQ(rig.zones(0).size(), 2u);
    EXPECT_TRUE(rig.warningTexts().empty());
}

TEST_F(AKPImportTest, AllSamplesMissingAddsNoZone)
{
    EXPECT_FALSE(import(akpFile({kgrp({kloc(0, 127, 0), zone({.name = "NONE"})})})));
    // The group made for the keygroup remains, but it is empty; the missing zones are what makes
    // the import return false.
    ASSERT_EQ(rig.part(0).groups.size(), 1u);
    EXPECT_TRUE(rig.zones(0).empty());
    EXPECT_EQ(rig.titles(), (std::vector<std::string>{"Import produced no zones"}));
}

TEST_F(AKPImportTest, UnreadableAndDamagedFilesImportNothing)
{
    wav("A.wav");
    const auto good = akpFile({kgrp({kloc(0, 127, 0), zone({.name = "A"})})});
    struct Case
    {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    std::vector<Case> cases{{"empty", {}, "Failed to parse AKP file"},
                            {"not a program",
                             Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
                             "Failed to parse AKP file"}};
    // Every cut of the good file short of its whole zone chunk imports no zone.
    for (std::size_t n = 0; n + 1 < good.size(); n += 7)
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + n), nullptr});
    for (const auto& c : cases)
    {
        rig.client.clear();
        EXPECT_FALSE(import(c.bytes)) << c.what << " " << c.bytes.size();
        EXPECT_TRUE(rig.zones(0).empty()) << c.what;
        // Cuts below 12 bytes fail as unparsable, while longer ones are valid programs without
        // zones. The titles differ, so for a cut it is enough that something was reported.
        if (c.message)
            EXPECT_EQ(reportsTitled("AKP Load Error"), (std::vector<std::string>{c.message}));
        else
            EXPECT_FALSE(rig.titles().empty());
        rig.call([&] { rig.part(0).groups.clear(); });
    }

    rig.client.clear();
    EXPECT_FALSE(rig.run([&] { return sample::importAKP(rig.file("absent.akp"), e); }));
    EXPECT_EQ(reportsTitled("AKP Load Error"), (std::vector<std::string>{"Cannot open file"}));
    rig.client.clear();
    EXPECT_FALSE(rig.run([&] { return sample::importAKP(rig.file(""), e); })); // a folder
    EXPECT_EQ(reportsTitled("AKP Load Error"), (std::vector<std::string>{"Cannot open file"}));
    // The last pass of the loop emptied the part, so this shows that a path that cannot be opened
    // adds no group either.
    EXPECT_TRUE(rig.part(0).groups.empty());
}

// Goes through the general sample loading call and not through importAKP directly, so it covers
// the choice of importer for a dropped file.
TEST_F(AKPImportTest, DroppedAKPFileRunsTheImport)
{
    wav("A.wav");
    const auto prog = akpFile({kgrp({kloc(40, 50, 2), zone({.name = "A"})})});
    const auto path = rig.file("drop.akp");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(prog.data()),
               static_cast<std::streamsize>(prog.size()));
    rig.call(
        [&]
        {
            structure_edits::SampleLoading(e).loadSampleIntoSelectedPartAndGroup(path, 60, {}, {},
                                                                                 false, false);
        });
    ASSERT_EQ(rig.part(0).groups.size(), 1u);
    // The name is built from the program's group key, which shows that the file was read as a
    // program and not as a plain sample.
    EXPECT_EQ(rig.part(0).groups[0]->name, "AKP Group 2");
    EXPECT_EQ(rig.zones(0).size(), 1u);
}
} // namespace
