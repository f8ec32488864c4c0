// Region modulation: controller-modulation opcodes building one connection per (controller,
// target), the depth lookups, the classic and flexible envelope opcodes and the LFO opcodes with
// their connections, growth and refusals.
#include "RegionTestSupport.h"

namespace sfz::test
{
namespace
{
using Connection = Region::Connection;

// The four opcodes name the same controller and target, so each parse must find the connection the
// first one made and fill in its own part: depth, curve, smoothing or step. A parser that appended
// blindly would leave four.
TEST(SfzRegionModulation, FourControllerFormsBuildOneConnection)
{
    Region region(3);
    for (const auto& [name, value] : {std::pair{"volume_oncc7", "-6"},
                                      {"volume_curvecc7", "3"},
                                      {"volume_smoothcc7", "10"},
                                      {"gain_stepcc7", "2"}})
        EXPECT_TRUE(region.parseOpcode(Opcode(name, value))) << name;
    ASSERT_EQ(region.connections.size(), 1u);
    const Connection& connection = region.connections[0];
    EXPECT_EQ(connection.source.id(), ModId::Controller);
    // An ordinary controller is shared by all regions, so its source key has region -1, while the
    // target key carries the id 3 given to the constructor.
    EXPECT_EQ(connection.source.region(), -1);
    EXPECT_EQ(connection.target, ModKey(ModId::Volume, 3));
    EXPECT_EQ(connection.sourceDepth, -6.0f);
    EXPECT_EQ(connection.source.parameters().cc, 7);
    EXPECT_EQ(connection.source.parameters().curve, 3);
    EXPECT_EQ(connection.source.parameters().smooth, 10);
    EXPECT_EQ(connection.source.parameters().step, 2.0f);
    EXPECT_EQ(region.ccModDepth(7, ModId::Volume), -6.0f);
    EXPECT_EQ(region.ccModParameters(7, ModId::Volume)->curve, 3);
    // A lookup for another target or another controller gives no value, which callers can tell
    // apart from a depth of 0.
    EXPECT_FALSE(region.ccModDepth(7, ModId::Pitch).has_value());
    EXPECT_FALSE(region.ccModDepth(8, ModId::Volume).has_value());
}

// A row holds opcodes, a getter and the expected number. The fallback of -9 stands for a missing
// connection and matches no expected value. Percent opcodes are stored as fractions, so 50 becomes
// 0.5 and a position of -200 becomes -2. A step without a depth still makes a connection, with
// depth 0. Opcodes number filters and equalizers from 1 but lookups count from 0, so fil2 is index
// 1; a cutoff without a number means the first filter. Negative smoothing gives 0, as does curve
// 256.
const MemberCase controllerCases[] = {
    {{{"pan_oncc10", "50"}, {"pan_oncc10", "50"}},
     [](const Region& r) -> double { return r.connections.size(); },
     1},
    {{{"pan_oncc10", "50"}},
     [](const Region& r) -> double { return r.ccModDepth(10, ModId::Pan).value_or(-9); },
     0.5},
    {{{"pan_oncc10", "50"}, {"pan_oncc11", "50"}},
     [](const Region& r) -> double { return r.connections.size(); },
     2},
    {{{"volume_stepcc7", "2"}},
     [](const Region& r) -> double { return r.ccModDepth(7, ModId::Volume).value_or(-9); },
     0},
    {{{"width_stepcc7", "10"}},
     [](const Region& r) -> double { return r.ccModParameters(7, ModId::Width)->step; },
     0.1},
    {{{"amplitude_smoothcc1", "500"}},
     [](const Region& r) -> double { return r.ccModParameters(1, ModId::Amplitude)->smooth; },
     500},
    {{{"amplitude_smoothcc1", "-3"}},
     [](const Region& r) -> double { return r.ccModParameters(1, ModId::Amplitude)->smooth; },
     0},
    {{{"amplitude_cc1", "50"}},
     [](const Region& r) -> double { return r.ccModDepth(1, ModId::Amplitude).value_or(-9); },
     0.5},
    {{{"tune_oncc1", "100"}},
     [](const Region& r) -> double { return r.ccModDepth(1, ModId::Pitch).value_or(-9); },
     100},
    {{{"position_oncc2", "-200"}},
     [](const Region& r) -> double { return r.ccModDepth(2, ModId::Position).value_or(-9); },
     -2},
    {{{"fil2_gain_oncc3", "6"}},
     [](const Region& r) -> double { return r.ccModDepth(3, ModId::FilGain, 1).value_or(-9); },
     6},
    {{{"cutoff_cc1", "1200"}},
     [](const Region& r) -> double { return r.ccModDepth(1, ModId::FilCutoff, 0).value_or(-9); },
     1200},
    {{{"resonance3_oncc1", "3"}}, [](const Region& r) -> double { return r.filters.size(); }, 3},
    {{{"eq2_freqcc5", "100"}},
     [](const Region& r) -> double { return r.ccModDepth(5, ModId::EqFrequency, 1).value_or(-9); },
     100},
    {{{"eq1_bw_oncc5", "9"}},
     [](const Region& r) -> double { return r.ccModDepth(5, ModId::EqBandwidth, 0).value_or(-9); },
     9},
    {{{"eq1_gain_oncc5", "3"}},
     [](const Region& r) -> double { return r.ccModDepth(5, ModId::EqGain, 0).value_or(-9); },
     3},
    {{{"oscillator_detune_oncc1", "10"}},
     [](const Region& r) -> double
     { return r.ccModDepth(1, ModId::OscillatorDetune).value_or(-9); },
     10},
    {{{"oscillator_mod_depth_oncc1", "10"}},
     [](const Region& r) -> double
     { return r.ccModDepth(1, ModId::OscillatorModDepth).value_or(-9); },
     0.1},
    {{{"volume_curvecc1", "256"}},
     [](const Region& r) -> double { return r.ccModParameters(1, ModId::Volume)->curve; },
     0},
};

// A suite name of its own ties the test below to this table; with a shared fixture class, the
// instantiations would run one another's rows.
class ControllerTable : public MemberTable
{
};
// Runs once for each row of the table.
TEST_P(ControllerTable, ControllerModulationOpcodes)
{
    expectMember(GetParam());
}
// The rows are taken from the array itself, so a new row becomes a test without further code.
INSTANTIATE_TEST_SUITE_P(SfzRegionModulation, ControllerTable,
                         ::testing::ValuesIn(controllerCases));

// Controller 131 holds a value for a single note, so its source key carries the region's id where
// an ordinary controller has -1. The depth lookup takes the same arguments for both kinds.
TEST(SfzRegionModulation, PerNoteControllersBelongToTheRegion)
{
    Region region = regionWith({{"pitch_oncc131", "100"}, {"pitch_curvecc131", "2"}});
    ASSERT_EQ(region.connections.size(), 1u);
    EXPECT_EQ(region.connections[0].source.id(), ModId::PerVoiceController);
    EXPECT_EQ(region.connections[0].source.region(), region.id);
    EXPECT_EQ(region.connections[0].source.parameters().curve, 2);
    EXPECT_EQ(region.ccModDepth(131, ModId::Pitch), 100.0f);
    // Controller 138 is not one of them.
    region.parseOpcode(Opcode("pitch_oncc138", "5"));
    // Controller 138 makes a new connection, which is appended, so back() is the one to look at.
    EXPECT_EQ(region.connections.back().source.id(), ModId::Controller);
}

// Covers a controller number past 511, filter number 0 where numbering starts at 1, and a valid
// filter with a bad controller.
TEST(SfzRegionModulation, RefusedControllerOpcodesMakeNoConnection)
{
    std::vector<bool> taken;
    const Region region = regionWith(
        {{"pitch_oncc512", "100"}, {"cutoff0_oncc1", "100"}, {"cutoff2_oncc600", "100"}}, &taken);
    // The vector receives one flag per opcode, in the order given, telling whether the region
    // accepted it.
    EXPECT_EQ(taken, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(region.connections.empty());
    EXPECT_EQ(region.filters.size(), 2u); // the third opcode grew the list before its refusal
}

// Channel aftertouch is shared and has region -1, while polyphonic aftertouch belongs to the
// region.
TEST(SfzRegionModulation, AftertouchToCutoffGivesTwoConnections)
{
    const Region region = regionWith({{"cutoff1_chanaft", "1200"}, {"cutoff_polyaft", "-1200"}});
    ASSERT_EQ(region.connections.size(), 2u);
    EXPECT_EQ(region.connections[0].source, ModKey(ModId::ChannelAftertouch, -1));
    EXPECT_EQ(region.connections[1].source, ModKey(ModId::PolyAftertouch, 0));
    EXPECT_EQ(region.connections[0].target, ModKey(ModId::FilCutoff, 0, 0));
    // cutoff1 and cutoff without a number both mean the first filter, so the two targets must be
    // equal.
    EXPECT_EQ(region.connections[1].target, region.connections[0].target);
    EXPECT_EQ(region.connections[0].sourceDepth, 1200.0f);
    EXPECT_EQ(region.connections[1].sourceDepth, -1200.0f);
}

// Maps a source and a target to the key under which the strength of that connection can itself be
// modulated. The depth tests below rely on these keys.
TEST(SfzRegionModulation, DepthKeysFollowSourceAndTarget)
{
    const ModKey lfo(ModId::LFO, 4, 1);
    const ModKey eg(ModId::Envelope, 4, 2);
    EXPECT_EQ(ModKey::getSourceDepthKey(lfo, ModKey(ModId::Pan, 4)), ModKey(ModId::LFOPanDepth, 4));
    // The result keeps the target's index 2 and not the LFO's index 1, so depths for different
    // filters stay apart.
    EXPECT_EQ(ModKey::getSourceDepthKey(lfo, ModKey(ModId::FilCutoff, 4, 2)),
              ModKey(ModId::LFOFilCutoffDepth, 4, 2));
    // A flexible envelope may drive an LFO's frequency, and that pairing has a depth key of its
    // own.
    EXPECT_EQ(ModKey::getSourceDepthKey(eg, ModKey(ModId::LFOFrequency, 4, 0)),
              ModKey(ModId::EGLFOFrequencyDepth, 4, 0));
    EXPECT_EQ(ModKey::getSourceDepthKey(ModKey(ModId::PitchEG, 4), ModKey(ModId::Pitch, 4)),
              ModKey(ModId::PitchEGDepth, 4));
    // Pairs that are not supported give an undefined key. An LFO has no depth key for an LFO
    // frequency, and the amplitude LFO has none for pitch.
    EXPECT_FALSE(ModKey::getSourceDepthKey(lfo, ModKey(ModId::LFOFrequency, 4)).isDefined());
    EXPECT_FALSE(
        ModKey::getSourceDepthKey(ModKey(ModId::AmpLFO, 4), ModKey(ModId::Pitch, 4)).isDefined());
}

// Envelopes

const MemberCase envelopeCases[] = {
    {{{"ampeg_attack", "0.5"}},
     [](const Region& r) -> double { return r.amplitudeEG.attack; },
     0.5},
    {{{"ampeg_sustain", "abc"}},
     [](const Region& r) -> double { return r.amplitudeEG.sustain; },
     0},
    {{{"ampeg_sustain", "50"}},
     [](const Region& r) -> double { return r.amplitudeEG.sustain; },
     0.5},
    {{{"ampeg_release", "x"}},
     [](const Region& r) -> double { return r.amplitudeEG.release; },
     0.001},
    {{{"ampeg_start", "20"}}, [](const Region& r) -> double { return r.amplitudeEG.start; }, 0.2},
    {{{"ampeg_vel2attack", "-1"}},
     [](const Region& r) -> double { return r.amplitudeEG.vel2attack; },
     -1},
    {{{"ampeg_vel2sustain", "50"}},
     [](const Region& r) -> double { return r.amplitudeEG.vel2sustain; },
     0.5},
    {{{"ampeg_holdcc3", "2"}},
     [](const Region& r) -> double { return r.amplitudeEG.ccHold.getWithDefault(3).modifier; },
     2},
    {{{"ampeg_sustain_oncc3", "50"}},
     [](const Region& r) -> double { return r.amplitudeEG.ccSustain.getWithDefault(3).modifier; },
     0.5},
    {{{"ampeg_release_curvecc3", "4"}},
     [](const Region& r) -> double { return r.amplitudeEG.ccRelease.getWithDefault(3).curve; },
     4},
    {{{"ampeg_dynamic", "1"}}, [](const Region& r) -> double { return r.amplitudeEG.dynamic; }, 1},
    {{{"fileg_decay", "2"}}, [](const Region& r) -> double { return r.filterEG->decay; }, 2},
    {{{"fileg_veltodepth", "300"}},
     [](const Region& r) -> double { return r.connections.at(0).velToDepth; },
     300},
    {{{"pitcheg_delay", "1"}}, [](const Region& r) -> double { return r.pitchEG->sustain; }, 1},
    // Flexible envelopes
    {{{"eg1_level2", "1.5"}},
     [](const Region& r) -> double { return r.flexEGs.at(0).points.at(2).level; },
     1},
    {{{"eg1_sustain", "-3"}}, [](const Region& r) -> double { return r.flexEGs.at(0).sustain; }, 0},
    {{{"eg1_sustain", "200"}},
     [](const Region& r) -> double { return r.flexEGs.at(0).sustain; },
     200},
    {{{"eg1_dynamic", "on"}}, [](const Region& r) -> double { return r.flexEGs.at(0).dynamic; }, 1},
    {{{"eg1_shape1", "3"}},
     [](const Region& r) -> double { return r.flexEGs.at(0).points.at(1).shape(); },
     3},
    {{{"eg1_time1_oncc4", "0.5"}},
     [](const Region& r) -> double
     { return r.flexEGs.at(0).points.at(1).ccTime.getWithDefault(4); },
     0.5},
    {{{"eg1_level1_oncc4", "-2"}},
     [](const Region& r) -> double
     { return r.flexEGs.at(0).points.at(1).ccLevel.getWithDefault(4); },
     -1},
    {{{"eg1_pitch", "100"}},
     [](const Region& r) -> double { return r.connections.at(0).sourceDepth; },
     100},
    {{{"eg1_pan", "50"}},
     [](const Region& r) -> double { return r.connections.at(0).sourceDepth; },
     0.5},
    {{{"eg1_cutoff2", "1200"}}, [](const Region& r) -> double { return r.filters.size(); }, 2},
    {{{"eg1_cutoff", "1200"}},
     [](const Region& r) -> double { return r.connections.at(0).target.parameters().N; },
     0},
    {{{"eg1_eq2gain", "6"}}, [](const Region& r) -> double { return r.equalizers.size(); }, 2},
};

// Keeps the envelope rows in a suite of their own. Text that is not a number gives a fallback:
// "abc" as sustain gives 0 and "x" as release gives 0.001. The pitcheg_delay row reads the sustain
// on purpose, since creating that envelope must set it to 1.
class EnvelopeTable : public MemberTable
{
};
// The flexible rows also pin the limits: a level of 1.5 is held at 1, a controller level of -2 at
// -1, and a sustain point of -3 at 0. Getters use at(), so a missing envelope or point throws and
// fails the test without reading past the end.
TEST_P(EnvelopeTable, EnvelopeOpcodes)
{
    expectMember(GetParam());
}
INSTANTIATE_TEST_SUITE_P(SfzRegionEnvelopes, EnvelopeTable, ::testing::ValuesIn(envelopeCases));

// The pitch envelope does not exist until the first accepted pitcheg opcode, which creates it
// together with its connection to pitch.
TEST(SfzRegionEnvelopes, PitchEnvelopeIsCreatedWithItsConnection)
{
    Region region(2);
    EXPECT_TRUE(region.parseOpcode(Opcode("pitcheg_attack", "0.5")));
    ASSERT_TRUE(region.pitchEG.has_value());
    // The pitch envelope starts with release 0, unlike the amplitude envelope, whose release falls
    // back to 0.001.
    EXPECT_EQ(region.pitchEG->release, 0.0f);
    EXPECT_EQ(region.pitchEG->sustain, 1.0f);
    ASSERT_EQ(region.connections.size(), 1u);
    EXPECT_EQ(region.connections[0].source, ModKey(ModId::PitchEG, 2));
    EXPECT_EQ(region.connections[0].target, ModKey(ModId::Pitch, 2));
    // Depth 0 means the new envelope has no effect on pitch until a depth is given.
    EXPECT_EQ(region.connections[0].sourceDepth, 0.0f);
    EXPECT_TRUE(region.parseOpcode(Opcode("pitcheg_depth", "1200")));
    // The depth opcode must update the existing connection; a second one would apply the envelope
    // twice.
    ASSERT_EQ(region.connections.size(), 1u);
    EXPECT_EQ(region.connections[0].sourceDepth, 1200.0f);
}

// Covers an unknown name, controller 512 on a time and on a depth, and a depth for the amplitude
// envelope, which has none.
TEST(SfzRegionEnvelopes, UnknownEnvelopeOpcodesLeaveNoEnvelope)
{
    std::vector<bool> taken;
    const Region region = regionWith({{"pitcheg_foo", "1"},
                                      {"fileg_attack_oncc512", "1"},
                                      {"pitcheg_depth_oncc512", "1"},
                                      {"ampeg_depth_oncc1", "1"}},
                                     &taken);
    EXPECT_EQ(taken, (std::vector<bool>{false, false, false, false}));
    // A refused opcode must not leave an envelope behind, because its mere presence tells the
    // region that one is in use. Creation therefore has to wait until the opcode is known to be
    // good.
    EXPECT_FALSE(region.pitchEG.has_value());
    EXPECT_FALSE(region.filterEG.has_value());
    EXPECT_TRUE(region.connections.empty());
}

// The value and the curve come in separate opcodes, but both belong to controller 7 and must meet
// in one entry.
TEST(SfzRegionEnvelopes, EnvelopeControllerEntriesJoinValueAndCurve)
{
    const Region region =
        regionWith({{"ampeg_attack_oncc7", "0.2"}, {"ampeg_attack_curvecc7", "3"}});
    ASSERT_EQ(region.amplitudeEG.ccAttack.size(), 1u);
    EXPECT_EQ(region.amplitudeEG.ccAttack.getWithDefault(7), (ModifierCurvePair{0.2f, 3}));
}

// A depth set by controller takes two connections: the envelope drives the cutoff, and the
// controller drives the depth of that first connection.
TEST(SfzRegionEnvelopes, FilterEnvelopeDepthByController)
{
    const Region region = regionWith({{"fileg_depth_oncc1", "600"}});
    ASSERT_TRUE(region.filterEG.has_value());
    ASSERT_EQ(region.connections.size(), 2u);
    EXPECT_EQ(region.connections[0].source, ModKey(ModId::FilEG, 0));
    EXPECT_EQ(region.connections[0].target, ModKey(ModId::FilCutoff, 0, 0));
    // This key links the two. It equals the target of the second connection, and if they differed
    // the controller would move a depth that no envelope uses.
    EXPECT_EQ(region.connections[0].sourceDepthMod, ModKey(ModId::FilEGDepth, 0));
    EXPECT_EQ(region.connections[1].target, ModKey(ModId::FilEGDepth, 0));
    EXPECT_EQ(region.ccModDepth(1, ModId::FilEGDepth), 600.0f);
}

// Envelopes are numbered from 1 but points from 0. eg2_time3 therefore needs two envelopes, and
// point 3 needs four points in the second.
TEST(SfzRegionEnvelopes, FlexibleEnvelopesAndPointsGrowWithDefaults)
{
    const Region region = regionWith({{"eg2_time3", "0.1"}});
    ASSERT_EQ(region.flexEGs.size(), 2u);
    // The first envelope exists just to fill the gap and gets no points.
    EXPECT_TRUE(region.flexEGs[0].points.empty());
    ASSERT_EQ(region.flexEGs[1].points.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(region.flexEGs[1].points[i].time, 0.0f);
    EXPECT_EQ(region.flexEGs[1].points[3].time, 0.1f);
}

// flexAmpEG holds the index, counted from 0, of the first marked envelope, or nothing. With both
// marked it is 0; clearing the first moves it to 1, and clearing the second empties it. The marks
// of the other envelopes must therefore be remembered.
TEST(SfzRegionEnvelopes, AmplitudeFlagFollowsTheFirstMarkedEnvelope)
{
    Region region = regionWith({{"eg1_ampeg", "1"}, {"eg2_ampeg", "1"}});
    EXPECT_EQ(region.flexAmpEG, 0);
    region.parseOpcode(Opcode("eg1_ampeg", "0"));
    EXPECT_EQ(region.flexAmpEG, 1);
    region.parseOpcode(Opcode("eg2_ampeg", "off"));
    EXPECT_FALSE(region.flexAmpEG.has_value());
    // Marking an envelope as the amplitude envelope is a flag, not a modulation, so it adds no
    // connection.
    EXPECT_TRUE(region.connections.empty());
}

// Numbers in opcodes count from 1, so eg1_cutoff2 is envelope index 0 acting on filter index 1.
// The curve opcode joins the controller's connection, which keeps the total at two.
TEST(SfzRegionEnvelopes, FlexibleEnvelopeTargetDepthByController)
{
    const Region region = regionWith({{"eg1_cutoff2_oncc3", "600"}, {"eg1_cutoff2_curvecc3", "2"}});
    ASSERT_EQ(region.connections.size(), 2u);
    const Connection& envelope = region.connections[0];
    EXPECT_EQ(envelope.source, ModKey(ModId::Envelope, 0, 0));
    EXPECT_EQ(envelope.target, ModKey(ModId::FilCutoff, 0, 1));
    EXPECT_EQ(envelope.sourceDepthMod, ModKey(ModId::EGFilCutoffDepth, 0, 1));
    // The lookup needs the filter index as well, since every filter has a depth of its own.
    EXPECT_EQ(region.ccModDepth(3, ModId::EGFilCutoffDepth, 1), 600.0f);
    EXPECT_EQ(region.ccModParameters(3, ModId::EGFilCutoffDepth, 1)->curve, 2);
}

// A refusal may come after the list has grown. Envelope numbers 0 and 65 are rejected before
// anything is made, while a valid eg1 with a bad remainder leaves one envelope.
TEST(SfzRegionEnvelopes, FlexibleEnvelopeRefusals)
{
    const std::pair<const char*, int> refused[] = {
        // name, flexible envelopes left behind
        {"eg1_cutoff0", 1},   {"eg0_pitch", 0},         {"eg1_freq_lfo2", 1},
        {"eg1_freq_lfo0", 1}, {"eg1_time1_oncc512", 1}, {"eg1_pitch_oncc512", 1},
        {"eg65_time1", 0},    {"eg1_time128", 1},       {"eg1_foo", 1},
    };
    for (const auto& [name, envelopes] : refused)
    {
        std::vector<bool> taken;
        const Region region = regionWith({{name, "1"}}, &taken);
        EXPECT_FALSE(taken[0]) << name;
        EXPECT_EQ(region.flexEGs.size(), static_cast<std::size_t>(envelopes)) << name;
        // Whatever the list has grown to, a refused opcode must never leave a connection.
        EXPECT_TRUE(region.connections.empty()) << name;
    }
    // The frequency of the LFO after the last one present is a target.
    EXPECT_EQ(regionWith({{"eg1_freq_lfo1", "5"}}).connections.at(0).target,
              ModKey(ModId::LFOFrequency, 0, 0));
    // Points count from 0, so point 127 makes 128 points, the maximum. This is the accepted
    // neighbour of the eg1_time128 refused above.
    EXPECT_EQ(regionWith({{"eg1_time127", "1"}}).flexEGs.at(0).points.size(), maxFlexEGPoints);
}

// LFOs

const MemberCase lfoCases[] = {
    {{{"amplfo_freq", "5"}}, [](const Region& r) -> double { return r.amplitudeLFO->freq; }, 5},
    {{{"amplfo_freq", "5"}},
     [](const Region& r) -> double { return r.amplitudeLFO->sub.at(0).wave; },
     1},
    {{{"amplfo_depth", "20"}},
     [](const Region& r) -> double { return r.connections.at(0).sourceDepth; },
     20},
    {{{"pitchlfo_wave", "13"}},
     [](const Region& r) -> double { return r.pitchLFO->sub.at(0).wave; },
     0},
    {{{"pitchlfo_fade", "2"}}, [](const Region& r) -> double { return r.pitchLFO->fade; }, 2},
    {{{"fillfo_delay", "3"}}, [](const Region& r) -> double { return r.filterLFO->delay; }, 3},
    {{{"fillfo_freq", "1"}},
     [](const Region& r) -> double { return static_cast<int>(r.filterLFO->freqKey.id()); },
     35},
    {{{"amplfo_freqcc1", "2"}},
     [](const Region& r) -> double { return r.ccModDepth(1, ModId::AmpLFOFrequency).value_or(-9); },
     2},
    {{{"pitchlfo_freqchanaft", "3"}},
     [](const Region& r) -> double { return r.connections.at(0).sourceDepth; },
     3},
    {{{"lfo1_beats", "2"}}, [](const Region& r) -> double { return r.lfos.at(0).beats; }, 2},
    {{{"lfo1_phase", "1.25"}}, [](const Region& r) -> double { return r.lfos.at(0).phase0; }, 0.25},
    {{{"lfo1_count", "-3"}}, [](const Region& r) -> double { return r.lfos.at(0).count; }, 0},
    {{{"lfo1_count", "5000"}}, [](const Region& r) -> double { return r.lfos.at(0).count; }, 5000},
    {{{"lfo1_delay_oncc2", "0.5"}},
     [](const Region& r) -> double { return r.lfos.at(0).delayCC.getWithDefault(2); },
     0.5},
    {{{"lfo1_fade_oncc2", "0.5"}},
     [](const Region& r) -> double { return r.lfos.at(0).fadeCC.getWithDefault(2); },
     0.5},
    {{{"lfo2_freq_oncc1", "3"}},
     [](const Region& r) -> double { return r.ccModDepth(1, ModId::LFOFrequency, 1).value_or(-9); },
     3},
    {{{"lfo1_beats_oncc1", "4"}},
     [](const Region& r) -> double { return r.ccModDepth(1, ModId::LFOBeats, 0).value_or(-9); },
     4},
    {{{"lfo1_phase_oncc1", "0.5"}},
     [](const Region& r) -> double { return r.ccModDepth(1, ModId::LFOPhase, 0).value_or(-9); },
     0.5},
    {{{"lfo1_wave2", "20"}},
     [](const Region& r) -> double { return r.lfos.at(0).sub.at(1).wave; },
     0},
    {{{"lfo1_wave", "3"}},
     [](const Region& r) -> double { return r.lfos.at(0).sub.at(0).wave; },
     3},
    {{{"lfo1_offset2", "0.5"}},
     [](const Region& r) -> double { return r.lfos.at(0).sub.at(1).offset; },
     0.5},
    {{{"lfo1_ratio", "2"}},
     [](const Region& r) -> double { return r.lfos.at(0).sub.at(0).ratio; },
     2},
    {{{"lfo1_scale3", "x"}},
     [](const Region& r) -> double { return r.lfos.at(0).sub.at(2).scale; },
     1},
    {{{"lfo1_steps", "200"}},
     [](const Region& r) -> double { return r.lfos.at(0).seq->size(); },
     128},
    {{{"lfo1_steps", "4"}, {"lfo1_step6", "50"}},
     [](const Region& r) -> double { return r.lfos.at(0).seq->size(); },
     6},
    {{{"lfo1_steps", "4"}, {"lfo1_step6", "50"}},
     [](const Region& r) -> double { return r.lfos.at(0).seq->at(5); },
     0.5},
    {{{"lfo1_steps", "8"}, {"lfo1_steps", "2"}},
     [](const Region& r) -> double { return r.lfos.at(0).seq->size(); },
     2},
    {{{"lfo1_volume", "3"}},
     [](const Region& r) -> double { return r.connections.at(0).sourceDepth; },
     3},
    {{{"lfo1_width", "50"}},
     [](const Region& r) -> double { return r.connections.at(0).sourceDepth; },
     0.5},
    {{{"lfo1_eq2freq", "100"}}, [](const Region& r) -> double { return r.equalizers.size(); }, 2},
};

// Keeps the LFO rows in a suite of their own. LFO numbers, their wave numbers and step numbers
// count from 1, so lfo1_offset2 lands in entry 1 of the first LFO. A phase of 1.25 wraps to 0.25,
// and an unknown wave 13 or 20 falls back to 0.
class LFOTable : public MemberTable
{
};
// The step rows show how the sequence is sized. 200 steps are held at 128; after lfo1_steps=4,
// setting step 6 grows the sequence to 6 and puts 0.5 at index 5; a later, smaller step count
// shrinks it from 8 to 2.
TEST_P(LFOTable, LFOOpcodes)
{
    expectMember(GetParam());
}
INSTANTIATE_TEST_SUITE_P(SfzRegionLFOs, LFOTable, ::testing::ValuesIn(lfoCases));

// As with the pitch envelope, the first accepted opcode creates both the LFO and its connection,
// here to volume, and the depth opcode then changes that same connection.
TEST(SfzRegionLFOs, AmplitudeLFOIsCreatedWithItsConnection)
{
    Region region = regionWith({{"amplfo_freq", "5"}});
    ASSERT_EQ(region.connections.size(), 1u);
    EXPECT_EQ(region.connections[0].source, ModKey(ModId::AmpLFO, 0));
    EXPECT_EQ(region.connections[0].target, ModKey(ModId::Volume, 0));
    // Setting a frequency alone must not be audible, so the depth stays 0 until it is given.
    EXPECT_EQ(region.connections[0].sourceDepth, 0.0f);
    region.parseOpcode(Opcode("amplfo_depth", "3"));
    ASSERT_EQ(region.connections.size(), 1u);
    EXPECT_EQ(region.connections[0].sourceDepth, 3.0f);
    // The key is how the LFO finds modulation of its frequency, so it must be in place although no
    // such modulation has been set.
    EXPECT_EQ(region.amplitudeLFO->freqKey, ModKey(ModId::AmpLFOFrequency, 0));
}

// The three opcodes cover an unknown name, a controller past 511 and a phase, which these named
// LFOs do not take, although the numbered ones do.
TEST(SfzRegionLFOs, UnknownLFOOpcodesLeaveNoLFO)
{
    std::vector<bool> taken;
    const Region region = regionWith(
        {{"pitchlfo_foo", "1"}, {"amplfo_depth_oncc512", "1"}, {"fillfo_phase", "1"}}, &taken);
    EXPECT_EQ(taken, (std::vector<bool>{false, false, false}));
    // The three LFOs are optional, and none may exist after its opcode was refused.
    EXPECT_FALSE(region.pitchLFO || region.amplitudeLFO || region.filterLFO);
    EXPECT_TRUE(region.connections.empty());
}

// Aftertouch does not drive the cutoff here. It drives the depth with which the filter LFO does,
// hence two connections joined by the FilLFODepth key.
TEST(SfzRegionLFOs, DepthByChannelAftertouch)
{
    const Region region = regionWith({{"fillfo_depthchanaft", "600"}});
    ASSERT_EQ(region.connections.size(), 2u);
    EXPECT_EQ(region.connections[0].source, ModKey(ModId::FilLFO, 0));
    EXPECT_EQ(region.connections[0].sourceDepthMod, ModKey(ModId::FilLFODepth, 0));
    EXPECT_EQ(region.connections[1].source, ModKey(ModId::ChannelAftertouch, -1));
    EXPECT_EQ(region.connections[1].target, ModKey(ModId::FilLFODepth, 0));
    // The 600 belongs to the aftertouch connection; it is the amount added to the depth at full
    // pressure and not the LFO's own depth.
    EXPECT_EQ(region.connections[1].sourceDepth, 600.0f);
}

// Has the same two-connection shape as the aftertouch case, with controller 1 as the source of the
// depth.
TEST(SfzRegionLFOs, DepthByController)
{
    const Region region = regionWith({{"pitchlfo_depthcc1", "50"}});
    ASSERT_EQ(region.connections.size(), 2u);
    EXPECT_EQ(region.connections[0].sourceDepthMod, ModKey(ModId::PitchLFODepth, 0));
    EXPECT_EQ(region.ccModDepth(1, ModId::PitchLFODepth), 50.0f);
}

// lfo3_freq makes three LFOs. The first two fill the gap with defaults, and the third gets its
// value and its keys.
TEST(SfzRegionLFOs, NumberedLFOsGrowWithDefaultsAndTargetKeys)
{
    const Region region = regionWith({{"lfo3_freq", "2"}});
    ASSERT_EQ(region.lfos.size(), 3u);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(region.lfos[i].freq, 0.0f);
        // Even an unused LFO has one wave entry, so code may read the first entry without
        // checking. Its wave is 0, whereas the amplitude LFO starts with 1.
        EXPECT_EQ(region.lfos[i].sub.at(0).wave, 0);
        // An LFO that was never addressed has no keys, so nothing is looked up for it.
        EXPECT_FALSE(region.lfos[i].freqKey.isDefined());
    }
    EXPECT_EQ(region.lfos[2].freq, 2.0f);
    EXPECT_EQ(region.lfos[2].freqKey, ModKey(ModId::LFOFrequency, 0, 2));
    // The beats and phase keys are set as well, although the opcode gave just a frequency. Keys
    // come with addressing the LFO, not with the single setting.
    EXPECT_EQ(region.lfos[2].beatsKey, ModKey(ModId::LFOBeats, 0, 2));
    EXPECT_EQ(region.lfos[2].phaseKey, ModKey(ModId::LFOPhase, 0, 2));
    // A numbered LFO has no fixed target, so unlike the amplitude LFO it gets no connection until
    // an opcode names one.
    EXPECT_TRUE(region.connections.empty());
}

// One opcode can grow two lists: lfo2_cutoff3 needs two LFOs and three filters, and its connection
// uses the indices 1 and 2.
TEST(SfzRegionLFOs, NumberedLFOTargetsGrowFiltersAndConnect)
{
    const Region region = regionWith({{"lfo2_cutoff3", "1200"}});
    EXPECT_EQ(region.lfos.size(), 2u);
    EXPECT_EQ(region.filters.size(), 3u);
    ASSERT_EQ(region.connections.size(), 1u);
    EXPECT_EQ(region.connections[0].source, ModKey(ModId::LFO, 0, 1));
    EXPECT_EQ(region.connections[0].target, ModKey(ModId::FilCutoff, 0, 2));
    EXPECT_EQ(region.connections[0].sourceDepth, 1200.0f);

    const Region modulated = regionWith({{"lfo1_pitch_oncc2", "100"}});
    ASSERT_EQ(modulated.connections.size(), 2u);
    // The controller case gives the LFO's connection a depth key, and the lookup below finds the
    // controller's 100 under that same key.
    EXPECT_EQ(modulated.connections[0].sourceDepthMod, ModKey(ModId::LFOPitchDepth, 0));
    EXPECT_EQ(modulated.ccModDepth(2, ModId::LFOPitchDepth), 100.0f);
}

// LFO numbers 0, 65 and 99999999999 leave nothing behind; the last is too large for 32 bits and
// must not wrap to a small valid number. The other names start with a valid lfo1, which is created
// before the rest is refused.
TEST(SfzRegionLFOs, NumberedLFORefusals)
{
    const std::pair<const char*, int> refused[] = {
        // name, LFOs left behind
        {"lfo0_freq", 0},  {"lfo1_wave9", 1},   {"lfo1_wave0", 1},     {"lfo1_step129", 1},
        {"lfo1_step0", 1}, {"lfo1_cutoff0", 1}, {"lfo1_eq0gain", 1},   {"lfo1_freq_oncc512", 1},
        {"lfo1_foo", 1},   {"lfo65_freq", 0},   {"lfo1_freq_lfo1", 1}, {"lfo99999999999_freq", 0},
    };
    for (const auto& [name, lfos] : refused)
    {
        std::vector<bool> taken;
        const Region region = regionWith({{name, "1"}}, &taken);
        EXPECT_FALSE(taken[0]) << name;
        EXPECT_EQ(region.lfos.size(), static_cast<std::size_t>(lfos)) << name;
        EXPECT_TRUE(region.connections.empty()) << name;
        // The entries are inspected just where an LFO was left behind; for the others the list is
        // empty.
        if (lfos == 1)
        {
            // Catches growth inside the LFO: lfo1_wave9 is refused and must not have stretched the
            // wave list on the way. One entry is what a new LFO starts with.
            EXPECT_EQ(region.lfos[0].sub.size(), 1u) << name;
        }
    }
}
} // namespace
} // namespace sfz::test
