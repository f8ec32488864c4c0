/*
 * Drives PluginInstance as a host would and checks what reaches the plug-in: block splitting,
 * event times, activation, restores and resets. The fixture activates and starts processing before
 * each test, so the first initialize call on record is its own. Events and parameter changes are
 * queued first and consumed by the next process call, and RecordingPlugin notes each piece it
 * renders. The later tests hold one thread inside a plug-in hook while another calls in, to show
 * that the audio side does not wait and that nothing it was given is lost.
 */
#include "AllocationCounter.h"
#include "RecordingPlugin.h"

#include "framework/PluginInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <semaphore>
#include <thread>

using namespace framework;
using fwtest::RecordingPlugin;

namespace
{

// Positions in the plug-in's declared parameter order, which is how addParamValue and
// addParamModulation name a parameter; they must follow that order if it changes.
constexpr std::size_t kVolume = 0;
constexpr std::size_t kMlp = 3;
constexpr std::size_t kNoiseGain = 5;

struct Instance : ::testing::Test
{
    PluginInstance instance{fwtest::recordingRegistration()};
    // Refers to the plug-in that instance owns, so it must be declared after instance.
    RecordingPlugin& plugin = static_cast<RecordingPlugin&>(instance.getPlugin());
    // Filled with -1, which the tests do not expect as output, so an untouched sample can be told
    // from silence. outputs keeps raw pointers into both vectors, so they must not be resized.
    std::vector<float> left = std::vector<float>(20000, -1.0f);
    std::vector<float> right = std::vector<float>(20000, -1.0f);
    float* outputs[2] = {left.data(), right.data()};

    void SetUp() override
    {
        ASSERT_TRUE(instance.activate(48000.0, 512));
        instance.startProcessing();
    }
    ProcessStatus process(uint32_t frames) { return instance.processBlock(outputs, 2, frames); }
};

// Holds a thread inside a plug-in hook until release(); the test thread waits until it is
// there. The hold is bounded only so that a fault fails the test instead of hanging it.
struct Gate
{
    // A latch counts down once, so a Gate serves a single hold(). Tests clear the hook after
    // joining the thread, before a later call could enter it again.
    std::latch reached{1};
    std::binary_semaphore opened{0};
    // Becomes true only after the hold has ended. Reading false before release() therefore proves
    // that the other thread was still inside the hook.
    std::atomic<bool> passed{false};

    void hold()
    {
        reached.count_down();
        (void)opened.try_acquire_for(std::chrono::seconds(60));
        passed = true;
    }
    void release() { opened.release(); }
};

} // namespace

TEST_F(Instance, SplitsBlocksAtParameterChanges)
{
    // Changes at 10 and 50 cut 100 frames into pieces of 10, 40 and 50. The change at 0 makes no
    // empty piece, and the two at 10 share one cut.
    instance.addParamValue(0, kVolume, 0.1);
    instance.addParamValue(10, kVolume, 0.2);
    instance.addParamValue(10, kNoiseGain, 5.0);
    instance.addParamValue(50, kVolume, 0.3);
    instance.addParamValue(100, kVolume, 0.4); // at the end: holds from the next block on
    instance.addEvent(Event::noteOn(0, 0, 60, 1.0f));
    instance.addEvent(Event::noteOn(5, 0, 61, 1.0f));
    // Falls exactly on a cut and belongs to the piece that starts there, at time 0.
    instance.addEvent(Event::noteOff(10, 0, 60));
    instance.addEvent(Event::controlChange(60, 0, 64, 1.0f));
    instance.addEvent(Event::noteOff(100, 0, 61));
    instance.addEvent(Event::noteOff(150, 0, 62));
    ASSERT_EQ(process(100), ProcessStatus::Normal);

    ASSERT_EQ(plugin.pieces.size(), 3u);
    const auto& p = plugin.pieces;
    EXPECT_EQ(p[0].frames, 10u);
    EXPECT_EQ(p[1].frames, 40u);
    EXPECT_EQ(p[2].frames, 50u);
    EXPECT_FLOAT_EQ(p[0].volume, 0.1f);
    EXPECT_FLOAT_EQ(p[1].volume, 0.2f);
    EXPECT_FLOAT_EQ(p[1].noiseGain, 5.0f);
    EXPECT_FLOAT_EQ(p[2].volume, 0.3f);
    EXPECT_EQ(p[0].events,
              (std::vector<Event>{Event::noteOn(0, 0, 60, 1.0f), Event::noteOn(5, 0, 61, 1.0f)}));
    EXPECT_EQ(p[1].events, (std::vector<Event>{Event::noteOff(0, 0, 60)}));
    // Events at or past the block's end still reach the last piece, after its samples.
    EXPECT_EQ(p[2].events,
              (std::vector<Event>{Event::controlChange(10, 0, 64, 1.0f), Event::noteOff(50, 0, 61),
                                  Event::noteOff(100, 0, 62)}));
    EXPECT_FLOAT_EQ(plugin.volume.value(), 0.4f);

    // Pieces are written where they belong in the host's buffers.
    for (uint32_t i = 0; i < 100; ++i)
    {
        // The plug-in writes a running sample count, plus 1000 on the right, so a piece written at
        // the wrong offset shows up here.
        ASSERT_EQ(left[i], float(i));
        ASSERT_EQ(right[i], float(i) + 1000.0f);
    }
    EXPECT_EQ(left[100], -1.0f);

    // The next block starts clean.
    plugin.pieces.clear();
    process(16);
    ASSERT_EQ(plugin.pieces.size(), 1u);
    EXPECT_TRUE(plugin.pieces[0].events.empty());
    EXPECT_FLOAT_EQ(plugin.pieces[0].volume, 0.4f);
}

TEST_F(Instance, PiecesNeverExceedTheBlockSize)
{
    struct Case
    {
        // The piece limit is the host's maximum, or 8192 if that is zero or larger than the cap.
        // 300 frames at 128 make 128, 128 and 44.
        uint32_t hostMax;
        uint32_t frames;
        std::vector<uint32_t> pieces;
    } cases[] = {
        {128, 300, {128, 128, 44}},
        {0, 20000, {8192, 8192, 3616}}, // unknown maximum: the framework's cap
        {1u << 30, 9000, {8192, 808}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(instance.activate(44100.0, c.hostMax));
        EXPECT_LE(instance.maxBlockSize(), PluginInstance::kMaxPieceFrames);
        EXPECT_EQ(plugin.initializeCalls.back().block, instance.maxBlockSize());
        plugin.pieces.clear();
        // Placed on the last frame to check the shift across several pieces: 299 less the 256
        // frames already rendered is 43, the last frame of the 44-frame piece.
        instance.addEvent(Event::noteOn(c.frames - 1, 0, 60, 1.0f));
        process(c.frames);
        std::vector<uint32_t> lengths;
        for (const auto& piece : plugin.pieces)
            lengths.push_back(piece.frames);
        EXPECT_EQ(lengths, c.pieces) << c.frames;
        ASSERT_EQ(plugin.pieces.back().events.size(), 1u);
        EXPECT_EQ(plugin.pieces.back().events[0].time, c.pieces.back() - 1);
    }
}

TEST_F(Instance, ActivationRefusesBadRatesAndFailedInitialize)
{
    // Besides zero, negative and NaN rates, a finite but absurdly high one is refused.
    for (double rate : {0.0, -44100.0, std::nan(""), 1e12})
        EXPECT_FALSE(instance.activate(rate, 512)) << rate;
    plugin.initializeResult = false;
    EXPECT_FALSE(instance.activate(44100.0, 512));
}

// With no frames there is no piece to carry events, so the note-off is held back and its time 3
// becomes 0 in the next block, ahead of that block's own events. The parameter change is applied
// at once.
TEST_F(Instance, EventsOfAnEmptyBlockOpenTheNextOne)
{
    instance.addEvent(Event::noteOff(3, 0, 60));
    instance.addParamValue(0, kMlp, 1.0);
    process(0);
    EXPECT_TRUE(plugin.pieces.empty());
    EXPECT_TRUE(plugin.mlp.isOn());

    instance.addEvent(Event::noteOn(2, 0, 61, 0.5f));
    process(8);
    ASSERT_EQ(plugin.pieces.size(), 1u);
    EXPECT_EQ(plugin.pieces[0].events,
              (std::vector<Event>{Event::noteOff(0, 0, 60), Event::noteOn(2, 0, 61, 0.5f)}));
}

TEST_F(Instance, MissingAndExtraHostChannelsAreHandled)
{
    std::vector<float> extra(64, 7.0f);
    // A missing left buffer must not shift the right channel, and a channel beyond the plug-in's
    // two is filled with zeros. The null at the end must be skipped.
    float* four[4] = {nullptr, right.data(), extra.data(), nullptr};
    instance.processBlock(four, 4, 64);
    EXPECT_EQ(right[63], 63.0f + 1000.0f);
    EXPECT_EQ(extra, std::vector<float>(64, 0.0f));

    instance.processBlock(nullptr, 2, 64); // no buffers at all: still rendered, events applied
    instance.addEvent(Event::noteOn(1, 0, 60, 1.0f));
    instance.processBlock(outputs, 1, 64);
    EXPECT_EQ(plugin.pieces.size(), 3u);
    EXPECT_EQ(plugin.pieces.back().events.size(), 1u);
    // 128 shows that both earlier calls rendered their 64 frames, even the one without buffers.
    EXPECT_EQ(left[0], 128.0f);
}

TEST_F(Instance, ProcessAndResetRunWithFlushToZero)
{
    process(32);
    instance.reset();
    EXPECT_TRUE(plugin.pieces[0].ftz);
    EXPECT_TRUE(plugin.resetFtz);
    // The mode must be put back afterwards, because it belongs to the host's thread and would
    // change the host's own arithmetic.
    EXPECT_FALSE(ScopedFlushDenormals::active());
}

TEST_F(Instance, ProcessingAllocatesNothing)
{
    // Keeps the recorder's own vectors out of the count.
    plugin.recordPieces = false;
    process(512); // warm
    const std::size_t before = fwtest::allocationCount();
    ::operator delete(::operator new(16)); // the counter sees this thread's allocations
    // Proves that the counter works; otherwise the final check would pass even if nothing were
    // counted. Calling the operators directly matters, since a compiler may drop an unused
    // new-expression.
    ASSERT_EQ(fwtest::allocationCount(), before + 1);
    for (int block = 0; block < 4; ++block)
    {
        // 32 steps per block, each with a note, a value and a modulation at different times, so
        // the queues and the splitting both get real work.
        for (uint32_t t = 0; t < 512; t += 16)
        {
            instance.addEvent(Event::noteOn(t, 0, 60, 1.0f));
            instance.addParamValue(t + 3, kVolume, t / 512.0);
            instance.addParamModulation(t + 5, kVolume, 0.01);
        }
        process(512);
    }
    process(0);
    EXPECT_EQ(fwtest::allocationCount(), before + 1);
}

TEST_F(Instance, RestoreWhenIdleReinitializesAndResets)
{
    instance.stopProcessing();
    // Taken after stopProcessing(), so that just the restore's own reset is counted.
    const int resets = plugin.resetCalls;
    ASSERT_TRUE(instance.loadState(R"({"params":{"volume":{"f32":0.25},"mlp":{"bool":true}}})"));
    EXPECT_FLOAT_EQ(plugin.volume.value(), 0.25f);
    EXPECT_TRUE(plugin.mlp.isOn());
    EXPECT_FLOAT_EQ(plugin.noiseGain.value(), 1.0f); // not mentioned: kept
    // One call from the fixture and one from the restore, which repeats the rate and block size of
    // the last activation.
    ASSERT_EQ(plugin.initializeCalls.size(), 2u);
    EXPECT_EQ(plugin.initializeCalls[1].rate, 48000.0f);
    EXPECT_EQ(plugin.initializeCalls[1].block, 512u);
    EXPECT_EQ(plugin.resetCalls, resets + 1);

    std::string error;
    // The text is missing its last brace. It must be refused as a whole: volume keeps 0.25
    // although 0.9 could be read, and the plug-in is not initialized again.
    EXPECT_FALSE(instance.loadState(R"({"params":{"volume":{"f32":0.9}})", &error)); // cut short
    EXPECT_FALSE(error.empty());
    EXPECT_FLOAT_EQ(plugin.volume.value(), 0.25f);
    EXPECT_EQ(plugin.initializeCalls.size(), 2u);
}

// Without a rate and block size there is nothing to initialize with, so the values are set and
// activation is left to do the rest.
TEST(InstanceLifecycle, RestoreBeforeActivationOnlySetsValues)
{
    PluginInstance instance{fwtest::recordingRegistration()};
    auto& plugin = static_cast<RecordingPlugin&>(instance.getPlugin());
    ASSERT_TRUE(instance.loadState(R"({"params":{"speaker":{"f32":0.5}}})"));
    EXPECT_FLOAT_EQ(plugin.speaker.value(), 0.5f);
    EXPECT_TRUE(plugin.initializeCalls.empty());
    EXPECT_EQ(plugin.resetCalls, 0);
}

TEST_F(Instance, RestoreWhileProcessingIsAppliedByTheAudioThread)
{
    const int resets = plugin.resetCalls;
    ASSERT_TRUE(instance.loadState(R"({"params":{"volume":{"f32":0.25}}})"));
    // Replaces the first hand-over before any process call has seen it.
    ASSERT_TRUE(instance.loadState(R"({"params":{"volume":{"f32":0.5},"mlp":{"bool":true}}})"));
    EXPECT_FLOAT_EQ(plugin.volume.value(), 0.8f); // not yet
    EXPECT_EQ(plugin.resetCalls, resets);
    // A save meanwhile already reports the restored values.
    EXPECT_NE(instance.saveState().find("\"volume\":{\"f32\":0.5}"), std::string::npos);

    process(64);
    ASSERT_EQ(plugin.pieces.size(), 1u);
    EXPECT_FLOAT_EQ(plugin.pieces[0].volume, 0.8f); // applied at the end of the call
    EXPECT_FLOAT_EQ(plugin.volume.value(), 0.5f);
    EXPECT_TRUE(plugin.mlp.isOn());
    // The fixture's call plus a single restore; a third would mean that 0.25 was applied as well.
    EXPECT_EQ(plugin.initializeCalls.size(), 2u); // the superseded state is never applied
    EXPECT_EQ(plugin.resetCalls, resets + 1);

    // A hand-over that no process call picks up is applied when processing stops.
    ASSERT_TRUE(instance.loadState(R"({"params":{"volume":{"f32":0.75}}})"));
    // Without this step the state would stay pending if the host stopped calling process.
    instance.stopProcessing();
    EXPECT_FLOAT_EQ(plugin.volume.value(), 0.75f);
    EXPECT_EQ(plugin.initializeCalls.size(), 3u);
    EXPECT_EQ(instance.saveState().find("\"volume\":{\"f32\":0.75}") != std::string::npos, true);
}

TEST_F(Instance, RestoresRaceSafelyWithProcessing)
{
    // The audio thread runs an unknown number of blocks, so nothing is recorded.
    plugin.recordPieces = false;
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                instance.addEvent(Event::noteOn(3, 0, 60, 1.0f));
                process(64);
            }
        });
    for (int i = 0; i < 200; ++i)
    {
        const float v = float(i % 10) / 10.0f;
        ASSERT_TRUE(
            instance.loadState("{\"params\":{\"volume\":{\"f32\":" + std::to_string(v) + "}}}"));
        (void)instance.saveState();
    }
    stop = true;
    audio.join();
    // The last restore may still be pending when the audio thread ends, and stopping applies it.
    // The last value is 199 % 10 / 10, that is 0.9.
    instance.stopProcessing();
    EXPECT_FLOAT_EQ(plugin.volume.value(), 0.9f);
}

// A restore while not processing runs on the main thread inside the plug-in lock. Processing
// that starts meanwhile must neither wait for it nor lose what the host sends.
TEST_F(Instance, AudioThreadNeverWaitsForThePluginLockAndKeepsTheBlocksInput)
{
    instance.stopProcessing();
    Gate gate;
    plugin.duringInitialize = [&] { gate.hold(); };
    std::thread mainThread([&] { instance.loadState(R"({"params":{"volume":{"f32":0.25}}})"); });
    // From here the main thread is inside initialize and holds the plug-in lock until release().
    gate.reached.wait();

    const int resets = plugin.resetCalls;
    instance.startProcessing();
    instance.addEvent(Event::noteOn(2, 0, 60, 1.0f));
    instance.addEvent(Event::noteOff(40, 0, 60));
    instance.addParamValue(10, kNoiseGain, 7.0);
    const ProcessStatus status = process(64);
    // Must be read before release(), or it would say nothing about whether process waited.
    const bool returnedWhileHeld = !gate.passed.load();
    gate.release();
    mainThread.join();
    plugin.duringInitialize = nullptr;

    EXPECT_TRUE(returnedWhileHeld);
    EXPECT_EQ(status, ProcessStatus::Normal);
    // The plug-in was not touched: the block is silent, exactly 64 frames long, and still reported
    // as normal.
    EXPECT_TRUE(plugin.pieces.empty());
    EXPECT_EQ(std::count(left.begin(), left.begin() + 64, 0.0f), 64);
    EXPECT_EQ(std::count(right.begin(), right.begin() + 64, 0.0f), 64);
    EXPECT_EQ(left[64], -1.0f);
    EXPECT_EQ(plugin.resetCalls, resets + 1); // the restore's reset came after the start's request

    // The silent block's notes and parameter change open the next one.
    process(32);
    ASSERT_EQ(plugin.pieces.size(), 1u);
    // Times 2 and 40 belonged to the silent block, so both notes move to 0 in their old order. The
    // gain change at 10 likewise holds from the first sample.
    EXPECT_EQ(plugin.pieces[0].events,
              (std::vector<Event>{Event::noteOn(0, 0, 60, 1.0f), Event::noteOff(0, 0, 60)}));
    EXPECT_FLOAT_EQ(plugin.pieces[0].noiseGain, 7.0f);
    EXPECT_FLOAT_EQ(plugin.pieces[0].volume, 0.25f);
    // The reset asked for by startProcessing() was covered by the restore's, so it must not run a
    // second time.
    EXPECT_EQ(plugin.resetCalls, resets + 1);
}

TEST_F(Instance, ResetThatFindsThePluginLockTakenRunsBeforeTheNextBlock)
{
    Gate gate;
    plugin.duringInitialize = [&] { gate.hold(); };
    std::thread mainThread([&] { instance.activate(48000.0, 512); });
    gate.reached.wait();
    const int resets = plugin.resetCalls;
    // Cannot run the plug-in's reset while activate holds the lock, so it leaves a request and
    // returns.
    instance.reset();
    const bool returnedWhileHeld = !gate.passed.load();
    gate.release();
    mainThread.join();
    plugin.duringInitialize = nullptr;

    EXPECT_TRUE(returnedWhileHeld);
    // Neither activation nor the end of the hold performs the reset; it waits for the next process
    // call, which runs it once, before rendering.
    EXPECT_EQ(plugin.resetCalls, resets);
    process(16);
    ASSERT_EQ(plugin.pieces.size(), 1u);
    EXPECT_EQ(plugin.pieces[0].resetsBefore, resets + 1);
    process(16);
    EXPECT_EQ(plugin.resetCalls, resets + 1);
}

// A second restore is prepared on the main thread while the audio thread applies the first:
// each is applied with its own values, in order, and each was prepared.
TEST_F(Instance, RestorePreparedWhileAnEarlierOneIsAppliedKeepsItsOwnValues)
{
    ASSERT_TRUE(instance.loadState(R"({"params":{"volume":{"f32":0.25}}})"));
    Gate gate;
    // Set after the first restore, so just the second one is held. That one is not handed over
    // yet, so it cannot replace the first as two finished restores would.
    plugin.duringPrepareRestore = [&] { gate.hold(); };
    std::thread mainThread([&] { instance.loadState(R"({"params":{"volume":{"f32":0.5}}})"); });
    gate.reached.wait();
    // Applies the first restore while the second is still being prepared; values shared between
    // the two would show 0.5 here instead of 0.25.
    process(64);
    ASSERT_EQ(plugin.initializeCalls.size(), 2u);
    EXPECT_FLOAT_EQ(plugin.initializeCalls[1].volume, 0.25f);
    gate.release();
    mainThread.join();
    plugin.duringPrepareRestore = nullptr;

    process(64);
    ASSERT_EQ(plugin.initializeCalls.size(), 3u);
    EXPECT_FLOAT_EQ(plugin.initializeCalls[2].volume, 0.5f);
    EXPECT_EQ(plugin.preparedVolumes, (std::vector<float>{0.25f, 0.5f}));
}
