// Building and tearing down the engine: the order of the steps, what each leaves behind, voices
// that still play at shutdown and a construction that fails after the serialization thread
// started.
#include <gtest/gtest.h>

#include <new>
#include <tao/json/to_string.hpp>

#include "browser/BrowserDB.h"
#include "../support/sqlite_rows.h"
#include "dsp/EllipticBlepTable.h"
#include "dsp/SincTable.h"
#include "dsp/StaticTables.h"
#include "engine_test_support.h"
#include "sample/SampleManager.h"
#include "voice/PreviewVoice.h"
#include "voice/modulation/MatrixEndpoints.h"
#include "engine/EngineVoices.h"

using namespace klvn;

namespace
{
namespace fs = std::filesystem;

// What an observer saw of the engine at one step.
struct Seen
{
    // The name the engine reported; at() looks entries up by it.
    std::string step;
    bool serializationRunning{false};
    bool browserWriterRunning{false};
    // True if at least one part holds a group. It is also false when there is no patch to look
    // through.
    bool anyGroup{false};
    // True if at least one entry of the voice list is not null, whether or not that voice still
    // plays.
    bool anyVoice{false};
    bool tuningProvider{false};
    bool memoryPool{false};
    bool staticTablesBuilt{false};
    bool secondEnvelopeTableBuilt{false};
    bool patch{false};
    bool sampleManager{false};
    std::size_t voiceTargets{0};
};

// Records the engine's state at each step it reports, so a test can check order and state even
// after the engine is gone. A test hands observedServices() to an engine and then reads steps()
// and at(). Engines built in one test share the sandbox directory, so a later one finds what an
// earlier one stored there.
struct Lifecycle : ::testing::Test
{
    // The observer captures this fixture, so an engine built with these services must not outlive
    // it. It saves plain values and no pointers, since the objects it looks at may be destroyed by
    // the next step.
    engine::EngineServices observedServices()
    {
        auto services = test::sandboxedServices(sandbox.path);
        services.options.lifecycleObserver = [this](std::string_view step, engine::Engine& e)
        {
            Seen s;
            s.step = std::string(step);
            // The null tests here and below matter because the observer is called while the engine
            // is only partly built and again while it is being taken apart.
            s.serializationRunning = e.messageController && e.messageController->running.load();
            s.browserWriterRunning = e.browserDB && e.browserDB->writerRunning();
            if (e.patch)
                for (const auto& p : e.patch->parts)
                    s.anyGroup = s.anyGroup || !p->groups.empty();
            // playback is used without a null test, so it has to exist at each reported step, up
            // to the last one of the shutdown.
            for (const auto* v : e.playback->voices)
                s.anyVoice = s.anyVoice || v;
            s.tuningProvider = e.tuning.provider != nullptr;
            s.memoryPool = e.memoryPool != nullptr;
            s.patch = e.patch != nullptr;
            s.sampleManager = e.sampleManager != nullptr;
            s.voiceTargets = e.endpoints.voiceModTargets.size();
            // Four tables are judged by their built flag, dbTable by one of its entries. A single
            // one that is not ready makes the result false.
            s.staticTablesBuilt = dsp::sincTable.built.load() && dsp::pitchTables.built.load() &&
                                  dsp::firstEnvelopeTimeTable.built.load() &&
                                  dsp::sharedPowerOfTwoTable.built.load() &&
                                  dsp::dbTable[384] == 1.f;
            s.secondEnvelopeTableBuilt = dsp::secondEnvelopeTimeTable.built.load();
            // Stored before the hook and the throw below, so a step that is made to fail still
            // appears in the record.
            seen.push_back(s);
            // A test that sets no hook leaves an empty std::function, and calling that would
            // throw.
            if (atStep)
                atStep(step, e);
            // Throwing from the observer makes the constructor fail at exactly this step, without
            // needing a real service that breaks.
            if (step == failAt)
                throw std::runtime_error("service failed: " + s.step);
        };
        return services;
    }
    std::vector<std::string> steps() const
    {
        std::vector<std::string> out;
        for (const auto& s : seen)
            out.push_back(s.step);
        return out;
    }
    // Returns the first entry with this name, so a test that looks at a second phase must clear
    // `seen` beforehand. The reference points into the vector and holds only until another step is
    // recorded or the vector is cleared. A step that never ran throws, which fails the test
    // instead of comparing default values.
    const Seen& at(std::string_view step) const
    {
        for (const auto& s : seen)
            if (s.step == step)
                return s;
        throw std::out_of_range(std::string(step));
    }

    // Starts `count` voices on the zones of part 0 (round the zones), as the audio block would.
    void startVoices(engine::Engine& e, int count)
    {
        // Collected group by group, in tree order. Part 0 must have at least one zone when count
        // is above zero, because the loop below takes the index modulo their number.
        std::vector<engine::Zone*> zones;
        for (auto& g : e.patch->parts[0]->groups)
            for (auto& z : g->zones)
                zones.push_back(z.get());
        for (int i = 0; i < count; ++i)
        {
            // With five zones, voices 0 and 5 both go to the first zone, and 100 voices put 20 on
            // each.
            auto* zone = zones[static_cast<std::size_t>(i) % zones.size()];
            // Builds the voice inside the engine's own storage for slot i, so it must not be
            // deleted here. The slot has to be unused, as a voice already in it would not be
            // destroyed first, and count must not exceed the number of slots.
            auto* v = new (&e.playback->slot(static_cast<std::size_t>(i))) voice::Voice(&e, zone);
            v->isVoiceAssigned = v->isVoicePlaying = true;
            // A voice is known in four places: this list, its zone, the voice manager and the
            // engine's count. All are filled here because the shutdown test checks that each one
            // is cleared.
            e.playback->voices[static_cast<std::size_t>(i)] = v;
            zone->addVoice(v);
            e.playback->manager.registerVoice(v);
            ++e.activeVoiceCount;
        }
    }

    klvn::testing::TempDir sandbox;
    // In the order of the calls. Entries of several engines pile up unless the test clears them.
    std::vector<Seen> seen;
    // The step at which the observer throws; left unset, no step fails.
    std::string failAt;
    // Optional hook, called after the state is recorded and before a requested failure is thrown.
    std::function<void(std::string_view, engine::Engine&)> atStep;
};

TEST_F(Lifecycle, ConstructionRunsItsStepsInOrderAndLeavesAReadyEngine)
{
    auto e = std::make_unique<engine::Engine>(observedServices());
    // The complete list is compared, so a step that is added, removed or moved fails here.
    EXPECT_EQ(steps(), (std::vector<std::string>{"members",
                                                 "identity",
                                                 "message controller",
                                                 "static tables",
                                                 "sample manager",
                                                 "patch",
                                                 "user data directory",
                                                 "defaults",
                                                 "browser database",
                                                 "browser",
                                                 "voice table",
                                                 "voice storage",
                                                 "selection manager",
                                                 "memory pool",
                                                 "second envelope-time table",
                                                 "serialization thread",
                                                 "startup debug line",
                                                 "metadata initialisers",
                                                 "modulation curves",
                                                 "endpoint registration",
                                                 "voice endpoints",
                                                 "voice matrices",
                                                 "preview voice",
                                                 "omni flavour",
                                                 "part configurations"}));
    // The pool has to be in place before the serialization thread starts.
    EXPECT_FALSE(at("memory pool").serializationRunning);
    EXPECT_TRUE(at("members").tuningProvider);
    // The two checks bracket the step: the pool is missing at the step before and present at its
    // own, so a step is reported after its work is done.
    EXPECT_FALSE(at("selection manager").memoryPool);
    EXPECT_TRUE(at("memory pool").memoryPool);
    EXPECT_TRUE(at("static tables").staticTablesBuilt);
    EXPECT_TRUE(at("second envelope-time table").secondEnvelopeTableBuilt);
    // Together with the next check this shows that the registration step, not the curves before
    // it, brings in the targets.
    EXPECT_EQ(at("modulation curves").voiceTargets, 0u);
    EXPECT_GT(at("endpoint registration").voiceTargets, 0u);
    EXPECT_FALSE(e->memoryPool->growthDeferred());
    EXPECT_EQ(e->memoryPool->totalBytes(), 0u);
    EXPECT_TRUE(at("serialization thread").serializationRunning);
    EXPECT_TRUE(at("browser database").browserWriterRunning);

    for (const auto* v : e->playback->voices)
        EXPECT_EQ(v, nullptr);
    // The preview voice is held apart from the voice list, whose entries are all null at this
    // point.
    ASSERT_TRUE(e->previewVoice);
    // The flag is up only while a registration guard lives, so a finished construction must have
    // left it down.
    EXPECT_FALSE(e->endpoints.isRegistering);
    EXPECT_TRUE(e->playback->manager.hasVoiceTableForPort(0x7FF0));
    // Each slot already owns its endpoints and its matrix, although no voice has been started.
    for (std::size_t i = 0; i < engine::Engine::maxVoices; ++i)
    {
        ASSERT_TRUE(e->playback->endpoints[i]);
        ASSERT_TRUE(e->playback->matrices[i]);
        // A voice start binds the slot's matrix by code: its value maps stay empty and inline.
        const auto& m = *e->playback->matrices[i];
        // Sizes cannot be negative, so the sum is zero only if all three maps are empty.
        EXPECT_EQ(m.sourceValues.size() + m.baseValues.size() + m.unmodulatedValues.size(), 0u);
        EXPECT_FALSE(m.sourceValues.usesHeap() || m.baseValues.usesHeap() ||
                     m.unmodulatedValues.usesHeap());
    }
    // The user-data directory was made in the sandbox's documents folder.
    const auto userDir = sandbox.path / "docs" / "Grellis Synth Team" / "Kelvane";
    EXPECT_TRUE(fs::is_directory(userDir));
    EXPECT_EQ(e->browserDB->userDirectory, userDir);
    // The database has its own writer thread. Without this wait the startup line might not be in
    // the file yet when the test reads it.
    e->browserDB->waitUntilIdle();
    const auto debugLines =
        test::sqliteRows(userDir / "KLVNBrowser.db", "SELECT msg FROM DebugLog");
    // The sandbox is new for this test, so the one engine built here accounts for the single row.
    ASSERT_EQ(debugLines.size(), 1u);
    EXPECT_EQ(debugLines[0][0], "KLVN Startup " + std::string(engine::Engine::buildVersionText));
}

TEST_F(Lifecycle, TheOmniFlavourComesFromTheUserDefaults)
{
    {
        // The inner block destroys this engine before the second one is built, so the two never
        // use the same user directory at once.
        auto e = std::make_unique<engine::Engine>(test::sandboxedServices(sandbox.path));
        EXPECT_EQ(e->runtimeConfig.omniFlavor, engine::Engine::OMNI);
        // The flavour also decides the voice manager's MIDI mode: 0 for OMNI here, 1 for MPE
        // below.
        EXPECT_EQ(e->playback->manager.midiMode, 0);
        ASSERT_TRUE(e->defaultsProvider->updateUserDefaultValue(
            infrastructure::DefaultKeys::omniFlavor, engine::Engine::MPE));
    }
    // Uses the same sandbox path, and so reads the default that the first engine stored.
    auto e = std::make_unique<engine::Engine>(test::sandboxedServices(sandbox.path));
    EXPECT_EQ(e->runtimeConfig.omniFlavor, engine::Engine::MPE);
    EXPECT_EQ(e->playback->manager.midiMode, 1);
}

TEST_F(Lifecycle, ShutdownStopsEveryThreadBeforeTheTreeAndTheServicesGo)
{
    auto e = std::make_unique<engine::Engine>(observedServices());
    // One group with one zone lets anyGroup show at which step the tree is emptied.
    test::addGroupsToFirstPart(*e, {1});
    // Names such as "browser" and "memory pool" occur in construction and in shutdown. Without
    // this, at() would return the entries of the construction.
    seen.clear();
    e.reset();

    EXPECT_EQ(steps(), (std::vector<std::string>{"voices", "serialization thread", "browser",
                                                 "browser database", "unreferenced samples",
                                                 "groups", "message controller", "voice storage",
                                                 "memory pool", "services"}));
    EXPECT_TRUE(at("voices").serializationRunning);
    EXPECT_FALSE(at("serialization thread").serializationRunning);
    // The database writer outlives the serialization thread, so the thread never finds it gone
    // while it still runs.
    EXPECT_TRUE(at("serialization thread").browserWriterRunning);
    EXPECT_TRUE(at("browser").anyGroup);
    EXPECT_FALSE(at("browser database").browserWriterRunning);
    EXPECT_TRUE(at("unreferenced samples").anyGroup);
    // The groups go one step after the unreferenced samples, which are dealt with while the tree
    // is still filled.
    EXPECT_FALSE(at("groups").anyGroup);
    // The pool goes after the sample manager and before the tree.
    EXPECT_FALSE(at("memory pool").memoryPool);
    EXPECT_FALSE(at("memory pool").sampleManager);
    // The patch object outlasts its groups: they were cleared at an earlier step, but the patch
    // itself is still there.
    EXPECT_TRUE(at("memory pool").patch);
    // The voice slots are given up while the pool still exists, not the other way round.
    EXPECT_TRUE(at("voice storage").memoryPool);
}

TEST_F(Lifecycle, AnEngineDestroyedWhileVoicesPlayLeavesNoZonePointingAtThem)
{
    auto e = std::make_unique<engine::Engine>(observedServices());
    test::addGroupsToFirstPart(*e, {3, 2});
    // Spread over five zones, so each has voices before the shutdown and the zeros below can only
    // come from its cleanup.
    startVoices(*e, 100);
    ASSERT_EQ(e->activeVoiceCount, 100);
    ASSERT_EQ(e->playback->manager.totalVoiceCount, 100);

    // After the voice slots are destroyed and before the groups (and their zones) are deleted,
    // no zone may still list a voice, or its destructor would end a destroyed one.
    std::vector<int> zoneVoices;
    // -1 marks a value that was not taken. If the hook never saw the "voices" step, the checks for
    // 0 would fail rather than pass by accident.
    std::int32_t managerVoices{-1};
    std::int32_t activeVoices{-1};
    // The observer reads atStep at each call, so a hook set after the construction sees the
    // shutdown alone. The locals it captures by reference live until after e.reset().
    atStep = [&](std::string_view step, engine::Engine& eng)
    {
        if (step != "voices")
            return;
        for (auto& g : eng.patch->parts[0]->groups)
            for (auto& z : g->zones)
            {
                // Adds the zone's counter and its non-null pointers, so that either one left over
                // shows up: a counter of 0 with one remaining pointer gives 1.
                int n = z->activeVoiceCount;
                for (std::size_t k = 0; k < engine::Zone::maxVoicesPerZone; ++k)
                    n += z->voiceWeakPointers[k] ? 1 : 0;
                zoneVoices.push_back(n);
            }
        managerVoices = eng.playback->manager.totalVoiceCount;
        activeVoices = eng.activeVoiceCount;
    };
    e.reset();

    // One zero for each zone, three from the first group and two from the second. An empty list
    // would fail, so this also proves that the zones still existed at that step.
    EXPECT_EQ(zoneVoices, (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(managerVoices, 0);
    EXPECT_EQ(activeVoices, 0);
    EXPECT_FALSE(at("voices").anyVoice);
}

TEST_F(Lifecycle, ADeletedZoneEndsTheVoicesThatStillPlayIt)
{
    auto e = std::make_unique<engine::Engine>(test::sandboxedServices(sandbox.path));
    test::addGroupsToFirstPart(*e, {1});
    // There is only one zone, so all three voices play it.
    startVoices(*e, 3);
    // Destroys the group and its zone while the engine lives on, so the zone's destructor alone
    // has to end the voices.
    e->patch->parts[0]->groups.clear();
    EXPECT_EQ(e->activeVoiceCount, 0);
    EXPECT_EQ(e->playback->manager.totalVoiceCount, 0);
    // Ending a voice does not empty its slot: the list still points at the object, which is merely
    // no longer assigned, and so it can be read here.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(e->playback->voices[i]->isVoiceAssigned);
}

TEST_F(Lifecycle, AFailureAfterTheSerializationThreadStartedStopsItFirst)
{
    // The failures fall on the step that starts the thread, on one well after it and on the last
    // step of the construction, so the cleanup is tried with different amounts already built.
    for (const char* step : {"serialization thread", "voice matrices", "part configurations"})
    {
        // The entries are checked from the end and counted, so those of the previous pass must not
        // remain.
        seen.clear();
        failAt = step;
        try
        {
            // The constructor throws, so the normal shutdown sequence is not what cleans up here;
            // the release happens during unwinding and reports only the thread's stop.
            engine::Engine e(observedServices());
            // Reached only if the constructor did not throw, which would otherwise go unnoticed.
            ADD_FAILURE() << "construction went through at " << step;
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(std::string(error.what()), "service failed: " + std::string(step));
        }
        // Unwinding stopped and joined the thread while the browser database it may use was
        // still there; everything was released after that.
        ASSERT_GE(seen.size(), 2u);
        // The record ends with the failed step followed by the stop of the thread. In the first
        // pass both carry the name "serialization thread", once for the start and once for the
        // stop, so they are told apart by position; at() would return the start.
        EXPECT_EQ(seen[seen.size() - 2].step, step);
        const auto& last = seen.back();
        EXPECT_EQ(last.step, "serialization thread") << step;
        EXPECT_FALSE(last.serializationRunning) << step;
        EXPECT_TRUE(last.browserWriterRunning) << step;
    }
}

TEST_F(Lifecycle, AFailureBeforeTheThreadStartsReleasesWhatWasBuilt)
{
    // This step comes before the thread is started, so unwinding has no thread to stop and reports
    // nothing more. The failed step stays the last entry.
    failAt = "browser";
    EXPECT_THROW(engine::Engine e(observedServices()), std::runtime_error);
    EXPECT_EQ(steps().back(), "browser");
}
} // namespace

namespace
{
TEST(EngineServicesHandedOver, TheSampleManagerReportsThroughTheEngine)
{
    test::SandboxedEngine m;
    auto& e = *m.engine;
    e.messageController->stop(); // this thread plays the serialization thread
    test::RecordingClient client;
    e.messageController->registerClient(client.receiver());
    // Drops whatever the registration itself delivered, so the counts below cover only the two
    // calls that follow.
    client.clear();

    e.sampleManager->raiseError("Sample Load Failed", "Unable to load sample file /x.wav");
    e.sampleManager->informUI("Loading /x.wav");

    const auto reports = client.withId(test::reportId);
    ASSERT_EQ(reports.size(), 1u);
    // The title sits at index 1 and the text at index 2, in the order in which raiseError takes
    // them.
    const auto& report = reports[0].object.get_array();
    EXPECT_EQ(report.at(1).get_string(), "Sample Load Failed");
    EXPECT_EQ(report.at(2).get_string(), "Unable to load sample file /x.wav");
    const auto status = client.withId(3);
    ASSERT_EQ(status.size(), 1u);
    // The status is searched as text, so the check does not depend on where in the object the
    // message stands.
    EXPECT_NE(tao::json::to_string(status[0].object).find("Loading /x.wav"), std::string::npos);
    EXPECT_NE(tao::json::to_string(status[0].object).find("-1"), std::string::npos);
}

TEST(EngineServicesHandedOver, TheRegistrationGuardMarksOnlyWhileItLives)
{
    test::SandboxedEngine m;
    auto& e = *m.engine;
    {
        // The braces set the guard's lifetime: its constructor raises isRegistering and its
        // destructor lowers it.
        engine::EndpointRegistries::RegistrationGuard guard(&e);
        EXPECT_TRUE(e.endpoints.isRegistering);
        EXPECT_FALSE(e.endpoints.registrationChanged);
        guard.markChanged();
        EXPECT_TRUE(e.endpoints.registrationChanged);
    }
    EXPECT_FALSE(e.endpoints.isRegistering);
    EXPECT_TRUE(e.endpoints.registrationChanged); // kept after the guard
    {
        // The change mark is cleared when a guard starts, not when it ends, so it can still be
        // read between two registrations.
        engine::EndpointRegistries::RegistrationGuard guard(&e);
        EXPECT_FALSE(e.endpoints.registrationChanged); // cleared by the next guard
    }
    {
        engine::EndpointRegistries::RegistrationGuard withoutEngine(nullptr); // does nothing
        withoutEngine.markChanged();
    }
    // A guard without an engine has nothing to mark, so both flags stay as the previous guard left
    // them, even after markChanged().
    EXPECT_FALSE(e.endpoints.registrationChanged);
    EXPECT_FALSE(e.endpoints.isRegistering);
}
} // namespace
