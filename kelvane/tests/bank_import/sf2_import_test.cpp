// The SF2 importer over files written in the test (each generator and modulator rule, hostile
// bytes) and over Debian's General MIDI banks (every preset imports; keys play at their pitch).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <libgig/RIFF.h>
#include <libgig/SF.h>

#include "bank_import_support.h"
#include "modulation/ModulationShared.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "import_support/BankImports.h"
#include "import_support/SF2Import.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"
#include "selection/SelectionManager.h"
#include "structure_edits/SampleLoading.h"
#include "test_support/LoopedTone.h"

namespace
{
using namespace klvn;
using namespace klvn::test::banks;
using B = Sf2Builder;
using modulation::shared::fourCharCode;

// Four periods fill the 800-frame loop exactly, so the loop plays a clean tone.
constexpr double middleC{240.0};

// Presets over four instruments that each show one part of the mapping.
Sf2Builder mappingBank()
{
    Sf2Builder b;
    b.samples.push_back({"sine", B::sine(middleC, 1000), 100, 900, 60, 0});
    b.samples.push_back({"tuned", B::sine(middleC, 1000), 100, 900, 60, 20});
    b.instruments.push_back(
        {"Keys",
         {{{B::range(keyRange, 50, 80), B::gen(sampleModes, 1), B::gen(sampleID, 0)}},
          {{B::range(keyRange, 0, 10), B::gen(sampleID, 0)}}}});
    b.instruments.push_back(
        {"Drums",
         {{{B::range(keyRange, 36, 36), B::gen(exclusiveClass, 5), B::gen(sampleID, 0)}},
          {{B::range(keyRange, 37, 37), B::gen(exclusiveClass, 5), B::gen(sampleID, 0)}},
          {{B::range(keyRange, 38, 38), B::gen(exclusiveClass, 6), B::gen(sampleID, 0)}}}});
    b.instruments.push_back(
        {"Tuned",
         {{{B::gen(overridingRootKey, 64), B::gen(coarseTune, 1), B::gen(fineTune, -50),
            B::gen(startAddrsOffset, 100), B::gen(endAddrsOffset, -2000), B::gen(pan, -500),
            B::gen(initialAttenuation, 60), B::gen(initialFilterFc, 13399), B::gen(keynum, 60),
            B::gen(sampleModes, 3), B::gen(scaleTuning, 50), B::gen(sampleID, 1)}},
          {{B::gen(overridingRootKey, 64), B::gen(keynum, 61), B::gen(pan, 250),
            B::gen(endAddrsOffset, 10), B::gen(initialFilterFc, 13500), B::gen(sampleID, 1)}}}});
    b.instruments.push_back(
        {"Mods",
         {{{B::gen(sampleID, 0)},
           {
               // CC1 scales the vibrato LFO's pitch depth.
               {sf2Operand(1, true), 6, 50},
               // Velocity, unipolar concave reversed, to attenuation.
               {sf2Operand(2, false, true, false, 1), 48, 960},
               // Key number to the cutoff.
               {sf2Operand(3), 8, 6000},
               // Not a destination the engine has.
               {sf2Operand(2), 37, 100},
               // The bend range: no route, no warning.
               {sf2Operand(14, false, false, true), 52, 12700, sf2Operand(16)},
               // An absolute-value transform; a shaped amount source.
               {sf2Operand(7, true, false, true), 17, 500, sf2Operand(2, true, false, false, 1), 2},
           }}}});
    b.presets.push_back({"Piano", {{{B::range(keyRange, 40, 60), B::gen(instrumentGen, 0)}}}});
    b.presets.push_back({"Kit", {{{B::gen(instrumentGen, 1)}}}});
    b.presets.push_back({"Piano B", {{{B::gen(instrumentGen, 0)}}}});
    b.presets.push_back({"Tuned", {{{B::gen(instrumentGen, 2)}}}});
    b.presets.push_back({"Mods", {{{B::gen(instrumentGen, 3)}}}});
    return b;
}

struct Sf2ImportTest : ::testing::Test
{
    ImportRig rig;
    engine::Engine& e{rig.e};

    engine::Group* groupNamed(const std::string& name)
    {
        for (auto& g : rig.part(0).groups)
            if (g->name == name)
                return g.get();
        return nullptr;
    }
    bool hasWarning(const std::string& text)
    {
        for (const auto& w : rig.warningTexts())
            if (w.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(Sf2ImportTest, GeneratorsBecomeZoneSettings)
{
    const auto file = rig.file("mapping.sf2");
    mappingBank().write(file);
    rig.part(0).configuration.exclusiveGroupCount = 2;
    ASSERT_TRUE(rig.run([&] { return sample::importSF2(file, e, -1); }));

    // Two presets share one instrument: one group, named by the first, with the zones of both
    // over the intersections of the key ranges. The instrument's second zone (0..10) misses the
    // first preset's keys 40..60 and plays in the second preset only.
    auto* keys = groupNamed("Keys / Piano");
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->zones.size(), 3u);
    const auto keySpan = [&](int z)
    {
        const auto& r = keys->zones[static_cast<std::size_t>(z)]->mapping.keyboardRange;
        return std::pair<int, int>{r.keyStart, r.keyEnd};
    };
    EXPECT_EQ(keySpan(0), (std::pair<int, int>{50, 60}));
    EXPECT_EQ(keySpan(1), (std::pair<int, int>{50, 80}));
    EXPECT_EQ(keySpan(2), (std::pair<int, int>{0, 10}));
    EXPECT_FLOAT_EQ(keys->outputInfo.velocitySensitivity, 0.75f);
    const auto& kv = keys->zones[0]->variantData.variants[0];
    EXPECT_TRUE(kv.loopActive);
    EXPECT_EQ(kv.loopMode, 0);
    EXPECT_EQ(kv.startLoop, 100);
    EXPECT_EQ(kv.endLoop, 900);
    // Every stage of a default envelope lasts 2^-10 s; sustain is full.
    const auto& eg = keys->zones[0]->egStorage[0];
    EXPECT_NEAR(eg.attack, 0.0421, 1e-3);
    EXPECT_NEAR(eg.release, 0.0421, 1e-3);
    EXPECT_FLOAT_EQ(eg.sustain, 1.f);
    EXPECT_FLOAT_EQ(keys->zones[0]->egStorage[1].sustain, 1.f);
    EXPECT_EQ(keys->zones[0]->processorStorage[0].type, 0); // no filter at 13500 cents

    // Exclusive classes 5, 5 and 6 above the part's counter 2.
    std::vector<int> exclusive;
    for (auto& g : rig.part(0).groups)
        if (g->name == "Drums / Kit / sine")
            exclusive.push_back(g->outputInfo.exclusiveGroup);
    EXPECT_EQ(exclusive, (std::vector<int>{3, 3, 4}));
    EXPECT_EQ(rig.part(0).configuration.exclusiveGroupCount, 4);

    auto* tuned = groupNamed("Tuned / Tuned");
    ASSERT_TRUE(tuned);
    ASSERT_EQ(tuned->zones.size(), 2u);
    const auto& t = *tuned->zones[0];
    EXPECT_EQ(t.mapping.rootKey, 64);
    EXPECT_NEAR(t.mapping.pitchOffset, 0.7f, 1e-5);
    EXPECT_FLOAT_EQ(t.mapping.tracking, 0.5f);
    EXPECT_EQ(t.variantData.variants[0].startSample, 100);
    EXPECT_EQ(t.variantData.variants[0].endSample, 101);
    EXPECT_EQ(t.variantData.variants[0].loopMode, 1);
    EXPECT_FLOAT_EQ(t.outputInfo.pan, -1.f);
    EXPECT_NEAR(t.outputInfo.amplitude, std::cbrt(std::pow(10.0, -0.3)), 1e-6);
    EXPECT_EQ(t.processorStorage[0].type, 1);
    EXPECT_NEAR(t.processorStorage[0].floatParams[0], 64.99f, 1e-4);
    const auto& t2 = *tuned->zones[1];
    EXPECT_NEAR(t2.outputInfo.pan, 32.f / 63.f, 0.02f);
    EXPECT_EQ(t2.variantData.variants[0].endSample, 1000);
    EXPECT_NEAR(t2.mapping.pitchOffset, 0.2f, 1e-5);

    // Two regions with a key-number generator warn once.
    const auto warnings = rig.warningTexts();
    ASSERT_EQ(warnings.size(), 1u);
    const auto& w = warnings[0];
    EXPECT_NE(w.find("SF2 generator: fixed key number"), std::string::npos);
    EXPECT_EQ(w.find("fixed key number"), w.rfind("fixed key number"));
    EXPECT_NE(w.find("SF2 modulator destination: generator 37"), std::string::npos);
    EXPECT_NE(w.find("SF2 modulator: absolute value transform treated as linear"),
              std::string::npos);
    EXPECT_NE(w.find("SF2 modulator: shaped amount source dropped; primary source kept"),
              std::string::npos);
}

TEST_F(Sf2ImportTest, ModulatorsBecomeRoutes)
{
    const auto file = rig.file("mods.sf2");
    mappingBank().write(file);
    ASSERT_TRUE(rig.run([&] { return sample::importSF2(file, e, 4); }));
    ASSERT_EQ(rig.part(0).groups.size(), 1u);
    auto& g = *rig.part(0).groups[0];
    EXPECT_EQ(g.outputInfo.velocitySensitivity, 0.f);
    auto& z = *g.zones[0];
    // The vibrato LFO exists for the CC1 route although vibLfoToPitch is 0.
    EXPECT_EQ(z.modulatorStorage[0].modulatorShape,
              modulation::ModulatorStorage::ModulatorShape::ltri);
    EXPECT_NEAR(z.modulatorStorage[0].rate, std::log2(8.176), 1e-3);
    // The key-number static part moves the cutoff: 135 - 69 + 0.01 * 6000 * 60/127 semitones,
    // kept within the range of the cutoff.
    EXPECT_EQ(z.processorStorage[0].type, 1);
    EXPECT_NEAR(z.processorStorage[0].floatParams[0],
                std::min(66.f + 60.f * 60.f / 127.f,
                         z.processorDescription[0].floatControlDescriptions[0].maximum),
                1e-3);

    using modulation::shared::SourceIdentifier;
    using modulation::shared::TargetIdentifier;
    const auto& rows = z.routingTable.routes;
    // CC1 -> vibrato depth: LFO 0 via the mod wheel to pitch, 0.5 semitones.
    EXPECT_EQ(rows[0].source, (SourceIdentifier{fourCharCode("znlf"), fourCharCode("outp"), 0}));
    EXPECT_EQ(rows[0].sourceVia, (SourceIdentifier{fourCharCode("zmid"), fourCharCode("modw"), 0}));
    EXPECT_EQ(rows[0].target, (TargetIdentifier{fourCharCode("zmap"), fourCharCode("ptof"), 0}));
    EXPECT_NEAR(rows[0].depth, 0.5f / 192.f, 1e-7);
    // Velocity with the fast early fall to amplitude, -96 dB.
    EXPECT_EQ(rows[1].source, (SourceIdentifier{fourCharCode("zmid"), fourCharCode("velo"), 0}));
    EXPECT_EQ(rows[1].curve, fourCharCode("f01E"));
    EXPECT_NEAR(rows[1].depth, -96.f / 72.f, 1e-5);
    // Key tracking to the cutoff with the slope: (12/127) * 60 semitones.
    EXPECT_EQ(rows[2].source, (SourceIdentifier{fourCharCode("zmid"), fourCharCode("ktrk"), 0}));
    EXPECT_EQ(rows[2].target, (TargetIdentifier{fourCharCode("proc"), fourCharCode("fp 0"), 0}));
    EXPECT_NEAR(rows[2].depth, 12.f / 127.f * 60.f / 130.f, 1e-5);
    // The CC7 pan route without its shaped amount source; no route from the bend range.
    EXPECT_EQ(rows[3].source, (SourceIdentifier{fourCharCode("zncc"), fourCharCode("m1cc"), 7}));
    EXPECT_FALSE(rows[3].sourceVia);
    EXPECT_EQ(rows[3].curve, fourCharCode("bip "));
    EXPECT_NEAR(rows[3].depth, 0.002f * 500.f / 2.f, 1e-5);
    EXPECT_FALSE(rows[4].source);
}

TEST(Sf2Modulators, SourcesMapByTheirShape)
{
    struct Case
    {
        sample::SF2Operand op;
        int kind;
        const char* curve; // nullptr: none
        float scale;
        bool ok;
        const char* warning;
    };
    const std::vector<Case> cases{
        {{1, true}, 7, nullptr, 1.f, true, ""},
        {{74, true, true}, 2, "1-x ", 1.f, true, ""},
        {{2, false, false, false, 2}, 3, "r01E", 1.f, true, ""},
        {{2, false, true, false, 2}, 3, "f01L", 1.f, true, ""},
        {{13, false, false, false, 3}, 5, "cmph", 1.f, true, ""},
        {{10, false, true, false, 3}, 6, "cmnh", 1.f, true, ""},
        {{2, false, true, true, 1},
         3,
         "bip ",
         -1.f,
         true,
         "bipolar non-linear source treated as linear"},
        {{14, false, false, false}, 8, "unip", 1.f, true, ""},
        {{14, false, true, true}, 8, nullptr, -1.f, true, ""},
        {{14, false, true, false}, 8, nullptr, 1.f, false, "unipolar reversed pitch wheel source"},
        {{14, false, false, false, 1}, 0, nullptr, 1.f, false, "non-linear pitch wheel source"},
        {{0}, 0, nullptr, 1.f, false, "no-controller source"},
        {{16}, 0, nullptr, 1.f, false, "pitch wheel sensitivity source"},
        {{127}, 0, nullptr, 1.f, false, "linked modulators"},
        {{5}, 0, nullptr, 1.f, false, "unknown source 5"},
        {{200, true}, 0, nullptr, 1.f, false, "CC index out of range"},
        {{3, false, false, false, 1}, 0, nullptr, 1.f, false, "non-linear key number source"},
        {{2, false, false, false, 9}, 3, nullptr, 1.f, false, "unknown controller type 9"},
    };
    for (const auto& c : cases)
    {
        std::string warning;
        const auto m = sample::mapSF2Source(c.op, 60, warning);
        EXPECT_EQ(m.ok, c.ok) << c.op.index;
        EXPECT_EQ(warning, c.warning) << c.op.index;
        if (!c.ok)
            continue;
        EXPECT_EQ(m.source.kind, c.kind) << c.op.index;
        EXPECT_EQ(m.curve.has_value(), c.curve != nullptr) << c.op.index;
        if (c.curve)
            EXPECT_EQ(*m.curve, fourCharCode(c.curve)) << c.op.index;
        EXPECT_EQ(m.scale, c.scale) << c.op.index;
    }
    std::string w;
    const auto key = sample::mapSF2Source({3, false, true, true}, 127, w);
    EXPECT_TRUE(key.keyTransform);
    EXPECT_NEAR(key.slope, -24.f / 127.f, 1e-6);
    EXPECT_NEAR(key.offset, -1.f, 1e-6);
}

TEST_F(Sf2ImportTest, ImportedKeysPlayAtTheirPitchAndLoop)
{
    const auto file = rig.file("keys.sf2");
    mappingBank().write(file);
    ASSERT_TRUE(rig.run([&] { return sample::importSF2(file, e, 2); }));
    auto& zone = *rig.part(0).groups[0]->zones[0];
    // A 1000-frame sample (21 ms) looped from 100 to 900 keeps sounding for the whole note.
    for (const int key : {55, 72})
    {
        std::vector<float> left;
        rig.call([&] { rig.play(zone, static_cast<std::int16_t>(key)); });
        rig.render(48000 / 16 / 2, &left);
        const double expected = middleC * std::pow(2.0, (key - 60) / 12.0);
        const auto peak = pitchPeakNear(left, 6000, 16384, expected);
        EXPECT_NEAR(peak.cents, 0.0, 4.0) << key;
        EXPECT_GT(peak.strength, 0.9) << key;
        EXPECT_GT(klvn::test::rms(left, 20000), 0.05) << key;
        rig.call([&] { e.stopSounds(true); });
        rig.render(8);
    }
}

// A sustained note on a loop of one period (SF2 writes the loop end as the frame after the loop)
// plays at the tone's own pitch; a loop one frame off would play 17 cents out.
TEST_F(Sf2ImportTest, SustainedNoteOnAShortLoopPlaysInTune)
{
    const test_support::LoopedTone tone;
    Sf2Builder bank;
    bank.samples.push_back(
        {"tone", tone.samples(), tone.loopStart, tone.loopEndExclusive(), 60, 0, tone.rate});
    bank.instruments.push_back({"Tone", {{{B::gen(sampleModes, 1), B::gen(sampleID, 0)}}}});
    bank.presets.push_back({"Tone", {{{B::gen(instrumentGen, 0)}}}});
    const auto file = rig.file("tone.sf2");
    bank.write(file);
    ASSERT_TRUE(rig.run([&] { return sample::importSF2(file, e, 0); }));
    auto& zone = *rig.part(0).groups[0]->zones[0];
    const auto& v = zone.variantData.variants[0];
    EXPECT_TRUE(v.loopActive);
    EXPECT_EQ(v.startLoop, tone.loopStart);
    EXPECT_EQ(v.endLoop, tone.loopEndExclusive());
    std::vector<float> left;
    rig.call([&] { rig.play(zone, 60); });
    rig.render(static_cast<int>(0.6 * 48000 / engine::blockSize), &left);
    // From 0.2 s on the note has played 0.1 s of loop alone: 190 periods of it are measured.
    const double hz = test_support::risingCrossingFrequency(left, 9600, left.size(), 48000.0);
    EXPECT_NEAR(test_support::centsFrom(hz, tone.hz), 0.0, 1.0) << hz << " Hz";
}

TEST_F(Sf2ImportTest, PresetOutOfRangeIsRefused)
{
    const auto file = rig.file("bank.sf2");
    mappingBank().write(file);
    EXPECT_FALSE(rig.run([&] { return sample::importSF2(file, e, 99); }));
    EXPECT_EQ(rig.titles().back(), "SF2 Load Error");
    EXPECT_TRUE(rig.part(0).groups.empty());
}

TEST_F(Sf2ImportTest, TruncatedAndLyingFilesAreRefusedWithNothingImported)
{
    const auto good = mappingBank().bytes();
    struct Case
    {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{11}, std::size_t{60}, good.size() / 2, good.size() - 3})
        cases.push_back({"cut" + std::to_string(n),
                         {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)}});
    {
        // The RIFF size claims far more than the file holds.
        auto b = good;
        b[4] = b[5] = b[6] = 0xFF;
        cases.push_back({"riffsize", b});
    }
    {
        // An instrument's bag index points past the bag table.
        auto b = good;
        const auto at = std::search(b.begin(), b.end(), "inst", "inst" + 4) - b.begin();
        b[static_cast<std::size_t>(at) + 8 + 20] = 0xF0;
        cases.push_back({"bagindex", b});
    }
    {
        // A sample header whose end lies beyond the sample data.
        auto b = good;
        const auto at = std::search(b.begin(), b.end(), "shdr", "shdr" + 4) - b.begin();
        b[static_cast<std::size_t>(at) + 8 + 24 + 2] = 0x7F;
        cases.push_back({"sampleend", b});
    }
    for (const auto& c : cases)
    {
        const auto file = rig.file(c.name + ".sf2");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        rig.client.clear();
        EXPECT_FALSE(rig.run([&] { return sample::importSF2(file, e, -1); })) << c.name;
        const auto titles = rig.titles();
        EXPECT_NE(std::find(titles.begin(), titles.end(), "SF2 Load Error"), titles.end())
            << c.name;
        EXPECT_TRUE(rig.part(0).groups.empty()) << c.name;
    }
}

// A stereo pair (headers 0 and 1) under keys 0..59 and a mono sample (header 2) above, as one
// preset; `damage` states other positions in one header, as a damaged file does.
Sf2Builder stereoPairBank(const std::function<void(std::vector<B::SampleDef>&)>& damage = {})
{
    Sf2Builder b;
    b.samples.push_back({"left", B::sine(middleC, 1000), 100, 900, 60, 0});
    b.samples.push_back({"right", B::sine(middleC, 1000), 100, 900, 60, 0});
    b.samples.push_back({"mono", B::sine(middleC, 1000), 100, 900, 60, 0});
    b.samples[0].type = 4, b.samples[0].link = 1;
    b.samples[1].type = 2, b.samples[1].link = 0;
    if (damage)
        damage(b.samples);
    b.instruments.push_back({"Pair",
                             {{{B::range(keyRange, 0, 59), B::gen(pan, -500), B::gen(sampleID, 0)}},
                              {{B::range(keyRange, 0, 59), B::gen(pan, 500), B::gen(sampleID, 1)}},
                              {{B::range(keyRange, 60, 127), B::gen(sampleID, 2)}}}});
    b.presets.push_back({"Pair", {{{B::gen(instrumentGen, 0)}}}});
    return b;
}

// One header of the stereo pair bank stating frames or a loop outside the sample data: that
// sample is refused as damaged, with a report naming it, and never reaches the SF2 library
// (which writes past its buffer for a stereo side that starts past the data); the rest of the
// bank imports, and a session whose bank was replaced by the damaged one loads with that sample
// missing, the rest playing, and saves what it loaded.
TEST_F(Sf2ImportTest, ASampleOutsideTheSampleDataIsRefusedAndTheRestImports)
{
    // 3 x (1000 frames + 46 zero frames).
    constexpr std::uint32_t dataFrames{3 * 1046};
    struct Case
    {
        const char* what;
        int header;
        std::function<void(B::SampleDef&)> damage;
    };
    const Case cases[] = {
        {"a right side starting past the data", 1,
         [](B::SampleDef& s) { s.statedStart = dataFrames + 200, s.statedEnd = dataFrames + 900; }},
        {"a left side starting past the data", 0,
         [](B::SampleDef& s) { s.statedStart = dataFrames + 10, s.statedEnd = dataFrames + 20; }},
        {"a right side ending past the data", 1,
         [](B::SampleDef& s) { s.statedEnd = dataFrames + 500; }},
        {"a side whose loop lies past the data", 0,
         [](B::SampleDef& s)
         { s.statedLoopStart = dataFrames + 5, s.statedLoopEnd = 2 * dataFrames; }},
        {"a mono sample starting past the data", 2,
         [](B::SampleDef& s) { s.statedStart = dataFrames + 1, s.statedEnd = dataFrames + 3; }},
    };
    const auto good = rig.file("pair.sf2");
    stereoPairBank().write(good);
    // The session: the whole bank imported, saved while the bank was sound.
    ASSERT_TRUE(rig.run([&] { return sample::importSF2(good, e, 0); }));
    ASSERT_EQ(rig.zones(0).size(), 3u);
    std::string session;
    rig.call(
        [&]
        {
            json::ScopedStreamReason reason(json::StreamReason::DAW);
            session = json::streamEngineState(e, false);
        });
    const auto soundBytes = stereoPairBank().bytes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto damaged = stereoPairBank([&](std::vector<B::SampleDef>& s)
                                            { c.damage(s[static_cast<std::size_t>(c.header)]); });
        const auto file = rig.file("damaged.sf2");
        damaged.write(file);

        ImportRig fresh;
        fresh.e.selectionManager->selectedPart = 0;
        ASSERT_TRUE(fresh.run([&] { return sample::importSF2(file, fresh.e, 0); }));
        const auto zones = fresh.zones(0);
        ASSERT_EQ(zones.size(), 2u);
        for (auto* z : zones)
        {
            ASSERT_NE(z->samplePointers[0], nullptr);
            EXPECT_NE(z->samplePointers[0]->region, c.header);
            EXPECT_GT(z->samplePointers[0]->frameCount, 0u);
        }
        const auto messages = fresh.messages();
        const auto said =
            std::find_if(messages.begin(), messages.end(),
                         [&](const std::string& m)
                         {
                             return m.find("Sample " + std::to_string(c.header) + " (") == 0 &&
                                    m.find("is damaged") != std::string::npos;
                         });
        EXPECT_NE(said, messages.end()) << ::testing::PrintToString(messages);

        // The session whose bank on disk is now the damaged one.
        std::filesystem::copy_file(file, good, std::filesystem::copy_options::overwrite_existing);
        ImportRig restored;
        restored.call([&] { json::unstreamEngineState(restored.e, session, false); });
        int missing{0};
        for (auto& g : restored.part(0).groups)
            for (auto& z : g->zones)
            {
                ASSERT_NE(z->samplePointers[0], nullptr);
                missing += z->samplePointers[0]->isMissingPlaceholder;
                EXPECT_EQ(z->samplePointers[0]->isMissingPlaceholder,
                          z->samplePointers[0]->region == c.header);
            }
        EXPECT_EQ(missing, 1);
        std::string again;
        restored.call(
            [&]
            {
                json::ScopedStreamReason reason(json::StreamReason::DAW);
                again = json::streamEngineState(restored.e, false);
            });
        EXPECT_EQ(again, session) << "the missing sample keeps its address";
        std::ofstream(good, std::ios::binary)
            .write(reinterpret_cast<const char*>(soundBytes.data()),
                   static_cast<std::streamsize>(soundBytes.size()));
    }
}

// ---- Debian's General MIDI banks
// ------------------------------------------------------------------

const std::filesystem::path timidityBank{"/usr/share/sounds/sf2/TimGM6mb.sf2"};
const std::filesystem::path fluidBank{"/usr/share/sounds/sf2/FluidR3_GM.sf2"};

// Preset index by GM program (bank 0), read with the SF2 library.
std::map<int, int> presetsByProgram(const std::filesystem::path& path)
{
    RIFF::File riff(path.string());
    sf2::File file(&riff);
    std::map<int, int> out;
    for (int i = 0; i < file.GetPresetCount(); ++i)
        if (auto* p = file.GetPreset(i); p && p->Bank == 0)
            out.emplace(p->PresetNum, i);
    return out;
}

void expectSoundZones(ImportRig& rig, const std::string& what)
{
    for (auto* z : rig.zones(0))
    {
        ASSERT_TRUE(z->samplePointers[0]) << what;
        const auto length = static_cast<std::int64_t>(z->samplePointers[0]->frameCount);
        const auto& v = z->variantData.variants[0];
        EXPECT_TRUE(0 <= v.startSample && v.startSample < v.endSample && v.endSample <= length)
            << what << " " << v.startSample << ".." << v.endSample << " of " << length;
        if (v.loopActive)
            EXPECT_TRUE(0 <= v.startLoop && v.startLoop < v.endLoop && v.endLoop <= length) << what;
        const auto& m = z->mapping;
        EXPECT_TRUE(m.rootKey >= 0 && m.rootKey <= 127) << what;
        EXPECT_TRUE(0 <= m.keyboardRange.keyStart &&
                    m.keyboardRange.keyStart <= m.keyboardRange.keyEnd &&
                    m.keyboardRange.keyEnd <= 127)
            << what;
        EXPECT_TRUE(0 <= m.velocityRange.velStart &&
                    m.velocityRange.velStart <= m.velocityRange.velEnd &&
                    m.velocityRange.velEnd <= 127)
            << what;
    }
}

TEST(Sf2GeneralMidi, EveryPresetImportsWithSoundZones)
{
    if (!std::filesystem::exists(timidityBank))
        GTEST_SKIP() << "TimGM6mb.sf2 is not installed";
    ImportRig rig;
    const auto presets = presetsByProgram(timidityBank);
    RIFF::File riff(timidityBank.string());
    sf2::File file(&riff);
    const int count = file.GetPresetCount();
    ASSERT_GT(count, 100);
    for (int p = 0; p < count; ++p)
    {
        ASSERT_TRUE(rig.run([&] { return sample::importSF2(timidityBank, rig.e, p); })) << p;
        EXPECT_FALSE(rig.zones(0).empty()) << p;
        expectSoundZones(rig, "preset " + std::to_string(p));
        rig.call([&] { rig.part(0).groups.clear(); });
    }
    const auto titles = rig.titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "SF2 Load Error"), 0);
    (void)presets;
}

TEST(Sf2GeneralMidi, WholeFluidBankImports)
{
    if (!std::filesystem::exists(fluidBank))
        GTEST_SKIP() << "FluidR3_GM.sf2 is not installed";
    ImportRig rig;
    ASSERT_TRUE(rig.run([&] { return sample::importSF2(fluidBank, rig.e, -1); }));
    EXPECT_GT(rig.zones(0).size(), 1000u);
    expectSoundZones(rig, "FluidR3");
}

// Sustained presets play each key at its equal-tempered pitch, and keep playing past the end of
// their sample through its loop.
TEST(Sf2GeneralMidi, SustainedPresetsPlayAtPitchWithTheirLoop)
{
    if (!std::filesystem::exists(timidityBank))
        GTEST_SKIP() << "TimGM6mb.sf2 is not installed";
    const auto presets = presetsByProgram(timidityBank);
    for (const int program : {0 /* piano */, 19 /* church organ */, 73 /* flute */})
    {
        if (!presets.count(program))
            continue;
        ImportRig rig;
        ASSERT_TRUE(
            rig.run([&] { return sample::importSF2(timidityBank, rig.e, presets.at(program)); }));
        for (const int key : {60, 67, 72})
        {
            engine::Zone* zone{nullptr};
            for (auto* z : rig.zones(0))
                if (z->mapping.keyboardRange.keyStart <= key &&
                    key <= z->mapping.keyboardRange.keyEnd &&
                    z->mapping.velocityRange.velStart <= 100 &&
                    100 <= z->mapping.velocityRange.velEnd)
                {
                    zone = z;
                    break;
                }
            ASSERT_TRUE(zone) << program << " " << key;
            const auto& v = zone->variantData.variants[0];
            EXPECT_TRUE(v.loopActive) << program << " " << key;
            const auto* s = zone->samplePointers[0].get();
            const double seconds =
                static_cast<double>(v.endSample) / static_cast<double>(s->sampleRate);
            std::vector<float> left;
            rig.call([&] { rig.play(*zone, static_cast<std::int16_t>(key)); });
            const int blocks = static_cast<int>(std::max(0.7, seconds + 0.3) * 48000 / 16);
            rig.render(blocks, &left);
            // The fundamental stands out within 20 cents of the key's equal-tempered pitch.
            const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
            const auto peak = pitchPeakNear(left, 9600, 16384, expected);
            EXPECT_NEAR(peak.cents, 0.0, 20.0) << "program " << program << " key " << key;
            EXPECT_GT(peak.strength, 0.1) << "program " << program << " key " << key;
            // Past the sample's own end the loop still sounds.
            const auto tail = left.size() - 4800;
            EXPECT_GT(klvn::test::rms(left, tail), 0.2 * klvn::test::rms(left, 9600))
                << "program " << program << " key " << key;
            rig.call([&] { rig.e.stopSounds(true); });
            rig.render(16);
        }
    }
}

// TimGM6mb's MusicBox carries a modulator from controller 10, bipolar, to the pan at twice its
// range: a note is centred before any controller 10 and at 64, hard left at 32 and below, hard
// right at 96 and above, and between them as FluidSynth renders the preset (7.66 dB apart at 48
// and 80).
TEST(Sf2GeneralMidi, ControllerTenPansAsTheModulatorSays)
{
    if (!std::filesystem::exists(timidityBank))
        GTEST_SKIP() << "TimGM6mb.sf2 is not installed";
    const auto presets = presetsByProgram(timidityBank);
    ASSERT_TRUE(presets.count(10));
    const double silent{-1000.0};
    struct Case
    {
        int controller; // -1: none sent
        double leftOverRight;
    };
    for (const auto [controller, leftOverRight] :
         {Case{-1, 0.0}, Case{64, 0.0}, Case{48, 7.66}, Case{80, -7.66}, Case{0, -silent},
          Case{32, -silent}, Case{127, silent}})
    {
        ImportRig rig;
        ASSERT_TRUE(
            rig.run([&] { return sample::importSF2(timidityBank, rig.e, presets.at(10)); }));
        if (controller >= 0)
            rig.e.processMIDI1Message(0, 0xB0, 10, static_cast<std::uint8_t>(controller));
        rig.e.processMIDI1Message(0, 0x90, 72, 100);
        std::vector<float> left;
        std::vector<float> right;
        rig.render(static_cast<int>(0.5 * 48000 / engine::blockSize), &left, &right);
        const double l = klvn::test::rms(left, 2400);
        const double r = klvn::test::rms(right, 2400);
        ASSERT_GT(std::max(l, r), 1e-3) << controller;
        const auto db = [](double x) { return 20.0 * std::log10(std::max(x, 1e-12)); };
        if (std::fabs(leftOverRight) < -silent)
            EXPECT_NEAR(db(l) - db(r), leftOverRight, 0.15) << "controller " << controller;
        else if (leftOverRight > 0.0)
            EXPECT_LT(db(r), db(l) - 100.0) << "controller " << controller;
        else
            EXPECT_LT(db(l), db(r) - 100.0) << "controller " << controller;
    }
}
} // namespace

namespace
{
// A dropped SF2, GIG or multisample file runs its importer into the selected part.
TEST(BankImportDispatch, DroppedFilesRunTheirImporter)
{
    ImportRig rig;
    const auto sf2 = rig.file("drop.sf2");
    mappingBank().write(sf2);
    rig.e.selectionManager->selectedPart = 3;
    rig.call([&]
             { rig.loads().loadSampleIntoSelectedPartAndGroup(sf2, 60, {}, {}, false, false); });
    rig.call([] {});
    EXPECT_FALSE(rig.zones(3).empty());

    // A broken multisample archive is reported by the load request as well.
    const auto ms = rig.file("drop.multisample");
    std::ofstream(ms) << "not a zip";
    rig.client.clear();
    rig.call([&] { rig.loads().loadSampleIntoSelectedPartAndGroup(ms, 60, {}, {}, false, false); });
    rig.call([] {});
    const auto titles = rig.titles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Multisample Import Failed"), titles.end());
}
} // namespace
