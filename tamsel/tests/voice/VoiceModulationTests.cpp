// What shapes a voice over time: the amplitude envelope (classic and flexible), filters and
// equalisers with their key tracking and envelope, LFOs and controllers through the modulation
// matrix, each measured on the rendered audio; and the signals of the modulation generators.
#include "VoiceFixture.h"

#include "tamsel/midi/Curve.h"

#include <algorithm>
#include <cmath>

namespace voice_test
{
namespace
{
/// A constant sample of 0.5: the rendered output is 0.5 times the voice's gain.
class VoiceShapeTest : public VoiceTest
{
  protected:
    VoiceShapeTest() { writeSample("dc.wav", {std::vector<float>(96000, 0.5f)}); }
    /// The output's level at frame `frame` as a fraction of the sample's.
    static float level(const Rendered& out, std::size_t frame) { return out.left[frame] / 0.5f; }
    /// No voice playing, and controller `cc` at `value` with its smoothing settled.
    void startOverWithController(int cc, float value)
    {
        manager.reset();
        controller(cc, value);
        resources.getMidiState().advanceClock(0);
        controllers.resetSmoothers();
    }
    /// The level of every frame in decibels.
    static std::vector<float> levelDb(const Rendered& out)
    {
        std::vector<float> db(out.left.size());
        for (std::size_t i = 0; i < db.size(); ++i)
            db[i] = 20.0f * std::log10(std::max(level(out, i), 1e-6f));
        return db;
    }
};

TEST_F(VoiceShapeTest, AmplitudeEnvelopeHasItsTimesAndLevels)
{
    sfz::Layer& layer = makeLayer({{"sample", "dc.wav"},
                                   {"ampeg_attack", "0.1"},
                                   {"ampeg_decay", "0.2"},
                                   {"ampeg_sustain", "25"},
                                   {"ampeg_release", "0.5"}});
    sfz::Voice* voice = noteOn(layer, 60);
    ASSERT_NE(voice, nullptr);
    const Rendered held = render(19200);
    // A linear attack, an exponential decay to the sustain level: -30 dB of the distance left
    // halfway, the sustain level at the end.
    EXPECT_NEAR(level(held, 2400), 0.5f, 0.01f);
    EXPECT_NEAR(level(held, 4800), 1.0f, 0.01f);
    EXPECT_NEAR(level(held, 4800 + 4800), 0.25f + 0.75f * 0.0316f, 0.005f);
    EXPECT_NEAR(level(held, 4800 + 9600 + 100), 0.25f, 0.001f);

    noteOff(60);
    const Rendered released = render(24000 + 2 * blockSize);
    EXPECT_NEAR(level(released, 12000), 0.25f * 0.0316f, 0.002f);
    EXPECT_LT(std::abs(level(released, 23900)), 0.25f * 0.0015f);
    EXPECT_TRUE(voice->isFree());
}

TEST_F(VoiceShapeTest, VelocityAndControllersChangeEnvelopeTimes)
{
    // Attack of 0.1 s plus 0.1 s at full velocity; release shortened by controller 1.
    sfz::Layer& layer = makeLayer({{"sample", "dc.wav"},
                                   {"ampeg_attack", "0.1"},
                                   {"ampeg_vel2attack", "0.1"},
                                   {"ampeg_release", "1"},
                                   {"ampeg_release_oncc1", "-0.9"}});
    controller(1, 1.0f);
    ASSERT_NE(noteOn(layer, 60, 1.0f), nullptr);
    const Rendered out = render(9600 + 4800);
    EXPECT_NEAR(level(out, 4800), 0.5f, 0.01f);
    EXPECT_NEAR(level(out, 9600 + 100), 1.0f, 0.001f);
    noteOff(60);
    render(4800 + 2 * blockSize);
    EXPECT_EQ(manager.numActiveVoices(), 0);
}

TEST_F(VoiceShapeTest, FlexibleEnvelopeCanBeTheAmplitudeEnvelope)
{
    // Up to 1 in 0.1 s, down to 0.5 in 0.1 s and held there, then to 0 in 0.1 s on release.
    sfz::Layer& layer = makeLayer({{"sample", "dc.wav"},
                                   {"eg1_time1", "0.1"},
                                   {"eg1_level1", "1"},
                                   {"eg1_time2", "0.1"},
                                   {"eg1_level2", "0.5"},
                                   {"eg1_time3", "0.1"},
                                   {"eg1_level3", "0"},
                                   {"eg1_sustain", "2"},
                                   {"eg1_ampeg", "1"}});
    sfz::Voice* voice = noteOn(layer, 60);
    ASSERT_NE(voice, nullptr);
    const Rendered held = render(19200);
    EXPECT_NEAR(level(held, 2400), 0.5f, 0.01f);
    EXPECT_NEAR(level(held, 4800), 1.0f, 0.01f);
    EXPECT_NEAR(level(held, 7200), 0.75f, 0.01f);
    EXPECT_NEAR(level(held, 19000), 0.5f, 0.001f);
    noteOff(60);
    const Rendered released = render(4800 + 2 * blockSize);
    EXPECT_NEAR(level(released, 2400), 0.25f, 0.01f);
    EXPECT_TRUE(voice->isFree());
}

TEST_F(VoiceShapeTest, ControllersReachAmplitudeAndVolumeThroughTheMatrix)
{
    sfz::Layer& layer = makeLayer({{"sample", "dc.wav"},
                                   {"amplitude_oncc1", "100"},
                                   {"volume_oncc2", "-12"},
                                   {"amplitude_smoothcc1", "10"}});
    controller(1, 0.5f);
    controller(2, 0.5f);
    ASSERT_NE(noteOn(layer, 60), nullptr);
    Rendered out = render(4800);
    EXPECT_NEAR(level(out, 4000), 0.5f * std::pow(10.0f, -6.0f / 20.0f), 0.002f);

    // A step of controller 1 glides in with the 10 ms smoothing time constant.
    controller(1, 1.0f);
    out = render(4800);
    const float full = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_NEAR(level(out, 480), full * (0.5f + 0.5f * 0.632f), 0.01f);
    EXPECT_NEAR(level(out, 4000), full, 0.002f);
}

TEST_F(VoiceShapeTest, VolumeTimesExpressionAndPanFollowTheDefaultControllers)
{
    sfz::Layer& layer = makeLayer({{"sample", "dc.wav"}}, true);
    const sfz::Curve& curve4 = resources.getCurves().getCurve(4);
    const struct
    {
        float volume, pan, expression;
        float left, right;
    } cases[] = {
        {1.0f, 0.5f, 1.0f, 1.0f, 1.0f},
        {1.0f, 0.5f, 0.0f, 0.0f, 0.0f}, // expression 0 silences
        {0.5f, 0.5f, 1.0f, curve4.evalNormalized(0.5f), curve4.evalNormalized(0.5f)},
        {0.5f, 0.5f, 0.5f, curve4.evalNormalized(0.5f) * curve4.evalNormalized(0.5f),
         curve4.evalNormalized(0.5f) * curve4.evalNormalized(0.5f)},
        {1.0f, 1.0f, 1.0f, 0.0f, std::sqrt(2.0f)}, // hard right
    };
    for (const auto& c : cases)
    {
        manager.reset();
        controller(7, c.volume);
        controller(10, c.pan);
        controller(11, c.expression);
        resources.getMidiState().advanceClock(0);
        controllers.resetSmoothers();
        ASSERT_NE(noteOn(layer, 60), nullptr);
        const Rendered out = render(2048);
        EXPECT_NEAR(out.left[2000] / 0.5f, c.left, 0.01f) << c.volume << " " << c.expression;
        EXPECT_NEAR(out.right[2000] / 0.5f, c.right, 0.01f) << c.volume << " " << c.expression;
    }
}

TEST_F(VoiceShapeTest, AmplitudeLFOModulatesAtItsFrequency)
{
    sfz::Layer& layer = makeLayer(
        {{"sample", "dc.wav"}, {"amplfo_freq", "5"}, {"amplfo_depth", "6"}, {"amplfo_wave", "1"}});
    ASSERT_NE(noteOn(layer, 60), nullptr);
    const std::vector<float> db = levelDb(render(96000));
    EXPECT_NEAR(dsptest::zeroCrossingFrequency(db, sampleRate), 5.0, 0.05);
    EXPECT_NEAR(*std::max_element(db.begin(), db.end()), 6.0f, 0.05f);
    EXPECT_NEAR(*std::min_element(db.begin(), db.end()), -6.0f, 0.05f);
}

TEST_F(VoiceShapeTest, VoicesWhoseVolumeLFOsStartedApartKeepTheirOwnLevels)
{
    // Voices of one region whose volume LFOs run alike share the LFO's blocks and the volume
    // worked out from them. Here the LFOs start a block apart after a delay: in each block the
    // later voice renders first (its LFO still silent while the other's has begun, then a
    // block behind it), and each voice gets the frames it gets when it plays alone.
    sfz::Layer& layer = makeLayer({{"sample", "dc.wav"},
                                   {"amplfo_freq", "7"},
                                   {"amplfo_depth", "6"},
                                   {"amplfo_delay", "0.02"}});
    lfos.setSamplesPerBlock(blockSize); // the LFOs' block caches, as the engine sizes them
    sfz::ModMatrix& matrix = resources.getModMatrix();
    auto renderBlocks = [&](const std::vector<sfz::Voice*>& voices, int blocks)
    {
        std::vector<std::vector<float>> out(voices.size());
        std::vector<float> left(blockSize), right(blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            matrix.beginCycle(blockSize);
            for (std::size_t v = 0; v < voices.size(); ++v)
            {
                matrix.beginVoice(voices[v]->getId(), voices[v]->getRegion()->id,
                                  voices[v]->getTriggerEvent().value);
                voices[v]->renderBlock(
                    sfz::AudioSpan<float>({left.data(), right.data()}, blockSize));
                matrix.endVoice();
                out[v].insert(out[v].end(), left.begin(), left.end());
            }
            matrix.endCycle();
            resources.getMidiState().advanceClock(blockSize);
        }
        return out;
    };
    sfz::Voice* first = noteOn(layer, 60);
    ASSERT_NE(first, nullptr);
    std::vector<float> firstTogether = renderBlocks({first}, 1)[0];
    sfz::Voice* later = noteOn(layer, 67);
    ASSERT_NE(later, nullptr);
    const auto together = renderBlocks({later, first}, 8);
    firstTogether.insert(firstTogether.end(), together[1].begin(), together[1].end());
    // Once an LFO runs (after 0.02 s, 960 frames), every block's level moves (about 0.9 dB per
    // block at 7 Hz and 6 dB): no voice takes another's block, or its steadiness, as its own.
    auto levelMovesInEachBlock = [](const std::vector<float>& out, std::size_t from)
    {
        for (std::size_t b = from; b + blockSize <= out.size(); b += blockSize)
        {
            const auto [low, high] = std::minmax_element(
                out.begin() + static_cast<long>(b), out.begin() + static_cast<long>(b + blockSize));
            if (!(20.0f * std::log10(*high / *low) > 0.3f))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(levelMovesInEachBlock(firstTogether, 4 * blockSize));
    EXPECT_TRUE(levelMovesInEachBlock(together[0], 4 * blockSize));

    manager.reset();
    sfz::Voice* alone = noteOn(layer, 67);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(renderBlocks({alone}, 8)[0], together[0]);
    manager.reset();
    alone = noteOn(layer, 60);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(renderBlocks({alone}, 9)[0], firstTogether);
}

TEST_F(VoiceShapeTest, AmplitudeLFOFrequencyFollowsItsController)
{
    // 5 Hz, and 3 Hz more at full controller 1: each voice started after a move of the
    // controller finds the LFO's frequency target.
    for (const float cc : {1.0f, 0.0f})
    {
        startOverWithController(1, cc);
        sfz::Layer& layer = makeLayer({{"sample", "dc.wav"},
                                       {"amplfo_freq", "5"},
                                       {"amplfo_freqcc1", "3"},
                                       {"amplfo_depth", "6"},
                                       {"amplfo_wave", "1"}});
        ASSERT_NE(noteOn(layer, 60), nullptr);
        EXPECT_NEAR(dsptest::zeroCrossingFrequency(levelDb(render(96000)), sampleRate),
                    cc > 0.0f ? 8.0 : 5.0, 0.05)
            << cc;
    }
}

// An amplitude LFO given a rate but no depth leaves the level flat; a depth of its own, or one a
// controller gives it, swings the level by that depth.
TEST_F(VoiceShapeTest, AnLFOReachesTheLevelOnlyThroughADepth)
{
    const struct
    {
        OpcodeList opcodes;
        float swingDb;
    } cases[] = {
        {{{"amplfo_depth", "0"}}, 0.f},
        {{}, 0.f},
        {{{"amplfo_depth_oncc1", "6"}}, 6.f},
        {{{"amplfo_depth", "3"}}, 3.f},
    };
    for (const auto& c : cases)
    {
        startOverWithController(1, 1.0f);
        OpcodeList opcodes{{"sample", "dc.wav"}, {"amplfo_freq", "5"}, {"amplfo_wave", "1"}};
        opcodes.insert(opcodes.end(), c.opcodes.begin(), c.opcodes.end());
        sfz::Layer& layer = makeLayer(opcodes);
        ASSERT_NE(noteOn(layer, 60, 1.0f), nullptr);
        const Rendered out = render(48000);
        float low{1e9f}, high{-1e9f};
        for (std::size_t i = 4800; i < out.left.size(); ++i)
        {
            const float db = 20.0f * std::log10(std::max(level(out, i), 1e-6f));
            low = std::min(low, db);
            high = std::max(high, db);
        }
        EXPECT_NEAR(high, c.swingDb, 0.05f) << c.opcodes.size();
        EXPECT_NEAR(low, -c.swingDb, 0.05f) << c.opcodes.size();
    }
}

TEST_F(VoiceShapeTest, NumberedLFOAndPitchEnvelopeMoveThePitch)
{
    writeSample("a440.wav", {sineCycles(440.0, 48000, 96000)});
    // A pitch envelope of +1 octave, held.
    sfz::Layer& octave = makeLayer({{"sample", "a440.wav"},
                                    {"pitch_keycenter", "69"},
                                    {"pitcheg_depth", "1200"},
                                    {"pitcheg_sustain", "100"}});
    ASSERT_NE(noteOn(octave, 69), nullptr);
    Rendered out = render(12000);
    EXPECT_NEAR(dsptest::zeroCrossingFrequency(slice(out.left, 2000, 12000), sampleRate), 880.0,
                2.0);

    // A square LFO of +-100 cents at 2 Hz: half of each period a semitone up, half down.
    manager.reset();
    sfz::Layer& vibrato = makeLayer({{"sample", "a440.wav"},
                                     {"pitch_keycenter", "69"},
                                     {"lfo1_freq", "2"},
                                     {"lfo1_wave", "3"},
                                     {"lfo1_pitch", "100"}});
    ASSERT_NE(noteOn(vibrato, 69), nullptr);
    out = render(24000);
    const double up = dsptest::zeroCrossingFrequency(slice(out.left, 1000, 11000), sampleRate);
    const double down = dsptest::zeroCrossingFrequency(slice(out.left, 13000, 23000), sampleRate);
    EXPECT_NEAR(std::max(up, down), 440.0 * std::pow(2.0, 1.0 / 12.0), 1.0);
    EXPECT_NEAR(std::min(up, down), 440.0 * std::pow(2.0, -1.0 / 12.0), 1.0);
}

TEST_F(VoiceShapeTest, HeldEnvelopesOfVoicesInOneBlockKeepTheirOwnLevels)
{
    // Two voices whose pitch and filter envelopes hold at different sustain levels render in
    // the same blocks, the one panned left, the other right: each side plays as its voice
    // plays alone.
    writeSample("a440.wav", {sineCycles(440.0, 48000, 96000)});
    auto held = [&](const char* sustain, const char* pan) -> sfz::Layer&
    {
        return makeLayer({{"sample", "a440.wav"},
                          {"pitch_keycenter", "69"},
                          {"loop_mode", "loop_continuous"},
                          {"pitcheg_depth", "1200"},
                          {"pitcheg_sustain", sustain},
                          {"fil_type", "lpf_2p"},
                          {"cutoff", "300"},
                          {"fileg_depth", "2400"},
                          {"fileg_sustain", sustain},
                          {"pan", pan}});
    };
    sfz::Layer& high = held("100", "-100");
    sfz::Layer& low = held("25", "100");
    ASSERT_NE(noteOn(high, 69), nullptr);
    ASSERT_NE(noteOn(low, 69), nullptr);
    const Rendered both = render(12000);
    manager.reset();
    ASSERT_NE(noteOn(high, 69), nullptr);
    const Rendered highAlone = render(12000);
    manager.reset();
    ASSERT_NE(noteOn(low, 69), nullptr);
    const Rendered lowAlone = render(12000);
    auto differenceDb = [](const std::vector<float>& a, const std::vector<float>& b)
    {
        std::vector<float> d(a.size());
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = a[i] - b[i];
        return rmsDb(slice(d, 1000, d.size()));
    };
    EXPECT_LT(differenceDb(both.left, highAlone.left), -100.0);
    EXPECT_LT(differenceDb(both.right, lowAlone.right), -100.0);
}

TEST_F(VoiceShapeTest, AVoiceUsedBeforeStartsItsEnvelopesFiltersAndLFOsAnew)
{
    // A voice that played another note, let go halfway through its envelopes' segments, plays
    // the next note to the bit as it played that note when it was new: nothing of the last
    // note's envelopes, filters or LFOs is left in it.
    writeSample("a440.wav", {sineCycles(440.0, 48000, 96000)});
    sfz::Layer& layer = makeLayer(
        {{"sample", "a440.wav"},    {"pitch_keycenter", "69"},  {"loop_mode", "loop_continuous"},
         {"ampeg_attack", "0.02"},  {"ampeg_decay", "0.1"},     {"ampeg_sustain", "50"},
         {"ampeg_release", "0.03"}, {"pitcheg_attack", "0.03"}, {"pitcheg_decay", "0.2"},
         {"pitcheg_depth", "300"},  {"fil_type", "lpf_2p"},     {"cutoff", "600"},
         {"resonance", "6"},        {"fil_veltrack", "1200"},   {"fileg_attack", "0.01"},
         {"fileg_decay", "0.15"},   {"fileg_sustain", "20"},    {"fileg_depth", "2400"},
         {"fil2_type", "hpf_2p"},   {"cutoff2", "150"},         {"amplfo_freq", "5"},
         {"amplfo_depth", "3"},     {"pitchlfo_freq", "6"},     {"pitchlfo_depth", "20"},
         {"fillfo_freq", "3"},      {"fillfo_depth", "600"},    {"lfo1_freq", "2"},
         {"lfo1_volume", "2"}});
    sfz::Voice* fresh = noteOn(layer, 69, 0.8f);
    ASSERT_NE(fresh, nullptr);
    const Rendered first = render(24000);
    noteOff(69);
    render(4800);
    ASSERT_TRUE(fresh->isFree());

    // Another note at another velocity, let go in its attacks, ends by itself.
    ASSERT_EQ(noteOn(layer, 57, 0.3f), fresh);
    render(700);
    noteOff(57);
    render(4800);
    ASSERT_TRUE(fresh->isFree());

    ASSERT_EQ(noteOn(layer, 69, 0.8f), fresh);
    const Rendered again = render(24000);
    EXPECT_GT(rmsDb(first.left), -40.0);
    for (std::size_t i = 0; i < first.left.size(); ++i)
    {
        ASSERT_EQ(first.left[i], again.left[i]) << "frame " << i;
        ASSERT_EQ(first.right[i], again.right[i]) << "frame " << i;
    }
}

TEST_F(VoiceShapeTest, AVoiceUsedForAnotherRegionTakesItsFiltersPanAndEnvelopesAnew)
{
    // A voice takes its region's filter settings, pan and envelopes when it starts: after a
    // region of other filters, another pan and pitch and filter envelopes, it plays a region
    // without them to the bit as it did when it was new.
    writeSample("a440.wav", {sineCycles(440.0, 48000, 96000)});
    sfz::Layer& plain = makeLayer({{"sample", "a440.wav"},
                                   {"pitch_keycenter", "69"},
                                   {"loop_mode", "loop_continuous"},
                                   {"pan", "-60"},
                                   {"fil_type", "peq"},
                                   {"cutoff", "900"},
                                   {"resonance", "3"},
                                   {"fil_gain", "9"}});
    sfz::Layer& shaped = makeLayer({{"sample", "a440.wav"},
                                    {"pitch_keycenter", "69"},
                                    {"loop_mode", "loop_continuous"},
                                    {"pan", "70"},
                                    {"fil_type", "lpf_2p"},
                                    {"cutoff", "500"},
                                    {"resonance", "12"},
                                    {"fil_gain", "-6"},
                                    {"pitcheg_attack", "0.05"},
                                    {"pitcheg_depth", "400"},
                                    {"fileg_decay", "0.1"},
                                    {"fileg_depth", "1200"},
                                    {"fil2_type", "hpf_2p"},
                                    {"cutoff2", "200"},
                                    {"resonance2", "4"}});
    sfz::Voice* fresh = noteOn(plain, 69, 0.8f);
    ASSERT_NE(fresh, nullptr);
    const Rendered first = render(9600);
    noteOff(69);
    render(4800);
    ASSERT_TRUE(fresh->isFree());

    ASSERT_EQ(noteOn(shaped, 62, 0.5f), fresh);
    render(4800);
    noteOff(62);
    render(4800);
    ASSERT_TRUE(fresh->isFree());

    ASSERT_EQ(noteOn(plain, 69, 0.8f), fresh);
    const Rendered again = render(9600);
    EXPECT_GT(rmsDb(first.left), -40.0);
    EXPECT_GT(rmsDb(first.left) - rmsDb(first.right), 3.0);
    for (std::size_t i = 0; i < first.left.size(); ++i)
    {
        ASSERT_EQ(first.left[i], again.left[i]) << "frame " << i;
        ASSERT_EQ(first.right[i], again.right[i]) << "frame " << i;
    }
}

struct FilterCase
{
    const char* name;
    OpcodeList opcodes;
    int note;
    double toneFrequency;
    double expectedDb;
    double tolerance;
};

class VoiceFilterTest : public VoiceTest, public testing::WithParamInterface<FilterCase>
{
};

TEST_P(VoiceFilterTest, ShapesTheSpectrum)
{
    const FilterCase& c = GetParam();
    const auto tone = sineCycles(c.toneFrequency, 48000, 48000);
    writeSample("tone.wav", {tone});
    OpcodeList opcodes{{"sample", "tone.wav"}, {"pitch_keytrack", "0"}, {"amp_veltrack", "0"}};
    opcodes.insert(opcodes.end(), c.opcodes.begin(), c.opcodes.end());
    ASSERT_NE(noteOn(makeLayer(opcodes), c.note), nullptr);
    const Rendered out = render(19200);
    EXPECT_NEAR(rmsDb(slice(out.left, 9600, 19200)) - rmsDb(slice(tone, 9600, 19200)), c.expectedDb,
                c.tolerance)
        << c.name;
}

const FilterCase filterCases[] = {
    {"low pass passes below", {{"fil_type", "lpf_2p"}, {"cutoff", "1000"}}, 60, 250.0, 0.0, 0.3},
    {"low pass, two octaves above",
     {{"fil_type", "lpf_2p"}, {"cutoff", "1000"}},
     60,
     4000.0,
     -24.0,
     1.0},
    {"4-pole low pass, two octaves above",
     {{"fil_type", "lpf_4p"}, {"cutoff", "1000"}},
     60,
     4000.0,
     -48.0,
     2.0},
    {"high pass, two octaves below",
     {{"fil_type", "hpf_2p"}, {"cutoff", "1000"}},
     60,
     250.0,
     -24.0,
     1.0},
    {"key tracking doubles the cutoff an octave up",
     {{"fil_type", "lpf_2p"}, {"cutoff", "1000"}, {"fil_keytrack", "100"}},
     72,
     4000.0,
     -12.0,
     1.0},
    {"filter envelope raises the cutoff",
     {{"fil_type", "lpf_2p"},
      {"cutoff", "1000"},
      {"fileg_depth", "1200"},
      {"fileg_sustain", "100"}},
     60,
     4000.0,
     -12.0,
     1.0},
    {"equaliser band boosts at its frequency",
     {{"eq1_freq", "1000"}, {"eq1_gain", "12"}, {"eq1_bw", "1"}},
     60,
     1000.0,
     12.0,
     0.3},
    {"equaliser band leaves far frequencies",
     {{"eq1_freq", "1000"}, {"eq1_gain", "12"}},
     60,
     50.0,
     0.0,
     0.5},
};

INSTANTIATE_TEST_SUITE_P(Cases, VoiceFilterTest, testing::ValuesIn(filterCases),
                         caseName<FilterCase>);

TEST_F(VoiceTest, ControllerSourceAppliesCurveStepAndSmoothing)
{
    sfz::MidiState& midi = resources.getMidiState();
    midi.recordController(0, 20, 0.0f);
    midi.recordController(100, 20, 0.5f);
    midi.recordController(200, 20, 0.8f);
    std::vector<float> buffer(256);

    // Events hold from their frame; the curve and the step shape the value.
    controllers.generate(sfz::ModKey::createCC(20, 0, 0, 0.0f), -1, buffer);
    EXPECT_EQ(buffer[99], 0.0f);
    EXPECT_EQ(buffer[100], 0.5f);
    EXPECT_NEAR(buffer[255], 0.8f, 1e-6f);
    controllers.generate(sfz::ModKey::createCC(20, 0, 0, 0.25f), -1, buffer);
    EXPECT_EQ(buffer[255], 0.75f);
    const sfz::Curve& curve4 = resources.getCurves().getCurve(4);
    controllers.generate(sfz::ModKey::createCC(20, 4, 0, 0.0f), -1, buffer);
    EXPECT_NEAR(buffer[150], curve4.evalNormalized(0.5f), 1e-6f);

    // Smoothing glides; a reset jumps to the controller's current value.
    midi.advanceClock(256);
    const sfz::ModKey smooth = sfz::ModKey::createCC(20, 0, 100, 0.0f);
    controllers.generate(smooth, -1, buffer);
    midi.recordController(0, 20, 0.0f);
    controllers.generate(smooth, -1, buffer);
    EXPECT_GT(buffer[255], 0.7f);
    controllers.resetSmoothers();
    controllers.generate(smooth, -1, buffer);
    EXPECT_EQ(buffer[0], 0.0f);
}

TEST_F(VoiceTest, AftertouchAndPerVoiceSourcesFollowTheirVoice)
{
    writeSample("tone.wav", {sineCycles(480.0, 48000, 4800)});
    sfz::Voice* voice = noteOn(makeLayer({{"sample", "tone.wav"}}), 64, 0.75f);
    ASSERT_NE(voice, nullptr);
    sfz::MidiState& midi = resources.getMidiState();
    midi.recordPolyAftertouch(10, 64, 0.5f);
    midi.recordPolyAftertouch(0, 65, 0.9f);
    midi.recordChannelAftertouch(20, 0.25f);
    std::vector<float> buffer(64);

    polyAftertouch.generate(sfz::ModKey(sfz::ModId::PolyAftertouch, 0), voice->getId(), buffer);
    EXPECT_EQ(buffer[9], 0.0f);
    EXPECT_EQ(buffer[10], 0.5f);
    channelAftertouch.generate(sfz::ModKey(sfz::ModId::ChannelAftertouch, -1), -1, buffer);
    EXPECT_EQ(buffer[19], 0.0f);
    EXPECT_EQ(buffer[63], 0.25f);

    const auto perVoice = [&](int cc)
    {
        auto p = sfz::ModKey::Parameters{};
        p.cc = static_cast<std::uint16_t>(cc);
        controllers.generate(sfz::ModKey::withParameters(sfz::ModId::PerVoiceController, 0, p),
                             voice->getId(), buffer);
        return buffer[0];
    };
    EXPECT_EQ(perVoice(sfz::ExtendedCCs::noteOnVelocity), 0.75f);
    EXPECT_NEAR(perVoice(sfz::ExtendedCCs::keyboardNoteNumber), 64.0f / 127.0f, 1e-6f);
    const float random = perVoice(sfz::ExtendedCCs::unipolarRandom);
    EXPECT_GE(random, 0.0f);
    EXPECT_LT(random, 1.0f);
    EXPECT_EQ(perVoice(sfz::ExtendedCCs::unipolarRandom), random); // fixed for the voice

    // A voice that is idle gives silence.
    polyAftertouch.generate(sfz::ModKey(sfz::ModId::PolyAftertouch, 0), 3, buffer);
    EXPECT_EQ(*std::max_element(buffer.begin(), buffer.end()), 0.0f);
}
} // namespace
} // namespace voice_test
