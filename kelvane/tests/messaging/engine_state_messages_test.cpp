// Client messages 3 (host-state restore), 4 and 5 (saves) and 134 (start-up patch).
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "engine/Part.h"
#include "engine/Patch.h"
#include "selection/SelectionManager.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"
#include "messaging_test_support.h"

using namespace klvn;

namespace
{
// Gives each test an engine with audio stopped and a client that records what is sent. Tests that
// need running audio set the controller's flags themselves and then play both threads in turn,
// with renderBlock() as the audio thread and drainAudioToSerialRing() as the serialization thread.
struct EngineStateMessages : ::testing::Test
{
    // The body runs after all members are constructed, so client can be attached although it is
    // declared after m.
    EngineStateMessages() { m.attach(client); }

    messaging::MessageController& controller() { return m.controller(); }

    std::vector<std::string> reportTitles()
    {
        std::vector<std::string> titles;
        for (const auto& r : client.withId(0))
            titles.push_back(r.object.get_array().at(1).get_string());
        return titles;
    }
    // Throws when there are fewer than i + 1 reports, so the tests compare reportTitles() first.
    std::string reportText(std::size_t i)
    {
        return client.withId(0).at(i).object.get_array().at(2).get_string();
    }

    // Lists the status messages in the order sent. A pair with 1 and a text opens an activity and
    // a pair with 0 closes it, so a list with only the first shows a load still pending.
    std::vector<std::pair<std::int64_t, std::string>> statuses()
    {
        std::vector<std::pair<std::int64_t, std::string>> s;
        for (const auto& r : client.withId(3))
            s.emplace_back(r.object.get_array().at(0).as<std::int64_t>(),
                           r.object.get_array().at(1).get_string());
        return s;
    }

    // Writes the state from a second engine, so that the engine under test is untouched until the
    // message arrives. The values passed in, such as 0.625 and 0.375, are exact in binary, which
    // lets the tests compare floats with ==.
    std::string stateWithMacro(float value)
    {
        test::ManualEngine other;
        auto macro = other.engine->macroSnapshot(4, 5);
        // The local is a copy; the engine sees the new value only through replaceMacro().
        macro.value = value;
        other.engine->replaceMacro(4, 5, macro);
        // Sets the reason for the rest of the scope, so it has to be created before the state is
        // streamed and live until that is done.
        json::ScopedStreamReason reason(json::StreamReason::DAW);
        return json::streamEngineState(*other.engine, false);
    }

    // Reads the count of finished loads under the mutex that the tests also take to queue prepared
    // states. Tests compare it with an earlier reading, not with a fixed number.
    std::uint64_t counter()
    {
        std::lock_guard lock(controller().unstreamMutex);
        return controller().unstreamCounter;
    }

    test::ManualEngine m;
    test::RecordingClient client;
};

using StatusList = std::vector<std::pair<std::int64_t, std::string>>;

TEST_F(EngineStateMessages, AnUnreadableStateIsReportedAndStillSignalsCompletion)
{
    const auto before = counter();
    m.dispatch(test::envelope(ClientId::UnstreamEngineState, "this is not JSON"));
    ASSERT_EQ(reportTitles(), std::vector<std::string>{"Unstreaming Error"});
    EXPECT_EQ(reportText(0).rfind("Unable to unstream engine state ", 0), 0u);
    // A failed load raises the counter as a successful one does, so code that waits for it to move
    // is not left waiting.
    EXPECT_EQ(counter(), before + 1);
    // The failure leaves no pause behind and no undo step, and the status that was opened is
    // closed again.
    EXPECT_EQ(m.engine->audioPauseCount.load(), 0);
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), 0u);
    EXPECT_EQ(statuses(), (StatusList{{1, "Unstreaming Engine State"}, {0, ""}}));
}

TEST_F(EngineStateMessages, WithAudioStoppedTheStateIsInPlaceWhenTheHandlerReturns)
{
    bool rescanAsked{false};
    // Each call overwrites the flag, so it reflects the last mask: a later call with another mask
    // would set it back to false.
    controller().hostRequestHook = [&](std::uint64_t mask) { rescanAsked = mask == 1; };
    const auto before = counter();
    m.dispatch(test::envelope(ClientId::UnstreamEngineState, stateWithMacro(0.625f)));
    // No block is rendered and no ring drained before this check, so the load must have run inside
    // dispatch.
    EXPECT_EQ(m.engine->currentMacroValue(4, 5), 0.625f);
    EXPECT_EQ(counter(), before + 1);
    EXPECT_TRUE(rescanAsked);
    EXPECT_TRUE(reportTitles().empty());
}

// The plug-in front reads a host's state on the host's thread and queues message 3 with an empty
// text: each such message installs the oldest state read so, in the order they were read; an
// empty text with none waiting is the unreadable text it is.
TEST_F(EngineStateMessages, AnEmptyTextInstallsTheStatesReadBeforeInTheirOrder)
{
    const auto before = counter();
    for (const float value : {0.25f, 0.75f})
    {
        // The text is parsed here, before any message is sent. The shared pointer lets the stored
        // function be copied while it refers to one state; that state is moved out when the
        // function runs, so it can run only once.
        auto prepared = std::make_shared<json::PreparedEngineState>(
            json::prepareEngineState(stateWithMacro(value)));
        // Released at the end of each pass, so it is not held while messages are dispatched or
        // when counter() takes the same mutex.
        std::lock_guard lock(controller().unstreamMutex);
        controller().preparedHostStates.emplace_back(
            [prepared](engine::Engine& e) { json::unstreamEngineState(e, std::move(*prepared)); });
    }
    // The queue holds 0.25 then 0.75. The first message takes 0.25 from the front and the second
    // takes 0.75; taking the newest first would swap the two results.
    m.dispatch(test::envelope(ClientId::UnstreamEngineState, ""));
    EXPECT_EQ(m.engine->currentMacroValue(4, 5), 0.25f);
    m.dispatch(test::envelope(ClientId::UnstreamEngineState, ""));
    EXPECT_EQ(m.engine->currentMacroValue(4, 5), 0.75f);
    EXPECT_EQ(counter(), before + 2);
    EXPECT_TRUE(reportTitles().empty());

    // The queue is now empty, so the text itself is read and fails. The macro keeps 0.75, but the
    // counter still moves, to three above the start.
    m.dispatch(test::envelope(ClientId::UnstreamEngineState, ""));
    EXPECT_EQ(reportTitles(), std::vector<std::string>{"Unstreaming Error"});
    EXPECT_EQ(m.engine->currentMacroValue(4, 5), 0.75f);
    EXPECT_EQ(counter(), before + 3);
}

TEST_F(EngineStateMessages, WithAudioRunningTheLoadWaitsForTheAudioThreadToPause)
{
    // Both flags are set by hand because no audio thread runs here. With them set, the load is
    // deferred and not done inside dispatch.
    controller().audioRunning.store(true);
    controller().audioRunningSnapshot = true;
    const auto before = counter();
    m.dispatch(test::envelope(ClientId::UnstreamEngineState, stateWithMacro(0.375f)));
    // After dispatch only the opening status has been sent: the counter, the macro and the closing
    // status all wait for the pause.
    EXPECT_EQ(counter(), before);
    EXPECT_EQ(m.engine->currentMacroValue(4, 5), 0.f);
    EXPECT_EQ(statuses(), (StatusList{{1, "Unstreaming Engine State"}}));

    m.engine->renderBlock(); // audio thread: pauses at the block boundary
    EXPECT_EQ(m.engine->audioPauseCount.load(), 1);
    // The load runs here, after the block above has raised the pause count to 1. Without that
    // block the tree would still be in use by the audio side.
    controller().drainAudioToSerialRing(); // serialization thread: the load
    EXPECT_EQ(m.engine->currentMacroValue(4, 5), 0.375f);
    EXPECT_EQ(counter(), before + 1);
    EXPECT_EQ(statuses(), (StatusList{{1, "Unstreaming Engine State"}, {0, ""}}));

    m.engine->renderBlock(); // and resumes at the next one
    EXPECT_EQ(m.engine->audioPauseCount.load(), 0);
}

TEST_F(EngineStateMessages, AnEditHandledBeforeTheLoadRunsAfterItInTheLoadedTree)
{
    controller().audioRunning.store(true);
    controller().audioRunningSnapshot = true;
    m.dispatch(test::envelope(ClientId::UnstreamEngineState, stateWithMacro(0.375f)));
    m.engine->renderBlock(); // audio thread: pauses at the block boundary
    ASSERT_EQ(m.engine->audioPauseCount.load(), 1);
    // The editor's edit, taken by the serialization thread before it comes to the load: its
    // audio half (one that runs without the engine mutex) queues behind the pause.
    m.dispatch(test::envelope(ClientId::UpdateMacroValue, tao::json::value::array({4, 5, 0.75})));

    {
        // The serialization thread runs the load holding the engine mutex; the audio thread's
        // blocks go on meanwhile and must leave the tree alone.
        std::mutex step;
        // Used for both steps of the exchange: held tells this thread that the engine mutex is
        // taken, and blockDone tells the other thread that it may let go.
        std::condition_variable stepped;
        bool held{false};
        bool blockDone{false};
        // A second thread has to own the engine mutex, since this one plays the audio thread and
        // renders while the mutex is taken.
        std::thread serialization(
            [&]
            {
                std::lock_guard engineLock(m.engine->engineMutex);
                std::unique_lock lock(step);
                held = true;
                stepped.notify_all();
                // Waiting gives up step but not the engine mutex, which therefore stays locked for
                // the whole block rendered below.
                stepped.wait(lock, [&] { return blockDone; });
            });
        {
            std::unique_lock lock(step);
            // The predicate covers the case where the thread has set held and notified before this
            // wait begins; the wait then returns at once.
            stepped.wait(lock, [&] { return held; });
        }
        // This call must not wait for the engine mutex: the other thread lets go only once
        // blockDone is set, which happens after the call returns, so waiting here would deadlock.
        m.engine->renderBlock();
        EXPECT_EQ(m.engine->currentMacroValue(4, 5), 0.f)
            << "the edit ran while the load had the tree";
        {
            std::lock_guard lock(step);
            blockDone = true;
        }
        stepped.notify_all();
        // Must come before the scope ends, because the thread uses step, stepped and both flags by
        // reference.
        serialization.join();
    }

    controller().drainAudioToSerialRing(); // serialization thread: the load
    // The load's value shows first and the edit's 0.75 only after the next block. Had the edit run
    // before the load, the loaded 0.375 would have replaced it and the edit would be lost.
    EXPECT_EQ(m.engine->currentMacroValue(4, 5), 0.375f);
    m.engine->renderBlock(); // the edit, in the loaded tree, and the restart
    EXPECT_EQ(m.engine->currentMacroValue(4, 5), 0.75f);
    EXPECT_EQ(m.engine->audioPauseCount.load(), 0);
}

TEST_F(EngineStateMessages, SavesReportWhatTheyCannotDo)
{
    // A folder that does not exist: nothing can be written there.
    m.dispatch(test::envelope(ClientId::SaveMulti,
                              tao::json::value::array({"/nonexistent-klvn/x.klm", 3})));
    m.dispatch(test::envelope(ClientId::SaveMulti,
                              tao::json::value::array({"/nonexistent-klvn/x.klm", 0})));
    m.dispatch(test::envelope(ClientId::SaveMulti,
                              tao::json::value::array({"/nonexistent-klvn/x.klm", 9})));
    m.dispatch(test::envelope(ClientId::SavePart,
                              tao::json::value::array({"/nonexistent-klvn/x.klp", 16, 0})));
    m.dispatch(test::envelope(ClientId::SavePart,
                              tao::json::value::array({"/nonexistent-klvn/x.klp", -1, 2})));
    // Five messages give four reports: the save of part 16, which is out of range, is ignored
    // without one. The part number -1 is accepted, so that save is tried and fails on the missing
    // folder.
    ASSERT_EQ(reportTitles(),
              (std::vector<std::string>{"SFZ Export for multi", "Exception saving Multi",
                                        "Client Message Error", "Exception saving Part"}));
    EXPECT_EQ(reportText(0), "Report this software error to devs");
    // Only the start of the text is fixed, as the rest comes from the exception.
    EXPECT_EQ(reportText(1).rfind("/nonexistent-klvn/x.klm threw ", 0), 0u) << reportText(1);
    EXPECT_EQ(reportText(2), "Unknown save style 9");
    EXPECT_EQ(reportText(3).rfind("/nonexistent-klvn/x.klp threw ", 0), 0u) << reportText(3);
    EXPECT_STREQ(m.engine->patch->parts[0]->names.name.data(), "Default Part");
}

TEST_F(EngineStateMessages, SfzExportWritesTheSelectedPartAndIgnoresPartsOutOfRange)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelvane-sfz-save-" + std::to_string(getpid()));
    // A folder left by an earlier run with the same process id could make the existence checks
    // below pass or fail wrongly.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto selected = (dir / "Selected.sfz").string();
    const auto outside = (dir / "Outside.sfz").string();
    // Part -1 stands for the selected part and the last number, 3, asks for an SFZ export.
    m.dispatch(test::envelope(ClientId::SavePart, tao::json::value::array({selected, -1, 3})));
    m.dispatch(test::envelope(ClientId::SavePart, tao::json::value::array({outside, 16, 3})));
    EXPECT_TRUE(std::filesystem::is_regular_file(selected));
    // The samples folder is placed beside the exported file and named after it: Selected.sfz gives
    // "Selected Samples".
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Selected Samples"));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_TRUE(reportTitles().empty());
    std::filesystem::remove_all(dir);
}

TEST_F(EngineStateMessages, TheStartupPatchIsLoadedOnlyWhenOneIsStored)
{
    m.dispatch(test::envelope(ClientId::ResetToStartupPatch, true));
    EXPECT_TRUE(client.snapshot().empty());

    const auto dir =
        std::filesystem::temp_directory_path() / ("kelvane-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Points the defaults at a folder of this test's own, so that storing a path below does not
    // write to the user's settings.
    m.engine->defaultsProvider =
        std::make_unique<infrastructure::DefaultsProvider>(nullptr, nullptr, dir, "Kelvane");
    // Asked again with a provider in place but no path stored yet: still nothing is loaded or
    // sent.
    m.dispatch(test::envelope(ClientId::ResetToStartupPatch, false));
    EXPECT_TRUE(client.snapshot().empty());

    auto& defaults = *m.engine->defaultsProvider;
    ASSERT_TRUE(defaults.updateUserDefault(infrastructure::DefaultKeys::startupPatchPath,
                                           "/music/start.klm", 1));
    m.dispatch(test::envelope(ClientId::ResetToStartupPatch, false));
    // A stored patch that is not there: reported, forgotten, and the empty sampler loaded.
    ASSERT_EQ(reportTitles(), std::vector<std::string>{"Startup Patch Unavailable"});
    EXPECT_EQ(reportText(0), "Unable to load startup patch '/music/start.klm'. Starting with an "
                             "empty engine and clearing the startup patch.");
    EXPECT_EQ(defaults.getUserDefaultText(infrastructure::DefaultKeys::startupPatchPath, "", true),
              "");
    // The fallback really loads: the multi's name is that of the empty sampler, not of the missing
    // patch.
    EXPECT_EQ(m.engine->selectionManager->multiName, "Init");
    std::filesystem::remove_all(dir);
}
} // namespace
