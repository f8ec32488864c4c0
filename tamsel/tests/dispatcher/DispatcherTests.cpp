// The message dispatcher: lookup keys, pattern matching, the engine and MIDI-state paths, the
// region paths with their setters, and hostile messages. Each case loads a small instrument made
// of generator regions (no sample files), sends one path and checks the whole reply.
#include "DispatcherTestSupport.h"

#include "tamsel/synth/MessageDispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using dispatcher_test::Engine;

// Region 0 sets most of the queried opcodes; region 1 carries keyswitches, loops and triggers;
// region 2 has a sample end of 0.
constexpr const char* instrument = R"(
<control> label_cc7=Volume label_key62=Snare set_cc7=127 note_offset=0 image=background.png
<global> global_volume=-1 global_amplitude=80
<master> master_volume=-2
<group> group_volume=-4 group_amplitude=50 group=3
<region> sample=*sine lokey=48 hikey=72 pitch_keycenter=60 volume=-3 amplitude=50 pan=-25
  width=40 position=10 transpose=3 pitch_keytrack=50 pitch_veltrack=-1200.7 tune=15
  volume_oncc7=-6 volume_curvecc7=2 volume_smoothcc7=10 volume_stepcc7=0.5 amplitude_oncc1=50
  pitch_oncc2=100 amp_veltrack_oncc5=25 amp_veltrack_curvecc5=3
  cutoff=500 fil_type=hpf_2p resonance=3 fil_keytrack=12.9 cutoff_oncc1=1200 cutoff_curvecc1=4
  cutoff_stepcc1=7.8 eq1_freq=1000 eq1_gain=6 eq1_vel2gain=2 eq1_type=lshelf
  ampeg_attack=0.1 ampeg_sustain=50 ampeg_vel2attack=0.2 ampeg_vel2sustain=30
  ampeg_attack_oncc3=0.5 ampeg_sustain_oncc4=20 ampeg_sustain_curvecc4=2 pitcheg_dynamic=1
  lfo1_freq=2 lfo1_wave=3 eg1_time1=0.5 eg1_level1=0.7 eg1_time1_oncc9=0.25 effect1=50
  offset=100 offset_oncc8=40 delay_cc9=0.3 loccN=0 start_locc20=10 start_hicc20=100
<region> sample=*saw key=36 sw_last=24 sw_label=Legato
  loop_mode=one_shot count=2 trigger=release seq_length=3 seq_position=2 off_by=5
  off_mode=normal note_selfmask=off xfin_locc1=10 xfin_hicc1=20 xf_velcurve=gain
<region> sample=*sine key=80 end=0 sw_lolast=10 sw_hilast=12
)";

// GoogleTest builds a new fixture object for each TEST_F, so the cases below start from a freshly
// loaded instrument. Setters sent by one test cannot change what another one reads.
class DispatcherTest : public testing::Test
{
  protected:
    // The assertion is fatal: if the instrument fails to load, GoogleTest skips the test body, so
    // no case goes on to report dozens of misleading reply mismatches.
    void SetUp() override { ASSERT_TRUE(engine.load(instrument)); }
    Engine engine;
};

// One row of a query table. Rows carry no arguments: expectReplies sends them through ask, which
// passes a null argument array, so a table can hold queries and ignored messages but no setter
// that needs a value.
struct Case
{
    const char* path;
    const char* tags;
    std::string reply; ///< "" for silence
};

// Sends the rows in order to one engine and goes on after a mismatch, printing path and tags to
// identify the row. An expected "" means that no reply came at all; two replies would arrive
// joined by " | " and fail the comparison.
void expectReplies(Engine& engine, const std::vector<Case>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(engine.ask(c.path, c.tags), c.reply) << c.path << " [" << c.tags << "]";
}

// A key is computed from the path with each run of digits replaced by '&', together with the tag
// string. That lets a concrete path and its pattern meet at the same number.
TEST(MessageKey, FoldsDigitRunsAndMixesTheTagString)
{
    // The literal values pin the hash itself. Comparing only paths with patterns would still pass
    // if both sides changed together.
    EXPECT_EQ(sfz::messageKey("/hello", ""), 0x4bc4ea6e1026bd76u);
    EXPECT_EQ(sfz::messageKey("/region&/volume", ""), 0x3643f3dd8fc9ea15u);
    EXPECT_EQ(sfz::messageKey("/cc&/value", "f"), 0xa021e40a17222906u);
    // A path with numbers meets the key of its pattern, whatever the numbers.
    EXPECT_EQ(sfz::messageKey("/region0012/volume", ""), sfz::messageKey("/region&/volume", ""));
    // The tags must take part in the key because one path can be both query and setter:
    // "/cc1/value" with no tags reads the controller, with "f" it writes it.
    EXPECT_NE(sfz::messageKey("/cc1/value", ""), sfz::messageKey("/cc1/value", "f"));
}

// Equal keys do not prove that a path is valid, since digits are folded away before hashing. The
// matcher compares the real text and extracts the numbers.
TEST(MessagePattern, TakesEachNumberOrFails)
{
    // One row of the matcher table; indices lists the expected numbers from left to right and is
    // ignored when matches is false.
    struct Match
    {
        const char* pattern;
        const char* path;
        bool matches;
        std::vector<std::uint32_t> indices;
    };
    // The rows sit on the limits. 4294967295 is the largest 32-bit index and is taken, while
    // 4294967296 fails instead of wrapping to 0. An '&' needs at least one digit, so
    // "/region/volume" and a literal '&' in the path both fail. Text left over on either side
    // fails too. Eight numbers fit, a ninth makes the match fail.
    const std::vector<Match> table = {
        {"/region&/volume", "/region007/volume", true, {7}},
        {"/region&/eg&/point&/time_cc&", "/region1/eg2/point3/time_cc4", true, {1, 2, 3, 4}},
        {"/region&/volume", "/region4294967295/volume", true, {4294967295u}},
        {"/region&/volume", "/region4294967296/volume", false, {}},
        {"/region&/volume", "/region/volume", false, {}},
        {"/region&/volume", "/region&/volume", false, {}},
        {"/region&/volume", "/region1/volume2", false, {}},
        {"/region&/volume", "/region1/volum", false, {}},
        {"/region&/volume", "/regio", false, {}},
        {"/region&/volume", "", false, {}},
        {"/hello", "/hello", true, {}},
        {"/hello", "/hello/", false, {}},
        {"/&/&/&/&/&/&/&/&", "/1/2/3/4/5/6/7/8", true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"/&/&/&/&/&/&/&/&/&", "/1/2/3/4/5/6/7/8/9", false, {}},
    };
    for (const auto& m : table)
    {
        // Zeroed anew for each row, so that numbers written by an earlier match cannot satisfy a
        // later comparison.
        sfz::MessageIndices indices{};
        EXPECT_EQ(sfz::matchMessagePattern(m.pattern, m.path, indices), m.matches) << m.path;
        // Testing m.matches in the loop condition skips the index check for failing rows: what a
        // failed match leaves in indices is not part of the contract tested here.
        for (std::size_t i = 0; m.matches && i < m.indices.size(); ++i)
            EXPECT_EQ(indices[i], m.indices[i]) << m.path << " index " << i;
    }
    // A null pattern or path counts as no match, so callers may pass either on without a check of
    // their own.
    sfz::MessageIndices indices{};
    EXPECT_FALSE(sfz::matchMessagePattern("/hello", nullptr, indices));
    EXPECT_FALSE(sfz::matchMessagePattern(nullptr, "/hello", indices));
}

// Covers the paths that need no region index: counts, labels, controller and key state, and the
// slot bitmaps.
TEST_F(DispatcherTest, EnginePathsAnswerTheLoadedInstrument)
{
    // "/hello" has two blanks before "-" because its tag string is empty and the recorder marks
    // the missing argument array. In slot blobs, number n is bit n % 8 of byte n / 8, lowest bit
    // first: key 36 is bit 4 of byte 4, hence 10, and keyswitches 10 to 12 are bits 2 to 4 of byte
    // 1, hence 1c. Indices just past a range (key 128, controller 512) stay silent, whereas a
    // valid index without a label answers an empty string.
    expectReplies(engine,
                  {
                      {"/hello", "", "/hello  -"},
                      {"/hello", "i", ""},
                      {"/num_regions", "", "/num_regions i 3"},
                      {"/num_groups", "", "/num_groups i 1"},
                      {"/num_masters", "", "/num_masters i 1"},
                      {"/num_outputs", "", "/num_outputs i 1"},
                      {"/num_samples", "", "/num_samples i 0"},
                      {"/num_curves", "", "/num_curves i 7"},
                      {"/num_active_voices", "", "/num_active_voices i 0"},
                      {"/image", "", "/image s 'background.png'"},
                      {"/image_controls", "", "/image_controls s ''"},
                      {"/note_offset", "", "/note_offset i 0"},
                      {"/octave_offset", "", "/octave_offset i 0"},
                      // Keys 36, 48..72 and 80: bytes 4, 6..9, 10.
                      {"/key/slots", "", "/key/slots b 000000001000ffffff01010000000000"},
                      // Last keyswitches: 24 (single key beats the range) and 10..12.
                      {"/sw/last/slots", "", "/sw/last/slots b 001c0001000000000000000000000000"},
                      {"/sw/last/current", "", "/sw/last/current N"},
                      {"/key62/label", "", "/key62/label s 'Snare'"},
                      {"/key60/label", "", "/key60/label s ''"},
                      {"/key128/label", "", ""},
                      {"/sw/last/24/label", "", "/sw/last/24/label s 'Legato'"},
                      {"/sw/last/25/label", "", "/sw/last/25/label s ''"},
                      {"/sw/last/128/label", "", ""},
                      {"/cc7/label", "", "/cc7/label s 'Volume'"},
                      {"/cc511/label", "", "/cc511/label s ''"},
                      {"/cc512/label", "", ""},
                      {"/cc7/default", "", "/cc7/default f 1"},
                      {"/cc7/value", "", "/cc7/value f 1"},
                      {"/cc511/value", "", "/cc511/value f 0"},
                      {"/cc512/value", "", ""},
                      {"/aftertouch", "", "/aftertouch f 0"},
                      {"/pitch_bend", "", "/pitch_bend f 0"},
                      {"/poly_aftertouch/127", "", "/poly_aftertouch/127 f 0"},
                      {"/poly_aftertouch/128", "", ""},
                      {"/voice0/trigger_type", "", ""},
                      {"/voice4294967295/source_position", "", ""},
                  });
    // Controllers 1 to 5, 7, 8 and 9 of the opcodes, 10 and 11 of the default pan and
    // expression connections, 20 of the start range.
    EXPECT_EQ(engine.ask("/cc/slots"), "/cc/slots b be0f10" + std::string(122, '0'));
    // The blob has 64 bytes, one bit for each of 512 controllers, so 128 hex digits. Controller 7
    // is absent although the instrument sets it: its initial value does not count as a change.
    EXPECT_EQ(engine.ask("/cc/changed"), "/cc/changed b " + std::string(128, '0'));
    // Controller 64 is byte 8, bit 0; 511 the top bit of the last byte.
    engine.impl().changedControllersLastCycle.set(64).set(511);
    // The path with "~" reports the set written directly above. The 16 leading digits are bytes 0
    // to 7, then comes byte 8, and 108 digits cover bytes 9 to 62 before the last one.
    EXPECT_EQ(engine.ask("/cc/changed~"),
              "/cc/changed~ b " + std::string(16, '0') + "01" + std::string(108, '0') + "80");
    // The amount of memory depends on the run, so only the start of the reply is compared; rfind
    // with position 0 matches nowhere but at the beginning.
    EXPECT_EQ(engine.ask("/mem/buffers").rfind("/mem/buffers h ", 0), 0u);
}

// Starts two voices directly in the voice manager, without MIDI events or rendering, so that their
// indices and trigger data are known exactly.
TEST_F(DispatcherTest, VoicePathsAnswerStartedVoicesOnly)
{
    auto& impl = engine.impl();
    // Fixes the premise of the "/voice64" row below: with 64 voices, 64 is the first index out of
    // range.
    ASSERT_EQ(impl.numVoices, 64);
    // The second argument is the start delay in frames. No block is rendered before the queries,
    // so "/voice3/remaining_delay" still answers the full 12 and the source position is still 0.
    ASSERT_TRUE(impl.voiceManager[3].startVoice(*impl.layers[0], 12,
                                                {sfz::VoiceTrigger::Type::Controller, 20, 0.5f}));
    ASSERT_TRUE(impl.voiceManager[5].startVoice(*impl.layers[0], 0,
                                                {sfz::VoiceTrigger::Type::NoteOff, 61, 0.25f}));
    // Silence has two causes here: voice 4 exists but was not started, voice 64 does not exist. A
    // client cannot tell them apart.
    expectReplies(engine, {
                              {"/num_active_voices", "", "/num_active_voices i 2"},
                              {"/voice3/trigger_type", "", "/voice3/trigger_type s 'cc'"},
                              {"/voice3/trigger_number", "", "/voice3/trigger_number i 20"},
                              {"/voice3/trigger_value", "", "/voice3/trigger_value f 0.5"},
                              {"/voice3/remaining_delay", "", "/voice3/remaining_delay i 12"},
                              {"/voice3/source_position", "", "/voice3/source_position i 0"},
                              {"/voice5/trigger_type", "", "/voice5/trigger_type s 'note_on'"},
                              {"/voice5/trigger_number", "", "/voice5/trigger_number i 61"},
                              {"/voice4/trigger_type", "", ""},
                              {"/voice64/trigger_type", "", ""},
                          });
}

TEST_F(DispatcherTest, RepliesCarryTheRequestPathAndDelay)
{
    // "002" matches region 2, and the reply repeats the path as it was sent instead of a
    // normalised "/region2". A client can therefore pair replies with requests by comparing text.
    const auto replies = engine.send("/region002/key_range", "", nullptr, 17);
    // Fatal, because the next lines index into replies and delays; the recorder fills both lists
    // together, so one size check covers them.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], "/region002/key_range ii 80 80");
    EXPECT_EQ(engine.recorder.delays[0], 17);
}

// Reads opcodes of all three regions back through their paths, including defaults and inherited
// levels, with no setter involved.
TEST_F(DispatcherTest, RegionPathsReadTheStoredOpcodes)
{
    // T, F and N carry the answer in the tag itself, so no field follows them; N stands for an
    // opcode or connection that is not there. Controller bounds are normalised by 127, with the
    // upper one reaching to the next step: xfin_locc1=10 gives 10/127 = 0.0787402, xfin_hicc1=20
    // gives 21/127 = 0.165354. Integer replies truncate toward zero, so pitch_veltrack=-1200.7
    // answers -1200, not -1201. "/region007" is silent because there is no region 7, while
    // "/region000" is region 0.
    expectReplies(
        engine,
        {
            // Sample and playback window.
            {"/region0/sample", "", "/region0/sample s '*sine'"},
            {"/region0/direction", "", "/region0/direction s 'forward'"},
            {"/region0/offset", "", "/region0/offset h 100"},
            {"/region0/offset_cc8", "", "/region0/offset_cc8 h 40"},
            {"/region0/offset_cc9", "", "/region0/offset_cc9 h 0"},
            {"/region0/enabled", "", "/region0/enabled T"},
            {"/region2/enabled", "", "/region2/enabled F"},
            {"/region0/count", "", "/region0/count N"},
            {"/region1/count", "", "/region1/count h 2"},
            {"/region0/loop_mode", "", "/region0/loop_mode s 'no_loop'"},
            {"/region1/loop_mode", "", "/region1/loop_mode s 'one_shot'"},
            // Grouping and note-off behaviour.
            {"/region0/group", "", "/region0/group h 3"},
            {"/region1/off_by", "", "/region1/off_by h 5"},
            {"/region0/off_by", "", "/region0/off_by N"},
            {"/region1/off_mode", "", "/region1/off_mode s 'normal'"},
            {"/region0/note_selfmask", "", "/region0/note_selfmask T"},
            {"/region1/note_selfmask", "", "/region1/note_selfmask F"},
            // Conditions.
            {"/region0/key_range", "", "/region0/key_range ii 48 72"},
            {"/region0/vel_range", "", "/region0/vel_range ff 0 1"},
            {"/region0/cc_range7", "", "/region0/cc_range7 ff 0 1"},
            {"/region0/start_cc_range7", "", "/region0/start_cc_range7 N"},
            {"/region1/trigger", "", "/region1/trigger s 'release'"},
            {"/region1/seq_length", "", "/region1/seq_length h 3"},
            {"/region1/seq_position", "", "/region1/seq_position h 2"},
            {"/region0/trigger_on_note", "", "/region0/trigger_on_note T"},
            // Keyswitches: a single key wins over a range; a range alone answers "ii".
            {"/region1/sw_last", "", "/region1/sw_last i 24"},
            {"/region2/sw_last", "", "/region2/sw_last ii 10 12"},
            {"/region0/sw_last", "", "/region0/sw_last N"},
            {"/region1/sw_label", "", "/region1/sw_label s 'Legato'"},
            {"/region0/sw_label", "", "/region0/sw_label N"},
            {"/region0/sw_up", "", "/region0/sw_up N"},
            {"/region0/sw_vel", "", "/region0/sw_vel s 'current'"},
            {"/region0/sustain_cc", "", "/region0/sustain_cc i 64"},
            // Crossfades.
            {"/region1/xfin_cc_range1", "", "/region1/xfin_cc_range1 ff 0.0787402 0.165354"},
            {"/region1/xfin_cc_range2", "", "/region1/xfin_cc_range2 N"},
            {"/region1/xf_velcurve", "", "/region1/xf_velcurve s 'gain'"},
            {"/region1/xf_keycurve", "", "/region1/xf_keycurve s 'power'"},
            // Levels (percent values × 100).
            {"/region0/volume", "", "/region0/volume f -3"},
            {"/region007/volume", "", ""},
            {"/region000/volume", "", "/region000/volume f -3"},
            {"/region0/amplitude", "", "/region0/amplitude f 50"},
            {"/region0/pan", "", "/region0/pan f -25"},
            {"/region0/width", "", "/region0/width f 40"},
            {"/region0/position", "", "/region0/position f 10"},
            {"/region0/amp_veltrack", "", "/region0/amp_veltrack f 100"},
            {"/region0/amp_veltrack_cc5", "", "/region0/amp_veltrack_cc5 f 25"},
            {"/region0/amp_veltrack_curvecc5", "", "/region0/amp_veltrack_curvecc5 i 3"},
            {"/region0/amp_veltrack_cc6", "", "/region0/amp_veltrack_cc6 N"},
            {"/region0/global_volume", "", "/region0/global_volume f -1"},
            {"/region0/master_volume", "", "/region0/master_volume f -2"},
            {"/region0/group_volume", "", "/region0/group_volume f -4"},
            {"/region0/global_amplitude", "", "/region0/global_amplitude f 80"},
            {"/region0/group_amplitude", "", "/region0/group_amplitude f 50"},
            {"/region0/master_amplitude", "", "/region0/master_amplitude f 100"},
            // Pitch (truncated values as integers).
            {"/region0/pitch_keycenter", "", "/region0/pitch_keycenter i 60"},
            {"/region0/pitch_keytrack", "", "/region0/pitch_keytrack i 50"},
            {"/region0/pitch_veltrack", "", "/region0/pitch_veltrack i -1200"},
            {"/region0/transpose", "", "/region0/transpose i 3"},
            {"/region0/pitch", "", "/region0/pitch f 15"},
            {"/region0/bend_up", "", "/region0/bend_up f 200"},
            // Controller modulation; "N" without a connection.
            {"/region0/volume_cc7", "", "/region0/volume_cc7 f -6"},
            {"/region0/volume_curvecc7", "", "/region0/volume_curvecc7 i 2"},
            {"/region0/volume_smoothcc7", "", "/region0/volume_smoothcc7 i 10"},
            {"/region0/volume_stepcc7", "", "/region0/volume_stepcc7 f 0.5"},
            {"/region0/volume_cc8", "", "/region0/volume_cc8 N"},
            {"/region0/volume_cc4294967295", "", "/region0/volume_cc4294967295 N"},
            {"/region0/amplitude_cc1", "", "/region0/amplitude_cc1 f 50"},
            {"/region0/pitch_cc2", "", "/region0/pitch_cc2 f 100"},
            {"/region0/pitch_cc1", "", "/region0/pitch_cc1 N"},
            {"/region0/pan_smoothcc1", "", "/region0/pan_smoothcc1 N"},
        });
}

// Region 1 is given both forms at once by writing its fields, which separates the order of
// precedence from whatever the opcode parser does.
TEST_F(DispatcherTest, ASingleLastKeyswitchIsAnsweredBeforeARange)
{
    // A reference into the live layer: the edits below are what the next query reads.
    auto& region = engine.region(1);
    region.keyswitchRange = {20, 30};
    region.keyswitchRangeGiven = true;
    EXPECT_EQ(engine.ask("/region1/sw_last"), "/region1/sw_last i 24");
    // With the single key gone, the range that was hidden behind it must show up, proving that it
    // was stored all along.
    region.sw_last.reset();
    EXPECT_EQ(engine.ask("/region1/sw_last"), "/region1/sw_last ii 20 30");
}

// Paths count filters, equalisers, LFOs and envelopes from 0 where the opcodes count from 1, so
// eq1_gain is read at "/eq0/gain". Sends keep the opcode's number: effect1 is "/effect1", and
// "/effect0" is silent.
TEST_F(DispatcherTest, EnvelopeFilterEqualiserLfoAndSendPaths)
{
    // A missing controller connection is answered differently by group: the amplitude envelope and
    // envelope points give 0, veltrack of a filter gives N, and cutoff stays silent. The digit in
    // "vel2attack" folds to an index like any other number, so "vel1attack" and "vel3gain" check
    // that only 2 is accepted there. keytrack 12.9 and cutoff step 7.8 are truncated to 12 and 7.
    expectReplies(
        engine,
        {
            {"/region0/ampeg_attack", "", "/region0/ampeg_attack f 0.1"},
            {"/region0/ampeg_sustain", "", "/region0/ampeg_sustain f 50"},
            {"/region0/ampeg_vel2attack", "", "/region0/ampeg_vel2attack f 0.2"},
            {"/region0/ampeg_vel1attack", "", ""},
            {"/region0/ampeg_vel2sustain", "", "/region0/ampeg_vel2sustain f 30"},
            {"/region0/ampeg_attack_cc3", "", "/region0/ampeg_attack_cc3 f 0.5"},
            {"/region0/ampeg_sustain_cc4", "", "/region0/ampeg_sustain_cc4 f 20"},
            {"/region0/ampeg_sustain_curvecc4", "", "/region0/ampeg_sustain_curvecc4 f 2"},
            {"/region0/ampeg_sustain_cc64", "", "/region0/ampeg_sustain_cc64 f 0"},
            {"/region0/ampeg_dynamic", "", "/region0/ampeg_dynamic F"},
            // Region 0 has a pitch envelope (its dynamic flag set), region 1 none.
            {"/region0/pitcheg_dynamic", "", "/region0/pitcheg_dynamic T"},
            {"/region1/pitcheg_dynamic", "", "/region1/pitcheg_dynamic F"},
            {"/region1/pitcheg_attack_cc1", "", ""},
            {"/region0/fileg_attack_cc1", "", ""},
            // Filters.
            {"/region0/filter0/cutoff", "", "/region0/filter0/cutoff f 500"},
            {"/region0/filter0/resonance", "", "/region0/filter0/resonance f 3"},
            {"/region0/filter0/keytrack", "", "/region0/filter0/keytrack i 12"},
            {"/region0/filter0/keycenter", "", "/region0/filter0/keycenter i 60"},
            {"/region0/filter0/type", "", "/region0/filter0/type s 'hpf_2p'"},
            {"/region0/filter1/type", "", ""},
            {"/region0/filter0/veltrack_cc1", "", "/region0/filter0/veltrack_cc1 N"},
            {"/region0/filter0/cutoff_cc1", "", "/region0/filter0/cutoff_cc1 f 1200"},
            {"/region0/filter0/cutoff_curvecc1", "", "/region0/filter0/cutoff_curvecc1 i 4"},
            {"/region0/filter0/cutoff_stepcc1", "", "/region0/filter0/cutoff_stepcc1 i 7"},
            {"/region0/filter0/cutoff_cc2", "", ""},
            {"/region1/filter0/cutoff", "", ""},
            // Equalisers.
            {"/region0/eq0/frequency", "", "/region0/eq0/frequency f 1000"},
            {"/region0/eq0/gain", "", "/region0/eq0/gain f 6"},
            {"/region0/eq0/vel2gain", "", "/region0/eq0/vel2gain f 2"},
            {"/region0/eq0/vel3gain", "", ""},
            {"/region0/eq0/type", "", "/region0/eq0/type s 'lshelf'"},
            {"/region0/eq1/type", "", ""},
            // LFOs, flex envelopes (point p is entry p + 1), sends.
            {"/region0/lfo0/wave", "", "/region0/lfo0/wave i 3"},
            {"/region0/lfo1/wave", "", ""},
            {"/region0/eg0/point0/time", "", "/region0/eg0/point0/time f 0.5"},
            {"/region0/eg0/point0/level", "", "/region0/eg0/point0/level f 0.7"},
            {"/region0/eg0/point0/time_cc9", "", "/region0/eg0/point0/time_cc9 f 0.25"},
            {"/region0/eg0/point0/level_cc9", "", "/region0/eg0/point0/level_cc9 f 0"},
            {"/region0/eg0/point1/time", "", ""},
            {"/region0/eg1/point0/time", "", ""},
            {"/region0/effect0", "", ""},
            {"/region0/effect1", "", "/region0/effect1 f 50"},
            {"/region0/effect2", "", ""},
        });
}

// Setters are silent by design of the protocol, so their effect is checked in the engine's own
// state or by a query that follows.
TEST_F(DispatcherTest, SettersChangeTheEngineAndSendNothing)
{
    auto& resources = engine.impl().resources;
    // One row of the quality table. The pointer to member selects the configuration field to
    // inspect, which lets one loop serve four different settings.
    struct Quality
    {
        const char* path;
        std::int32_t value;
        int expected;
        int sfz::SynthConfig::*field;
    };
    // A number outside the range is neither clamped nor ignored but replaced by a fixed value of
    // that setting: -1 gives 2, not 0. The order of the "/sample_quality" rows matters, because
    // setting 10 before -1 shows that the bad value really overwrites the old one. The last of
    // them leaves 2, which the wrong-tag check after the loop relies on.
    const std::vector<Quality> qualities = {
        {"/sample_quality", 11, 2, &sfz::SynthConfig::liveSampleQuality},
        {"/sample_quality", 10, 10, &sfz::SynthConfig::liveSampleQuality},
        {"/sample_quality", -1, 2, &sfz::SynthConfig::liveSampleQuality},
        {"/oscillator_quality", 4, 1, &sfz::SynthConfig::liveOscillatorQuality},
        {"/oscillator_quality", 0, 0, &sfz::SynthConfig::liveOscillatorQuality},
        {"/freewheeling_sample_quality", 3, 3, &sfz::SynthConfig::freewheelingSampleQuality},
        {"/freewheeling_sample_quality", 99, 10, &sfz::SynthConfig::freewheelingSampleQuality},
        {"/freewheeling_oscillator_quality", -5, 3,
         &sfz::SynthConfig::freewheelingOscillatorQuality},
    };
    for (const auto& q : qualities)
    {
        sfz::MessageArgument argument{};
        argument.i = q.value;
        EXPECT_TRUE(engine.send(q.path, "i", &argument).empty()) << q.path;
        EXPECT_EQ(resources.getSynthConfig().*q.field, q.expected) << q.path << " " << q.value;
    }
    // The wrong tag string is ignored.
    sfz::MessageArgument floatArgument{};
    // 5 would be an acceptable quality, so only the tag "f" can be the reason why the setting
    // stays at 2.
    floatArgument.f = 5.0f;
    engine.send("/sample_quality", "f", &floatArgument);
    EXPECT_EQ(resources.getSynthConfig().liveSampleQuality, 2);

    // The boolean travels in the tag, T or F, so these setters work with a null argument array.
    // Both directions are sent, since either one alone could pass on an unchanged default.
    EXPECT_TRUE(engine.send("/sustain_cancels_release", "T").empty());
    EXPECT_TRUE(resources.getSynthConfig().sustainCancelsRelease);
    engine.send("/sustain_cancels_release", "F");
    EXPECT_FALSE(resources.getSynthConfig().sustainCancelsRelease);

    // The event is sent with a delay of 3, yet the query right after it already answers the new
    // value without any block being rendered.
    floatArgument.f = 0.25f;
    EXPECT_TRUE(engine.send("/cc20/value", "f", &floatArgument, 3).empty());
    EXPECT_EQ(engine.ask("/cc20/value"), "/cc20/value f 0.25");
    // Controller 512 is one past the last; the message only has to return without touching
    // anything out of bounds.
    engine.send("/cc512/value", "f", &floatArgument);

    // Loop mode: a known name, then an unknown one that leaves the mode absent.
    engine.setText("/region0/loop_mode", "loop_sustain");
    EXPECT_EQ(engine.ask("/region0/loop_mode"), "/region0/loop_mode s 'loop_sustain'");
    engine.setText("/region0/loop_mode", "sometimes");
    // The unknown name clears the stored mode instead of keeping loop_sustain. The query then
    // reports the fallback, so the reply alone would not show that the field is empty.
    EXPECT_FALSE(engine.region(0).loop_mode.has_value());
    EXPECT_EQ(engine.ask("/region0/loop_mode"), "/region0/loop_mode s 'no_loop'");

    // Unlike the quality settings, a key out of range is ignored: 200 leaves the 60 from the
    // instrument in place.
    engine.setInt("/region0/pitch_keycenter", 200);
    EXPECT_EQ(engine.ask("/region0/pitch_keycenter"), "/region0/pitch_keycenter i 60");
    engine.setInt("/region0/pitch_keycenter", 61);
    EXPECT_EQ(engine.ask("/region0/pitch_keycenter"), "/region0/pitch_keycenter i 61");

    engine.setText("/region0/filter0/type", "lpf_2p");
    EXPECT_EQ(engine.ask("/region0/filter0/type"), "/region0/filter0/type s 'lpf_2p'");
    // An unknown filter name is not ignored either; it replaces lpf_2p with 'none'.
    engine.setText("/region0/filter0/type", "lpf_99p");
    EXPECT_EQ(engine.ask("/region0/filter0/type"), "/region0/filter0/type s 'none'");
    engine.setText("/region1/filter0/type", "lpf_2p"); // region 1 has no filter
    // A setter changes existing filters only and must not create one for the index it names.
    EXPECT_TRUE(engine.region(1).filters.empty());

    // Wave numbers up to 12 are stored as given, and 13 falls back to 0. 7 is set first so that
    // the fallback is visible as a change.
    engine.setInt("/region0/lfo0/wave", 7);
    EXPECT_EQ(engine.ask("/region0/lfo0/wave"), "/region0/lfo0/wave i 7");
    engine.setInt("/region0/lfo0/wave", 13);
    EXPECT_EQ(engine.ask("/region0/lfo0/wave"), "/region0/lfo0/wave i 0");
    // "/wave0" addresses sub-oscillator 0, the same one that plain "/wave" reads and writes.
    engine.setInt("/region0/lfo0/wave0", 12);
    EXPECT_EQ(engine.ask("/region0/lfo0/wave"), "/region0/lfo0/wave i 12");
    engine.setInt("/region0/lfo0/wave1", 5); // no second sub-oscillator
    // The LFO has a single sub-oscillator; naming index 1 must not grow the list.
    EXPECT_EQ(engine.region(0).lfos[0].sub.size(), 1u);
    engine.setInt("/region9/lfo0/wave", 5); // no such region
}

// Uses an engine into which nothing was loaded, hence a plain TEST instead of the fixture. One
// output exists even then, while regions and groups count 0.
TEST(Dispatcher, AnEmptyEngineAnswersEmptyCountsAndSilentRegionPaths)
{
    Engine engine;
    EXPECT_EQ(engine.ask("/num_regions"), "/num_regions i 0");
    EXPECT_EQ(engine.ask("/num_outputs"), "/num_outputs i 1");
    EXPECT_EQ(engine.ask("/num_groups"), "/num_groups i 0");
    EXPECT_EQ(engine.ask("/region0/volume"), "");
    // The region list is empty here, so the setter must find no region and return before it
    // writes.
    engine.setText("/region0/loop_mode", "one_shot");
    EXPECT_EQ(engine.ask("/sw/last/current"), "/sw/last/current N");
}

// Malformed paths, wrong tags, huge indices and null pointers must produce no reply and leave the
// instrument as it was loaded.
TEST_F(DispatcherTest, HostileMessagesAreSilentAndChangeNothing)
{
    // "/region&/volume" has the same key as the real pattern, so a key lookup alone would accept
    // it; the matcher has to turn it down for lack of digits. The index 4294967295 is valid as a
    // number and so gets past the matcher, leaving the bounds checks on envelopes, points, filters
    // and sub-oscillators to stop it. They must hold even where 1 is added to the index, which
    // would wrap to 0 in 32 bits.
    const std::vector<Case> silent = {
        {"/region4294967296/volume", "", ""},
        {"/region99999999999999999999/volume", "", ""},
        {"/region/volume", "", ""},
        {"/region&/volume", "", ""},
        {"/region0/volume", "f", ""},
        {"/region0/volume", "ff", ""},
        {"/region0/volume/", "", ""},
        {"/region0/volum", "", ""},
        {"/unknown", "", ""},
        {"", "", ""},
        {"/", "", ""},
        {"hello", "", ""},
        {"/hello", " ", ""},
        {"/cc-1/value", "", ""},
        {"/1/2/3/4/5/6/7/8/9", "", ""},
        {"/region0/eg4294967295/point4294967295/time", "", ""},
        {"/region0/filter4294967295/cutoff_cc1", "", ""},
        // Filter 256 must not wrap around to filter 0, which has this connection.
        {"/region0/filter256/cutoff_cc1", "", ""},
        {"/region0/lfo0/wave4294967295", "", ""},
    };
    expectReplies(engine, silent);

    // Kept for comparison after the null messages, to show that none of them reached the region's
    // level.
    const float volumeBefore = engine.region(0).volume;
    engine.send(nullptr, "");
    // send empties the recorder first, so the single reply counted next belongs to this message
    // and not to an earlier one.
    engine.send("/hello", nullptr);
    EXPECT_EQ(engine.recorder.replies.size(), 1u) << "a null tag string is the empty one";
    // Setters without an argument array, or with a null text, change nothing.
    engine.send("/region0/loop_mode", "s", nullptr);
    // Here the tag string is right and the argument array is present, so the null text itself has
    // to be noticed. It is treated differently from an unknown name: the type stays hpf_2p and
    // does not become 'none'.
    sfz::MessageArgument nullText{};
    nullText.s = nullptr;
    engine.send("/region0/filter0/type", "s", &nullText);
    engine.send("/sample_quality", "i", nullptr);
    EXPECT_EQ(engine.region(0).volume, volumeBefore);
    EXPECT_EQ(engine.ask("/region0/filter0/type"), "/region0/filter0/type s 'hpf_2p'");

    // A client without a callback: queries send nothing, setters still apply.
    sfz::Client mute{};
    // Called on the synth directly because Engine::send passes its own recording client. The query
    // would normally answer, so this call reaches the point where the missing callback matters.
    engine.synth->dispatchMessage(mute, 0, "/region0/volume", "", nullptr);
    sfz::MessageArgument argument{};
    argument.i = 5;
    engine.synth->dispatchMessage(mute, 0, "/sample_quality", "i", &argument);
    // The expected 5 differs from the fallback 2, so the setter must have run although its client
    // cannot receive anything.
    EXPECT_EQ(engine.impl().resources.getSynthConfig().liveSampleQuality, 5);
}
} // namespace
