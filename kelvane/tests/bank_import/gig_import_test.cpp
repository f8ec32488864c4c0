// The GIG importer over files written with the GIG library: velocity splits and layers become
// zones, other dimensions collapse with a warning, and each dimension region's settings arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <libgig/gig.h>

#include "bank_import_support.h"
#include "modulation/ModulationShared.h"
#include "import_support/BankImports.h"

namespace
{
using namespace klvn;
using namespace klvn::test::banks;
using modulation::shared::fourCharCode;

// The 24000 frames of the sample hold 240 whole periods, so Pad's loop over the full length joins
// in phase and stays a clean tone when a note runs past the sample's end.
constexpr double sampleHz{480.0}; // 100 frames a period at 48 kHz

// Instrument "Strings": one region over keys 40..70 with a velocity dimension of three zones
// (limits 40, 90, 127), two layers and a keyswitch dimension; instrument "Pad": one plain region.
void writeGig(const std::filesystem::path& path)
{
    gig::File file;
    auto* s = file.AddSample();
    s->pInfo->Name = "tone";
    s->Channels = 1;
    s->BitDepth = 16;
    // One channel of 16 bits is 2 bytes a frame. Resize counts in frames and multiplies by this,
    // so the format fields are set before it.
    s->FrameSize = 2;
    s->SamplesPerSecond = 48000;
    constexpr std::uint32_t frames = 24000;
    s->Resize(frames);

    auto* strings = file.AddInstrument();
    strings->pInfo->Name = "Strings";
    auto* region = strings->AddRegion();
    region->SetKeyRange(40, 70);
    // The bits set how many index values a dimension takes, the next number how many zones it
    // uses: velocity has three zones in two bits, leaving a fourth index spare. With one bit each
    // for layer and keyswitch the region gets 2^4 = 16 dimension regions.
    gig::dimension_def_t velocity{gig::dimension_velocity, 2, 3, gig::split_type_normal, 0};
    gig::dimension_def_t layer{gig::dimension_layer, 1, 2, gig::split_type_normal, 0};
    gig::dimension_def_t keyswitch{gig::dimension_keyboard, 1, 2, gig::split_type_normal, 0};
    // The order of these calls fixes the index bits: velocity takes bits 0 and 1, the layer bit 2
    // and the keyswitch bit 3. The loop below and index 0 of DimensionUpperLimits depend on
    // velocity being first.
    region->AddDimension(&velocity);
    region->AddDimension(&layer);
    region->AddDimension(&keyswitch);
    const std::uint8_t limits[3] = {40, 90, 127};
    for (unsigned i = 0; i < region->DimensionRegions; ++i)
    {
        auto* dr = region->pDimensionRegions[i];
        dr->pSample = s;
        dr->UnityNote = 57;
        dr->FineTune = 25;
        // The low two bits of i are the velocity zone. For i = 6 (binary 0110) that is 2, so the
        // limit is 127 in layer 1; for i = 7 it is the spare 3, which min brings back to 2 so that
        // the read stays inside limits.
        dr->DimensionUpperLimits[0] = limits[std::min(i & 3u, 2u)];
        dr->EG1Attack = 0.01;
        dr->EG1Decay1 = 0.2;
        dr->EG1Decay2 = 0.5;
        dr->EG1InfiniteSustain = false;
        dr->EG1Sustain = 500;
        dr->EG1Release = 0.3;
        dr->VCFEnabled = true;
        dr->VCFType = gig::vcf_type_lowpass;
        dr->VCFCutoff = 127;
        dr->VCFResonance = 127;
        dr->Pan = -64;
        dr->SampleStartOffset = 10;
        dr->PitchTrack = true;
        DLS::sample_loop_t loop{};
        loop.Size = sizeof(loop);
        loop.LoopType = gig::loop_type_bidirectional;
        loop.LoopStart = 1000;
        // GIG stores a loop as start and length, while the zone holds start and end: 1000 and 500
        // must arrive as 1000 and 1500.
        loop.LoopLength = 500;
        dr->AddSampleLoop(&loop);
    }

    auto* pad = file.AddInstrument();
    pad->pInfo->Name = "Pad";
    auto* plain = pad->AddRegion();
    plain->SetKeyRange(0, 127);
    auto* dr = plain->pDimensionRegions[0];
    dr->pSample = s;
    dr->UnityNote = 60;
    // The type below is still set to lowpass, so the test can tell that this flag, not the type,
    // decides whether the zone gets a filter.
    dr->VCFEnabled = false;
    dr->Pan = 32;
    dr->VCFType = gig::vcf_type_lowpass;
    DLS::sample_loop_t loop{};
    loop.Size = sizeof(loop);
    loop.LoopType = gig::loop_type_normal;
    loop.LoopStart = 0;
    loop.LoopLength = 24000;
    dr->AddSampleLoop(&loop);

    // Save comes before Write because Resize only schedules the new size; the space for the frames
    // exists in the file once it is saved, and Write then puts them straight there.
    file.Save(path.string());
    std::vector<std::int16_t> tone(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        tone[i] = static_cast<std::int16_t>(
            std::lround(12000.0 * std::sin(2.0 * M_PI * sampleHz * i / 48000.0)));
    s->Write(tone.data(), frames);
}

struct GigImportTest : ::testing::Test
{
    // The rig is declared first because the engine reference and the file path are both
    // initialised from it. The constructor body then writes the file, so each test starts from its
    // own copy.
    ImportRig rig;
    engine::Engine& e{rig.e};
    std::filesystem::path file{rig.file("bank.gig")};
    GigImportTest() { writeGig(file); }
};

TEST_F(GigImportTest, VelocitySplitsAndLayersBecomeZones)
{
    // An instrument index of -1 imports the whole file, one group for each instrument.
    ASSERT_TRUE(rig.run([&] { return sample::importGIG(file, e, -1); }));
    ASSERT_EQ(rig.part(0).groups.size(), 2u);
    auto& strings = *rig.part(0).groups[0];
    EXPECT_EQ(strings.name, "Strings");
    ASSERT_EQ(strings.zones.size(), 6u);
    // Three velocity zones times two layers make six zones, with the layer changing fastest. The
    // keyswitch would double that to twelve, but just its first zone is taken. Each range starts
    // one above the limit before it: 40 gives 41..90.
    const std::vector<std::pair<int, int>> expected{{0, 40},  {0, 40},   {41, 90},
                                                    {41, 90}, {91, 127}, {91, 127}};
    for (std::size_t i = 0; i < 6; ++i)
    {
        const auto& z = *strings.zones[i];
        EXPECT_EQ(
            (std::pair<int, int>{z.mapping.velocityRange.velStart, z.mapping.velocityRange.velEnd}),
            expected[i])
            << i;
        EXPECT_EQ(z.mapping.keyboardRange.keyStart, 40);
        EXPECT_EQ(z.mapping.keyboardRange.keyEnd, 70);
        EXPECT_EQ(z.mapping.rootKey, 57);
        EXPECT_NEAR(z.mapping.pitchOffset, 0.25f, 1e-6);
        const auto& v = z.variantData.variants[0];
        EXPECT_EQ(v.startSample, 10);
        EXPECT_TRUE(v.loopActive);
        EXPECT_EQ(v.startLoop, 1000);
        EXPECT_EQ(v.endLoop, 1500);
        EXPECT_EQ(v.loopDirection, 1);
        EXPECT_FLOAT_EQ(z.outputInfo.pan, -1.f);
        EXPECT_FLOAT_EQ(z.egStorage[0].sustain, 0.5f);
        // Envelope times are stored on a curved scale, so the check is just that 0.3 s of release
        // ends above 0.01 s of attack.
        EXPECT_GT(z.egStorage[0].release, z.egStorage[0].attack);
        EXPECT_EQ(z.processorStorage[0].type, 1);
        EXPECT_FLOAT_EQ(z.processorStorage[0].floatParams[0], 58.f);
        EXPECT_FLOAT_EQ(z.processorStorage[0].floatParams[2], 1.f);
        const auto& row = z.routingTable.routes[0];
        EXPECT_EQ(row.source->tid, fourCharCode("eg2 "));
        EXPECT_EQ(row.target->tid, fourCharCode("fp 0"));
        // Depths to this target are stored as a fraction of 130, so 24 semitones become 24 / 130.
        EXPECT_NEAR(row.depth, 24.f / 130.f, 1e-6);
    }
    auto& pad = *rig.part(0).groups[1];
    ASSERT_EQ(pad.zones.size(), 1u);
    EXPECT_EQ(pad.zones[0]->mapping.velocityRange.velStart, 0);
    EXPECT_EQ(pad.zones[0]->mapping.velocityRange.velEnd, 127);
    EXPECT_NEAR(pad.zones[0]->outputInfo.pan, 32.f / 63.f, 1e-6);
    EXPECT_EQ(pad.zones[0]->processorStorage[0].type, 0);

    const auto warnings = rig.warningTexts();
    // Six zones raise the same warnings, yet they arrive merged in a single message.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("GIG dimension: keyboard/keyswitch (collapsed to first zone) "
                               "\xE2\x80\x94 see end-of-file plan"),
              std::string::npos);
    EXPECT_NE(warnings[0].find("GIG EG1: two-stage decay (Decay2) collapsed to Decay1"),
              std::string::npos);
    // The literal is split after the escape because a hex escape takes in each hex digit that
    // follows, and the c of "cutoff" would be read as part of it.
    EXPECT_NE(warnings[0].find("GIG EG2\xE2\x86\x92"
                               "cutoff depth: approximated as 24 semitones"),
              std::string::npos);
}

TEST_F(GigImportTest, OneInstrumentPlaysAtItsPitch)
{
    ASSERT_TRUE(rig.run([&] { return sample::importGIG(file, e, 1); }));
    ASSERT_EQ(rig.part(0).groups.size(), 1u);
    EXPECT_EQ(rig.part(0).groups[0]->name, "Pad");
    auto& zone = *rig.part(0).groups[0]->zones[0];
    // Key 60 is the root and sounds at 480 Hz; key 67 must sound at 480 * 2^(7/12), about 719 Hz.
    // It reads the sample some 1.5 times as fast and so enters the loop sooner.
    for (const int key : {60, 67})
    {
        std::vector<float> left;
        rig.call([&] { rig.play(zone, static_cast<std::int16_t>(key)); });
        rig.render(1800, &left);
        const auto peak =
            pitchPeakNear(left, 4800, 16384, sampleHz * std::pow(2.0, (key - 60) / 12.0));
        EXPECT_NEAR(peak.cents, 0.0, 4.0) << key;
        EXPECT_GT(peak.strength, 0.9) << key;
        // The note is ended and a few blocks are rendered and dropped, so that it does not sound
        // into the next key's measurement.
        rig.call([&] { e.stopSounds(true); });
        rig.render(16);
    }
}

TEST_F(GigImportTest, MissingInstrumentAndBrokenFilesAreRefused)
{
    EXPECT_FALSE(rig.run([&] { return sample::importGIG(file, e, 5); }));
    EXPECT_EQ(rig.titles().back(), "GIG Load Error");

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> good((std::istreambuf_iterator<char>(in)), {});
    // The cuts fall at different depths: nothing at all, the bare 12-byte RIFF header, early
    // chunks, a third of the file, and a file lacking just its last 7 bytes.
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{12}, std::size_t{200}, good.size() / 3, good.size() - 7})
    {
        const auto cut = rig.file("cut" + std::to_string(n) + ".gig");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the importer opens it.
        std::ofstream(cut, std::ios::binary).write(good.data(), static_cast<std::streamsize>(n));
        // Cleared for each case, or the title left by an earlier refusal would satisfy the search
        // below.
        rig.client.clear();
        EXPECT_FALSE(rig.run([&] { return sample::importGIG(cut, e, -1); })) << n;
        const auto titles = rig.titles();
        EXPECT_NE(std::find(titles.begin(), titles.end(), "GIG Load Error"), titles.end()) << n;
    }
    // Sizes that lie: the RIFF form and the wave data claim more than the file holds.
    for (const char* id : {"RIFF", "data"})
    {
        auto lying = good;
        const auto at = std::search(lying.begin(), lying.end(), id, id + 4) - lying.begin();
        // The four bytes after a chunk id are its size. Filled with 0x7F they claim 2139062143
        // bytes, far more than the file has, and read the same in either byte order.
        for (int i = 4; i < 8; ++i)
            lying[static_cast<std::size_t>(at + i)] = static_cast<char>(0x7F);
        const auto path = rig.file(std::string("lying-") + id + ".gig");
        std::ofstream(path, std::ios::binary)
            .write(lying.data(), static_cast<std::streamsize>(lying.size()));
        rig.client.clear();
        EXPECT_FALSE(rig.run([&] { return sample::importGIG(path, e, -1); })) << id;
        const auto titles = rig.titles();
        EXPECT_NE(std::find(titles.begin(), titles.end(), "GIG Load Error"), titles.end()) << id;
    }
    // Every refusal came before a group was made.
    EXPECT_TRUE(rig.part(0).groups.empty());
}
} // namespace
