// Region defaults and the opcodes of sample playback, keys and ranges, keyswitches, pedals,
// sequences, triggers, polyphony and the oscillator: (opcodes) -> member value tables, the
// interplay of opcodes that write the same members, and refusals.
#include "RegionTestSupport.h"
#include "test_support/CapturedLog.h"

namespace sfz::test
{
namespace
{
// The values pinned here are the ones the tables further down fall back on when an opcode's value
// is refused: delay with "abc", for instance, must read 0 again, and sustain_cc 128 must read 64.
TEST(SfzRegionDefaults, NewRegionHoldsEveryDefault)
{
    const Region region(7, "samples/");
    EXPECT_EQ(region.id, 7);
    EXPECT_EQ(region.defaultPath, "samples/");
    // An ASSERT, not an EXPECT, because the next lines dereference sampleId: a null pointer has to
    // end the test here instead of crashing the whole run.
    ASSERT_NE(region.sampleId, nullptr);
    EXPECT_EQ(region.sampleId->filename(), "");
    EXPECT_FALSE(region.sampleId->isReverse());
    // 2147483647 is the largest 32-bit signed integer, so an untouched region sets no end of its
    // own. It is also the ceiling that an end or loop_end of 9999999999 is cut to in the table
    // below.
    EXPECT_EQ(region.end, 2147483647);
    EXPECT_EQ(region.loop_range.low, 0);
    EXPECT_EQ(region.loop_range.high, 2147483647);
    EXPECT_FALSE(region.loop_mode.has_value());
    // EXPECT_FLOAT_EQ allows a few units in the last place, which suits values such as 0.001 or
    // 1/127 that have no exact binary form. Values such as 1.0 or 256 are compared exactly.
    EXPECT_FLOAT_EQ(region.loop_crossfade, 0.001f);
    EXPECT_EQ(region.key_range.low, 0);
    EXPECT_EQ(region.key_range.high, 127);
    EXPECT_EQ(region.vel_range.high, 1.0f);
    // Bend is held as a fraction of 8191, not in raw wheel units. That makes lobend -8192 come out
    // slightly below this default, at -8192/8191.
    EXPECT_EQ(region.bend_range.low, -1.0f);
    EXPECT_EQ(region.polyphony, 256);
    EXPECT_EQ(region.trigger, TriggerKind::Attack);
    // These two flags are independent. A key or hikey that cannot be met clears the first, and a
    // start_ or on_ controller bound sets the second, while a plain locc leaves the second alone.
    EXPECT_TRUE(region.trigger_on_note);
    EXPECT_FALSE(region.trigger_on_cc);
    // -1 is the third state next to off (0) and on (1): it is what the text "auto" stores, so code
    // that reads this member must not treat it as a plain boolean.
    EXPECT_EQ(region.oscillator, -1);
    EXPECT_EQ(region.off_mode, OffStyle::Fast);
    EXPECT_FLOAT_EQ(region.off_time, 0.006f);
    EXPECT_EQ(region.sustain_cc, 64);
    EXPECT_EQ(region.sostenuto_cc, 66);
    // Pedal thresholds are normalised by 127, so the default is one controller step above zero.
    // The opcode goes through the same division: sustain_lo 64 gives 64/127.
    EXPECT_FLOAT_EQ(region.sustain_lo, 1.0f / 127.0f);
    EXPECT_EQ(region.bpm_range.high, 500.0f);
    EXPECT_EQ(region.timer_range.high, std::numeric_limits<float>::max());
    EXPECT_EQ(region.xfout_key_range.low, 127);
    EXPECT_EQ(region.xfout_vel_range.low, 1.0f);
    // The two crossfade defaults have no width and sit at opposite ends, 0 for fading in and 1 for
    // fading out, whereas the plain controller condition below spans everything from 0 to 1.
    // Swapping or merging these defaults would change every controller that has no entry of its
    // own.
    EXPECT_EQ(region.xfin_cc_range.getDefault(), (Range<float>{0.0f, 0.0f}));
    EXPECT_EQ(region.xfout_cc_range.getDefault(), (Range<float>{1.0f, 1.0f}));
    EXPECT_EQ(region.cc_range.getDefault(), (Range<float>{0.0f, 1.0f}));
    EXPECT_EQ(region.pitch_keycenter, 60);
    EXPECT_EQ(region.pitch_keytrack, 100.0f);
    EXPECT_EQ(region.bend_up, 200.0f);
    EXPECT_EQ(region.bend_down, -200.0f);
    // A single gain of 1 exists from the start, at index 0.
    EXPECT_EQ(region.gainToEffect, std::vector<float>{1.0f});
    // With one element in use and room for at least five, four more gains can be appended without
    // the vector reallocating. The check works because the region is constructed in place: a
    // copied vector need not keep spare capacity.
    EXPECT_GE(region.gainToEffect.capacity(), 5u);
    EXPECT_EQ(region.amplitudeEG.sustain, 1.0f);
    EXPECT_FLOAT_EQ(region.amplitudeEG.release, 0.001f);
    // None of these optional parts may exist until an opcode asks for it. The five are joined by
    // OR, so a failure here says that one is present but not which.
    EXPECT_FALSE(region.pitchEG || region.filterEG || region.amplitudeLFO || region.pitchLFO ||
                 region.filterLFO);
    EXPECT_TRUE(region.filters.empty() && region.equalizers.empty() && region.lfos.empty() &&
                region.flexEGs.empty() && region.connections.empty());
    EXPECT_EQ(region.parent, nullptr);
}

// These records are built on their own, outside a region, to pin what a newly added filter, band,
// LFO or envelope starts with before its opcodes are applied.
TEST(SfzRegionDefaults, DescriptionRecordsHoldTheirDefaults)
{
    const FilterDescription filter;
    EXPECT_EQ(filter.type, FilterShape::lpf_2p);
    EXPECT_EQ(filter.keycenter, 60);
    const EQDescription band;
    EXPECT_EQ(band.bandwidth, 1.0f);
    EXPECT_EQ(band.type, EqShape::Peak);
    const LFODescription lfo;
    // The size is asserted first because sub[0] is read next, and indexing an empty vector is
    // undefined behaviour. An LFO thus starts with exactly one sub-wave.
    ASSERT_EQ(lfo.sub.size(), 1u);
    EXPECT_EQ(lfo.sub[0].wave, 0);
    EXPECT_EQ(lfo.sub[0].ratio, 1.0f);
    EXPECT_EQ(lfo.sub[0].scale, 1.0f);
    EXPECT_FALSE(lfo.seq.has_value());
    // An unset key equals a default-constructed ModKey, and its region number is -1, so it cannot
    // be mistaken for one that belongs to region 0.
    EXPECT_EQ(lfo.freqKey, ModKey());
    EXPECT_EQ(lfo.freqKey.region(), -1);
    const EGDescription eg;
    // A bare record has a release of 0, while the amplitudeEG of a new region above holds 0.001.
    // The two defaults differ on purpose of the tests, so changing one must not drag the other
    // along.
    EXPECT_EQ(eg.release, 0.0f);
    EXPECT_EQ(eg.sustain, 1.0f);
}

TEST(SfzRegionDefaults, ControllerMapInsertsInSortedPlaces)
{
    CCMap<float> map(0.25f);
    // The subscript alone is enough to add an entry, which takes the map's default of 0.25. Merely
    // reading a controller this way would therefore leave a trace in the map; getWithDefault is
    // the lookup used for reading. 7 goes in before 1 so that insertion order and sorted order
    // differ.
    map[7];
    map[1];
    map[64] = 3.0f;
    std::vector<int> numbers;
    for (const auto& [cc, value] : map)
        numbers.push_back(cc);
    // Appending at the end would give 7, 1, 64. The entry for 1 has to be placed in front of 7, so
    // iteration always meets the controllers in rising order.
    EXPECT_EQ(numbers, (std::vector<int>{1, 7, 64}));
    EXPECT_EQ(map.getWithDefault(7), 0.25f);
    EXPECT_EQ(map.getWithDefault(64), 3.0f);
}

// Each row holds the opcodes to parse in order, a getter and the number it must return. Getters
// return double so that one table covers integers, floats, flags and enumerators, and value_or(-9)
// makes an unset optional differ from the expected values. Order within a row matters: sw_lolast
// 40 then sw_hilast 45 gives 40 to 45, while a lone sw_lolast 40 sets the high end to 40 too.
// sw_last does not survive next to such a range, whichever came first. hikey -1 clears
// trigger_on_note and a later hikey 70 restores it, but use_timer_range stays set when lotimer 0
// follows 0.5.
const MemberCase playbackCases[] = {
    {{{"delay", "1.5"}}, [](const Region& r) -> double { return r.delay; }, 1.5},
    {{{"delay", "-2"}}, [](const Region& r) -> double { return r.delay; }, -2.0}, // kept
    {{{"delay", "abc"}}, [](const Region& r) -> double { return r.delay; }, 0.0},
    {{{"delay_oncc511", "1"}},
     [](const Region& r) -> double { return r.delayCC.getWithDefault(511); },
     1.0},
    {{{"offset", "1000"}}, [](const Region& r) -> double { return r.offset; }, 1000},
    {{{"offset_oncc3", "99999999999"}},
     [](const Region& r) -> double { return r.offsetCC.getWithDefault(3); },
     99999999999.0},
    {{{"end", "-5"}}, [](const Region& r) -> double { return r.end; }, 0},
    {{{"end", "9999999999"}}, [](const Region& r) -> double { return r.end; }, 2147483647},
    {{{"end_oncc1", "-100"}},
     [](const Region& r) -> double { return r.endCC.getWithDefault(1); },
     -100},
    {{{"loop_start", "-5"}}, [](const Region& r) -> double { return r.loop_range.low; }, 0},
    {{{"loopstart", "44"}}, [](const Region& r) -> double { return r.loop_range.low; }, 44},
    {{{"loop_end", "9999999999"}},
     [](const Region& r) -> double { return r.loop_range.high; },
     2147483647},
    {{{"loop_length_oncc4", "7"}},
     [](const Region& r) -> double { return r.loopEndCC.getWithDefault(4); },
     7},
    {{{"loop_crossfade", "0"}}, [](const Region& r) -> double { return r.loop_crossfade; }, 0.001},
    {{{"loop_crossfade", "5"}}, [](const Region& r) -> double { return r.loop_crossfade; }, 5.0},
    {{{"sample_quality", "11"}},
     [](const Region& r) -> double { return r.sample_quality.value_or(-9); },
     2},
    {{{"sample_quality", "4"}},
     [](const Region& r) -> double { return r.sample_quality.value_or(-9); },
     4},
    {{{"loop_count", "-1"}}, [](const Region& r) -> double { return r.loop_count.has_value(); }, 0},
    {{{"loop_count", "99999999999"}},
     [](const Region& r) -> double { return r.loop_count.value_or(0); },
     4294967295.0},
    // Oscillator
    {{{"oscillator", "auto"}}, [](const Region& r) -> double { return r.oscillator; }, -1},
    {{{"oscillator", "ON"}}, [](const Region& r) -> double { return r.oscillator; }, 1},
    {{{"oscillator", "off"}}, [](const Region& r) -> double { return r.oscillator; }, 0},
    {{{"oscillator", "Auto"}}, [](const Region& r) -> double { return r.oscillator; }, -1},
    {{{"oscillator_phase", "1.25"}},
     [](const Region& r) -> double { return r.oscillator_phase; },
     0.25},
    {{{"oscillator_phase", "-0.5"}},
     [](const Region& r) -> double { return r.oscillator_phase; },
     -1},
    {{{"oscillator_phase", "1e400"}},
     [](const Region& r) -> double { return r.oscillator_phase; },
     0},
    {{{"oscillator_mode", "3"}}, [](const Region& r) -> double { return r.oscillator_mode; }, 0},
    {{{"oscillator_multi", "20"}}, [](const Region& r) -> double { return r.oscillator_multi; }, 9},
    {{{"oscillator_multi", "0"}}, [](const Region& r) -> double { return r.oscillator_multi; }, 1},
    {{{"oscillator_mod_depth", "250"}},
     [](const Region& r) -> double { return r.oscillator_mod_depth; },
     2.5},
    {{{"oscillator_quality", "5"}},
     [](const Region& r) -> double { return r.oscillator_quality.has_value(); },
     0},
    // Grouping, polyphony and output
    {{{"group", "-3"}}, [](const Region& r) -> double { return r.group; }, -3},
    {{{"polyphony_group", "4294967296"}}, [](const Region& r) -> double { return r.group; }, 0},
    {{{"output", "20"}}, [](const Region& r) -> double { return r.output; }, 15},
    {{{"off_by", "x"}}, [](const Region& r) -> double { return r.off_by.has_value(); }, 0},
    {{{"offby", "2"}}, [](const Region& r) -> double { return r.off_by.value_or(-9); }, 2},
    {{{"off_time", "0.2"}},
     [](const Region& r) -> double { return static_cast<int>(r.off_mode); },
     2},
    {{{"off_time", "0.2"}}, [](const Region& r) -> double { return r.off_time; }, 0.2},
    {{{"polyphony", "300"}}, [](const Region& r) -> double { return r.polyphony; }, 256},
    {{{"note_polyphony", "0"}},
     [](const Region& r) -> double { return r.note_polyphony.value_or(-9); },
     1},
    {{{"note_selfmask", "off"}},
     [](const Region& r) -> double { return static_cast<int>(r.note_selfmask); },
     1},
    {{{"rt_dead", "on"}}, [](const Region& r) -> double { return r.rt_dead; }, 1},
    {{{"rt_dead", "yes"}}, [](const Region& r) -> double { return r.rt_dead; }, 0},
    // Keys, velocities and conditions
    {{{"key", "c4"}}, [](const Region& r) -> double { return r.key_range.low; }, 60},
    {{{"key", "c4"}}, [](const Region& r) -> double { return r.key_range.high; }, 60},
    {{{"pitch_keycenter", "10"}, {"key", "Bb3"}},
     [](const Region& r) -> double { return r.pitch_keycenter; },
     58},
    {{{"key", "200"}}, [](const Region& r) -> double { return r.key_range.low; }, 60},
    {{{"key", "200"}}, [](const Region& r) -> double { return r.trigger_on_note; }, 0},
    {{{"hikey", "-1"}}, [](const Region& r) -> double { return r.key_range.high; }, 127},
    {{{"hikey", "-1"}}, [](const Region& r) -> double { return r.trigger_on_note; }, 0},
    {{{"hikey", "-1"}, {"hikey", "70"}},
     [](const Region& r) -> double { return r.trigger_on_note; },
     1},
    {{{"lokey", "g#9"}}, [](const Region& r) -> double { return r.key_range.low; }, 0},
    {{{"lokey", "g9"}}, [](const Region& r) -> double { return r.key_range.low; }, 127},
    {{{"lovel", "64"}}, [](const Region& r) -> double { return r.vel_range.low; }, 64.0 / 127.0},
    {{{"hivel", "127"}}, [](const Region& r) -> double { return r.vel_range.high; }, 1.0},
    {{{"hivel", "63"}},
     [](const Region& r) -> double { return r.vel_range.high; },
     std::nextafter(64.0f / 127.0f, 0.0f)},
    {{{"lobend", "-8192"}},
     [](const Region& r) -> double { return r.bend_range.low; },
     -8192.0 / 8191.0},
    {{{"hibend", "4095.5"}},
     [](const Region& r) -> double { return r.bend_range.high; },
     4095.5 / 8191.0},
    {{{"hiprog", "128"}}, [](const Region& r) -> double { return r.program_range.high; }, 127},
    {{{"loprog", "5"}}, [](const Region& r) -> double { return r.program_range.low; }, 5},
    {{{"hichanaft", "127"}}, [](const Region& r) -> double { return r.chanaft_range.high; }, 1},
    {{{"lopolyaft", "127"}}, [](const Region& r) -> double { return r.polyaft_range.low; }, 1},
    {{{"hibpm", "600"}}, [](const Region& r) -> double { return r.bpm_range.high; }, 600},
    {{{"lorand", "0.25"}}, [](const Region& r) -> double { return r.rand_range.low; }, 0.25},
    {{{"lotimer", "0"}}, [](const Region& r) -> double { return r.use_timer_range; }, 0},
    {{{"lotimer", "0.5"}, {"lotimer", "0"}},
     [](const Region& r) -> double { return r.use_timer_range; },
     1},
    {{{"hitimer", "-1"}}, [](const Region& r) -> double { return r.timer_range.high; }, floatMax},
    {{{"hitimer", "-1"}}, [](const Region& r) -> double { return r.use_timer_range; }, 0},
    {{{"hitimer", "2"}}, [](const Region& r) -> double { return r.use_timer_range; }, 1},
    {{{"locc7", "10"}},
     [](const Region& r) -> double { return r.cc_range.getWithDefault(7).low; },
     10.0 / 127.0},
    {{{"locc7", "10"}},
     [](const Region& r) -> double { return r.cc_range.getWithDefault(7).high; },
     1.0},
    {{{"hicc7", "126"}},
     [](const Region& r) -> double { return r.cc_range.getWithDefault(7).high; },
     std::nextafter(1.0f, 0.0f)},
    {{{"hihdcc300", "0.5"}},
     [](const Region& r) -> double { return r.cc_range.getWithDefault(300).high; },
     0.5},
    {{{"lorealcc2", "0.5"}},
     [](const Region& r) -> double { return r.cc_range.getWithDefault(2).low; },
     0.5},
    {{{"lochan", "3"}, {"hichan", "4"}},
     [](const Region& r) -> double { return r.connections.size(); },
     0},
    // Keyswitches
    {{{"sw_last", "c2"}}, [](const Region& r) -> double { return r.sw_last.value_or(0); }, 36},
    {{{"sw_last", "c2"}}, [](const Region& r) -> double { return r.usesKeySwitches; }, 1},
    {{{"sw_last", "c2"}, {"sw_last", "x"}},
     [](const Region& r) -> double { return r.usesKeySwitches; },
     0},
    {{{"sw_lolast", "40"}}, [](const Region& r) -> double { return r.keyswitchRange.high; }, 40},
    {{{"sw_lolast", "40"}, {"sw_hilast", "45"}},
     [](const Region& r) -> double { return r.keyswitchRange.low; },
     40},
    {{{"sw_lolast", "40"}, {"sw_hilast", "45"}},
     [](const Region& r) -> double { return r.keyswitchRange.high; },
     45},
    {{{"sw_lolast", "40"}, {"sw_last", "50"}},
     [](const Region& r) -> double { return r.sw_last.has_value(); },
     0},
    {{{"sw_last", "50"}, {"sw_hilast", "45"}},
     [](const Region& r) -> double { return r.sw_last.has_value(); },
     0},
    {{{"sw_hilast", "45"}}, [](const Region& r) -> double { return r.keyswitchRange.low; }, 45},
    {{{"sw_lolast", "40"}, {"sw_down", "x"}},
     [](const Region& r) -> double { return r.usesKeySwitches; },
     0},
    {{{"sw_down", "d3"}}, [](const Region& r) -> double { return r.sw_down.value_or(0); }, 50},
    {{{"sw_down", "d3"}}, [](const Region& r) -> double { return r.usesKeySwitches; }, 1},
    {{{"sw_up", "200"}}, [](const Region& r) -> double { return r.sw_up.has_value(); }, 0},
    {{{"sw_previous", "e4"}},
     [](const Region& r) -> double { return r.usesPreviousKeySwitches; },
     1},
    {{{"sw_default", "x"}}, [](const Region& r) -> double { return r.sw_default.value_or(0); }, 60},
    {{{"sw_vel", "previous"}},
     [](const Region& r) -> double { return static_cast<int>(r.sw_vel); },
     1},
    {{{"sw_lokey", "1"}, {"sw_hikey", "2"}},
     [](const Region& r) -> double { return r.usesKeySwitches; },
     0},
    // Pedals, sequence and trigger
    {{{"sustain_sw", "off"}}, [](const Region& r) -> double { return r.sustain_sw; }, 0},
    {{{"sustain_sw", "off"}, {"sustain_sw", "maybe"}},
     [](const Region& r) -> double { return r.sustain_sw; },
     1},
    {{{"sustain_cc", "128"}}, [](const Region& r) -> double { return r.sustain_cc; }, 64},
    {{{"sostenuto_cc", "67"}}, [](const Region& r) -> double { return r.sostenuto_cc; }, 67},
    {{{"sustain_lo", "64"}}, [](const Region& r) -> double { return r.sustain_lo; }, 64.0 / 127.0},
    {{{"seq_length", "101"}}, [](const Region& r) -> double { return r.seq_length; }, 1},
    {{{"seq_position", "3"}}, [](const Region& r) -> double { return r.seq_position; }, 3},
    {{{"seq_position", "0"}}, [](const Region& r) -> double { return r.seqPositionGiven; }, 1},
    {{{"trigger", "release_key"}},
     [](const Region& r) -> double { return static_cast<int>(r.trigger); },
     2},
    {{{"start_locc64", "64"}},
     [](const Region& r) -> double { return r.start_cc_range.getWithDefault(64).low; },
     64.0 / 127.0},
    {{{"on_hicc64", "100"}}, [](const Region& r) -> double { return r.trigger_on_cc; }, 1},
    {{{"start_hihdcc1", "0.5"}},
     [](const Region& r) -> double { return r.start_cc_range.getWithDefault(1).high; },
     0.5},
    {{{"locc1", "5"}}, [](const Region& r) -> double { return r.trigger_on_cc; }, 0},
};

// An upper bound given in 7-bit steps reaches to just below the next step, so that values between
// two steps still belong to it: hivel 63 expects the float before 64/127 and hicc7 126 the one
// before 1.0, while hivel 127 is 1.0 itself. Lower bounds are plain quotients, lovel 64 giving
// 64/127. The hd forms are already fractions, so 0.5 stays 0.5. Note names count c4 as 60, which
// makes c2 36 and g9 127; g#9 would be 128, so lokey falls back to 0.
TEST_P(MemberTable, PlaybackKeyAndSwitchOpcodes)
{
    // GetParam() is one row of the table. The rows show that out-of-range numbers are not all
    // treated alike: output 20 is cut to 15 and oscillator_multi 0 is raised to 1, but sustain_cc
    // 128 yields the default 64, and oscillator_phase 1.25 wraps to 0.25 while -0.5 becomes -1. A
    // new opcode needs a row for its own behaviour at each end.
    expectMember(GetParam());
}
// Test names are built from this prefix and the row's index, as in
// SfzRegionPlayback/MemberTable.PlaybackKeyAndSwitchOpcodes/0, so inserting a row renumbers all
// those after it.
INSTANTIATE_TEST_SUITE_P(SfzRegionPlayback, MemberTable, ::testing::ValuesIn(playbackCases));

TEST(SfzRegionPlayback, SampleNamesGetTheDefaultPathAndForwardSlashes)
{
    Region region(0, "samples/");
    // The raw pointer is kept only for the comparison at the end. The region goes on owning the
    // object.
    const FileId* identity = region.sampleId.get();
    // The C++ literal holds one backslash. The path is put in front and the separator turned
    // round, so "samples/" and the value join to samples/drums/kick.wav.
    EXPECT_TRUE(region.parseOpcode(Opcode("sample", "drums\\kick.wav")));
    EXPECT_EQ(region.sampleId->filename(), "samples/drums/kick.wav");
    EXPECT_TRUE(region.parseOpcode(Opcode("sample", "")));
    EXPECT_EQ(region.sampleId->filename(), "samples/drums/kick.wav");
    // Generators are taken as they stand, blanks stripped; the shared identity stays the same.
    Opcode generator("sample", "x");
    // The value is assigned to the member after construction, so the space, tab and vertical tab
    // reach parseOpcode exactly as written here, whatever the constructor does with its text.
    generator.value = " \t*sine \v";
    EXPECT_TRUE(region.parseOpcode(generator));
    EXPECT_EQ(region.sampleId->filename(), "*sine");
    // Parsing has to change the existing FileId in place. If it put a new object there, whoever
    // had taken the pointer earlier would keep looking at the old name.
    EXPECT_EQ(region.sampleId.get(), identity);
}

TEST(SfzRegionPlayback, DirectionSetsOnlyTheReverseFlag)
{
    Region region(0);
    EXPECT_TRUE(region.parseOpcode(Opcode("direction", "reverse")));
    // The name is set after the direction on purpose: storing a new file name must carry the
    // reverse flag over, so the two opcodes can come in either order.
    EXPECT_TRUE(region.parseOpcode(Opcode("sample", "a.wav")));
    EXPECT_EQ(region.sampleId->filename(), "a.wav");
    EXPECT_TRUE(region.sampleId->isReverse());
    // The capital R matters. The text is matched case-sensitively here, unlike the oscillator's
    // "ON", so it counts as anything other than "reverse" and switches the flag off. The opcode is
    // still reported as taken.
    EXPECT_TRUE(region.parseOpcode(Opcode("direction", "Reverse")));
    EXPECT_FALSE(region.sampleId->isReverse());
    EXPECT_EQ(region.sampleId->filename(), "a.wav");
}

TEST(SfzRegionPlayback, CountMakesOneShotUntilALaterLoopMode)
{
    // One opcode writes two members: the number goes to count, and loop_mode becomes OneShot as a
    // side effect.
    Region region = regionWith({{"count", "3"}});
    EXPECT_EQ(region.count, 3u);
    EXPECT_EQ(region.loop_mode, LoopBehaviour::OneShot);
    // The later opcode wins over the mode that count implied. In the other order, count would be
    // the last to write loop_mode.
    region.parseOpcode(Opcode("loop_mode", "loop_continuous"));
    EXPECT_EQ(region.loop_mode, LoopBehaviour::LoopContinuous);
    // The side effect does not depend on a usable number, so even a negative count turns the
    // region into a one-shot.
    EXPECT_EQ(regionWith({{"count", "-3"}}).loop_mode, LoopBehaviour::OneShot);

    // Capture starts only now, so the text compared below comes from the bogus value alone and not
    // from the opcodes parsed earlier in this test.
    instruments::test::startLogCapture();
    region.parseOpcode(Opcode("loop_mode", "bogus"));
    EXPECT_EQ(instruments::test::endLogCapture(), "Unknown loop mode: bogus\n");
    // An unknown text empties the optional. It does not keep the LoopContinuous stored just
    // before, so a misspelt mode behaves like none given.
    EXPECT_FALSE(region.loop_mode.has_value());
}

// Each opcode appears twice, first with a known text that moves the member off its default and
// then with an unknown one. Only in this way can the final values show that the second text was
// stored as the fallback and not just ignored.
TEST(SfzRegionPlayback, UnknownEnumerationTextsWarnAndStoreTheRowsValue)
{
    // regionWith parses the opcodes while it builds the region, so capture has to be running
    // before that call.
    instruments::test::startLogCapture();
    const Region region = regionWith({{"off_mode", "normal"},
                                      {"off_mode", "slow"},
                                      {"trigger", "legato"},
                                      {"trigger", "Release"},
                                      {"sw_vel", "previous"},
                                      {"sw_vel", "next"}});
    // Six opcodes give three lines: the known texts are silent and the warnings follow opcode
    // order. "Release" is unknown because of its capital letter.
    EXPECT_EQ(instruments::test::endLogCapture(),
              "Unknown off mode: slow\nUnknown trigger value: Release\n"
              "Unknown velocity override: next\n");
    EXPECT_EQ(region.off_mode, OffStyle::Fast);
    EXPECT_EQ(region.trigger, TriggerKind::Attack);
    EXPECT_EQ(region.sw_vel, SwitchVelocity::Current);
}

TEST(SfzRegionPlayback, UnknownNamesAndLargeControllerNumbersAreRefusedUnchanged)
{
    // 511 is the highest controller number accepted, as delay_oncc511 in the table above shows,
    // and 512 is the first one refused. The other names have a known beginning with an unknown
    // rest, or lack the number they need, such as "lfo" and "delay_oncc".
    const std::pair<const char*, const char*> refused[] = {
        {"foo", "1"},
        {"ampeg_foo", "1"},
        {"delay_oncc512", "1"},
        {"locc600", "10"},
        {"start_hicc512", "1"},
        {"offset_oncc70000", "1"},
        {"pitcheg_foo", "1"},
        {"lfo", "1"},
        {"eg", "1"},
        {"delay_oncc", "1"},
        {"loop_end_oncc99999999999", "1"},
    };
    for (const auto& [name, value] : refused)
    {
        // A fresh region for each name, so that anything a refused opcode left behind is charged
        // to that name and cannot carry over to the next.
        Region region(0);
        EXPECT_FALSE(region.parseOpcode(Opcode(name, value))) << name;
        // Subscripting a CCMap inserts an entry, so the number must be checked before the map is
        // touched. Otherwise start_hicc512 would return false and still leave an entry behind.
        EXPECT_TRUE(region.delayCC.empty() && region.cc_range.empty() &&
                    region.start_cc_range.empty() && region.offsetCC.empty() &&
                    region.loopEndCC.empty())
            << name;
        // The flag guards start_hicc512, which must not arm the controller trigger, and pitchEG
        // guards pitcheg_foo, whose known prefix alone must not create the envelope.
        EXPECT_FALSE(region.trigger_on_cc || region.pitchEG) << name;
    }
}

TEST(SfzRegionPlayback, ControllerNumbersKeepTheirLowSixteenBits)
{
    // 65543 is 65536 + 7: names carry their numbers as 16-bit values.
    const Region region = regionWith({{"delay_oncc65543", "2"}});
    // The number is shortened before it is held against the limit of 511. 65543 therefore arrives
    // as 7 and is taken, while 70000 in the test above arrives as 4464 and is refused.
    EXPECT_EQ(region.delayCC.getWithDefault(7), 2.0f);
}

TEST(SfzRegionPlayback, UncleanedOpcodesAreTakenAsWritten)
{
    Region region(0);
    // With false as the second argument the name is looked up exactly as spelt, and the capital V
    // matches no row. With true it is first brought to its canonical form, so the same opcode
    // reaches volume.
    EXPECT_FALSE(region.parseOpcode(Opcode("Volume", "3"), false));
    EXPECT_TRUE(region.parseOpcode(Opcode("Volume", "3"), true));
    EXPECT_EQ(region.volume, 3.0f);
}
} // namespace
} // namespace sfz::test
