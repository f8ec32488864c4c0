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

constexpr float kRate = 48000.0f;
constexpr uint32_t kMaxBlock = 512;

struct Stereo
{
    std::vector<float> left, right;
};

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
std::unique_ptr<PianoEngine> twin_engine()
{
    auto engine = std::make_unique<PianoEngine>(44100.0);
    engine->set_sample_rate(double(kRate));
    engine->reserve(kMaxBlock);
    engine->volume_ramp.retarget(double(0.8f));
    engine->depth_ramp.retarget(double(0.5f));
    engine->speaker_ramp.retarget(0.0);
    engine->prepare_reset();
    engine->reset();
    return engine;
}

std::vector<float> with_output_gain(std::vector<float> mono)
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
    static void SetUpTestSuite()
    {
        plugin_ = std::make_unique<PianoPlugin>();
        plugin_->initialize(kRate, kMaxBlock);
        twin_ = twin_engine();
    }
    static void TearDownTestSuite()
    {
        plugin_.reset();
        twin_.reset();
    }
    void SetUp() override
    {
        for (framework::Param* p : plugin_->params())
            p->setBaseValue(p->defaultValue());
        plugin_->sync_params();
        plugin_->reset();
        twin_->reset();
    }

    PianoPlugin& plugin() { return *plugin_; }
    PianoEngine& twin() { return *twin_; }
    const VoiceSlot& slot(int i) { return plugin_->engine().slots()[size_t(i)]; }

    static std::unique_ptr<PianoPlugin> plugin_;
    static std::unique_ptr<PianoEngine> twin_;
};
std::unique_ptr<PianoPlugin> Plugin::plugin_;
std::unique_ptr<PianoEngine> Plugin::twin_;

TEST_F(Plugin, StartsAt44100HzWithTheDefaults)
{
    PianoPlugin fresh;
    EXPECT_EQ(fresh.engine().host_rate(), 44100.0);
    EXPECT_EQ(fresh.parameters().volume.value(), 0.8f);
    EXPECT_EQ(plugin().engine().host_rate(), double(kRate));
    EXPECT_EQ(plugin().engine().volume_ramp.target, double(0.8f));
    EXPECT_FALSE(plugin().engine().mlp_enabled);
}

TEST_F(Plugin, EventsTakeEffectAtTheirSamplesAndTheOutputGains14Decibels)
{
    const Stereo out = process(plugin(), 512,
                               {Event::noteOn(100, 0, 60, 0.9f), Event::noteOn(100, 3, 64, 0.7f),
                                Event::noteOff(300, 0, 60), Event::controlChange(350, 0, 64, 1.0f),
                                Event::noteOff(400, 5, 64)});
    std::vector<float> expected = render(twin(), 100);
    twin().note_on(60, 0.9f);
    twin().note_on(64, 0.7f);
    expected = concat(expected, render(twin(), 200));
    twin().note_off(60);
    expected = concat(expected, render(twin(), 50));
    twin().set_sustain(true);
    expected = concat(expected, render(twin(), 50));
    twin().note_off(64);
    expected = concat(expected, render(twin(), 112));

    EXPECT_EQ(out.left, with_output_gain(expected));
    EXPECT_EQ(out.right, out.left);
    EXPECT_EQ(slot(0).state, VoiceSlotState::Released);
    EXPECT_EQ(slot(1).state, VoiceSlotState::Sustained); // channel 5 plays the same key
}

TEST_F(Plugin, NoteOnAndOffAtTheSameSampleApplyInQueueOrder)
{
    const Stereo out = process(plugin(), 256, {Event::noteOn(64, 0, 72, 1.0f), Event::noteOff(64, 0, 72)});
    std::vector<float> expected = render(twin(), 64);
    twin().note_on(72, 1.0f);
    twin().note_off(72);
    expected = concat(expected, render(twin(), 192));
    EXPECT_EQ(out.left, with_output_gain(expected));
    EXPECT_EQ(slot(0).state, VoiceSlotState::Released);
}

TEST_F(Plugin, EventAtOrBeyondThePieceEndTakesEffectAfterThePiece)
{
    for (uint32_t at : {256u, 1000u})
    {
        SCOPED_TRACE(at);
        plugin().reset();
        twin().reset();
        const Stereo first = process(plugin(), 256, {Event::noteOn(at, 0, 60, 1.0f)});
        EXPECT_EQ(first.left, with_output_gain(render(twin(), 256))); // silent piece
        EXPECT_EQ(slot(0).state, VoiceSlotState::Held);
        twin().note_on(60, 1.0f);
        EXPECT_EQ(process(plugin(), 256).left, with_output_gain(render(twin(), 256)));
    }
}

TEST_F(Plugin, Controller64PressesThePedalFromValue64)
{
    struct Case
    {
        uint8_t controller;
        int midi_value;
        bool down;
    };
    const Case cases[] = {
        {64, 63, false}, {64, 64, true}, {64, 127, true}, {64, 0, false}, {65, 127, false}, {1, 127, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "cc " << int(c.controller) << " = " << c.midi_value);
        plugin().reset();
        process(plugin(), 64,
                {Event::noteOn(0, 0, 60, 0.8f), Event::controlChange(8, 0, c.controller, c.midi_value / 127.0f),
                 Event::noteOff(16, 0, 60)});
        EXPECT_EQ(plugin().engine().sustain_down(), c.down);
        EXPECT_EQ(slot(0).state, c.down ? VoiceSlotState::Sustained : VoiceSlotState::Released);
    }
}

TEST_F(Plugin, EventsOfAnEmptyPieceAreStillApplied)
{
    process(plugin(), 0, {Event::noteOn(0, 0, 60, 0.8f), Event::noteOn(0, 0, 62, 0.8f)});
    EXPECT_EQ(slot(0).state, VoiceSlotState::Held);
    process(plugin(), 0, {Event::noteOff(0, 0, 60)});
    EXPECT_EQ(slot(0).state, VoiceSlotState::Released);
    EXPECT_EQ(slot(1).state, VoiceSlotState::Held);
}

TEST_F(Plugin, NoiseSwitchAndLevelLeaveTheOutputBitIdentical)
{
    const std::vector<Event> chord = {Event::noteOn(10, 0, 52, 0.9f), Event::noteOn(10, 0, 59, 0.9f)};
    std::vector<float> plain;
    for (int i = 0; i < 4; ++i)
        plain = concat(plain, process(plugin(), 256, i == 0 ? chord : std::vector<Event>{}).left);

    plugin().reset();
    std::vector<float> noisy;
    for (int i = 0; i < 4; ++i)
    {
        plugin().parameters().noise_enable.setBaseValue(float(i % 2));
        plugin().parameters().noise_gain.setBaseValue(7.5f * float(i));
        noisy = concat(noisy, process(plugin(), 256, i == 0 ? chord : std::vector<Event>{}).left);
    }
    EXPECT_EQ(noisy, plain);
}

TEST_F(Plugin, VolumeMovedByLessThanANanoLeavesTheRampRunning)
{
    framework::FloatParam& volume = plugin().parameters().volume;
    ParamRamp& ramp = plugin().engine().volume_ramp;
    volume.setBaseValue(0.0f);
    process(plugin(), 100);
    ASSERT_EQ(ramp.target, 0.0);
    ASSERT_EQ(ramp.remaining, 140u); // 240 samples at 48 kHz, 100 done
    const ParamRamp before = ramp;

    volume.setBaseValue(5e-10f);
    process(plugin(), 40);
    EXPECT_EQ(ramp.target, 0.0);
    EXPECT_EQ(ramp.step, before.step);
    EXPECT_EQ(ramp.remaining, 100u);

    // A larger move restarts the ramp from where it stands: the new value 5 ms after this
    // piece's start, not before.
    volume.setBaseValue(2e-9f);
    process(plugin(), 239);
    EXPECT_EQ(ramp.target, double(2e-9f));
    EXPECT_EQ(ramp.remaining, 1u);
    process(plugin(), 1);
    EXPECT_EQ(ramp.current, double(2e-9f));
}

TEST_F(Plugin, SyncReadsTheModulatedValueAndMlpOnlyForNewNotes)
{
    plugin().parameters().trem_depth.setModulation(0.25f);
    plugin().parameters().mlp.setBaseValue(1.0f);
    process(plugin(), 16);
    EXPECT_EQ(plugin().engine().depth_ramp.target, double(0.75f));
    EXPECT_TRUE(plugin().engine().mlp_enabled);
    plugin().parameters().trem_depth.setModulation(0.0f);
}

TEST_F(Plugin, ReactivationKeepsVoicesAndResetFreesThem)
{
    process(plugin(), 64, {Event::noteOn(0, 0, 60, 0.8f)});
    EXPECT_TRUE(plugin().initialize(kRate, kMaxBlock));
    EXPECT_EQ(slot(0).state, VoiceSlotState::Held);
    plugin().reset();
    EXPECT_EQ(slot(0).state, VoiceSlotState::Free);
}

TEST_F(Plugin, ProcessAllocatesNothing)
{
    std::vector<float> left(kMaxBlock), right(kMaxBlock);
    float* channels[2] = {left.data(), right.data()};
    std::vector<Event> events;
    for (uint8_t n = 30; n < 100; ++n)
        events.push_back(Event::noteOn(n, 0, n, 0.7f));
    events.push_back(Event::controlChange(200, 0, 64, 1.0f));
    for (uint8_t n = 30; n < 100; n += 3)
        events.push_back(Event::noteOff(300, 0, n));
    events.push_back(Event::controlChange(400, 0, 64, 0.0f));

    const size_t before = tests::allocation_count();
    for (int i = 0; i < 4; ++i)
    {
        plugin().parameters().volume.setBaseValue(0.2f * float(i));
        framework::AudioBuffer buffer(channels, 2, kMaxBlock);
        plugin().process(buffer, framework::EventList(events.data(), i == 0 ? events.size() : 0));
    }
    plugin().reset();
    EXPECT_EQ(tests::allocation_count(), before);
}

} // namespace
} // namespace varnolo
