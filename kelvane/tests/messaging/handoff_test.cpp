// Callback pairs and the three rings, driven step by step: the test plays the serialization thread
// (scheduling, `drainAudioToSerialRing`, `sendPendingMacroValueUpdates`) and calls `renderBlock`
// as the audio thread, so every interleaving here is deterministic.
#include <gtest/gtest.h>

#include "sample/Sample.h"
#include "sample/SampleManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "messaging_test_support.h"

using namespace klvn;
using namespace klvn::test;
using klvn::messaging::AudioSerialMessage;
using klvn::messaging::AudioToSerialKind;
using klvn::messaging::SerialToAudioKind;

namespace
{
// Counted at namespace scope so that a deleter without captures can reach it as well as the
// destructor of `Tracked`. `SetUp` puts it back to zero, because it outlives the fixture of a
// single test.
std::atomic<int> destroyedObjects{0};

struct Tracked
{
    ~Tracked() { ++destroyedObjects; }
};

// The member order matters: `e` and `c` are references into the engine that `m` owns, so `m` has
// to be built before them. Once `m.engine` is reset, both dangle and must not be touched.
struct HandOff : ::testing::Test
{
    ManualEngine m;
    RecordingClient client;
    engine::Engine& e{*m.engine};
    messaging::MessageController& c{m.controller()};

    void SetUp() override
    {
        destroyedObjects = 0;
        m.attach(client);
    }
    // Sets the serialization side's view by hand, without any audio thread existing. With the view
    // set, a posted pair waits in the ring until a test calls `renderBlock`.
    void audioRunning() { c.audioRunningSnapshot = true; }
    // One block on the audio side, then one drain on the serialization side.
    void blockAndDrain()
    {
        // The block comes first because running an audio half is what sends its serial half back.
        // In the opposite order the drain would miss the replies of this block, and they would
        // wait for another call.
        e.renderBlock();
        c.drainAudioToSerialRing();
    }
};
} // namespace

TEST_F(HandOff, WithAudioStoppedBothHalvesRunAtOnceAudioFirst)
{
    std::vector<std::string> order;
    // Both kinds take the same inline path while audio is stopped, so each call has finished with
    // its two lambdas before the loop goes on to the next kind.
    for (auto kind : {SerialToAudioKind::runWithoutLock, SerialToAudioKind::runUnderEngineMutex})
        c.scheduleAudioThreadCallback(
            kind, [&](engine::Engine&) { order.push_back("audio"); },
            [&](const engine::Engine&) { order.push_back("serial"); });
    EXPECT_EQ(order, (std::vector<std::string>{"audio", "serial", "audio", "serial"}));

    bool replaced = false;
    c.stopAudioThreadThenRunOnSerial([&](const engine::Engine& en)
                                     { replaced = en.audioPauseCount.load() == 1; });
    EXPECT_TRUE(replaced) << "the serial half runs after the pause was raised";
    c.restartAudioThreadFromSerial();
    EXPECT_EQ(e.audioPauseCount.load(), 0);
    EXPECT_TRUE(c.serialToAudio.empty());
}

TEST_F(HandOff, WithAudioRunningTheSerialHalfSeesTheAudioHalfsChange)
{
    audioRunning();
    int value = 0;
    int seen = -1;
    // The two values trace the stages: after the post they are 0 and -1, the early drain changes
    // neither, and one block with its drain makes them 5 and 5. A serial half that ran too early
    // would leave 0 in `seen`.
    c.postAudioAndReplyCallbacks([&](engine::Engine&) { value = 5; },
                                 [&](const engine::Engine&) { seen = value; });
    EXPECT_EQ(value, 0) << "nothing runs before the next block";

    c.drainAudioToSerialRing();
    EXPECT_EQ(seen, -1) << "the serial half waits for the audio thread";

    blockAndDrain();
    EXPECT_EQ(seen, 5);
}

TEST_F(HandOff, PairRecordsAreRecycledLastInFirstOut)
{
    audioRunning();
    // Two pairs are in flight together, so two separate records exist and both return to the free
    // list after the drain. The last one returned sits at the back and is the one the next post
    // must take.
    c.postAudioAndReplyCallbacksUnlocked({}, {});
    c.postAudioAndReplyCallbacksUnlocked({}, {});
    blockAndDrain();
    ASSERT_EQ(c.callbackFreeList.size(), 2u);
    auto* newest = c.callbackFreeList.back();

    c.restartAudioThreadFromSerial(); // its empty serial half returns without a call
    // Raised by hand so that the queued restart has a pause to lower: its audio half takes the
    // count from 1 to 0 in the following block. That block has to take messages although the
    // engine is still paused when it begins.
    e.audioPauseCount = 1;
    AudioSerialMessage queued;
    // `peek` leaves the message in the ring, so the block below still finds it and can hand the
    // record back.
    ASSERT_TRUE(c.serialToAudio.peek(queued));
    EXPECT_EQ(queued.payload.callbackPair, newest);
    blockAndDrain();
    EXPECT_EQ(e.audioPauseCount.load(), 0);
    EXPECT_EQ(c.callbackFreeList.size(), 2u);
}

TEST_F(HandOff, LockedHalvesWaitForTheEngineMutexWithoutBlockingTheAudioThread)
{
    audioRunning();
    std::vector<int> ran;
    // The half that needs the mutex is posted first and writes 2, the one that needs no lock
    // writes 1. If the second could overtake the first, `ran` would hold 1 while the mutex is
    // taken.
    c.postAudioAndReplyCallbacks([&](engine::Engine&) { ran.push_back(2); }, {});
    c.postAudioAndReplyCallbacksUnlocked([&](engine::Engine&) { ran.push_back(1); }, {});

    std::promise<void> locked, done;
    // The mutex has to be held by another thread, since `renderBlock` runs on the test's own
    // thread and is meant to find the lock taken by someone else.
    std::thread holder(
        [&]
        {
            std::lock_guard guard(e.engineMutex); // a long handler on the serialization thread
            locked.set_value();
            done.get_future().wait();
        });
    // Without this wait the first block could run before the holder has the mutex, and the locked
    // half would then go through.
    locked.get_future().wait();
    e.renderBlock();
    e.renderBlock();
    EXPECT_TRUE(ran.empty()) << "the locked half and everything behind it wait, in order";
    // The holder sleeps until this is set, so joining first would hang. The join in turn makes
    // sure the mutex is free before the next block tries it.
    done.set_value();
    holder.join();

    e.renderBlock();
    EXPECT_EQ(ran, (std::vector<int>{2, 1}));
}

TEST_F(HandOff, AProcessCallInProgressKeepsHalvesOffTheSerializationThread)
{
    // The liveness view may still say "stopped" when a process call has just begun: the call's
    // claim on the audio side, not the view, decides.
    ASSERT_FALSE(c.audioRunningSnapshot);
    // Takes the claim that `renderBlock` runs under here. While it is held, the post below has to
    // queue its pair instead of running it inline.
    ASSERT_TRUE(c.beginProcessCall());
    std::vector<std::string> order;
    c.postAudioAndReplyCallbacks([&](engine::Engine&) { order.push_back("audio"); },
                                 [&](const engine::Engine&) { order.push_back("serial"); });
    EXPECT_TRUE(order.empty()) << "nothing ran beside the process call";
    e.renderBlock();
    c.endProcessCall();
    EXPECT_EQ(order, (std::vector<std::string>{"audio"}));
    // The audio half ran inside a block, so its reply travels through the ring and needs this
    // drain, even though the view said "stopped" all along.
    c.drainAudioToSerialRing();
    EXPECT_EQ(order, (std::vector<std::string>{"audio", "serial"}));
}

TEST_F(HandOff, InlineHalvesRunAfterWhatIsStillQueuedInOrder)
{
    // Pairs queued while audio ran, then audio stops before taking them: a later edit made with
    // audio stopped must not overtake them, neither on the audio side nor on the serial side.
    std::vector<std::string> order;
    audioRunning();
    for (const char* name : {"a", "b"})
        c.postAudioAndReplyCallbacks([&order, name](engine::Engine&)
                                     { order.push_back(std::string("audio ") + name); },
                                     [&order, name](const engine::Engine&)
                                     { order.push_back(std::string("serial ") + name); });
    c.audioRunningSnapshot = false;
    // This one post first runs the audio halves of a and b, then its own. Their replies are now
    // waiting in the ring to the serialization side, so the reply of c joins them there instead of
    // running at once.
    c.postAudioAndReplyCallbacksUnlocked([&](engine::Engine&) { order.push_back("audio c"); },
                                         [&](const engine::Engine&)
                                         { order.push_back("serial c"); });
    EXPECT_EQ(order, (std::vector<std::string>{"audio a", "audio b", "audio c"}));
    EXPECT_TRUE(c.serialToAudio.empty());
    c.drainAudioToSerialRing();
    EXPECT_EQ(order, (std::vector<std::string>{"audio a", "audio b", "audio c", "serial a",
                                               "serial b", "serial c"}));

    // With nothing left waiting, the next pair completes at once again.
    order.clear();
    c.postAudioAndReplyCallbacks([&](engine::Engine&) { order.push_back("audio d"); },
                                 [&](const engine::Engine&) { order.push_back("serial d"); });
    EXPECT_EQ(order, (std::vector<std::string>{"audio d", "serial d"}));
    // Three is the largest number of pairs in flight at one time (a, b and c). The pair d reused
    // one of their records, so the list did not grow to four.
    EXPECT_EQ(c.callbackFreeList.size(), 3u) << "every pair record came back";
}

TEST_F(HandOff, AProcessCallCannotStartWhileHalvesRunInline)
{
    // Starts as true so that a false result proves two things: the audio half really ran, and the
    // claim was refused inside it.
    bool admitted{true};
    c.postAudioAndReplyCallbacks([&](engine::Engine&) { admitted = c.beginProcessCall(); }, {});
    EXPECT_FALSE(admitted);
    // This call takes the claim for real, so it has to be given back with `endProcessCall`.
    EXPECT_TRUE(c.beginProcessCall()) << "released once the inline halves are done";
    c.endProcessCall();
}

TEST_F(HandOff, InlineHalvesAndProcessCallsNeverOverlapAndKeepTheirOrder)
{
    // The serialization side takes audio as stopped throughout while a real audio thread comes
    // and goes: every audio half must run either inside a process call or alone, in order.
    std::atomic<bool> inProcessCall{false}, done{false}, overlap{false};
    // A plain vector written from two threads without a lock of its own. The claim on the audio
    // side is what keeps the writes apart, so a gap in that claim would also be a data race here.
    std::vector<int> ran; // written only by whoever owns the audio side
    std::thread audio(
        [&]
        {
            while (!done.load())
            {
                if (c.beginProcessCall())
                {
                    inProcessCall.store(true);
                    e.renderBlock();
                    inProcessCall.store(false);
                    c.endProcessCall();
                }
                std::this_thread::yield();
            }
        });
    const auto serialThread = std::this_thread::get_id();
    constexpr int pairs{3000};
    for (int i = 0; i < pairs; ++i)
    {
        // Held during the post as a handler on the serialization thread would hold it. A block
        // that meets the lock leaves its locked halves queued, and a later post or block has to
        // run them in their place.
        std::lock_guard guard(e.engineMutex);
        c.audioRunningSnapshot = false;
        c.postAudioAndReplyCallbacks(
            [&, i](engine::Engine&)
            {
                // A half on the audio thread is expected to see the flag set, as it runs inside
                // the process call. Only a half run inline on this thread while the flag is set
                // counts as an overlap.
                if (std::this_thread::get_id() == serialThread && inProcessCall.load())
                    overlap.store(true);
                ran.push_back(i);
            },
            {});
    }
    done.store(true);
    audio.join();
    {
        // The audio thread is joined by now, so the claim is free and this empty pair runs inline,
        // after everything queued ahead of it. Without it the last few halves might still be
        // missing from `ran`.
        std::lock_guard guard(e.engineMutex);
        c.postAudioAndReplyCallbacks({}, {}); // runs whatever the audio thread left queued
    }
    EXPECT_FALSE(overlap.load());
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(pairs));
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
}

TEST_F(HandOff, HostStopClearsWithTheNextBlock)
{
    c.markAudioStoppedByHost();
    EXPECT_TRUE(c.audioStoppedByHost.load());
    e.renderBlock();
    EXPECT_FALSE(c.audioStoppedByHost.load());
}

TEST_F(HandOff, PausedEngineStillDrainsAndSkipsTheRender)
{
    // A sample only the store holds, which the purge drops.
    auto held = std::make_shared<sample::Sample>();
    held->id.setMD5("00112233445566778899aabbccddeeff");
    e.sampleManager->storeSample(held);
    // Leaves the store as the sole owner. A sample still held here would be in use, and the purge
    // would have no reason to drop it.
    held.reset();
    e.audioPauseCount = 1;
    e.samplePurgeRequested = true;
    const auto before = e.sampleCounter;
    e.renderBlock();
    // The counter moves on by one block of 16 frames during the pause, so engine time does not
    // stand still.
    EXPECT_EQ(e.sampleCounter, before + 16);
    EXPECT_EQ(c.audioBlockCounter.load(), 1u);
    EXPECT_TRUE(c.audioRunning.load());
    EXPECT_TRUE(c.audioToSerial.empty()) << "no purge while paused";

    EXPECT_EQ(e.sampleManager->samples.size(), 1u);

    e.audioPauseCount = 0;
    // The purge request was not cleared by the paused block, so this one acts on it. The block
    // merely posts a record; the sample leaves the store in the drain that follows.
    e.renderBlock();
    c.drainAudioToSerialRing();
    EXPECT_TRUE(e.sampleManager->samples.empty())
        << "the purge record reached the serialization thread";
    EXPECT_TRUE(client.withId(0).empty());
}

TEST_F(HandOff, HostNotificationsPassOnlyWhenEnabled)
{
    c.postUndoRedoRefresh();
    e.renderBlock();
    EXPECT_TRUE(c.audioToHost.empty());

    c.hostEventsEnabled = true;
    auto gesture = AudioSerialMessage::make(SerialToAudioKind::hostParamGesture);
    gesture.payload.hostParam = {1, 0x30102, 0.25f};
    // The gesture goes in through the ring to the audio thread and comes out in `audioToHost`
    // after the block. The refresh posted while events were disabled was dropped, otherwise it
    // would come out ahead of the gesture.
    c.postToAudioThread(gesture);
    c.postUndoRedoRefresh();
    e.renderBlock();
    AudioSerialMessage out;
    ASSERT_TRUE(c.audioToHost.pop(out));
    EXPECT_TRUE(out.is(SerialToAudioKind::hostParamGesture));
    EXPECT_EQ(out.payload.hostParam.paramId, 0x30102u);
    EXPECT_EQ(out.payload.hostParam.value, 0.25f);
    ASSERT_TRUE(c.audioToHost.pop(out));
    EXPECT_TRUE(out.is(SerialToAudioKind::hostMarkDirty));
}

TEST_F(HandOff, HostAutomationBetweenPassesGivesOneValueMessagePerMacro)
{
    e.partMacros[2][5].mode = engine::Macro::BIPOLAR;
    // 1001 writes to one macro leave one pending entry with the last value. The host's 1.0 is also
    // 1.0 on the bipolar scale, as 2 * 1.0 - 1.
    for (int i = 0; i <= 1000; ++i)
        e.setPartMacroValue(2, 5, static_cast<float>(i) / 1000.f);
    e.setPartMacroValue(0, 0, 0.5f);
    c.drainAudioToSerialRing();
    c.sendPendingMacroValueUpdates();

    const auto values = client.withId(36);
    ASSERT_EQ(values.size(), 2u);
    // Part 0 comes first although it was written last: the pending values go out by part and macro
    // index, not in the order of the writes.
    EXPECT_EQ(values[0].object, tao::json::value::array({0, 0, 0.5f}));
    EXPECT_EQ(values[1].object, tao::json::value::array({2, 5, 1.0f}));

    c.sendPendingMacroValueUpdates();
    EXPECT_EQ(client.withId(36).size(), 2u) << "nothing pending any more";
}

TEST(HostMacroValues, FollowModeAndSteps)
{
    struct Case
    {
        engine::Macro::Mode mode;
        std::int16_t steps;
        float host;
        float expected;
    };
    // Host values run from 0 to 1. Bipolar maps 0.25 to 2 * 0.25 - 1 = -0.5, a toggle needs more
    // than 0.5 to switch on, and 1.5 is limited to 1. With 5 steps the values 0, 0.25, 0.5, 0.75
    // and 1 are evenly spaced, so 0.25 stays as it is.
    const Case cases[] = {
        {engine::Macro::BIPOLAR, 0, 0.25f, -0.5f}, {engine::Macro::UNIPOLAR, 5, 0.25f, 0.25f},
        {engine::Macro::TOGGLE, 0, 0.5f, 0.f},     {engine::Macro::TOGGLE, 0, 0.5001f, 1.f},
        {engine::Macro::UNIPOLAR, 4, 1.f, 1.f},    {engine::Macro::UNIPOLAR, 0, 1.5f, 1.f},
        {engine::Macro::BIPOLAR, 3, 0.5f, 0.f},
    };
    ManualEngine m;
    for (const auto& c : cases)
    {
        auto& macro = m.engine->partMacros[1][1];
        macro.mode = c.mode;
        macro.steps = c.steps;
        m.engine->setPartMacroValue(1, 1, c.host);
        EXPECT_FLOAT_EQ(m.engine->currentMacroValue(1, 1), c.expected)
            << "mode " << c.mode << " steps " << c.steps << " host " << c.host;
    }
    // The macro still holds the result of the last case, which is why the check reads the end of
    // the table. Comparisons with NaN are false, so a range limit alone would not be sure to stop
    // it.
    m.engine->setPartMacroValue(1, 1, std::nanf(""));
    EXPECT_FLOAT_EQ(m.engine->currentMacroValue(1, 1), cases[std::size(cases) - 1].expected)
        << "NaN is ignored";
}

TEST_F(HandOff, AFullSerialToAudioRingLosesNothingAndKeepsOrder)
{
    audioRunning();
    constexpr int pairs = 3000; // almost three rings' worth
    std::vector<int> audioOrder, serialOrder;
    for (int i = 0; i < pairs; ++i)
        c.postAudioAndReplyCallbacksUnlocked(
            [&audioOrder, i](engine::Engine&) { audioOrder.push_back(i); },
            [&serialOrder, i](const engine::Engine&) { serialOrder.push_back(i); });
    // The limit on passes turns a lost record into a failed assertion below instead of an endless
    // loop. Several passes are needed because one ring's worth is less than the 3000 pairs.
    for (int pass = 0; pass < 10 && static_cast<int>(serialOrder.size()) < pairs; ++pass)
        blockAndDrain();

    ASSERT_EQ(static_cast<int>(audioOrder.size()), pairs);
    ASSERT_EQ(static_cast<int>(serialOrder.size()), pairs);
    for (int i = 0; i < pairs; ++i)
    {
        ASSERT_EQ(audioOrder[static_cast<std::size_t>(i)], i);
        ASSERT_EQ(serialOrder[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(HandOff, AFullAudioToSerialRingLosesNoObjectToDestroy)
{
    // More than the ring holds, posted by the audio thread while the serialization thread is busy.
    constexpr int objects = 20000;
    for (int i = 0; i < objects; ++i)
        c.postDestroyObject(new Tracked, i % 2);

    // A refresh notice that finds the ring nearly full is coalesced, not lost.
    e.setPartMacroValue(3, 4, 0.75f);

    for (int pass = 0; pass < 5 && destroyedObjects < objects; ++pass)
        blockAndDrain();
    EXPECT_EQ(destroyedObjects.load(), objects);

    // The value is kept as pending outside the ring, so it goes out here whatever happened to its
    // notice.
    c.sendPendingMacroValueUpdates();
    const auto values = client.withId(36);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].object, tao::json::value::array({3, 4, 0.75f}));
    EXPECT_TRUE(client.withId(0).empty()) << "nothing was lost";
}

TEST_F(HandOff, RecordsBeyondEveryReserveAreReportedNotSilentlyLost)
{
    static int token;
    // The same address is posted over and over, so the deleter must not free anything. It counts
    // calls, which equals the number of records that arrived.
    const messaging::ObjectDeleter countOnly = [](void*) noexcept { ++destroyedObjects; };
    constexpr int capacity = 16383 + 4096; // ring plus the audio thread's spill
    // 16383 + 4096 = 20479 records fit and 20489 are posted, which leaves exactly 10 without room.
    // Their deleter is not called, so the count stops at the capacity.
    for (int i = 0; i < capacity + 10; ++i)
        c.postDestroyObject(&token, countOnly, 0);
    for (int pass = 0; pass < 5; ++pass)
        blockAndDrain();
    EXPECT_EQ(destroyedObjects.load(), capacity);

    c.reportLostRecords();
    const auto reports = client.withId(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].object.get_array()[1].get_string(), "Audio Hand-off Overflow");
    EXPECT_EQ(reports[0].object.get_array()[2].get_string(),
              "10 records from the audio thread found no room and were lost");
    c.reportLostRecords();
    EXPECT_EQ(client.withId(0).size(), 1u) << "each loss is reported once";
}

TEST_F(HandOff, DestroyRecordsWithAnUnknownClassLeaveTheObjectAlone)
{
    // Lives on the stack, so deleting it would be an error in itself. The count is read before the
    // end of the scope, where its own destructor adds one.
    Tracked kept;
    c.postDestroyObject(&kept, 2);
    c.drainAudioToSerialRing();
    EXPECT_EQ(destroyedObjects.load(), 0);
}

TEST_F(HandOff, InlineAudioHalvesPostThroughTheSerializationSide)
{
    // An audio half that runs inline on the serialization thread must not write the ring that the
    // audio thread writes.
    c.serializationThreadId = std::this_thread::get_id();
    c.postAudioAndReplyCallbacks([&](engine::Engine&) { c.postDestroyObject(new Tracked, 1); }, {});
    EXPECT_TRUE(c.audioToSerial.empty());
    EXPECT_EQ(destroyedObjects.load(), 0);
    c.drainAudioToSerialRing();
    EXPECT_EQ(destroyedObjects.load(), 1);
    c.serializationThreadId = std::thread::id{};
}

TEST_F(HandOff, ObjectsStillInTheRingsAreDestroyedWithTheController)
{
    c.postDestroyObject(new Tracked, 0);
    // Destroys the engine and its controller with the record still undrained. From here `e` and
    // `c` are dangling, so the check reads nothing but the counter.
    m.engine.reset();
    EXPECT_EQ(destroyedObjects.load(), 1);
}
