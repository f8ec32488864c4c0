// The plug-in object called directly, as the framework does: events at their sample positions,
// the pedal, the output gain and channel copy, and the parameter sync into the engine's ramps.

#include "AllocationCounter.h"
#include "PianoPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace varnolo
{
namespace
{

using framework::Event;

// Differs from the 44100 Hz a new plug-in starts with, so the tests can tell whether initialize()
// took effect.
constexpr float kRate = 48000.0f;
// The longest piece that the plug-in and the twin are set up for; no test may ask for more frames.
constexpr uint32_t kMaxBlock = 512;

struct Stereo
{
    std::vector<float> left, right;
};

// Runs one piece, with event times counted from its start. The buffers begin at -7, so a sample
// the plug-in fails to write stands out instead of passing for silence.
Stereo process(PianoPlugin& plugin, uint32_t frames, const std::vector<Event>& events = {})
{
    Stereo out{std::vector<float>(frames, -7.0f), std::vector<float>(frames, -7.0f)};
    float* channels[2] = {out.left.data(), out.right.data()};
    framework::AudioBuffer buffer(channels, 2, frames);
    EXPECT_EQ(plugin.process(buffer, framework::EventList(events.data(), events.size())),
              framework::ProcessStatus::Normal);
    return out;
}

// What the plug-in is expected to do, spelled out on a bare engine: the same rate, reserve and
// parameter values, the same settled reset.
std::unique_ptr<PianoEngine> twinEngine()
{
    auto engine = std::make_unique<PianoEngine>(44100.0);
    engine->setSampleRate(double(kRate));
    engine->reserve(kMaxBlock);
    // The float is widened, not written as 0.8, because the parameters are floats: double(0.8f)
    // and 0.8 differ, and the outputs are compared bit for bit.
    engine->volumeRamp.retarget(double(0.8f));
    engine->depthRamp.retarget(double(0.5f));
    engine->speakerRamp.retarget(0.0);
    // Comes after the rate and all three targets are set, so that what it prepares for the reset
    // matches them.
    engine->prepareReset();
    engine->reset();
    return engine;
}

// Multiplies in float, sample by sample, so the result can be compared with the plug-in's output
// for equality rather than within a tolerance.
std::vector<float> withOutputGain(std::vector<float> mono)
{
    for (float& x : mono)
        x *= PianoPlugin::kOutputGain;
    return mono;
}

std::vector<float> render(PianoEngine& engine, uint32_t n)
{
    std::vector<float> out(n);
    engine.render(out.data(), n);
    return out;
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One plug-in for the suite; each test starts from a reset and the default parameters.
class Plugin : public ::testing::Test
{
  protected:
    // Building and settling happen once for the suite. The framework calls this before any test
    // object exists, which is why both pointers are static.
    static void SetUpTestSuite()
    {
        plugin = std::make_unique<PianoPlugin>();
        plugin->initialize(kRate, kMaxBlock);
        twin = twinEngine();
    }
    static void TearDownTestSuite()
    {
        // This is the smart pointer's reset, which destroys the plug-in; plugin->reset() in SetUp
        // is the plug-in's own and keeps it.
        plugin.reset();
        twin.reset();
    }
    void SetUp() override
    {
        // Restores base values only, so a test that sets a modulation must clear it itself. The
        // sync comes before the reset so that the reset works with the defaults. The twin needs
        // just a reset, as no test changes its parameters.
        for (framework::Param* p : plugin->getParams())
            p->setBaseValue(p->defaultValue());
        plugin->syncParams();
        plugin->reset();
        twin->reset();
    }

    PianoPlugin& getPlugin() { return *plugin; }
    PianoEngine& getTwin() { return *twin; }
    // The tests count on the first note after a reset taking slot 0 and the second slot 1.
    const VoiceSlot& slot(int i) { return plugin->getEngine().getSlots()[size_t(i)]; }

    static std::unique_ptr<PianoPlugin> plugin;
    static std::unique_ptr<PianoEngine> twin;
};
std::unique_ptr<PianoPlugin> Plugin::plugin;
std::unique_ptr<PianoEngine> Plugin::twin;

// The fresh object is never initialized, so it shows the constructor's state, while the shared one
// shows what initialize() and the sync made of it.
TEST_F(Plugin, StartsAt44100HzWithTheDefaults)
{
    PianoPlugin fresh;
    EXPECT_EQ(fresh.getEngine().hostRate(), 44100.0);
    EXPECT_EQ(fresh.parameters().volume.value(), 0.8f);
    EXPECT_EQ(getPlugin().getEngine().hostRate(), double(kRate));
    EXPECT_EQ(getPlugin().getEngine().volumeRamp.target, double(0.8f));
    EXPECT_FALSE(getPlugin().getEngine().mlpEnabled);
}

// The twin is rendered in stretches that end where the events lie: 100 + 200 + 50 + 50 + 112 = 512
// samples. Note 60 is let go before the pedal goes down at 350 and is released; note 64 is let go
// after it, at 400, and is sustained.
TEST_F(Plugin, EventsTakeEffectAtTheirSamplesAndTheOutputGains14Decibels)
{
    const Stereo out = process(getPlugin(), 512,
                               {Event::noteOn(100, 0, 60, 0.9f), Event::noteOn(100, 3, 64, 0.7f),
                                Event::noteOff(300, 0, 60), Event::controlChange(350, 0, 64, 1.0f),
                                Event::noteOff(400, 5, 64)});
    std::vector<float> expected = render(getTwin(), 100);
    getTwin().noteOn(60, 0.9f);
    getTwin().noteOn(64, 0.7f);
    expected = concat(expected, render(getTwin(), 200));
    getTwin().noteOff(60);
    expected = concat(expected, render(getTwin(), 50));
    getTwin().setSustain(true);
    expected = concat(expected, render(getTwin(), 50));
    getTwin().noteOff(64);
    expected = concat(expected, render(getTwin(), 112));

    EXPECT_EQ(out.left, withOutputGain(expected));
    EXPECT_EQ(out.right, out.left);
    EXPECT_EQ(slot(0).state, VoiceSlotState::Released);
    EXPECT_EQ(slot(1).state, VoiceSlotState::Sustained); // channel 5 plays the same key
}

// Were the two events swapped, the release would find no note and slot 0 would end up held.
TEST_F(Plugin, NoteOnAndOffAtTheSameSampleApplyInQueueOrder)
{
    const Stereo out =
        process(getPlugin(), 256, {Event::noteOn(64, 0, 72, 1.0f), Event::noteOff(64, 0, 72)});
    std::vector<float> expected = render(getTwin(), 64);
    getTwin().noteOn(72, 1.0f);
    getTwin().noteOff(72);
    expected = concat(expected, render(getTwin(), 192));
    EXPECT_EQ(out.left, withOutputGain(expected));
    EXPECT_EQ(slot(0).state, VoiceSlotState::Released);
}

// Offset 256 is the first one past the piece, and 1000 is far beyond it. In both cases the note
// sounds from the first sample of the next piece; what is left of the offset isn't waited for.
TEST_F(Plugin, EventAtOrBeyondThePieceEndTakesEffectAfterThePiece)
{
    for (uint32_t at : {256u, 1000u})
    {
        SCOPED_TRACE(at);
        getPlugin().reset();
        getTwin().reset();
        const Stereo first = process(getPlugin(), 256, {Event::noteOn(at, 0, 60, 1.0f)});
        EXPECT_EQ(first.left, withOutputGain(render(getTwin(), 256))); // silent piece
        EXPECT_EQ(slot(0).state, VoiceSlotState::Held);
        getTwin().noteOn(60, 1.0f);
        EXPECT_EQ(process(getPlugin(), 256).left, withOutputGain(render(getTwin(), 256)));
    }
}

// Values travel as fractions of 127, so 63 arrives as about 0.496 and 64 as about 0.504, on either
// side of one half. The key is let go 8 samples after the controller, so the slot's state shows
// whether the pedal was down. Controllers 65 and 1 must have no effect on it.
TEST_F(Plugin, Controller64PressesThePedalFromValue64)
{
    struct Case
    {
        uint8_t controller;
        int midiValue;
        bool down;
    };
    const Case cases[] = {
        {64, 63, false}, {64, 64, true},   {64, 127, true},
        {64, 0, false},  {65, 127, false}, {1, 127, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "cc " << int(c.controller) << " = " << c.midiValue);
        getPlugin().reset();
        process(getPlugin(), 64,
                {Event::noteOn(0, 0, 60, 0.8f),
                 Event::controlChange(8, 0, c.controller, c.midiValue / 127.0f),
                 Event::noteOff(16, 0, 60)});
        EXPECT_EQ(getPlugin().getEngine().getSustainDown(), c.down);
        EXPECT_EQ(slot(0).state, c.down ? VoiceSlotState::Sustained : VoiceSlotState::Released);
    }
}

// Each event lies at the end of a piece without samples, yet its effect must be there when the
// call returns.
TEST_F(Plugin, EventsOfAnEmptyPieceAreStillApplied)
{
    process(getPlugin(), 0, {Event::noteOn(0, 0, 60, 0.8f), Event::noteOn(0, 0, 62, 0.8f)});
    EXPECT_EQ(slot(0).state, VoiceSlotState::Held);
    process(getPlugin(), 0, {Event::noteOff(0, 0, 60)});
    EXPECT_EQ(slot(0).state, VoiceSlotState::Released);
    EXPECT_EQ(slot(1).state, VoiceSlotState::Held);
}

// The chord goes in with the first piece only; the other three let it ring on, 1024 samples in
// all.
TEST_F(Plugin, NoiseSwitchAndLevelLeaveTheOutputBitIdentical)
{
    const std::vector<Event> chord = {Event::noteOn(10, 0, 52, 0.9f),
                                      Event::noteOn(10, 0, 59, 0.9f)};
    std::vector<float> plain;
    for (int i = 0; i < 4; ++i)
        plain =
            concat(plain, process(getPlugin(), 256, i == 0 ? chord : std::vector<Event>{}).left);

    // Puts the engine back where the first run began, so that the noise settings are the only
    // difference between the two.
    getPlugin().reset();
    std::vector<float> noisy;
    for (int i = 0; i < 4; ++i)
    {
        // Flips the switch with every piece and raises the level through 0, 7.5, 15 and 22.5, so
        // changes under sounding notes are covered as well as fixed settings.
        getPlugin().parameters().noiseEnable.setBaseValue(float(i % 2));
        getPlugin().parameters().noiseGain.setBaseValue(7.5f * float(i));
        noisy =
            concat(noisy, process(getPlugin(), 256, i == 0 ? chord : std::vector<Event>{}).left);
    }
    EXPECT_EQ(noisy, plain);
}

TEST_F(Plugin, VolumeMovedByLessThanANanoLeavesTheRampRunning)
{
    framework::FloatParam& volume = getPlugin().parameters().volume;
    // A reference into the engine, so it follows the ramp as pieces are processed; the copy taken
    // below keeps the earlier step for comparison.
    ParamRamp& ramp = getPlugin().getEngine().volumeRamp;
    volume.setBaseValue(0.0f);
    process(getPlugin(), 100);
    ASSERT_EQ(ramp.target, 0.0);
    ASSERT_EQ(ramp.remaining, 140u); // 240 samples at 48 kHz, 100 done
    const ParamRamp before = ramp;

    // Half a nano from the target of 0, so the sync in the next piece must ignore it. The ramp
    // goes on with the same step, and 140 - 40 leaves 100 samples.
    volume.setBaseValue(5e-10f);
    process(getPlugin(), 40);
    EXPECT_EQ(ramp.target, 0.0);
    EXPECT_EQ(ramp.step, before.step);
    EXPECT_EQ(ramp.remaining, 100u);

    // A larger move restarts the ramp from where it stands: the new value 5 ms after this
    // piece's start, not before.
    volume.setBaseValue(2e-9f);
    // The restarted ramp has 240 samples again, so 239 leave one. The single sample after that
    // must land exactly on the target, without a rounding error left over from the steps.
    process(getPlugin(), 239);
    EXPECT_EQ(ramp.target, double(2e-9f));
    EXPECT_EQ(ramp.remaining, 1u);
    process(getPlugin(), 1);
    EXPECT_EQ(ramp.current, double(2e-9f));
}

TEST_F(Plugin, SyncReadsTheModulatedValueAndMlpOnlyForNewNotes)
{
    getPlugin().parameters().tremDepth.setModulation(0.25f);
    getPlugin().parameters().mlp.setBaseValue(1.0f);
    process(getPlugin(), 16);
    // The base of 0.5 plus the modulation of 0.25. Both numbers are exact in binary, so equality
    // can be asked for.
    EXPECT_EQ(getPlugin().getEngine().depthRamp.target, double(0.75f));
    EXPECT_TRUE(getPlugin().getEngine().mlpEnabled);
    // The plug-in is shared by the suite and SetUp restores base values only, so the modulation
    // would carry over into the next test.
    getPlugin().parameters().tremDepth.setModulation(0.0f);
}

// Initializing again with the same rate and block size must not cut off a held note. Freeing the
// voices is left to reset().
TEST_F(Plugin, ReactivationKeepsVoicesAndResetFreesThem)
{
    process(getPlugin(), 64, {Event::noteOn(0, 0, 60, 0.8f)});
    EXPECT_TRUE(getPlugin().initialize(kRate, kMaxBlock));
    EXPECT_EQ(slot(0).state, VoiceSlotState::Held);
    getPlugin().reset();
    EXPECT_EQ(slot(0).state, VoiceSlotState::Free);
}

// Process, and a reset after the three circuit parameters moved (as automation moves them, on
// the audio thread), allocate nothing and settle nothing.
TEST_F(Plugin, ProcessAndResetAllocateAndSettleNothing)
{
    // Everything that needs memory is built before the counters are read, since the allocations of
    // the test itself would count too.
    std::vector<float> left(kMaxBlock), right(kMaxBlock);
    float* channels[2] = {left.data(), right.data()};
    std::vector<Event> events;
    // Notes 30 to 99 start one sample apart, 70 in all. The pedal goes down at 200, every third
    // key is let go at 300, and the pedal comes up at 400, so the first piece goes through
    // starting, sustaining and releasing. The list stays in order of time.
    for (uint8_t n = 30; n < 100; ++n)
        events.push_back(Event::noteOn(n, 0, n, 0.7f));
    events.push_back(Event::controlChange(200, 0, 64, 1.0f));
    for (uint8_t n = 30; n < 100; n += 3)
        events.push_back(Event::noteOff(300, 0, n));
    events.push_back(Event::controlChange(400, 0, 64, 0.0f));

    const size_t before = tests::allocationCount();
    const uint64_t settles = PianoEngine::settlesOnThisThread();
    PianoParams& p = getPlugin().parameters();
    for (int i = 0; i < 4; ++i)
    {
        p.volume.setBaseValue(0.2f * float(i));
        p.tremDepth.setBaseValue(0.9f - 0.2f * float(i));
        p.speaker.setBaseValue(0.3f * float(i));
        framework::AudioBuffer buffer(channels, 2, kMaxBlock);
        // Called directly and not through the process() helper, whose output vectors would be
        // counted as allocations. Later pieces pass the same array with a length of 0, which
        // avoids building an empty list.
        getPlugin().process(buffer,
                            framework::EventList(events.data(), i == 0 ? events.size() : 0));
    }
    getPlugin().reset();
    EXPECT_EQ(tests::allocationCount(), before);
    EXPECT_EQ(PianoEngine::settlesOnThisThread(), settles);
}

// The main thread prepares a second restore before the audio thread has applied the first.
// Applying each (values, reinitialize, reset: what the framework does at the end of a process
// call) takes the chain prepared for it, settles and allocates nothing, and sounds exactly like
// a plug-in initialized with those values.
TEST(PluginRestore, RestorePreparedBeforeTheEarlierOneIsAppliedKeepsItsOwnChain)
{
    // One value for each parameter, matched by index with getParams(). The sets differ in the
    // first three values and the fourth, so a chain prepared for the other set would give a
    // different sound.
    const std::vector<float> restores[2] = {{0.3f, 0.9f, 0.6f, 0.0f, 0.0f, 1.0f},
                                            {0.7f, 0.1f, 0.2f, 1.0f, 0.0f, 1.0f}};
    PianoPlugin live;
    live.initialize(kRate, kMaxBlock);
    live.reset();
    // Leaves a note sounding, which the reset of the first restore must silence for the output to
    // match that of a fresh plug-in.
    process(live, 256, {Event::noteOn(0, 0, 60, 0.8f)});
    live.prepareRestore(restores[0]);
    live.prepareRestore(restores[1]);

    const std::vector<Event> chord = {Event::noteOn(0, 0, 48, 0.8f),
                                      Event::noteOn(30, 0, 67, 0.6f)};
    for (const std::vector<float>& values : restores)
    {
        const std::vector<framework::Param*> params = live.getParams();
        for (size_t i = 0; i < params.size(); ++i)
            params[i]->setBaseValue(values[i]);
        // Read after the values are set, so just reinitialize() and reset() are measured, the part
        // that must neither allocate nor settle.
        const size_t allocations = tests::allocationCount();
        const uint64_t settles = PianoEngine::settlesOnThisThread();
        live.reinitialize(kRate, kMaxBlock);
        live.reset();
        EXPECT_EQ(tests::allocationCount(), allocations);
        EXPECT_EQ(PianoEngine::settlesOnThisThread(), settles);
        EXPECT_TRUE(live.getEngine().resetIsPrepared());

        // The reference gets its values before initialize(), so it is set up for them from the
        // start and never sees a restore.
        PianoPlugin fresh;
        const std::vector<framework::Param*> freshParams = fresh.getParams();
        for (size_t i = 0; i < freshParams.size(); ++i)
            freshParams[i]->setBaseValue(values[i]);
        fresh.initialize(kRate, kMaxBlock);
        fresh.reset();
        // The first block carries the chord, the eight after it only let it ring, about 85 ms
        // more. The second restore then begins with these voices still in the live plug-in. A
        // difference in a later block ends the test, as the blocks after it would differ too.
        EXPECT_EQ(process(live, kMaxBlock, chord).left, process(fresh, kMaxBlock, chord).left);
        for (int block = 0; block < 8; ++block)
            ASSERT_EQ(process(live, kMaxBlock).left, process(fresh, kMaxBlock).left) << block;
    }
}

} // namespace
} // namespace varnolo
