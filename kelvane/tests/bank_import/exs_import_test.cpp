// The EXS importer over instrument files written by the test beside WAV samples: groups and
// their settings, zone ranges narrowed by the groups, sample look-up in the recorded folder and
// beside the file, the instrument parameters, modulation rows and the reports for bad references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bank_import_support.h"
#include "exs_fixture.h"
#include "modulation/ModulationShared.h"
#include "modulation/ModulatorStorage.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "import_support/BankImports.h"
#include "sample/EXSReader.h"
#include "sample/compound/CompoundListing.h"
#include "selection/SelectionManager.h"
#include "structure_edits/SampleLoading.h"

namespace
{
using namespace klvn;
using namespace klvn::test::banks;
using klvn::test::exs::Builder;
using klvn::test::exs::GroupSpec;
using klvn::test::exs::ZoneSpec;
using modulation::shared::fourCharCode;
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;

// Each test builds a file with Builder, writes it to exsFile, runs it through the engine held by
// the rig and then inspects the part, the loaded samples and the messages. a.wav exists only in
// `recorded`, b.wav and c.wav only beside the instrument, so the folder where a sample is found
// shows which look-up step worked.
struct EXSImportTest : ::testing::Test
{
    ImportRig rig;
    // Bound to the rig's engine, so `rig` has to stay declared above it. The paths below depend on
    // the same order: exsFile is built from instrumentDir.
    engine::Engine& e{rig.e};
    fs::path recorded{rig.file("recorded")};
    fs::path instrumentDir{rig.file("instrument")};
    fs::path exsFile{instrumentDir / "inst.exs"};

    EXSImportTest()
    {
        fs::create_directories(recorded);
        fs::create_directories(instrumentDir);
        klvn::test::loading::writeSineWav(recorded / "a.wav", 440.0);
        klvn::test::loading::writeSineWav(instrumentDir / "b.wav", 440.0);
        klvn::test::loading::writeSineWav(instrumentDir / "c.wav", 440.0);
    }

    bool import()
    {
        return rig.run([&] { return sample::importEXS(exsFile, e); });
    }
    std::size_t count(const std::string& text)
    {
        // Counts messages equal to the whole text, not those containing it. Tests compare with 1
        // so that a message reported twice fails as well as a missing one.
        const auto m = rig.messages();
        return static_cast<std::size_t>(std::count(m.begin(), m.end(), text));
    }
};

TEST_F(EXSImportTest, GroupsZonesSamplesAndParameters)
{
    // Big-endian here; the other tests in this file use the little-endian default, so the importer
    // is run over both byte orders.
    Builder b(true);
    b.group({.volume = -6,
             .pan = 25,
             .polyphony = 1,
             .exclusiveGroup = 2,
             .velLow = 0,
             .velHigh = 127,
             .keyLow = 48,
             .keyHigh = 60},
            "A");
    // Without the tail the record is 76 bytes and carries no key range, so zones of this group are
    // not narrowed by key.
    b.group({.polyphony = 4, .releaseTrigger = 1, .tail = false}, "B");
    b.sample("a.wav", recorded.string());      // found where recorded
    b.sample("hdr", "/nowhere/else", "b.wav"); // found beside the file
    b.sample("c.wav", "/nowhere/else");        // used by sample index -1
    b.sample("missing.wav", "/nowhere/else");  // found nowhere
    b.zone({.rootKey = 57,
            .fineTune = -25,
            .pan = -25,
            .volume = -3,
            .keyLow = 36,
            .keyHigh = 72,
            .sampleStart = 100,
            .sampleEnd = 999999, // past the sample: kept inside it
            .loopStart = 1000,
            .loopEnd = 2000,
            .loopCrossfade = 10,
            .loopFlags = 1,
            .loopDirection = 1,
            .coarseTune = 1,
            .groupIndex = 0,
            .sampleIndex = 0});
    b.zone({.keyLow = 20, .keyHigh = 30, .groupIndex = 0, .sampleIndex = 0}); // outside group A
    // The coarse tune is set so that ignoring it can be seen: with flag 0x02 the expected offset
    // is 2.5, and it would be 3.5 if the zone's own tune were applied.
    b.zone({.flags = 0x02, .coarseTune = 1, .groupIndex = -1, .sampleIndex = -1});
    // Record 3 exists but its file does not, which gives a different report from index 9 below,
    // where there is no record at all. The zone is dropped, so "Default" ends with one zone.
    b.zone({.groupIndex = -1, .sampleIndex = 3});
    // The file has two group records, so index 5 is out of bounds. The valid sample index makes
    // the group the only reason for rejection.
    b.zone({.groupIndex = 5, .sampleIndex = 0});
    b.zone({.groupIndex = 1, .sampleIndex = 9});
    b.zone({.flags = 0x01, .groupIndex = 1, .sampleIndex = 1});
    // Source 77 is given twice, at ids 180 and 186, to check that an unknown source is warned
    // about once rather than per use.
    b.params({{3, 12},
              {14, 2},
              {15, 50},
              {44, 1},
              {30, 1000},
              {81, 100},
              {173, 1},
              {174, 1},
              {175, -3},
              {176, 500},
              {177, 1000},
              {179, 1},
              {180, 77},
              {185, 4},
              {186, 77}});
    b.write(exsFile);

    ASSERT_TRUE(import());
    auto& part = rig.part(0);
    // Two group records give three groups: zones with group index -1 are collected in "Default",
    // which comes after the groups of the file.
    ASSERT_EQ(part.groups.size(), 3u);
    EXPECT_EQ(part.groups[0]->name, "A");
    EXPECT_EQ(part.groups[1]->name, "B");
    EXPECT_EQ(part.groups[2]->name, "Default");

    const auto& a = part.groups[0]->outputInfo;
    // Group volume is stored as the cube root of the linear gain: -6 dB is a gain of about 0.501,
    // stored as about 0.794. The zone's volume further down stays in decibels.
    EXPECT_NEAR(a.amplitude, std::cbrt(std::pow(10.0, -6.0 / 20.0)), 1e-6);
    // Pan is divided by 50, so 25 becomes 0.5 here and the zone's -25 becomes -0.5.
    EXPECT_FLOAT_EQ(a.pan, 0.5f);
    // A polyphony of 1 sets the play mode, while group B's 4 becomes a polyphony limit.
    EXPECT_EQ(a.playMode, 1);
    EXPECT_EQ(a.exclusiveGroup, 2);
    EXPECT_EQ(part.configuration.exclusiveGroupCount, 2);
    // The single entry {3, 12} sets the bend range in both directions.
    EXPECT_FLOAT_EQ(a.pbUp, 12.f);
    EXPECT_FLOAT_EQ(a.pbDown, -12.f);
    const auto& bOut = part.groups[1]->outputInfo;
    EXPECT_TRUE(bOut.hasPolyLimit);
    EXPECT_EQ(bOut.polyLimit, 4);
    EXPECT_FLOAT_EQ(bOut.pbDown, -12.f);
    EXPECT_FLOAT_EQ(part.groups[2]->outputInfo.pbUp, 2.f); // "Default" keeps its own range

    // Group A: the zone over keys 36..72 narrowed to 48..60; the one over 20..30 skipped.
    ASSERT_EQ(part.groups[0]->zones.size(), 1u);
    const auto& z = *part.groups[0]->zones[0];
    EXPECT_EQ(z.mapping.rootKey, 57);
    EXPECT_EQ(z.mapping.keyboardRange.keyStart, 48);
    EXPECT_EQ(z.mapping.keyboardRange.keyEnd, 60);
    EXPECT_EQ(z.mapping.velocityRange.velStart, 0);
    EXPECT_EQ(z.mapping.velocityRange.velEnd, 127);
    // In semitones: 1 of coarse tune, less 25 cents of fine tune, plus 2.5 from the instrument's
    // entries 14 and 15 (2 semitones and 50 cents), 3.25 in total.
    EXPECT_NEAR(z.mapping.pitchOffset, 1.f - 0.25f + 2.5f, 1e-5);
    EXPECT_FLOAT_EQ(z.mapping.amplitude, -3.f);
    EXPECT_FLOAT_EQ(z.outputInfo.pan, -0.5f);
    const auto& v = z.variantData.variants[0];
    EXPECT_EQ(v.startSample, 100);
    EXPECT_EQ(v.endSample, 24000);
    EXPECT_TRUE(v.loopActive);
    EXPECT_EQ(v.startLoop, 1000);
    EXPECT_EQ(v.endLoop, 2000);
    EXPECT_EQ(v.loopDirection, 1);
    EXPECT_EQ(v.loopFade, 441); // 10 ms at the record's 44.1 kHz
    EXPECT_NEAR(z.egStorage[0].sustain, 100.f / 127.f, 1e-6);
    // The cutoff is kept in semitones relative to 440 Hz, so 20 kHz comes out at about 66.08.
    EXPECT_NEAR(z.processorStorage[0].floatParams[0], 12.f * std::log2(20000.f / 440.f), 1e-3);

    const auto& rows = z.routingTable.routes;
    // The second envelope to the cutoff by default, then slot 1: mod wheel to pitch and mod
    // wheel via velocity to pitch, half the pitch range each.
    EXPECT_EQ(rows[0].source->tid, fourCharCode("eg2 "));
    EXPECT_EQ(rows[0].target, (TargetIdentifier{fourCharCode("proc"), fourCharCode("fp 0"), 0}));
    EXPECT_NEAR(rows[0].depth, 1.f / 130.f, 1e-6);
    EXPECT_EQ(rows[1].source, (SourceIdentifier{fourCharCode("zmid"), fourCharCode("modw"), 0}));
    EXPECT_FALSE(rows[1].sourceVia);
    EXPECT_EQ(rows[1].target, (TargetIdentifier{fourCharCode("zmap"), fourCharCode("ptof"), 0}));
    EXPECT_NEAR(rows[1].depth, 0.5f, 1e-6);
    EXPECT_EQ(rows[2].source, (SourceIdentifier{fourCharCode("zmid"), fourCharCode("modw"), 0}));
    EXPECT_EQ(rows[2].sourceVia, (SourceIdentifier{fourCharCode("zmid"), fourCharCode("velo"), 0}));
    EXPECT_NEAR(rows[2].depth, 0.5f, 1e-6);
    // The entries naming source 77 add no row, so the one after the two modulation rows is still
    // empty.
    EXPECT_FALSE(rows[3].source);

    // Group B: the one-shot zone of the release-trigger group plays on release, gate unchanged.
    ASSERT_EQ(part.groups[1]->zones.size(), 1u);
    const auto& r = *part.groups[1]->zones[0];
    EXPECT_EQ(r.variantData.variants[0].playMode, 1);
    EXPECT_EQ(r.egStorage[0].gateMode, modulation::modulators::AdsrStorage::GateMode::Gated);

    // "Default": the third zone record with sample index -1 plays sample record 2; with zone
    // tuning off only the instrument tune applies.
    ASSERT_EQ(part.groups[2]->zones.size(), 1u);
    const auto& d = *part.groups[2]->zones[0];
    EXPECT_NEAR(d.mapping.pitchOffset, 2.5f, 1e-5);
    EXPECT_EQ(e.sampleManager->getSample(d.variantData.variants[0].sampleID)->path.filename(),
              "c.wav");

    // The text lists the paths in the order they are tried: the recorded folder first, then the
    // instrument's own.
    EXPECT_EQ(count("Could not locate 'missing.wav'. Tried: /nowhere/else/missing.wav and " +
                    (instrumentDir / "missing.wav").string()),
              1u);
    // These bad references cost only the zones that hold them: import() has already returned true
    // and the other zones are in place.
    EXPECT_EQ(count("Zone references sample index 3 which failed to load"), 1u);
    EXPECT_EQ(count("Zone references out-of-bounds group index 5"), 1u);
    EXPECT_EQ(count("Zone in group 1 references out-of-bounds sample index 9"), 1u);
    const auto warnings = rig.warningTexts();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("EXS mod source: 77"), std::string::npos);
    // The second search starts two characters past the first match, the length of "77", so it
    // finds only a further mention in the same warning.
    EXPECT_EQ(warnings[0].find("77", warnings[0].find("77") + 2), std::string::npos);
}

TEST_F(EXSImportTest, ExclusiveNumbersStayAboveThoseOfThePart)
{
    Builder b;
    b.group({.exclusiveGroup = 1}, "A").group({.exclusiveGroup = 3}, "B");
    b.sample("b.wav", "/nowhere");
    b.zone({.groupIndex = 0}).zone({.groupIndex = 1});
    b.write(exsFile);
    // Has to be set before the import, which offsets the file's numbers by it: 1 becomes 2 + 1 = 3
    // and 3 becomes 2 + 3 = 5.
    rig.call([&] { rig.part(0).configuration.exclusiveGroupCount = 2; });
    ASSERT_TRUE(import());
    auto& part = rig.part(0);
    EXPECT_EQ(part.groups[0]->outputInfo.exclusiveGroup, 3);
    EXPECT_EQ(part.groups[1]->outputInfo.exclusiveGroup, 5);
    // The count follows the highest number in use, not how many exclusive groups there are; number
    // 4 stays unused.
    EXPECT_EQ(part.configuration.exclusiveGroupCount, 5);
    // Without parameters: no envelope, filter or rows, and the default bend range.
    const auto& z = *part.groups[0]->zones[0];
    EXPECT_FALSE(z.routingTable.routes[0].source);
    EXPECT_EQ(z.processorStorage[0].type, 0);
    EXPECT_FLOAT_EQ(part.groups[0]->outputInfo.pbUp, 2.f);
}

TEST_F(EXSImportTest, FilesWithoutZonesOrSamplesFail)
{
    // Three ways to have nothing to import: an empty file, 50 bytes that cannot hold an 84-byte
    // header, and a well-formed file with only a group. The list copies the vector out of the
    // temporary Builder, so it outlives it.
    for (const auto& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(50, 0xFF),
                              Builder().group({}, "only").bytes})
    {
        // Without this the messages of earlier rounds would add up and the counts of 1 would fail
        // from the second round on.
        rig.client.clear();
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before import() reads it.
        std::ofstream(exsFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        EXPECT_FALSE(import());
        EXPECT_EQ(count("Parsed file contains no zones"), 1u);
        EXPECT_EQ(count("Parsed file contains no sample references"), 1u);
        const auto titles = rig.titles();
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Import produced no zones"), 1);
    }
}

// The browser lists an EXS file's sample records by position, and the sample manager loads the
// listed address (file type 9) from the record's folder and file name.
TEST_F(EXSImportTest, ListedSamplesLoadByTheirAddress)
{
    Builder b;
    // The second record's header name differs from its file name, so the test can tell them apart:
    // the listing shows "x", while loading has to open b.wav.
    b.sample("a.wav", recorded.string()).sample("x", instrumentDir.string(), "b.wav");
    b.write(exsFile);
    const auto items = sample::compound::listEXSSamples(exsFile);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].type, sample::compound::CompoundElement::SAMPLE);
    EXPECT_EQ(items[1].name, "x");
    EXPECT_EQ(items[1].addr.type, sample::Sample::EXS_FILE);
    EXPECT_EQ(items[1].addr.path, exsFile);
    // The region is the record's zero-based position among the samples, which makes it 1 for the
    // second.
    EXPECT_EQ(items[1].addr.region, 1);
    std::optional<klvn::SampleID> first, second, none, past;
    rig.call(
        [&]
        {
            first = e.sampleManager->loadSampleByFileAddress(items[0].addr);
            second = e.sampleManager->loadSampleByFileAddress(items[1].addr);
            // A copy of a working address in which only the region changes. With two records, 0
            // and 1 are valid, so -1 and 2 test the positions just outside each end.
            auto outside = items[1].addr;
            outside.region = -1;
            none = e.sampleManager->loadSampleByFileAddress(outside);
            outside.region = 2;
            past = e.sampleManager->loadSampleByFileAddress(outside);
        });
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(e.sampleManager->getSample(*first)->path, recorded / "a.wav");
    EXPECT_EQ(e.sampleManager->getSample(*second)->path, instrumentDir / "b.wav");
    EXPECT_FALSE(none);
    EXPECT_FALSE(past);
    EXPECT_TRUE(sample::compound::listEXSSamples(instrumentDir / "absent.exs").empty());
}

// The zone's tune is heard: a 440 Hz sample with root key 60 and two semitones of coarse tune
// sounds a whole tone higher at key 60.
TEST_F(EXSImportTest, ImportedZonePlaysAtItsTunedPitch)
{
    Builder b;
    b.sample("b.wav", "/nowhere");
    // There are no group records, so index -1 puts the zone in the part's first group, where
    // groups.at(0) finds it. The sample index keeps its default of 0, the only record.
    b.zone({.rootKey = 60, .coarseTune = 2, .groupIndex = -1});
    b.write(exsFile);
    ASSERT_TRUE(import());
    auto& zone = *rig.part(0).groups.at(0)->zones.at(0);
    std::vector<float> left;
    rig.call([&] { rig.play(zone, 60); });
    rig.render(1800, &left);
    // Two semitones above 440 Hz is about 493.88 Hz. If the tune were ignored, the tone would lie
    // 200 cents lower, far outside the tolerance of 4.
    const auto peak = pitchPeakNear(left, 4800, 16384, 440.0 * std::pow(2.0, 2.0 / 12.0));
    EXPECT_NEAR(peak.cents, 0.0, 4.0);
    // The cents value means little without a clear tone, so the strength of the peak is checked as
    // well.
    EXPECT_GT(peak.strength, 0.9);
}

// A dropped ".exs" file runs the importer; a failed import is reported by the load request.
TEST_F(EXSImportTest, DroppedFileRunsTheImporter)
{
    Builder b;
    b.sample("b.wav", "/nowhere");
    b.zone({.groupIndex = -1});
    b.write(exsFile);
    // A part other than the first is selected, so finding the zone in part 2 shows that the
    // importer follows the selection.
    rig.e.selectionManager->selectedPart = 2;
    rig.call(
        [&] { rig.loads().loadSampleIntoSelectedPartAndGroup(exsFile, 60, {}, {}, false, false); });
    rig.call([] {});
    EXPECT_EQ(rig.zones(2).size(), 1u);

    const auto broken = rig.file("broken.exs");
    // These 17 characters are shorter than one chunk header, so no record can be read and the
    // import has to fail.
    std::ofstream(broken) << "not an instrument";
    // Drops what the successful load reported, so the checks below see only the messages of the
    // failed one.
    rig.client.clear();
    rig.call([&]
             { rig.loads().loadSampleIntoSelectedPartAndGroup(broken, 60, {}, {}, false, false); });
    rig.call([] {});
    EXPECT_EQ(count("Check log for subsequent errors"), 1u);
    const auto titles = rig.titles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "EXS Import Failed"), titles.end());
    // The count is still 1: the failed load adds nothing to the selected part and leaves the zone
    // imported earlier in place.
    EXPECT_EQ(rig.zones(2).size(), 1u);
}
} // namespace
