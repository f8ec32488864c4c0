// The process call: block slicing, when the engine sees each host event, output ports, transport,
// host notifications and the pause.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "plugin-clap/ProcessCall.h"
#include "clap_test_support.h"
#include "front_test_support.h"
#include "client/EngineServicesFactory.h"

using namespace klvn;
using klvn::clap_first::klvn_plugin::processHostBuffer;
using klvn::test::EventList;
using klvn::test::HostBuffers;
using klvn::test::OutputList;
using klvn::test::RecordingTarget;

namespace
{
// The real engine with its serialization thread stopped, so that the test plays that thread;
// the recorder stands where the engine stands in the process call.
struct ProcessFixture : ::testing::Test, klvn::test::FrontState
{
    ProcessFixture()
    {
        engine->messageController->stop();
        engine->messageController->hostEventsEnabled.store(true);
    }

    clap_process_status run(HostBuffers& buffers, const EventList& in = {},
                            const clap_event_transport_t* transport = nullptr)
    {
        auto p = klvn::test::processRecord(buffers, in, out, transport);
        return processHostBuffer(target, *engine, front, &p);
    }

    clap_process_status runFrames(std::uint32_t frames, const EventList& in = {})
    {
        HostBuffers buffers(frames);
        return run(buffers, in);
    }

    std::vector<RecordingTarget::Call> callsNamed(const std::string& what) const
    {
        std::vector<RecordingTarget::Call> found;
        for (const auto& c : target.calls)
            if (c.what == what)
                found.push_back(c);
        return found;
    }

    std::unique_ptr<engine::Engine> engine{
        std::make_unique<engine::Engine>(messaging::client::makeEngineServices())};
    RecordingTarget target{*engine};
};

TEST_F(ProcessFixture, BlocksRunAcrossHostBuffersOfAnySize)
{
    const std::vector<std::vector<std::uint32_t>> sequences{
        {10, 22}, {0, 16}, std::vector<std::uint32_t>(33, 1), {4096}, {7, 0, 9, 1, 31, 15}};
    for (const auto& sequence : sequences)
    {
        engine = std::make_unique<engine::Engine>(messaging::client::makeEngineServices());
        engine->messageController->stop();
        RecordingTarget recorder(*engine);
        std::uint64_t position = 0;
        clap_first::klvn_plugin::ProcessFront f{position, held, pending, proxy};

        std::uint32_t total = 0;
        for (const auto frames : sequence)
        {
            HostBuffers buffers(frames);
            EventList none;
            auto p = klvn::test::processRecord(buffers, none, out);
            ASSERT_EQ(processHostBuffer(recorder, *engine, f, &p), CLAP_PROCESS_CONTINUE);
            // Engine block n sample i is 16n + i, so host frame g of the whole run carries g.
            for (std::uint32_t j = 0; j < frames; ++j)
            {
                ASSERT_EQ(buffers.sample(0, 0, j), static_cast<float>(total + j))
                    << "frame " << total + j;
                ASSERT_EQ(buffers.sample(0, 1, j), -static_cast<float>(total + j));
            }
            total += frames;
            EXPECT_EQ(position, total % 16);
        }
        EXPECT_EQ(recorder.blocks, static_cast<int>((total + 15) / 16));
    }
}

TEST_F(ProcessFixture, EventsReachTheEngineAtTheFirstBlockStartNotBeforeThem)
{
    struct Case
    {
        std::uint32_t lead;   // frames processed first, setting the block position
        std::uint32_t time;   // event time in the call under test
        std::uint32_t frames; // frames of the call under test
        int block;            // engine blocks rendered before the event reached the engine
    };
    const Case cases[] = {
        {0, 0, 16, 0},  {0, 5, 32, 1},  {0, 5, 10, 1},  {0, 16, 32, 1}, {0, 17, 40, 2},
        {10, 5, 16, 1}, {10, 6, 16, 1}, {10, 7, 16, 2}, {0, 0, 0, 0},   {3, 2, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("lead " + std::to_string(c.lead) + " time " + std::to_string(c.time) +
                     " frames " + std::to_string(c.frames));
        engine = std::make_unique<engine::Engine>(messaging::client::makeEngineServices());
        engine->messageController->stop();
        RecordingTarget recorder(*engine);
        std::uint64_t position = 0;
        clap_first::klvn_plugin::ProcessFront f{position, held, pending, proxy};
        EventList none;
        HostBuffers lead(c.lead);
        auto p = klvn::test::processRecord(lead, none, out);
        processHostBuffer(recorder, *engine, f, &p);

        EventList in;
        in.noteOn(c.time, 60);
        HostBuffers buffers(c.frames);
        p = klvn::test::processRecord(buffers, in, out);
        processHostBuffer(recorder, *engine, f, &p);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].block, c.block);
    }
}

TEST_F(ProcessFixture, EventsAreHandedOverInListOrderWithTheirFields)
{
    EventList in;
    in.noteOn(0, 60, 7, 3);
    in.paramValue(0, 0x30F0F, 0.25);
    in.midi(1, 0x91, 64, 100);
    in.expression(2, 5, 0.75, 60, 7);
    in.noteOff(3, 60);
    runFrames(16, in);

    ASSERT_EQ(target.calls.size(), 5u);
    EXPECT_EQ(target.calls[0].what, "noteOn");
    EXPECT_EQ(target.calls[0].b, 3);
    EXPECT_EQ(target.calls[0].c, 60);
    EXPECT_EQ(target.calls[0].d, 7);
    EXPECT_DOUBLE_EQ(target.calls[0].value, 0.8);
    EXPECT_EQ(target.calls[1].what, "macro");
    EXPECT_EQ(target.calls[1].a, 15);
    EXPECT_EQ(target.calls[1].b, 15);
    EXPECT_FLOAT_EQ(static_cast<float>(target.calls[1].value), 0.25f);
    EXPECT_EQ(target.calls[2].what, "midi");
    EXPECT_EQ(target.calls[2].b, 0x91);
    EXPECT_EQ(target.calls[3].what, "expression");
    EXPECT_EQ(target.calls[3].c, 60);
    EXPECT_EQ(target.calls[3].d, 7);
    EXPECT_EQ(target.calls[3].e, 5);
    EXPECT_EQ(target.calls[4].what, "noteOff");
}

TEST_F(ProcessFixture, OnlyMacroIdsAndUsableEventsReachTheEngine)
{
    EventList in;
    for (const clap_id id : {0x30F0Fu, 0x300F0u, 0x2FFFFu, 0x30010u, 0x30000u})
        in.paramValue(0, id, 0.5);
    in.paramValue(0, 0x30001, std::nan(""));
    in.paramValue(0, 0x30002, 1e300); // beyond a float
    in.noteOn(0, 200);                // no such key
    in.noteOn(0, 60, -1, 16);         // no such channel
    clap_event_note_t shortNote{};    // claims to be smaller than a note event
    shortNote.header = {sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID,
                        CLAP_EVENT_NOTE_ON, 0};
    in.add(shortNote);
    clap_event_note_t otherSpace{};
    otherSpace.header = {sizeof otherSpace, 0, 7, CLAP_EVENT_NOTE_ON, 0};
    otherSpace.key = 60;
    in.add(otherSpace);
    runFrames(16, in);

    const auto macros = callsNamed("macro");
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_EQ(macros[0].a * 16 + macros[0].b, 255);
    EXPECT_EQ(macros[1].a * 16 + macros[1].b, 0);
    EXPECT_TRUE(callsNamed("noteOn").empty());
}

TEST_F(ProcessFixture, UnusableMainOutputSleepsAndReadsNothing)
{
    EventList in;
    in.noteOn(0, 60);
    clap_event_transport_t transport{};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = 90.0;

    HostBuffers mono(16);
    mono.buffers[0].channel_count = 1;
    EXPECT_EQ(run(mono, in, &transport), CLAP_PROCESS_SLEEP);

    HostBuffers nullChannel(16);
    nullChannel.pointers[1] = nullptr;
    EXPECT_EQ(run(nullChannel, in, &transport), CLAP_PROCESS_SLEEP);

    HostBuffers none(16);
    auto p = klvn::test::processRecord(none, in, out, &transport);
    p.audio_outputs = nullptr;
    EXPECT_EQ(processHostBuffer(target, *engine, front, &p), CLAP_PROCESS_SLEEP);
    EXPECT_EQ(processHostBuffer(target, *engine, front, nullptr), CLAP_PROCESS_SLEEP);

    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(target.blocks, 0);
    EXPECT_EQ(target.publications, 0);
    EXPECT_EQ(target.transport.tempo, 120.0);
}

TEST_F(ProcessFixture, ACallThatFindsTheAudioSideTakenWaitsBrieflyThenPlaysSilenceAndTouchesNothing)
{
    using messaging::MessageController;
    auto& controller = *engine->messageController;
    std::promise<void> taken, release;
    std::thread holder(
        [&]
        {
            // As the serialization thread holds it while it runs audio halves inline.
            auto expected = MessageController::AudioSideOwner::none;
            controller.audioSideOwner.compare_exchange_strong(
                expected, MessageController::AudioSideOwner::serializationThread);
            taken.set_value();
            release.get_future().wait();
            controller.audioSideOwner.store(MessageController::AudioSideOwner::none);
        });
    taken.get_future().wait();

    EventList in;
    in.noteOn(0, 60);
    HostBuffers buffers(40);
    const auto waitsBefore = controller.processCallClaimWaits.load();
    EXPECT_EQ(run(buffers, in), CLAP_PROCESS_CONTINUE);
    const auto waits = controller.processCallClaimWaits.load() - waitsBefore;
    release.set_value();
    holder.join();

    EXPECT_GT(waits, 0u) << "the call gave the holder a moment";
    EXPECT_LE(waits, 64u) << "and no more than a few microseconds' worth of pauses";
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(target.blocks, 0);
    for (std::uint32_t k = 0; k < 21; ++k)
    {
        for (std::uint32_t j = 0; j < 40; ++j)
            ASSERT_EQ(buffers.sample(k, 0, j), 0.f) << "port " << k << " frame " << j;
        EXPECT_EQ(buffers.buffers[k].constant_mask, 0b11u) << "port " << k << " marked silent";
    }

    HostBuffers next(40);
    run(next, in);
    EXPECT_EQ(target.blocks, 3) << "the audio side is free again after the holder let go";
    EXPECT_EQ(controller.processCallClaimWaits.load() - waitsBefore, waits)
        << "a free side costs no pause";
}

TEST_F(ProcessFixture, AHalfQueuedDuringABlockRunsOnceAtTheNextBlockStartAheadOfThatBlocksEvents)
{
    auto& controller = *engine->messageController;
    controller.audioRunningSnapshot = true; // halves are queued for the audio thread, not run here

    // An editor edit that arrives while block 0's first note is being handed over.
    struct QueueingTarget : RecordingTarget
    {
        using RecordingTarget::RecordingTarget;
        std::function<void()> onFirstNote;
        void noteOn(std::int16_t port, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                    double velocity, float retune) noexcept
        {
            RecordingTarget::noteOn(port, channel, key, noteId, velocity, retune);
            if (onFirstNote)
                std::exchange(onFirstNote, nullptr)();
        }
    } recorder(*engine);
    std::vector<int> ranBeforeBlock;
    recorder.onFirstNote = [&]
    {
        controller.postAudioAndReplyCallbacksUnlocked(
            [&](engine::Engine& e)
            {
                ranBeforeBlock.push_back(recorder.blocks);
                e.audioPauseCount.store(1);
            },
            {});
    };

    EventList in;
    in.noteOn(0, 60);
    in.noteOn(16, 61);
    in.paramValue(16, 0x30203, 0.7);
    HostBuffers buffers(48);
    auto p = test::processRecord(buffers, in, out);
    EXPECT_EQ(processHostBuffer(recorder, *engine, front, &p), CLAP_PROCESS_CONTINUE);

    EXPECT_EQ(ranBeforeBlock, std::vector<int>{1})
        << "once, at the boundary after the block it arrived in";
    ASSERT_EQ(recorder.calls.size(), 1u)
        << "block 1's events already met the pause the half raised";
    EXPECT_EQ(recorder.calls[0].c, 60);
    EXPECT_FALSE(held.empty()) << "block 1's macro value waits for the pause to end";
    EXPECT_EQ(recorder.blocks, 3);
}

// A port that holds zeros over the whole call is marked constant (the host may then read its
// first samples only); a sounding port, the main one and one left unwritten are not, whatever the
// host left in the masks.
TEST_F(ProcessFixture, FurtherPortsCarryTheirBlockOrExactZeros)
{
    HostBuffers buffers(40);
    buffers.buffers[5].channel_count = 1; // a mono port is never written
    for (auto& b : buffers.buffers)
        b.constant_mask = ~std::uint64_t{0};
    run(buffers);
    EXPECT_EQ(buffers.buffers[0].constant_mask, 0u);
    for (std::uint32_t k = 1; k < 21; ++k)
    {
        EXPECT_EQ(buffers.buffers[k].constant_mask, k % 2 == 1 || k == 5 ? 0u : 0b11u)
            << "port " << k;
        for (std::uint32_t j = 0; j < 40; ++j)
        {
            const float v = buffers.sample(k, 1, j);
            if (k == 5)
                ASSERT_TRUE(std::isnan(v));
            else if (k % 2 == 1)
                ASSERT_EQ(v, static_cast<float>(1000 * k + j)) << "port " << k << " frame " << j;
            else
                ASSERT_EQ(v, 0.f) << "port " << k << " frame " << j;
        }
    }

    HostBuffers mainOnly(20, 1);
    EXPECT_EQ(run(mainOnly), CLAP_PROCESS_CONTINUE);
}

// A routing edit that lands at a block start inside a call (as an audio half run by the block
// does) changes which further ports carry signal from that block on, even when the block
// straddles two calls: from some outputs fed to others, and from none fed to one.
TEST_F(ProcessFixture, FurtherPortRoutingEditedMidCallTakesEffectAtItsBlock)
{
    using Used = std::array<bool, engine::Patch::Busses::numPluginOutputs>;
    struct RoutingEditTarget : RecordingTarget
    {
        RoutingEditTarget(engine::Engine& e, const Used& before, const Used& after)
            : RecordingTarget(e), after(after)
        {
            patch->busses.usedOutputs = before;
        }
        bool renderBegunBlock() noexcept
        {
            RecordingTarget::renderBegunBlock();
            if (blocks == 2)
                patch->busses.usedOutputs = after;
            return true;
        }
        Used after;
    };
    auto fed = [](std::initializer_list<std::size_t> outputs)
    {
        Used u{};
        u[0] = true;
        for (auto k : outputs)
            u[k] = true;
        return u;
    };
    for (const auto& [before, after] :
         {std::pair{fed({1, 3}), fed({2, 3})}, std::pair{fed({}), fed({2})}})
    {
        blockPosition = 0;
        RoutingEditTarget edited{*engine, before, after};
        HostBuffers first(24);
        HostBuffers second(24);
        const EventList none; // outlives the record that points at it
        for (auto* buffers : {&first, &second})
        {
            auto p = klvn::test::processRecord(*buffers, none, out);
            ASSERT_EQ(processHostBuffer(edited, *engine, front, &p), CLAP_PROCESS_CONTINUE);
        }
        // A port fed in any block of a call is not constant over it (the first call holds the
        // edit's block).
        for (std::uint32_t k = 1; k <= 4; ++k)
        {
            EXPECT_EQ(first.buffers[k].constant_mask, before[k] || after[k] ? 0u : 0b11u)
                << "port " << k;
            EXPECT_EQ(second.buffers[k].constant_mask, after[k] ? 0u : 0b11u) << "port " << k;
        }
        for (std::uint32_t frame = 0; frame < 48; ++frame)
        {
            const auto& b = frame < 24 ? first : second;
            const auto& used = frame < 16 ? before : after;
            for (std::uint32_t k = 1; k <= 4; ++k)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(b.sample(k, c, frame % 24),
                              used[k] ? static_cast<float>(1000 * k + frame) : 0.f)
                        << "port " << k << " frame " << frame;
        }
    }
}

TEST_F(ProcessFixture, TransportFollowsTheHostAndRunsOnBetweenCalls)
{
    constexpr double beat = 2147483648.0;
    clap_event_transport_t t{};
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
              CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING |
              CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    t.tempo = 150.0;
    t.song_pos_beats = static_cast<clap_beattime>(8.5 * beat);
    t.song_pos_seconds = static_cast<clap_sectime>(3.25 * beat);
    t.bar_start = static_cast<clap_beattime>(8.0 * beat);
    t.tsig_num = 7;
    t.tsig_denom = 8;
    HostBuffers buffers(32);
    run(buffers, {}, &t);
    const auto& tr = target.transport;
    EXPECT_EQ(tr.tempo, 150.0);
    EXPECT_EQ(tr.status, engine::Transport::playing | engine::Transport::loopActive);
    EXPECT_DOUBLE_EQ(tr.hostSongPositionBeats, 8.5);
    EXPECT_DOUBLE_EQ(tr.barStartBeats, 8.0);
    EXPECT_DOUBLE_EQ(tr.hostSongPositionSeconds, 3.25);
    EXPECT_DOUBLE_EQ(tr.runningPositionBeats, 8.5 + 2 * 150.0 * 16 / (60.0 * 48000.0));
    EXPECT_DOUBLE_EQ(tr.runningPositionSeconds, 3.25 + 2 * 16 / 48000.0);
    EXPECT_EQ(tr.timeSignatureNumerator, 7);
    EXPECT_EQ(tr.timeSignatureDenominator, 8);
    EXPECT_EQ(target.publications, 1);

    // Stopped, with a tempo of 0 and no time signature: the positions and the last tempo stay.
    t.flags = CLAP_TRANSPORT_HAS_TEMPO;
    t.tempo = 0.0;
    t.song_pos_beats = 0;
    t.tsig_num = 0;
    t.tsig_denom = 0;
    HostBuffers again(16);
    run(again, {}, &t);
    EXPECT_EQ(tr.tempo, 150.0);
    EXPECT_EQ(tr.status, 0);
    EXPECT_DOUBLE_EQ(tr.hostSongPositionBeats, 8.5);
    EXPECT_EQ(tr.timeSignatureNumerator, 7);

    // No transport at all: a free-running 120 in 4/4.
    HostBuffers free(16);
    run(free);
    EXPECT_EQ(tr.tempo, 120.0);
    EXPECT_EQ(tr.timeSignatureNumerator, 4);
    EXPECT_EQ(tr.timeSignatureDenominator, 4);
    EXPECT_DOUBLE_EQ(tr.hostSongPositionBeats, 8.5);
}

TEST_F(ProcessFixture, EditorNotificationsBecomeHostEventsAndRequestsAtTheBlockStart)
{
    using messaging::AudioSerialMessage;
    using messaging::SerialToAudioKind;
    auto& controller = *engine->messageController;
    auto gesture = AudioSerialMessage::make(SerialToAudioKind::hostParamGesture);
    gesture.payload.hostParam = {1, 0x30105, 0.f};
    auto value = AudioSerialMessage::make(SerialToAudioKind::hostParamValue);
    value.payload.hostParam = {0, 0x30105, 0.75f};
    auto end = gesture;
    end.payload.hostParam.begin = 0;

    runFrames(10); // the next block starts at frame 6 of the call below
    controller.postToAudioThread(gesture);
    controller.postToAudioThread(value);
    controller.postToAudioThread(end);
    controller.postToAudioThread(AudioSerialMessage::make(SerialToAudioKind::hostRescanParams));
    controller.postToAudioThread(AudioSerialMessage::make(SerialToAudioKind::hostMarkDirty));
    out.events.clear();
    runFrames(16);

    ASSERT_EQ(out.events.size(), 3u);
    EXPECT_EQ(out.at(0)->type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.at(0)->size, 20u);
    EXPECT_EQ(out.at(0)->time, 6u);
    EXPECT_EQ(reinterpret_cast<const clap_event_param_gesture_t*>(out.at(0))->param_id, 0x30105u);
    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(out.at(1));
    EXPECT_EQ(v->header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(v->header.size, 56u);
    EXPECT_EQ(v->header.time, 6u);
    EXPECT_EQ(v->param_id, 0x30105u);
    EXPECT_EQ(v->value, 0.75);
    EXPECT_EQ(v->cookie, nullptr);
    EXPECT_EQ(v->note_id, -1);
    EXPECT_EQ(v->key, -1);
    EXPECT_EQ(out.at(2)->type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(pending.load(), 3u);
    EXPECT_EQ(host.callbackRequests.load(), 2);
}

// While paused the tree may be another thread's, even gone (a state load frees the old patch):
// the call then reads no bus and writes zeros into every port, to the end of a block that began
// paused even when that falls in the next call; the first block after the pause is copied again.
TEST_F(ProcessFixture, PausedBlocksAreSilentOnEveryPortToTheirEndAndReadNoBus)
{
    struct LentTreeTarget : RecordingTarget
    {
        using RecordingTarget::RecordingTarget;
        bool renderBegunBlock() noexcept
        {
            if (!engine.blockBegunPaused)
                return RecordingTarget::renderBegunBlock();
            engine.renderBegunBlock();
            ++blocks;
            return true;
        }
    } lent(*engine);
    const auto call = [&](HostBuffers& buffers)
    {
        const EventList none;
        auto p = klvn::test::processRecord(buffers, none, out);
        EXPECT_EQ(processHostBuffer(lent, *engine, front, &p), CLAP_PROCESS_CONTINUE);
    };

    HostBuffers before(24); // block 0 and the first 8 frames of block 1
    call(before);
    EXPECT_EQ(before.sample(0, 0, 20), 20.f);

    // The serialization thread takes the tree between two calls and replaces the patch.
    engine->audioPauseCount.store(1);
    auto patch = std::move(lent.patch);
    HostBuffers paused(36); // the rest of block 1, block 2 and 12 frames of block 3
    call(paused);
    for (std::uint32_t k = 0; k < 21; ++k)
        for (std::uint32_t j = 0; j < 36; ++j)
            ASSERT_EQ(paused.sample(k, 1, j), 0.f) << "port " << k << " frame " << j;
    EXPECT_EQ(lent.blocks, 4);

    lent.patch = std::move(patch);
    engine->audioPauseCount.store(0);
    HostBuffers after(20); // the rest of block 3, then block 4
    call(after);
    for (std::uint32_t j = 0; j < 4; ++j)
        ASSERT_EQ(after.sample(0, 0, j), 0.f) << "frame " << j << " of the paused block";
    EXPECT_EQ(after.sample(0, 0, 4), 64.f);
    EXPECT_EQ(after.sample(0, 1, 19), -79.f);
    EXPECT_EQ(after.sample(3, 0, 6), 3066.f);
}

TEST_F(ProcessFixture, DuringAPauseNotesAreDroppedAndTheLatestMacroValueWaits)
{
    engine->audioPauseCount.store(1);
    EventList in;
    in.noteOn(0, 60);
    in.paramValue(0, 0x30203, 0.2);
    in.paramValue(0, 0x30203, 0.9);
    in.midi(0, 0x90, 61, 100);
    in.expression(0, 0, 1.0);
    runFrames(16, in);
    EXPECT_TRUE(target.calls.empty());

    engine->audioPauseCount.store(0);
    EventList later;
    later.paramValue(0, 0x30203, 0.4);
    later.noteOn(0, 62);
    runFrames(16, later);
    ASSERT_EQ(target.calls.size(), 3u);
    EXPECT_EQ(target.calls[0].what, "macro"); // the held value first, then this block's events
    EXPECT_FLOAT_EQ(static_cast<float>(target.calls[0].value), 0.9f);
    EXPECT_EQ(target.calls[0].a, 2);
    EXPECT_EQ(target.calls[0].b, 3);
    EXPECT_FLOAT_EQ(static_cast<float>(target.calls[1].value), 0.4f);
    EXPECT_EQ(target.calls[2].what, "noteOn");
}
} // namespace
