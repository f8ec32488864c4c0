// The plug-in inside the framework's plug-in instance: automation inside a host block, the saved
// state, restores (good, partial and unreadable ones) and a restore that arrives while audio is
// running.

#include "AllocationCounter.h"
#include "PianoPlugin.h"

#include "framework/PluginInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace varnolo
{
namespace
{

using framework::Event;
using framework::PluginInstance;

// Without a length prefix: this is the bare text saveState returns, before any plug-in format
// wraps it.
const char* const kDefaultState =
    R"({"version":"0.9.0","params":{"mlp":{"bool":false},"noise_enable":{"bool":false},"noise_gain":{"f32":1.0},)"
    R"("speaker":{"f32":0.0},"trem_depth":{"f32":0.5},"volume":{"f32":0.8}},"fields":{}})";

// Built once, on first use, and kept until the program ends, so instances may refer to it for
// their whole life. Each instance gets its own PianoPlugin from create.
const framework::PluginRegistration& registration()
{
    static const framework::PluginRegistration r = []
    {
        framework::PluginRegistration reg;
        reg.info.name = "Varnolo";
        reg.info.vendor = "Varnolo";
        reg.info.version = "0.9.0";
        reg.info.midiControllers = true;
        reg.create = [] { return std::make_unique<PianoPlugin>(); };
        return reg;
    }();
    return r;
}

// The cast is unchecked. It holds because the registration used by these tests creates nothing but
// PianoPlugin.
PianoPlugin& piano(PluginInstance& instance)
{
    return static_cast<PianoPlugin&>(instance.getPlugin());
}

// Snapshot of the base values in parameter order, so that two moments can be compared with one
// equality.
std::vector<float> values(PluginInstance& instance)
{
    std::vector<float> v;
    for (size_t i = 0; i < instance.getParams().size(); ++i)
        v.push_back(instance.getParams()[i].baseValue());
    return v;
}

struct Block
{
    std::vector<float> left, right;
};

// Queues the events first, since processBlock takes up what is waiting; their times count from the
// start of this block. It allocates the buffers it returns, so stretches that count allocations
// call processBlock directly.
Block process(PluginInstance& instance, uint32_t frames, const std::vector<Event>& events = {})
{
    for (const Event& e : events)
        instance.addEvent(e);
    Block b{std::vector<float>(frames), std::vector<float>(frames)};
    float* outputs[2] = {b.left.data(), b.right.data()};
    EXPECT_EQ(instance.processBlock(outputs, 2, frames), framework::ProcessStatus::Normal);
    return b;
}

// The framework cuts the host block at the change; the plug-in renders each piece with the
// values as of its start, so the new volume ramps in from sample 100 and not before.
TEST(PluginInstance, ParameterChangeInsideABlockTakesEffectFromItsSample)
{
    PluginInstance instance(registration());
    ASSERT_TRUE(instance.activate(48000.0, 512));
    instance.startProcessing();
    instance.addParamValue(100, 0, 0.3); // volume
    const Block hosted = process(
        instance, 512, {Event::noteOn(20, 0, 60, 0.9f), Event::controlChange(300, 0, 64, 1.0f)});

    // The reference is rendered by hand: the same plug-in without the framework, its block split
    // at sample 100 and the volume set between the pieces.
    PianoPlugin direct;
    direct.initialize(48000.0f, 512);
    direct.reset();
    std::vector<float> left(512), right(512);
    float* channels[2] = {left.data(), right.data()};
    const std::vector<Event> first = {Event::noteOn(20, 0, 60, 0.9f)},
                             second = {Event::controlChange(200, 0, 64, 1.0f)};
    framework::AudioBuffer a(channels, 2, 100);
    direct.process(a, framework::EventList(first.data(), first.size()));
    direct.parameters().volume.setBaseValue(0.3f);
    float* rest[2] = {left.data() + 100, right.data() + 100};
    framework::AudioBuffer b(rest, 2, 412);
    direct.process(b, framework::EventList(second.data(), second.size()));

    EXPECT_EQ(hosted.left, left);
    // The right channel is also held against the left reference, so this checks that both channels
    // carry the same signal.
    EXPECT_EQ(hosted.right, left);
    // The ramp must have arrived by the block's end. The value went through a 32-bit float, so the
    // comparison is with 0.3f widened, which differs from the double 0.3.
    EXPECT_EQ(piano(instance).getEngine().volumeRamp.current, double(0.3f));
    EXPECT_TRUE(piano(instance).getEngine().getSustainDown());
}

TEST(PluginState, DefaultStateText)
{
    PluginInstance instance(registration());
    EXPECT_EQ(instance.saveState(), kDefaultState);
}

TEST(PluginState, RestoreSkipsUnknownKeysAndWrongKindsAndKeepsWhatIsNotMentioned)
{
    PluginInstance instance(registration());
    // Moves two parameters off their defaults first. Otherwise a second restore that reset them
    // could not be told from one that left them alone.
    ASSERT_TRUE(instance.loadState(
        R"({"version":"0.9.0","params":{"noise_gain":{"f32":4.0},"mlp":{"bool":true}},"fields":{}})"));
    // Mixes an older version, an unknown parameter, two values of the wrong kind and an unknown
    // field with two good values. The load as a whole still succeeds.
    ASSERT_TRUE(instance.loadState(
        R"({"version":"0.1","params":{"tremolo_rate":{"f32":0.3},"mlp":{"f32":0.0},)"
        R"("volume":{"f32":0.25},"speaker":{"bool":true},"trem_depth":{"f32":0.75}},)"
        R"("fields":{"colour":"red"}})"));
    PianoParams& p = piano(instance).parameters();
    EXPECT_EQ(p.volume.value(), 0.25f);
    EXPECT_EQ(p.tremDepth.value(), 0.75f);
    EXPECT_EQ(p.speaker.value(), 0.0f);   // "bool" for a real parameter: skipped
    EXPECT_TRUE(p.mlp.isOn());            // "f32" for a switch: skipped
    EXPECT_EQ(p.noiseGain.value(), 4.0f); // not mentioned: kept
    // Saving writes the current version and empty fields: nothing unknown from the restored text
    // is carried along.
    EXPECT_EQ(
        instance.saveState(),
        R"({"version":"0.9.0","params":{"mlp":{"bool":true},"noise_enable":{"bool":false},"noise_gain":{"f32":4.0},)"
        R"("speaker":{"f32":0.0},"trem_depth":{"f32":0.75},"volume":{"f32":0.25}},"fields":{}})");
}

TEST(PluginState, UnreadableStateIsRefusedWithEveryParameterUnchanged)
{
    PluginInstance instance(registration());
    ASSERT_TRUE(instance.activate(44100.0, 256));
    // Every parameter leaves its default, so a refusal that fell back to defaults would show. The
    // text has neither version nor fields and is accepted, so only "params" is needed.
    ASSERT_TRUE(instance.loadState(
        R"({"params":{"volume":{"f32":0.3},"trem_depth":{"f32":0.1},"speaker":{"f32":0.9},"mlp":{"bool":true},)"
        R"("noise_enable":{"bool":true},"noise_gain":{"f32":12.5}}})"));
    const std::vector<float> before = values(instance);
    const std::string state = instance.saveState();

    const char* const bad[] = {
        "",
        "{",
        R"({"params":{"volume":{"f32":0.5}})", // cut short
        R"({"params":{"volume":{"f32":0.5}}}})",
        "[1,2,3]",
        R"({"version":"0.9.0","fields":{}})", // no "params"
        R"({"params":[]})",
        "\xff\xfe{}",
    };
    for (const char* text : bad)
    {
        // A new string each time, so a message left by the previous text cannot satisfy the check.
        std::string error;
        EXPECT_FALSE(instance.loadState(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(values(instance), before) << text;
    }
    EXPECT_EQ(instance.saveState(), state);
}

// A restore while audio runs is settled on the main thread and only copied in on the audio
// thread; what follows is exactly what the same restore gives while not processing.
TEST(PluginState, RestoreWhileProcessingEqualsRestoreWhileStopped)
{
    const std::string restored =
        R"({"version":"0.9.0","params":{"volume":{"f32":0.6},"trem_depth":{"f32":0.9},)"
        R"("speaker":{"f32":0.3},"mlp":{"bool":true}},"fields":{}})";
    PluginInstance live(registration()), stopped(registration());
    // Both instances play the same two blocks first, so the restore meets sounding voices and not
    // a fresh engine.
    for (PluginInstance* instance : {&live, &stopped})
    {
        ASSERT_TRUE(instance->activate(48000.0, 512));
        instance->startProcessing();
        process(*instance, 512, {Event::noteOn(3, 0, 60, 0.9f), Event::noteOn(40, 0, 67, 0.6f)});
        process(*instance, 512);
    }

    ASSERT_TRUE(live.loadState(restored));
    EXPECT_EQ(piano(live).getEngine().getSlots()[0].state,
              VoiceSlotState::Held); // handed over, not applied yet
    // Allocated before the counters are read, so that the buffers themselves do not count.
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    const size_t allocations = tests::allocationCount();
    const uint64_t settles = PianoEngine::settlesOnThisThread();
    live.processBlock(outputs, 2, 512); // applies the restore at its end: re-initialization, reset
    EXPECT_EQ(tests::allocationCount(), allocations);
    EXPECT_EQ(PianoEngine::settlesOnThisThread(), settles);
    EXPECT_EQ(piano(live).getEngine().getSlots()[0].state, VoiceSlotState::Free);

    // The comparison path: the same text loaded between stop and start, with no audio running.
    stopped.stopProcessing();
    ASSERT_TRUE(stopped.loadState(restored));
    stopped.startProcessing();

    for (PluginInstance* instance : {&live, &stopped})
    {
        EXPECT_EQ(piano(*instance).parameters().tremDepth.value(), 0.9f);
        EXPECT_TRUE(piano(*instance).getEngine().mlpEnabled);
    }
    const std::vector<Event> notes = {Event::noteOn(0, 0, 48, 0.8f),
                                      Event::noteOn(100, 0, 72, 0.5f)};
    // Samples must match exactly, with no tolerance. Only the first block brings notes; the five
    // after it let a difference in leftover engine state come out.
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const Block a = process(live, 512, i == 0 ? notes : std::vector<Event>{});
        const Block b = process(stopped, 512, i == 0 ? notes : std::vector<Event>{});
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.left);
    }
}

// Restores one after another while audio runs, landing at whatever point of the audio thread's
// blocks they happen to, some superseding one not yet applied: the audio thread never settles
// and never allocates.
TEST(PluginState, RestoresWhileProcessingNeverSettleOrAllocateOnTheAudioThread)
{
    PluginInstance instance(registration());
    ASSERT_TRUE(instance.activate(48000.0, 512));
    instance.startProcessing();
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // Plain variables, written by the audio thread just before it ends and read here only after
    // join, which orders the two.
    uint64_t audioSettles = 0;
    size_t audioAllocations = 0;
    std::thread audio(
        [&]
        {
            std::vector<float> left(512), right(512);
            float* outputs[2] = {left.data(), right.data()};
            // Counted from here, after the buffers exist. The main thread builds strings during
            // the loop, so the check relies on the allocation count being that of the calling
            // thread alone.
            const uint64_t settles = PianoEngine::settlesOnThisThread();
            const size_t allocations = tests::allocationCount();
            while (!stop.load())
            {
                // Keys run from 48 to 71 and start over: block 30 plays 48 + 30 % 24 = 54. New
                // notes keep voices busy whenever a restore lands.
                instance.addEvent(Event::noteOn(3, 0, uint8_t(48 + blocks.load() % 24), 0.8f));
                instance.processBlock(outputs, 2, 512);
                ++blocks;
            }
            audioSettles = PianoEngine::settlesOnThisThread() - settles;
            audioAllocations = tests::allocationCount() - allocations;
        });
    for (int i = 0; i < 12; ++i)
    {
        // Each round has its own volume, from 0.5 up to 0.94, so the final value tells which
        // restore came last. Round 7, for instance, gives depth 0.2 and volume 0.78.
        const std::string depth = std::to_string(0.1 * (i % 5)),
                          volume = std::to_string(0.5 + 0.04 * i);
        ASSERT_TRUE(instance.loadState(R"({"params":{"trem_depth":{"f32":)" + depth +
                                       R"(},"volume":{"f32":)" + volume +
                                       R"(},"speaker":{"f32":0.25}}})"));
    }
    // Two more blocks: the second of them started after the last restore and applied it.
    const int loaded = blocks.load();
    // Waits on the block counter and not for a fixed time, so a slow machine only takes longer.
    // Stopping earlier could leave the last restore unapplied.
    while (blocks.load() < loaded + 2)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(audioSettles, 0u);
    EXPECT_EQ(audioAllocations, 0u);
    // The volume of the last round, i = 11. A superseded restore that was applied late would leave
    // a smaller one.
    EXPECT_EQ(piano(instance).parameters().volume.value(), 0.5f + 0.04f * 11);
}

} // namespace
} // namespace varnolo
