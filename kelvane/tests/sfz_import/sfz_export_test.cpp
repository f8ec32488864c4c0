// SFZ export: an imported part exported and imported again keeps its zones, ranges, loops, levels
// and envelopes; the file loads in the project's SFZ player without unknown opcodes; the text
// itself; and exports that must fail leave no SFZ file behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "sfz_support/SFZExport.h"
#include "sfz_import_support.h"
#include "tamsel/synth/Synth.h"
#include "tamsel/synth/SynthImpl.h"

namespace
{
using namespace klvn;
using klvn::test::sfz::SfzRig;
namespace fs = std::filesystem;

// Turns a stored envelope time into seconds so that times can be compared on a linear scale: 0
// gives about 0 s, because exp(0.693...) is 2, and 1 gives about 25 s. The scale is exponential,
// so one tolerance on stored values would be far stricter for short stages than for long ones.
double stageSeconds(float stored)
{
    return (std::exp(stored * 9.4335641860962 + 0.6931471824646) - 2.0) / 1000.0;
}

// Reads in binary, so comparisons see the line ends as they were written.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The hash sits in a fixed-size array that may be full to its last character, so the length is
// bounded by the array's size rather than left to a terminating zero.
std::string md5Of(const engine::Zone& z)
{
    const auto& md5 = z.variantData.variants[0].sampleID.md5;
    return std::string(md5.data(), strnlen(md5.data(), md5.size()));
}

class SfzExport : public ::testing::Test
{
  protected:
    // Runs the export through rig.call and brings the result out by reference; the returned value
    // holds only if the lambda has run by the time call returns.
    bool exportPart(const fs::path& path, int part = 0)
    {
        bool result{false};
        rig.call(
            [&] { result = sfz_support::exportSFZ(path, rig.e, static_cast<std::int16_t>(part)); });
        return result;
    }
    SfzRig rig;
};

TEST_F(SfzExport, ReimportGivesTheSameZonesAndThePlayerLoadsIt)
{
    // The samples differ in pitch and length, so their hashes differ and a zone that came back
    // with the wrong sample would be noticed. b.wav starts in a subfolder and must end up directly
    // in the export's sample folder.
    rig.wav("a.wav", 440.0, 4800);
    rig.wav("sub/b.wav", 220.0, 2000);
    rig.wav("c.wav", 330.0, 1000);
    // Its region below names no loop opcodes, so the loop can only come from the WAV file.
    klvn::test::sfz::writeLoopedWav(rig.file("looped.wav"), 1000, 64, 100, 899);
    ASSERT_TRUE(rig.importText(
        "<group>group_label=Keys\n"
        "<region>sample=a.wav lokey=10 hikey=20 pitch_keycenter=15 lovel=5 hivel=100 volume=-6 "
        "pan=-25 tune=30 pitch_keytrack=50 ampeg_delay=0.05 ampeg_attack=0.01 ampeg_hold=0.2 "
        "ampeg_decay=0.5 ampeg_sustain=40 ampeg_release=1.5 loop_mode=loop_continuous "
        "loop_start=100 loop_end=900 offset=20 end=3999\n"
        "<region>sample=sub/b.wav key=40 loop_mode=loop_sustain loop_start=10 loop_end=20\n"
        "<group>\n<region>sample=c.wav lokey=50 hikey=60 loop_mode=no_loop\n"
        "<region>sample=looped.wav lokey=70 hikey=80\n"));
    const auto sfz = rig.file("out/Pads.sfz");
    ASSERT_TRUE(exportPart(sfz));
    EXPECT_TRUE(fs::exists(rig.file("out/Pads Samples/b.wav")));
    const auto text = readAll(sfz);
    EXPECT_NE(text.find("sample=Pads Samples/a.wav\n"), std::string::npos) << text;
    // The loop end is written as SFZ writes it, the loop's last frame: as it was read, and the
    // WAV file's own loop (frames 100 to 899) as the file holds it.
    EXPECT_NE(text.find("loop_mode=loop_continuous loop_start=100 loop_end=900\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("loop_mode=loop_continuous loop_start=100 loop_end=899\n"),
              std::string::npos)
        << text;

    // Goes into part 1 so that part 0 stays as the original to compare with.
    ASSERT_TRUE(rig.import(sfz, 1));
    EXPECT_TRUE(rig.client.withId(klvn::test::sfz::unhandledMessageId).empty());
    auto& before = rig.part(0);
    auto& after = rig.part(1);
    ASSERT_EQ(after.groups.size(), before.groups.size());
    int zones = 0;
    for (std::size_t g = 0; g < before.groups.size(); ++g)
    {
        // Asserted, not expected, because the inner loop uses the same index for both lists.
        ASSERT_EQ(after.groups[g]->zones.size(), before.groups[g]->zones.size());
        for (std::size_t z = 0; z < before.groups[g]->zones.size(); ++z, ++zones)
        {
            SCOPED_TRACE(::testing::Message() << "group " << g << " zone " << z);
            const auto& a = *before.groups[g]->zones[z];
            const auto& b = *after.groups[g]->zones[z];
            EXPECT_EQ(b.mapping.rootKey, a.mapping.rootKey);
            EXPECT_EQ(b.mapping.keyboardRange, a.mapping.keyboardRange);
            EXPECT_EQ(b.mapping.velocityRange, a.mapping.velocityRange);
            // Levels, pan and pitch pass through decimal text, so they are compared within a
            // tolerance, while keys, velocities and frame positions must come back exactly.
            EXPECT_NEAR(b.mapping.amplitude, a.mapping.amplitude, 1e-4);
            EXPECT_NEAR(b.mapping.pan, a.mapping.pan, 1e-4);
            EXPECT_NEAR(b.mapping.pitchOffset, a.mapping.pitchOffset, 1e-4);
            EXPECT_NEAR(b.mapping.tracking, a.mapping.tracking, 1e-4);
            const auto& va = a.variantData.variants[0];
            const auto& vb = b.variantData.variants[0];
            EXPECT_EQ(vb.startSample, va.startSample);
            EXPECT_EQ(vb.endSample, va.endSample);
            EXPECT_EQ(vb.loopActive, va.loopActive);
            // An unlooped zone is exported with loop_mode=no_loop and no loop points, so its
            // stored points need not survive.
            if (va.loopActive)
            {
                EXPECT_EQ(vb.loopMode, va.loopMode);
                EXPECT_EQ(vb.startLoop, va.startLoop);
                EXPECT_EQ(vb.endLoop, va.endLoop);
            }
            const auto& ea = a.egStorage[0];
            const auto& eb = b.egStorage[0];
            // Pairs the original stage with the reimported one. Times are written in seconds with
            // few decimals, such as 0.222, so half a millisecond allows for the rounding.
            for (auto [x, y] : {std::pair{ea.delay, eb.delay},
                                {ea.attack, eb.attack},
                                {ea.hold, eb.hold},
                                {ea.decay, eb.decay},
                                {ea.release, eb.release}})
                EXPECT_NEAR(stageSeconds(y), stageSeconds(x), 0.0005);
            EXPECT_NEAR(eb.sustain, ea.sustain, 1e-5);
            EXPECT_EQ(md5Of(b), md5Of(a));
        }
    }
    EXPECT_EQ(zones, 4);
    // Guards the comparison above: if the file's loop had been missed on the first import, both
    // sides would be unlooped and would agree.
    EXPECT_TRUE(before.groups[1]->zones[1]->variantData.variants[0].loopActive); // from the file

    // The player writes its parse warnings and dropped regions to the standard error stream.
    sfz::Synth player;
    std::ostringstream playerLog;
    auto* previous = std::cerr.rdbuf(playerLog.rdbuf());
    const bool loaded = player.loadSfzFile(sfz);
    // Must come before the assertion, which returns from the test on failure and would leave
    // std::cerr pointing at the buffer of a destroyed stream.
    std::cerr.rdbuf(previous);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(playerLog.str(), "");
    EXPECT_TRUE(player.getImpl().unknownOpcodes.empty());
    ASSERT_EQ(player.getImpl().layers.size(), 4u);
    // The player loops the frames the zones loop (its loop end is the last frame).
    const engine::Zone* exported[] = {before.groups[0]->zones[0].get(),
                                      before.groups[0]->zones[1].get(),
                                      before.groups[1]->zones[1].get()};
    // Layers follow the order of the regions in the file. Layer 2 is left out because its zone,
    // c.wav, has no loop.
    const std::size_t layers[] = {0, 1, 3};
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& v = exported[i]->variantData.variants[0];
        const auto& region = player.getImpl().layers[layers[i]]->getRegion();
        EXPECT_EQ(region.loop_range.low, v.startLoop) << i;
        // A zone's loop end is one past the last frame, the player's is the last frame:
        // loop_end=900 is stored as 901 in the zone and as 900 in the player.
        EXPECT_EQ(region.loop_range.high, v.endLoop - 1) << i;
    }
}

TEST_F(SfzExport, TextOfOneZoneAndOfEmptyParts)
{
    rig.wav("a.wav", 440.0, 44100);
    const auto empty = rig.file("out/Empty.sfz");
    // Part 3 has no groups. The export still succeeds, with the heading line alone and an empty
    // sample folder.
    ASSERT_TRUE(exportPart(empty, 3));
    EXPECT_EQ(readAll(empty), "// SFZ exported from Kelvane\n");
    EXPECT_TRUE(fs::is_directory(rig.file("out/Empty Samples")));

    ASSERT_TRUE(rig.importText("<region>sample=a.wav key=60\n<group>\n"));
    // A name with a line break and something that looks like a header. Each of the two break
    // characters must become a blank, so that the name stays inside its comment line and adds no
    // region on import.
    rig.zoneAt(0, 0).name = "line one\r\n<region>sample=x.wav";
    const auto one = rig.file("out/One.sfz");
    ASSERT_TRUE(exportPart(one));
    // key=60 comes out as its three separate opcodes, and 44100 frames give end=44099 because SFZ
    // names the last frame. The trailing group without regions does not appear in the file.
    EXPECT_EQ(readAll(one), "// SFZ exported from Kelvane\n"
                            "\n<group>\n"
                            "\n<region>\n"
                            "// zone name: line one  <region>sample=x.wav\n"
                            "lokey=60 hikey=60\n"
                            "pitch_keycenter=60\n"
                            "lovel=0 hivel=127\n"
                            "volume=0 pan=0 pitch=0 pitch_keytrack=100\n"
                            "ampeg_delay=0.0 ampeg_attack=0.0 ampeg_hold=0.0 ampeg_decay=0.0 "
                            "ampeg_sustain=100 ampeg_release=0.222\n"
                            "sample=One Samples/a.wav\n"
                            "offset=0 end=44099\n"
                            "loop_mode=no_loop\n");
}

TEST_F(SfzExport, FailedExportsWriteNoSfzFile)
{
    rig.wav("a.wav");
    rig.wav("b.wav");
    rig.wav("x/a.wav", 220.0);
    const auto target = rig.file("out/Fail.sfz");
    fs::create_directories(target.parent_path());
    // An earlier file at the target. Finding its text again after each failure shows that the
    // export neither truncated nor replaced it.
    std::ofstream(target) << "keep me";

    struct Case
    {
        const char* name;
        std::string sfz;
        // Runs between import and export, for a state the import itself could not start from, such
        // as a sample that must exist when it is loaded and be gone when it is exported.
        std::function<void()> prepare;
        const char* report;
    };
    // Two regions that differ in seq_position become one zone with two variants. The two a.wav
    // files would collide because the samples are copied into one folder. Reports count parts from
    // one, so part 0 is "part 1".
    const std::vector<Case> cases{
        {"two variants",
         "<region>sample=a.wav seq_position=1\n<region>sample=b.wav seq_position=2\n", [] {},
         "SFZ Export Error: Zones multiple variants are not yet supported in SFZ export"},
        {"a silent zone", "<region>sample=*silence\n", [] {},
         "SFZ Export Error: Zones with no samples are not yet supported in SFZ export"},
        {"the same file name in two folders", "<region>sample=a.wav\n<region>sample=x/a.wav\n",
         [] {},
         "Unable to copy sample: Your patch has two samples with the same filename ('a.wav'"},
        {"a sample deleted since loading", "<region>sample=b.wav\n",
         [this] { fs::remove(rig.file("b.wav")); },
         "Missing Sample Files: Unable to export part 1 as SFZ. A sample file has moved"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Takes out the previous case's zones; left in place, they would make the next export fail
        // for the wrong reason.
        rig.part(0).groups.clear();
        ASSERT_TRUE(rig.importText(c.sfz));
        c.prepare();
        // Comes after the import, so the report looked for below can only stem from the export.
        rig.clearMessages();
        EXPECT_FALSE(exportPart(target));
        EXPECT_TRUE(rig.reported(c.report)) << (rig.reports().empty() ? "" : rig.reports()[0]);
        EXPECT_EQ(readAll(target), "keep me");
    }

    // A target that cannot be replaced (a folder in its place) is reported, not taken as done.
    rig.wav("b.wav");
    // The last case deleted b.wav and its zone is still in the part. The file has been written
    // anew, and the zone goes here, so the unusable target is the one thing left to fail on.
    rig.part(0).groups.clear();
    ASSERT_TRUE(rig.importText("<region>sample=b.wav\n"));
    const auto folder = rig.file("out/Folder.sfz");
    // The subfolder keeps the target from being empty, so it cannot simply be removed to make room
    // for the file.
    fs::create_directories(folder / "inside");
    rig.clearMessages();
    EXPECT_FALSE(exportPart(folder));
    EXPECT_TRUE(rig.reported("Unable to write file"));
    // The export's temporary file lies beside the target and must be gone after the failure too.
    EXPECT_FALSE(fs::exists(rig.file("out/Folder.sfz.export-tmp")));
}
} // namespace
