// Whole SFZ imports from generated files: every header level, the syntax of the text, each opcode
// family the importer maps, grouping (release, keyswitches, chokes, round robins, random sets),
// built-in samples, the unhandled report and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/value.hpp>

#include "modulation/ModulationShared.h"
#include "sample/Sample.h"
#include "sfz_support/SFZImport.h"
#include "infrastructure/PathText.h"
#include "sfz_import_support.h"
#include "structure_edits/SampleLoading.h"
#include "tamsel/synth/Synth.h"
#include "tamsel/synth/SynthImpl.h"
#include "test_support/LoopedTone.h"

namespace
{
using namespace klvn;
using klvn::test::sfz::SfzRig;
using modulation::shared::fourCharCode;

// Unpacks a four-character code with its highest byte first: i = 0 shifts by 24 bits, i = 3 by
// none. The text then reads in the order in which the code was written for fourCharCode, so the
// expected strings can spell the codes out.
std::string code(std::uint32_t c)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((c >> (8 * (3 - i))) & 0xFF);
    return s;
}

// The zone's used routing rows as "source>target[index] depth", depth to three decimals.
std::vector<std::string> routes(const engine::Zone& z)
{
    // The list follows the order of the routing table, so tests that compare it also fix the order
    // in which the importer fills the rows. A code shorter than four letters keeps its padding,
    // hence "pan [0]" with a space.
    std::vector<std::string> out;
    for (const auto& r : z.routingTable.routes)
    {
        // A row counts as used when it has both ends. Skipped rows leave no gap in the result, so
        // its indices need not match those of the table.
        if (!r.source || !r.target)
            continue;
        char depth[32];
        std::snprintf(depth, sizeof depth, "%.3f", static_cast<double>(r.depth));
        // Sources in the "zncc" group share one tid and differ by index, so the index is appended:
        // "m1cc" with index 7 becomes "m1cc7". Other sources, such as "modw", are told apart by
        // their code alone.
        const auto src = code(r.source->tid) + (r.source->gid == fourCharCode("zncc")
                                                    ? std::to_string(r.source->index)
                                                    : std::string());
        out.push_back(src + ">" + code(r.target->tid) + "[" + std::to_string(r.target->index) +
                      "] " + depth);
    }
    return out;
}

// One import and the check that follows it. The name labels failures, and the check reads the part
// and the reports through the rig it is given.
struct Row
{
    const char* name;
    std::string sfz;
    std::function<void(SfzRig&)> check;
};

// Holds one engine and one set of sample files for the rows of a test. googletest builds a new
// fixture for each TEST_F, so nothing carries over between tests, while rows within a test share
// the engine and depend on the reset in run().
class SfzCorpus : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // These take the default length of 4800 frames, which the checks of endSample and of
        // offsets beyond the end rely on. The names cover a space in a file name, a subfolder, and
        // a folder reached through default_path.
        for (const auto* w : {"a.wav", "b.wav", "c.wav", "my piano.wav", "sub/d.wav",
                              "samples/e.wav", "samples/sub/f.wav"})
            rig.wav(w);
        // Lies in the same folder as the test.sfz that importText writes, so a plain #include
        // "inc.sfz" finds it.
        rig.write("inc.sfz", "<region>sample=sub/d.wav lokey=40\n");
    }
    void run(const std::vector<Row>& rows)
    {
        // An ASSERT that fails inside a row's check returns from that lambda alone, so the rows
        // after it still run.
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.name);
            auto& part = rig.part(0);
            // Without this the groups of earlier rows would remain, and group(0) would not be the
            // first group of this row.
            part.groups.clear();
            // New choke groups are numbered above this counter, so it must start at 0 for a row to
            // expect the numbers 1 and 2.
            part.configuration.exclusiveGroupCount = 0;
            // Takes the keyswitch of an earlier row away, so that a key found afterwards comes
            // from this row's sw_default.
            part.configuration.defaultKeyswitch = -1;
            // Has to come before the import: it moves the mark behind the messages sent so far,
            // and reports() and unhandled() read from that mark on.
            rig.clearMessages();
            // The return value is left unchecked here. A row notices a failed import by the
            // groups, zones or reports its check looks for.
            rig.importText(row.sfz);
            row.check(rig);
        }
    }
    SfzRig rig;
};

TEST_F(SfzCorpus, HeaderLevelsAndSyntax)
{
    run({
        {"levels inherit: global < master < group < region; other headers do nothing",
         "<global>volume=-1 pan=10 tune=5\n<master>pan=20\n<curve>curve_index=1 v000=0\n"
         "<effect>type=reverb\n<midi>x=1\n<group>tune=7\n<region>sample=a.wav volume=-3\n"
         "<region>sample=a.wav\n<master>\n<group>\n<region>sample=a.wav\n",
         [](SfzRig& r)
         {
             // The empty <master> and <group> after the second region start a new group, which
             // makes two.
             ASSERT_EQ(r.part(0).groups.size(), 2u);
             const auto& z0 = r.zoneAt(0, 0).mapping;
             // The nearest level wins for each opcode separately: volume -3 from the region over
             // the global -1, pan 20 from the master over 10 (20 / 100 = 0.2), and tune 7 cents
             // from the group over 5 (0.07 semitones).
             EXPECT_FLOAT_EQ(z0.amplitude, -3.f);
             EXPECT_FLOAT_EQ(z0.pan, 0.2f);
             EXPECT_FLOAT_EQ(z0.pitchOffset, 0.07f);
             EXPECT_FLOAT_EQ(r.zoneAt(0, 1).mapping.amplitude, -1.f);
             const auto& z2 = r.zoneAt(1, 0).mapping; // master and group emptied, global kept
             EXPECT_FLOAT_EQ(z2.pan, 0.1f);
             EXPECT_FLOAT_EQ(z2.pitchOffset, 0.05f);
             // The opcodes under <curve>, <effect> and <midi> belong to no region, so they must
             // not turn up as unhandled.
             EXPECT_TRUE(r.unhandled().empty());
         }},
        {"control: default_path with backslashes applies to later regions; octave_offset",
         "<region>sample=a.wav\n<control>default_path=samples\\ octave_offset=1\n"
         "<region>sample=e.wav key=c4\n<region>sample=sub\\f.wav key=60\n",
         [](SfzRig& r)
         {
             ASSERT_EQ(r.part(0).groups.size(), 1u);
             ASSERT_EQ(r.group(0).zones.size(), 3u);
             // octave_offset moves note names but not key numbers: c4 is 60, plus 12 for one
             // octave gives 72, while key=60 in the next region stays 60.
             EXPECT_EQ(r.zoneAt(0, 1).mapping.rootKey, 72);
             EXPECT_EQ(r.zoneAt(0, 2).mapping.rootKey, 60);
             // The backslash in sub\f.wav counts as a folder separator, and default_path goes
             // before it, so the file found is samples/sub/f.wav.
             EXPECT_NE(r.zoneAt(0, 2).getName().find("f"), std::string::npos);
         }},
        {"defines, includes, comments and values with spaces",
         "#define $K 62\n/* block\n comment */\n<region> // a region\nsample=my piano.wav "
         "key=$K\n#include \"inc.sfz\"\n",
         [](SfzRig& r)
         {
             ASSERT_EQ(r.part(0).groups.size(), 1u);
             // One zone comes from this text and one from inc.sfz. The included region joins the
             // same group, since no <group> header stands between them.
             ASSERT_EQ(r.group(0).zones.size(), 2u);
             // Shows two things at once: $K is replaced by 62, and the sample value "my piano.wav"
             // ends where the next opcode begins, not at its first space.
             EXPECT_EQ(r.zoneAt(0, 0).mapping.rootKey, 62);
             EXPECT_EQ(r.zoneAt(0, 1).mapping.keyboardRange.keyStart, 40);
         }},
    });
}

TEST_F(SfzCorpus, OpcodeFamilies)
{
    run({
        {"key, velocity and crossfades",
         "<region>sample=a.wav lokey=72 hikey=60 pitch_keycenter=c#4 pitch_keytrack=50 "
         "lovel=100 hivel=50\n<region>sample=a.wav xfin_lovel=60 xfin_hivel=20 xfout_lovel=100 "
         "xfout_hivel=120 key=d4\n",
         [](SfzRig& r)
         {
             const auto& a = r.zoneAt(0, 0).mapping;
             // Bounds given in the wrong order are swapped, not dropped: 72..60 becomes 60..72,
             // and the velocities 100..50 become 50..100.
             EXPECT_EQ(a.keyboardRange.keyStart, 60);
             EXPECT_EQ(a.keyboardRange.keyEnd, 72);
             EXPECT_EQ(a.rootKey, 61);
             EXPECT_FLOAT_EQ(a.tracking, 0.5f);
             EXPECT_EQ(a.velocityRange.velStart, 50);
             EXPECT_EQ(a.velocityRange.velEnd, 100);
             const auto& b = r.zoneAt(0, 1).mapping;
             EXPECT_EQ(b.rootKey, 62);
             // The fields are start, end, fade-in width and fade-out width. The fade-in 60..20 is
             // swapped to 20..60, so the range starts at 20 with a width of 40; the fade-out
             // 100..120 ends the range at 120 with a width of 20.
             EXPECT_EQ(b.velocityRange, (engine::VelocityRange{20, 120, 40, 20}));
             // The warnings quote the values as the file has them, before the swap.
             EXPECT_TRUE(r.reported("SFZ Keyrange Error: SFZ Keyrange Autofix for : lokey > "
                                    "hikey (72 > 60)"));
             EXPECT_TRUE(r.reported("hivel < lovel (50 < 100)"));
             EXPECT_TRUE(r.reported("xfin_hivel < xfin_lovel (20 < 60)"));
         }},
        {"level, pan and pitch",
         "<region>sample=a.wav volume=-200 pan=150 pitch=100 tune=-100 transpose=2\n"
         "<region>sample=a.wav tune=50 transpose=-1 pan=-30\n",
         [](SfzRig& r)
         {
             const auto& a = r.zoneAt(0, 0).mapping;
             // The volume is held to the format's -144 dB; the zone's level stops at -36 dB and
             // its output gain (cubed) takes the other -108.
             EXPECT_FLOAT_EQ(a.amplitude, -36.f);
             // The output gain acts as its cube, so the stored value is the cube root of the
             // linear gain for -108 dB. Together with the zone's -36 dB this makes the -144 dB
             // wanted.
             EXPECT_FLOAT_EQ(r.zoneAt(0, 0).outputInfo.amplitude,
                             static_cast<float>(std::cbrt(std::pow(10.0, -108.0 / 20.0))));
             EXPECT_FLOAT_EQ(a.pan, 1.f);
             // Of pitch=100 and tune=-100 the second one counts; they are not added. -1 semitone
             // plus transpose=2 gives 1, where a sum of the three would give 2.
             EXPECT_FLOAT_EQ(a.pitchOffset, 1.f);
             // tune=50 is half a semitone up and transpose=-1 a whole one down: 0.5 - 1 = -0.5.
             EXPECT_FLOAT_EQ(r.zoneAt(0, 1).mapping.pitchOffset, -0.5f);
             EXPECT_FLOAT_EQ(r.zoneAt(0, 1).mapping.pan, -0.3f);
         }},
        {"loops and play range",
         "<region>sample=a.wav loop_start=100 loopmode=no_loop loop_mode=loop_continuous "
         "loop_type=alternate offset=10 end=999 direction=reverse\n"
         "<region>sample=a.wav loop_end=500 loop_mode=loop_sustain loop_type=backward "
         "offset=99999\n"
         "<region>sample=a.wav loop_mode=one_shot end=-1 direction=Reverse\n",
         [](SfzRig& r)
         {
             const auto& a = r.zoneAt(0, 0).variantData.variants[0];
             // loopmode=no_loop and loop_mode=loop_continuous are two spellings of one setting,
             // and the one written later applies here.
             EXPECT_TRUE(a.loopActive);
             EXPECT_EQ(a.loopMode, 0);
             EXPECT_EQ(a.loopDirection, 1);
             EXPECT_EQ(a.startLoop, 100);
             // Zone ends are exclusive. With loop_start=100 and no loop_end the loop is the single
             // frame 100, stored as 100..101, so start stays below end. In the same way end=999
             // becomes 1000.
             EXPECT_EQ(a.endLoop, 101);
             EXPECT_EQ(a.startSample, 10);
             EXPECT_EQ(a.endSample, 1000);
             EXPECT_TRUE(a.playReverse);
             const auto& b = r.zoneAt(0, 1).variantData.variants[0];
             EXPECT_EQ(b.loopMode, 1);
             // A loop_end without a loop_start loops from the first frame of the sample.
             EXPECT_EQ(b.startLoop, 0);
             EXPECT_EQ(b.endLoop, 501);      // frame 500 is the loop's last
             EXPECT_EQ(b.startSample, 4799); // an offset beyond the end starts on the last frame
             const auto& c = r.zoneAt(0, 2);
             EXPECT_FALSE(c.variantData.variants[0].loopActive);
             // end=-1 is reported and the sample keeps its full length of 4800 frames.
             EXPECT_EQ(c.variantData.variants[0].endSample, 4800);
             // The value must be written in lower case: "Reverse" is reported and playback stays
             // forward, while "reverse" in the first region turns it round.
             EXPECT_FALSE(c.variantData.variants[0].playReverse);
             // one_shot turns the loop off and lets the sample's length, not the held key, gate
             // the amplitude envelope.
             EXPECT_EQ(c.egStorage[0].gateMode,
                       modulation::modulators::AdsrStorage::GateMode::SampleGated);
             EXPECT_TRUE(r.reported("SFZ loop_type: backward"));
             EXPECT_TRUE(r.reported("SFZ end=-1"));
             EXPECT_TRUE(r.reported("SFZ direction: Reverse"));
         }},
        {"envelopes, filter and modulation routes",
         "<region>sample=a.wav ampeg_attack=0 ampeg_decay=2 ampeg_sustain=50 ampeg_release=0.5 "
         "ampeg_vel2sustain=-50 ampeg_attackcc1=1 ampeg_attackcc7=1 ampeg_attackcc200=1 "
         "fileg_hold=1 cutoff_oncc74=1200 fil_keytrack=100 fil_keycenter=48 volume_oncc1=6 "
         "pan_polyaft=10 pitch_veltrack=1200 amp_veltrack=100\n"
         "<region>sample=a.wav resonance=6 fil_type=lpf_3p\n"
         "<region>sample=a.wav cutoff=100000 fil_type=lpf_3p\n",
         [](SfzRig& r)
         {
             const auto& a = r.zoneAt(0, 0);
             EXPECT_EQ(a.egStorage[0].attack, 0.f);
             EXPECT_GT(a.egStorage[0].decay, 0.5f);
             // Decay and release get the shape -1 and the attack keeps 0. A time of ampeg_attack=0
             // also has to arrive as exactly 0, which is why the comparison above is an exact one.
             EXPECT_EQ(a.egStorage[0].dShape, -1.f);
             EXPECT_EQ(a.egStorage[0].rShape, -1.f);
             EXPECT_EQ(a.egStorage[0].aShape, 0.f);
             EXPECT_FLOAT_EQ(a.egStorage[0].sustain, 0.5f);
             EXPECT_GT(a.egStorage[1].hold, 0.5f);
             EXPECT_EQ(a.processorStorage[0].type, 1); // a 2-pole low-pass at 22050 Hz
             // The cutoff is held in semitones from 440 Hz: 12 * log2(22050 / 440) is about 67.77.
             // The region sets no cutoff itself, yet its cutoff routes need a filter to act on.
             EXPECT_NEAR(a.processorStorage[0].floatParams[0], 67.77f, 0.01f);
             const auto rows = routes(a);
             // Controller 1 appears as the source "modw", other controllers as "m1cc" with their
             // number. The depths are shares of the target's range: 1200 cents of cutoff give
             // 0.092 here, and 600 cents give 0.046 in RemainingOpcodesAreAllTaken. pan_polyaft
             // makes no row and is reported below.
             EXPECT_EQ(rows, (std::vector<std::string>{"modw>atck[0] 0.659", "m1cc7>atck[0] 0.659",
                                                       "velo>sust[0] -0.500",
                                                       "m1cc74>fp 0[0] 0.092", "ktrk>fp 0[0] 0.092",
                                                       "modw>ampl[0] 0.083", "velo>ptof[0] 0.062"}))
                 << rows.size();
             // amp_veltrack goes to the group's velocity sensitivity and not into the routing
             // table, so it is missing from the rows above.
             EXPECT_NEAR(r.group(0).outputInfo.velocitySensitivity, 0.62f, 0.001f);
             // Resonance is stored as a share of 40 dB: 6 / 40 = 0.15. The same scale turns
             // resonance_oncc1=40 into a depth of 1.000 in the next test.
             EXPECT_FLOAT_EQ(r.zoneAt(0, 1).processorStorage[0].floatParams[2], 0.15f);
             EXPECT_EQ(r.zoneAt(0, 1).processorStorage[0].mix, 0.f); // unknown type: bypassed
             // 100000 Hz would be about 94 semitones above 440 Hz, so the value stops at 70.
             EXPECT_FLOAT_EQ(r.zoneAt(0, 2).processorStorage[0].floatParams[0], 70.f);
             // MIDI controllers end at 127, so the opcode for controller 200 finds no source and
             // is listed as unhandled. The opcodes in the reports below were recognised and are
             // therefore not in this list.
             EXPECT_EQ(r.unhandled(), (std::vector<std::array<std::string, 3>>{
                                          {"sfz", "ampeg_attackcc200", "1"}}));
             EXPECT_TRUE(r.reported("SFZ fil_type: lpf_3p (using bypassed LP)"));
             EXPECT_TRUE(r.reported("SFZ polyaft: pan"));
             EXPECT_TRUE(r.reported("SFZ fil_keycenter"));
         }},
    });
}

TEST_F(SfzCorpus, RemainingOpcodesAreAllTaken)
{
    run({{"aliases, second envelope, aftertouch, controllers and key tracking",
          "<region>sample=a.wav name=Lead loopstart=5 loopend=50 loopmode=loop_continuous "
          "loop_type=forward ampeg_sustaincc4=10 fileg_delay=0.1 fileg_attack=1 fileg_decay=1 "
          "fileg_sustain=20 fileg_release=2 fileg_vel2decay=1 cutoff_chanaft=600 "
          "resonance_oncc1=40 pan_oncc3=50 pitch_oncc2=200 amp_keytrack=1 pan_keytrack=10 "
          "sw_previous=1 sw_lolast=1 sw_hilast=1 sw_lokey=1 sw_hikey=2 off_by=0\n",
          [](SfzRig& r)
          {
              // A region's name opcode becomes the name of its group here, as there is no group
              // header to supply one.
              EXPECT_EQ(r.group(0).name, "Lead");
              const auto& z = r.zoneAt(0, 0);
              const auto& v = z.variantData.variants[0];
              // loopstart and loopend are read as loop_start and loop_end, with the same step from
              // an inclusive to an exclusive end: 50 becomes 51.
              EXPECT_EQ(v.startLoop, 5);
              EXPECT_EQ(v.endLoop, 51);
              EXPECT_EQ(v.loopDirection, 0);
              EXPECT_FLOAT_EQ(z.egStorage[1].sustain, 0.2f);
              // The stored times are not seconds, so the test compares their order: a release of 2
              // s must stay longer than a decay of 1 s.
              EXPECT_GT(z.egStorage[1].release, z.egStorage[1].decay);
              // The key track of 1 dB a key, 67 keys up to the top, shares the 6 dB the format
              // allows over the sample.
              EXPECT_EQ(routes(z),
                        (std::vector<std::string>{"m1cc4>sust[0] 0.100", "velo>dcay[1] 0.073",
                                                  "chat>fp 0[0] 0.046", "modw>fp 2[0] 1.000",
                                                  "m1cc3>pan [0] 0.250", "m1cc2>ptof[0] 0.010",
                                                  "ktrk>ampl[0] 0.015", "ktrk>pan [0] 0.600"}));
              // An opcode can be taken without having an effect. The keyswitch opcodes checked
              // next are warned about, yet they must not appear as unhandled as well.
              EXPECT_TRUE(r.unhandled().empty());
              for (const auto* name : {"sw_previous", "sw_lolast", "sw_hilast"})
                  EXPECT_TRUE(r.reported(std::string("SFZ keyswitch: ") + name));
          }}});
}

TEST_F(SfzCorpus, GroupingByReleaseKeyswitchChokeAndRoundRobin)
{
    run({
        {"equal group headers stay apart; release regions get a group of their own",
         "<group>group_label=Pad\n<region>sample=a.wav\n<region>sample=a.wav trigger=release\n"
         "<group>group_label=Pad\n<region>sample=a.wav trigger=first\n"
         "<group>\n<region>sample=a.wav trigger=release_key\n",
         [](SfzRig& r)
         {
             // The first header gives two groups, one for note-on and one for release. The second
             // header has the same label but stays separate, and the third holds a release region
             // alone: 2 + 1 + 1 = 4.
             ASSERT_EQ(r.part(0).groups.size(), 4u);
             EXPECT_EQ(r.group(0).name, "Pad");
             EXPECT_EQ(r.group(1).name, "Pad Release");
             EXPECT_EQ(r.group(1).triggerConditions.voiceCreationMode,
                       engine::VoiceCreationMode::ON_NOTE_OFF);
             EXPECT_EQ(r.group(2).name, "Pad");
             // trigger=first has no counterpart here, so the region plays on each note-on and a
             // warning says so.
             EXPECT_EQ(r.group(2).triggerConditions.voiceCreationMode,
                       engine::VoiceCreationMode::ON_NOTE_ON);
             EXPECT_EQ(r.group(3).name.rfind("New Group", 0), 0u); // no " Release" on no name
             EXPECT_TRUE(r.reported("SFZ trigger: first"));
         }},
        {"keyswitches: sw_last beats sw_down; the first sw_default sets the part's key",
         "<control>octave_offset=1\n<region>sample=a.wav sw_last=c4 sw_down=d4 sw_default=c4 "
         "sw_label=Legato\n<region>sample=a.wav sw_down=60 sw_default=61 sw_up=1\n",
         [](SfzRig& r)
         {
             // Both regions stand under no <group> header. Each gets its own group because the
             // keyswitch is a condition of the group, and the two differ.
             ASSERT_EQ(r.part(0).groups.size(), 2u);
             const auto& a = r.group(0).triggerConditions;
             EXPECT_EQ(r.group(0).name, "Legato");
             EXPECT_EQ(a.storage[0].id, engine::GroupTriggerID::KEYSWITCH_LATCH);
             // sw_last=c4 is a note name and follows octave_offset: 60 + 12 = 72. The sw_down=60
             // of the other region is a number and stays 60.
             EXPECT_EQ(a.storage[0].args[0], 72.f);
             const auto& b = r.group(1).triggerConditions;
             EXPECT_EQ(b.storage[0].id, engine::GroupTriggerID::KEYSWITCH_MOMENTARY);
             EXPECT_EQ(b.storage[0].args[0], 60.f);
             // The part has one default keyswitch. The first region's c4 sets it to 72, and the 61
             // of the second region does not replace it.
             EXPECT_EQ(r.part(0).configuration.defaultKeyswitch, 72);
             EXPECT_TRUE(r.reported("SFZ keyswitch: sw_up"));
         }},
        {"chokes: one-way off_by becomes mutual, numbered above the part's counter",
         "<group>group=1\n<region>sample=a.wav lokey=10 hikey=20\n<region>sample=a.wav "
         "lokey=30 hikey=40\n<group>group=2 off_by=1\n<region>sample=a.wav\n"
         "<group>group=7 off_by=7\n<region>sample=a.wav\n<group>group=5\n<region>sample=a.wav\n"
         "<group>off_by=2\n<region>sample=a.wav\n",
         [](SfzRig& r)
         {
             // Five headers give six groups: the two regions under group=1 cover different keys
             // and are split, so that one does not choke the other by way of a shared group.
             ASSERT_EQ(r.part(0).groups.size(), 6u);
             EXPECT_EQ(r.group(0).outputInfo.exclusiveGroup, 1);
             EXPECT_EQ(r.group(1).outputInfo.exclusiveGroup, 1); // other keys: own group
             // off_by=1 ties SFZ group 2 to group 1, so both take the same number. Group 7 chokes
             // itself and gets the next one. Group 5 is named by no off_by and the last header has
             // no group of its own, so both stay at 0.
             EXPECT_EQ(r.group(2).outputInfo.exclusiveGroup, 1);
             EXPECT_EQ(r.group(3).outputInfo.exclusiveGroup, 2);
             EXPECT_EQ(r.group(4).outputInfo.exclusiveGroup, 0);
             EXPECT_EQ(r.group(5).outputInfo.exclusiveGroup, 0);
             // Two numbers were given out, and the counter keeps the highest, so a later import
             // into this part continues above it.
             EXPECT_EQ(r.part(0).configuration.exclusiveGroupCount, 2);
             EXPECT_TRUE(r.reported("SFZ off_by: one way chokes import as mutual"));
             EXPECT_TRUE(r.reported("regions outside a choke group can't be choked"));
         }},
        {"inherited seq_position: one round-robin group per position, sets by seq_length",
         "<group>seq_length=4 seq_position=1\n<region>sample=a.wav\n"
         "<group>seq_length=4 seq_position=150\n<region>sample=a.wav\n"
         "<group>seq_length=3 seq_position=0\n<region>sample=a.wav\n",
         [](SfzRig& r)
         {
             ASSERT_EQ(r.part(0).groups.size(), 3u);
             // Checks the trigger type on each call too, so a position is never compared for a
             // group that is not a round robin.
             const auto rr = [&](int g)
             {
                 const auto& c = r.group(g).triggerConditions;
                 EXPECT_EQ(c.storage[0].id, engine::GroupTriggerID::RR_CYCLIC);
                 return std::pair{c.rrSet, c.rrPosition};
             };
             // Groups of equal seq_length share a set: both groups of length 4 are in set 0, and
             // the one of length 3 opens set 1. Positions are held to 1..100, so 150 becomes 100
             // and 0 becomes 1.
             EXPECT_EQ(rr(0), (std::pair<std::int16_t, std::int16_t>{0, 1}));
             EXPECT_EQ(rr(1), (std::pair<std::int16_t, std::int16_t>{0, 100}));
             EXPECT_EQ(rr(2), (std::pair<std::int16_t, std::int16_t>{1, 1}));
         }},
        {"own seq_position: variants of one zone, packed in position order",
         "<region>sample=a.wav seq_position=1\n<region>sample=c.wav seq_position=4\n"
         "<region>sample=b.wav seq_position=2\n<region>sample=b.wav seq_position=17\n"
         "<region>sample=b.wav seq_position=3 lokey=5\n",
         [](SfzRig& r)
         {
             ASSERT_EQ(r.part(0).groups.size(), 1u);
             ASSERT_EQ(r.group(0).zones.size(), 1u);
             const auto& z = r.zoneAt(0, 0);
             // Of five regions three become variants: position 17 is over the limit of 16, and
             // position 3 has another key range, so no zone matches it.
             EXPECT_EQ(z.activeVariantCount(), 3);
             const auto name = [&](int v)
             { return z.samplePointers[static_cast<std::size_t>(v)]->displayName; };
             // Positions 1, 2 and 4 are packed into variants 0, 1 and 2. b.wav comes before c.wav
             // although the file names c.wav first.
             EXPECT_EQ(name(1), "b.wav");
             EXPECT_EQ(name(2), "c.wav");
             EXPECT_EQ(z.variantData.variants[2].endSample, 4800);
             EXPECT_TRUE(r.reported("SFZ Round Robin: KLVN only supports 16 variations in round "
                                    "robin; seq_position=17 dropped."));
             EXPECT_TRUE(r.reported("Mis-mapped SFZ Round Robin: Unable to locate zone for "
                                    "sample b.wav"));
         }},
        {"random sets: equal ranges merge, unequal widths and lone regions warn; group dice",
         "<group>\n<region>sample=a.wav lorand=0 hirand=0.3\n<region>sample=b.wav lorand=0.3\n"
         "<region>sample=c.wav hirand=0.5 lokey=1\n<group>lorand=0.5 hirand=1\n"
         "<region>sample=a.wav\n<region>sample=a.wav hirand=0.2\n",
         [](SfzRig& r)
         {
             ASSERT_EQ(r.part(0).groups.size(), 2u);
             // The regions with a.wav and b.wav have the same mapping and merge into one zone. The
             // third starts at key 1, so it stays a zone of its own and is reported as a random
             // region without partners.
             ASSERT_EQ(r.group(0).zones.size(), 2u);
             const auto& z = r.zoneAt(0, 0);
             EXPECT_EQ(z.activeVariantCount(), 2);
             EXPECT_EQ(z.variantData.variantPlaybackMode, 1);
             const auto& dice = r.group(1).triggerConditions.storage[0];
             EXPECT_EQ(dice.id, engine::GroupTriggerID::DICE);
             // A range inherited from the group header becomes a condition of the whole group,
             // with the low and high bounds as its arguments.
             EXPECT_EQ(dice.args, (std::array<float, 2>{0.5f, 1.f}));
             // The merged ranges are 0..0.3 and 0.3..1, so their widths are 0.3 and 0.7. The
             // variants don't keep such weights, hence the warning. The nesting report belongs to
             // the region that sets its own hirand inside the group's range.
             EXPECT_TRUE(r.reported("SFZ lorand/hirand weighting"));
             EXPECT_TRUE(r.reported("SFZ Random Round Robin"));
             EXPECT_TRUE(r.reported("SFZ lorand/hirand nesting"));
         }},
    });
}

TEST_F(SfzCorpus, BuiltinsUnhandledAndSampleLookup)
{
    run({
        {"built-in generators; *SINE is a file name",
         "<region>sample=*sine\n<region>sample=*noise cutoff=1000\n<region>sample=*square\n"
         "<region>\n<region>sample=*SINE\n<region>sample=*sine seq_position=2\n",
         [](SfzRig& r)
         {
             // Six regions make five zones, because *SINE is looked up as a file and not found.
             // The region without a sample counts as a zone.
             ASSERT_EQ(r.group(0).zones.size(), 5u);
             const auto& sine = r.zoneAt(0, 0).processorStorage[0];
             EXPECT_EQ(sine.type, 50);
             EXPECT_EQ(sine.intParams[0], 4);
             EXPECT_EQ(sine.mix, 1.f);
             // The generator takes slot 0, which moves the region's own filter to slot 1. Zones
             // with a sample file have their filter in slot 0.
             EXPECT_EQ(r.zoneAt(0, 1).processorStorage[0].type, 52);
             EXPECT_EQ(r.zoneAt(0, 1).processorStorage[1].type, 1); // its filter in slot 1
             EXPECT_FLOAT_EQ(r.zoneAt(0, 2).processorStorage[0].floatParams[2], 0.5f);
             const auto& silence = r.zoneAt(0, 3);
             // A region with no sample opcode is silent: it has neither a generator nor a sample.
             EXPECT_EQ(silence.processorStorage[0].type, 0);
             EXPECT_FALSE(silence.samplePointers[0]);
             EXPECT_TRUE(r.reported("Unable to load sample '"));
             EXPECT_TRUE(r.reported("*SINE"));
             // A generator can't be a variant of another zone, so the region stays a separate zone
             // and its position is reported.
             EXPECT_TRUE(r.reported("a built-in sample with its own seq_position"));
         }},
        {"unhandled opcodes: once per key with the first value, none from failed regions",
         "<group>xfin_lokey=1 amp_velcurve_5=0.5\n<region>sample=a.wav\n"
         "<region>sample=a.wav xfin_lokey=9 fileg_depth=1200\n"
         "<region>sample=missing.wav odd_one=1\n<group>never=1\n",
         [](SfzRig& r)
         {
             // The list is sorted by key. xfin_lokey keeps the 1 of the first region, not the 9 of
             // the second; odd_one is absent because its region failed to load, and never=1
             // because its group has no regions.
             EXPECT_EQ(r.unhandled(),
                       (std::vector<std::array<std::string, 3>>{{"sfz", "amp_velcurve_5", "0.5"},
                                                                {"sfz", "fileg_depth", "1200"},
                                                                {"sfz", "xfin_lokey", "1"}}));
         }},
    });
}

// What the import could not carry over is named in its warnings, as the SF2 import names what it
// dropped: each opcode once, with the number of regions that carried it (an opcode of a group
// header counts in each of its regions).
TEST_F(SfzCorpus, OpcodesNoReaderUsedAreNamedInTheWarningsWithTheirRegionCounts)
{
    // One report may hold many lines, so the occurrences are counted inside the texts; the number
    // of matching reports would be too low.
    const auto occurrences = [](SfzRig& r, const std::string& text)
    {
        int n = 0;
        for (const auto& report : r.reports())
            for (auto at = report.find(text); at != std::string::npos;
                 at = report.find(text, at + 1))
                ++n;
        return n;
    };
    // The names run from unknown_1000 to unknown_1149. As they are equally long, none is the
    // beginning of another, and each counts once.
    std::string flood = "<region>sample=a.wav";
    for (int k = 0; k < 150; ++k)
        flood += " unknown_" + std::to_string(1000 + k) + "=1";
    run({{"filter envelope depth and LFOs over five regions",
          "<group>fileg_depth=1200 amplfo_freq=5\n<region>sample=a.wav fillfo_freq=3\n"
          "<region>sample=b.wav amplfo_depth=2\n<region>sample=c.wav\n"
          "<group>\n<region>sample=a.wav fillfo_freq=4 fillfo_depth=600\n"
          "<region>sample=missing.wav fillfo_freq=4\n",
          [&](SfzRig& r)
          {
              // Header opcodes count once for each region below them: fileg_depth and amplfo_freq
              // reach three. fillfo_freq is in three regions, but the one with missing.wav made no
              // zone, which leaves two.
              for (const auto* item : {"SFZ opcode not imported: amplfo_depth (1 region)",
                                       "SFZ opcode not imported: amplfo_freq (3 regions)",
                                       "SFZ opcode not imported: fileg_depth (3 regions)",
                                       "SFZ opcode not imported: fillfo_depth (1 region)",
                                       "SFZ opcode not imported: fillfo_freq (2 regions)"})
                  EXPECT_EQ(occurrences(r, item), 1) << item;
              EXPECT_EQ(occurrences(r, "SFZ opcode not imported: "), 5);
              EXPECT_EQ(r.unhandled().size(), 5u);
          }},
         {"a flood of unknown opcodes is named up to a hundred", flood + "\n",
          [&](SfzRig& r)
          {
              EXPECT_EQ(occurrences(r, "SFZ opcode not imported: unknown_"), 100);
              // 150 opcodes less the 100 named leaves 50. This closing line doesn't contain
              // "unknown_", so the count above does not include it.
              EXPECT_EQ(occurrences(r, "SFZ opcode not imported: ... and 50 more opcodes"), 1);
              // The limit of a hundred applies to the warning text. The unhandled message still
              // carries the complete list.
              EXPECT_EQ(r.unhandled().size(), 150u);
          }}});
}

// "default_path" holds a path as "sample" does: relative with "../" or "./", absolute, and
// followed by a comment, it finds the samples the SFZ player finds.
TEST(SfzDefaultPath, RelativeAbsoluteAndCommentedPathsFindTheirSamples)
{
    SfzRig rig;
    // The instrument in inst/; samples in Samples/ beside that folder, in inst/sub/ and in abs/.
    rig.wav("Samples/up.wav");
    rig.wav("inst/sub/down.wav");
    rig.wav("abs/Samples/far.wav");
    // The slash has to be added, because default_path goes directly before the sample name.
    const auto absolute = infrastructure::pathToUtf8(rig.file("abs/Samples")) + "/";
    // Each sample name exists in one folder alone, so a zone bearing that name shows that the
    // right folder was searched.
    const struct
    {
        std::string path;
        const char* sample;
    } cases[] = {
        {"../Samples/", "up.wav"},
        {"./sub/", "down.wav"},
        {absolute, "far.wav"},
        {"../Samples/ // the samples beside the instrument's folder", "up.wav"},
        {"./sub/ /* a block comment */", "down.wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // The cases share one engine, so the group of the case before has to go for the count of 1
        // to speak for this one.
        rig.part(0).groups.clear();
        rig.clearMessages();
        // The same file is written anew for each case. It lies in inst/, so "../" and "./" are
        // resolved from the folder of the SFZ file and not from the rig's root.
        const auto sfz = rig.write("inst/test.sfz", "<control>default_path=" + c.path +
                                                        "\n<region>sample=" + c.sample + "\n");
        EXPECT_TRUE(rig.import(sfz));
        EXPECT_FALSE(rig.reported("Unable to load sample"));
        ASSERT_EQ(rig.part(0).groups.size(), 1u);
        EXPECT_NE(rig.zoneAt(0, 0).getName().find(std::filesystem::path(c.sample).stem().string()),
                  std::string::npos);

        // Loads the same file with the SFZ player and expects its one region as a layer, so the
        // importer and the player are held to the same reading of default_path.
        sfz::Synth player;
        ASSERT_TRUE(player.loadSfzFile(sfz));
        EXPECT_EQ(player.getImpl().layers.size(), 1u);
    }
}

TEST_F(SfzCorpus, SampleMetadataTakesOverWhereTheFileSaysNothing)
{
    // 1000 frames with root key 64 and a loop over frames 100 to 899, both included.
    klvn::test::sfz::writeLoopedWav(rig.file("looped.wav"), 1000, 64, 100, 899);
    run({{"no mapping or loop opcodes: root key and loop from the file",
          "<region>sample=looped.wav\n<region>sample=looped.wav key=50 loop_start=10\n"
          "<region>sample=looped.wav pitch_keycenter=sample lokey=1 hikey=2\n",
          [](SfzRig& r)
          {
              const auto& a = r.zoneAt(0, 0);
              EXPECT_EQ(a.mapping.rootKey, 64);
              EXPECT_TRUE(a.variantData.variants[0].loopActive);
              EXPECT_EQ(a.variantData.variants[0].startLoop, 100);
              // The chunk's last loop frame 899 becomes the exclusive end 900, the same step that
              // an SFZ loop_end takes.
              EXPECT_EQ(a.variantData.variants[0].endLoop, 900);
              const auto& b = r.zoneAt(0, 1);
              EXPECT_EQ(b.mapping.rootKey, 50);
              EXPECT_EQ(b.variantData.variants[0].startLoop, 10);
              // One loop opcode is enough to set the file's loop aside: loop_start=10 gives the
              // loop 10..11, not 10..900. key=50 replaces the file's root key in the same way.
              EXPECT_EQ(b.variantData.variants[0].endLoop, 11);
              const auto& c = r.zoneAt(0, 2);
              // pitch_keycenter=sample asks for the file's root key by name, while the key range
              // still comes from lokey and hikey.
              EXPECT_EQ(c.mapping.rootKey, 64);
              EXPECT_EQ(c.mapping.keyboardRange.keyEnd, 2);
          }}});
}

// Gives each test a new engine with no samples, so a test writes the files it needs.
class SfzHostile : public ::testing::Test
{
  protected:
    SfzRig rig;
};

TEST_F(SfzHostile, RefusedInputLeavesThePartAsItWas)
{
    rig.wav("a.wav");
    // A good import first, so that the part holds one group with one zone. Each refused text below
    // must leave exactly that.
    ASSERT_TRUE(rig.importText("<region>sample=a.wav\n"));
    ASSERT_EQ(rig.part(0).groups.size(), 1u);

    struct Case
    {
        const char* name;
        std::string text;
        const char* report;
    };
    // Regions are counted from 1 in the report. The byte 0xFF can't occur in UTF-8, and the two
    // good regions before it must not reach the part either. The include case names test.sfz
    // because importText writes each text under that name, so the file includes itself.
    const std::vector<Case> cases{
        {"invalid UTF-8 in region 3",
         "<group>\n<region>sample=a.wav\n<region>sample=a.wav\n<region>sample=\xff.wav\n"
         "<region>sample=a.wav\n",
         "Sample filename in region 3 contains invalid UTF-8 sequence. Stopping SFZ import"},
        {"only unreadable samples",
         "<region>sample=../../../../etc/passwd\n<region>sample=/dev/zero\n",
         "Import produced no zones"},
        {"include loop and no regions", "#include \"test.sfz\"\n<group>\n", "Recursive #include"},
        {"truncated header", "<regi", "Import produced no zones"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.clearMessages();
        // A value that differs from the initial 0 shows both a reset and an increase by a refused
        // import.
        rig.part(0).configuration.exclusiveGroupCount = 3;
        EXPECT_FALSE(rig.importText(c.text));
        EXPECT_TRUE(rig.reported(c.report));
        ASSERT_EQ(rig.part(0).groups.size(), 1u);
        EXPECT_EQ(rig.group(0).zones.size(), 1u);
        EXPECT_EQ(rig.part(0).configuration.exclusiveGroupCount, 3);
    }
}

TEST_F(SfzHostile, AbsurdValuesStayFiniteAndInsideTheSample)
{
    rig.wav("a.wav", 440.0, 1000);
    // 1e999 is beyond the range of a double, and 99999999999 beyond that of a 32-bit integer, so
    // both ways of overflowing a number are tried. The import must still succeed, with the values
    // held to their ranges.
    ASSERT_TRUE(rig.importText(
        "<region>sample=a.wav volume=1e999 pan=-1e999 tune=99999999999999 lokey=99999999999 "
        "hikey=99999999999999 loop_start=-5 loop_end=1000000000000 offset=-7 end=99999999999 "
        "cutoff=1e999 resonance=-1e999 ampeg_attack=1e999 ampeg_release=-3 ampeg_vel2attack=1e30 "
        "pitch_keytrack=1e999 seq_length=99999999999 key=c99999999999\n"
        "<region>sample=a.wav hikey=-1\n<region>sample=a.wav lokey=c4 hikey=c3\n"));
    const auto& z = rig.zoneAt(0, 0);
    const auto& v = z.variantData.variants[0];
    EXPECT_TRUE(std::isfinite(z.mapping.amplitude));
    EXPECT_TRUE(std::isfinite(z.mapping.pitchOffset));
    EXPECT_TRUE(std::isfinite(z.mapping.tracking));
    EXPECT_TRUE(std::isfinite(z.processorStorage[0].floatParams[0]));
    EXPECT_LE(z.egStorage[0].attack, 1.f);
    EXPECT_GE(z.egStorage[0].release, 0.f);
    for (const auto& row : z.routingTable.routes)
        EXPECT_TRUE(std::isfinite(row.depth));
    // Ends are exclusive, so these checks amount to 0 <= start < end <= 1000 for the play range
    // and the loop: neither may be empty or leave the sample's 1000 frames.
    EXPECT_GE(v.startSample, 0);
    EXPECT_LT(v.startSample, v.endSample);
    EXPECT_LE(v.endSample, 1000);
    EXPECT_GE(v.startLoop, 0);
    EXPECT_LT(v.startLoop, v.endLoop);
    EXPECT_LE(v.endLoop, 1000);
    // hikey=-1: not played from the keyboard, left out (never swapped onto key 0).
    ASSERT_EQ(rig.group(0).zones.size(), 2u);
    // This zone comes from the third region, as the second made none. lokey=c4 and hikey=c3 are
    // swapped, so the range starts at c3 = 48.
    EXPECT_EQ(rig.zoneAt(0, 1).mapping.keyboardRange.keyStart, 48);
    EXPECT_TRUE(rig.reported("SFZ hikey"));
}

TEST_F(SfzHostile, ParserFloodIsCutShort)
{
    rig.wav("a.wav");
    std::string text = "<region>sample=a.wav\n";
    for (int k = 0; k < 1000; ++k)
        text += "junk\n";
    EXPECT_TRUE(rig.importText(text));
    const auto reports = rig.reports();
    // About a hundred reports are kept, with room for a few closing ones. The valid region before
    // the junk is still imported.
    EXPECT_LE(reports.size(), 103u);
    // This number depends on the flood's text: 1000 lines of four letters bring 4000 reports, and
    // 100 of them are named. A change to the word or to the line count changes it.
    EXPECT_TRUE(rig.reported("... and 3900 more reports of the SFZ reader"));
}
} // namespace

namespace
{
// Rising zero crossings per second of `x` over its second half.
double frequencyOf(const std::vector<float>& x, double rate)
{
    // The first half is left out, so the note's onset does not affect the measurement.
    const std::size_t from = x.size() / 2;
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f)
        {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    // n crossings enclose n - 1 periods, counted from the first to the last crossing. With fewer
    // than two there is no period to measure, and the result is 0.
    return crossings > 1 ? (crossings - 1) * rate / static_cast<double>(last - first) : 0.0;
}

double rmsOf(const std::vector<float>& x)
{
    double sum = 0.0;
    for (std::size_t i = x.size() / 2; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    // The divisor is the number of samples summed, which for an odd length is one more than the
    // half skipped. An empty vector gives 0 / 0, which is not a number.
    return std::sqrt(sum / static_cast<double>(x.size() - x.size() / 2));
}

TEST(SfzImportRender, ImportedKeyCenterTuneAndVolumeAreHeard)
{
    struct Case
    {
        const char* opcodes;
        int key;
        double hz;
    };
    // Filled in the order of the cases; the comparison after the loop takes the first and the
    // fourth entry, so a new case belongs at the end. A failing ASSERT leaves the test before that
    // comparison.
    std::vector<std::pair<double, double>> measured; // (Hz, RMS)
    for (const auto& c :
         {Case{"pitch_keycenter=69", 69, 440.0},
          Case{"pitch_keycenter=69 tune=100", 69, 440.0 * std::pow(2.0, 1.0 / 12)},
          Case{"pitch_keycenter=57", 69, 880.0}, Case{"pitch_keycenter=69 volume=-6", 69, 440.0}})
    {
        SCOPED_TRACE(c.opcodes);
        SfzRig rig;
        // Long enough for each case: a key center of 57 played at key 69 runs at double speed and
        // reads about 19200 frames in the 0.2 s rendered.
        rig.wav("a.wav", 440.0, 48000);
        ASSERT_TRUE(rig.importText(std::string("<region>sample=a.wav ") + c.opcodes + "\n"));
        rig.part(0).configuration.active = true;
        std::vector<float> left;
        ASSERT_NE(rig.play(rig.zoneAt(0, 0), static_cast<std::int16_t>(c.key)), nullptr);
        rig.render(600, &left); // 0.2 s
        const double hz = frequencyOf(left, 48000.0);
        // Half a percent is about 9 cents, well below the 100 cents by which the tune case differs
        // from the first one.
        EXPECT_NEAR(hz, c.hz, c.hz * 0.005);
        measured.emplace_back(hz, rmsOf(left));
    }
    // -6 dB is half the amplitude of the same zone at 0 dB.
    EXPECT_NEAR(measured[3].second / measured[0].second, std::pow(10.0, -6.0 / 20.0), 0.02);
}

// A sustained note on a loop of one period plays at the tone's own pitch, whether the SFZ names
// the loop (its last frame, as the format writes it) or the WAV file's own loop does; a loop one
// frame short would play 17 cents sharp.
TEST(SfzImportRender, SustainedNotesOnAShortLoopPlayInTune)
{
    // Supplies both the file and the expected pitch and loop points, so the two can't drift apart.
    const test_support::LoopedTone tone;
    for (const auto& c : test_support::sfzLoopCases(tone))
    {
        SCOPED_TRACE(c.name);
        SfzRig rig;
        tone.writeWav(rig.file("tone.wav"), c.fileLoop);
        ASSERT_TRUE(rig.importText(c.region));
        const auto& v = rig.zoneAt(0, 0).variantData.variants[0];
        EXPECT_TRUE(v.loopActive);
        EXPECT_EQ(v.startLoop, tone.loopStart);
        // Whether the loop is named by the SFZ or by the WAV file, the zone must end up with the
        // same exclusive end. Checking this before rendering separates a wrong loop point from a
        // wrong pitch.
        EXPECT_EQ(v.endLoop, tone.loopEndExclusive());
        rig.part(0).configuration.active = true;
        ASSERT_NE(rig.play(rig.zoneAt(0, 0), 60), nullptr);
        std::vector<float> left;
        rig.render(static_cast<int>(0.6 * 48000 / engine::blockSize), &left);
        // From 0.2 s on the note has played 0.1 s of loop alone: 190 periods of it are measured.
        const double hz = test_support::risingCrossingFrequency(left, 9600, left.size(), 48000.0);
        // One cent is far below the 17 cents that a loop one frame short would add.
        EXPECT_NEAR(test_support::centsFrom(hz, tone.hz), 0.0, 1.0) << hz << " Hz";
    }
}
} // namespace

namespace
{
TEST(SfzLoadRequest, DroppedSfzFilesAreImportedAndFailuresReported)
{
    SfzRig rig;
    rig.wav("a.wav");
    const auto good = rig.write("good.sfz", "<region>sample=a.wav key=62\n");
    const auto empty = rig.write("empty.sfz", "<group>\n");
    // The good file goes first, so the single group found afterwards also shows that the failed
    // import of the second neither added nor removed one.
    for (const auto& path : {good, empty})
        rig.call(
            [&]
            {
                rig.loads().loadSampleIntoSelectedPartAndGroup(path, 60, {0, 127, 0, 0},
                                                               {0, 127, 0, 0}, false, false);
            });
    ASSERT_EQ(rig.part(0).groups.size(), 1u);
    // The request passes 60 as the root key, but the file's own key=62 is what the zone gets.
    EXPECT_EQ(rig.zoneAt(0, 0).mapping.rootKey, 62);
    EXPECT_TRUE(rig.reported("SFZ Import Failed: Check log for further errors"));
}

// After each import by path: the structure (8), then the load result (38), both while audio is
// still stopped, so that the editor has the new structure before any block plays it.
TEST(SfzLoadRequest, AnImportByPathSendsTheStructureThenItsResultBeforeAudioResumes)
{
    SfzRig rig;
    rig.wav("a.wav");
    const auto good = rig.write("good.sfz", "<region>sample=a.wav key=62\n");
    const auto empty = rig.write("empty.sfz", "<group>\n");
    // One decoded message, with the engine's count of audio pauses at the moment it arrived.
    struct Seen
    {
        std::int32_t id;
        tao::json::value object;
        std::int32_t pauses;
    };
    std::vector<Seen> seen;
    // Takes the place of the rig's own client, so messages go to `seen` from here on, and this
    // test reads them there and not through reports().
    rig.e.messageController->unregisterClient();
    rig.e.messageController->registerClient(
        [&](const std::string& encoded)
        {
            const auto v = tao::json::msgpack::from_string(encoded);
            // The pause count must be read inside the callback. After the request it is back at 0
            // and would say nothing about the time of sending.
            seen.push_back(
                {v.at("id").as<std::int32_t>(), v.at("object"), rig.e.audioPauseCount.load()});
        });
    for (const auto& path : {good, empty})
    {
        seen.clear();
        rig.call(
            [&]
            {
                rig.loads().loadSampleIntoSelectedPartAndGroup(path, 60, {0, 127, 0, 0},
                                                               {0, 127, 0, 0}, false, false);
            });
        std::vector<std::int32_t> order;
        // Other messages may come in between. The two ids are picked out, and their order and
        // number are what is compared.
        for (const auto& m : seen)
            if (m.id == 8 || m.id == 38)
            {
                order.push_back(m.id);
                EXPECT_GT(m.pauses, 0) << "message " << m.id << " after audio resumed";
            }
        // A failed import sends the same pair as a good one, so the editor gets an answer in both
        // cases.
        EXPECT_EQ(order, (std::vector<std::int32_t>{8, 38}));
        const auto result =
            std::find_if(seen.begin(), seen.end(), [](const Seen& m) { return m.id == 38; });
        ASSERT_NE(result, seen.end());
        // The result holds the path and whether the import succeeded: true for good.sfz, false for
        // empty.sfz.
        EXPECT_EQ(result->object, tao::json::value::array({path.string(), path == good}));
        // Each pause has been matched by a resume, after the failed import too.
        EXPECT_EQ(rig.e.audioPauseCount.load(), 0);
    }
}
} // namespace
