// The engine interface: the handle's reference count, the MIDI-integer conversions and clamps
// it makes before the synth sees a value, clients without callbacks, loads through the handle,
// and renders that cover exactly the channels of the outputs asked for.
#include "tamsel/api/EngineApi.h"
#include "tamsel/synth/Synth.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/synth/SynthImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace sfz;

TEST(SynthHandle, CountsReferencesAndPassesNullThrough)
{
    SynthHandle* handle = synthHandleCreate();
    // These are ASSERTs because the lines below dereference both pointers.
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle->synth, nullptr);
    EXPECT_EQ(handle->references.load(), 1u);
    EXPECT_EQ(synthHandleAddRef(handle), handle);
    EXPECT_EQ(handle->references.load(), 2u);
    synthHandleRelease(handle);
    EXPECT_EQ(handle->references.load(), 1u);
    // Null is allowed in both calls: adding a reference returns null and releasing does nothing.
    EXPECT_EQ(synthHandleAddRef(nullptr), nullptr);
    synthHandleRelease(nullptr);
    synthHandleRelease(handle); // the last reference: the synth goes (checked by the sanitizers)
}

TEST(EngineApi, KeepsTheSynthWhileAnotherReferenceIsHeld)
{
    SynthHandle* kept = nullptr;
    {
        EngineApi engine;
        // The second reference is taken inside the scope, so the engine is destroyed while kept
        // still points to the handle. The count of 1 afterwards shows that the engine gave back
        // only its own reference.
        kept = synthHandleAddRef(engine.handle());
    }
    EXPECT_EQ(kept->references.load(), 1u);
    kept->synth->setVolume(-3.0f);
    EXPECT_EQ(kept->synth->getVolume(), -3.0f);
    synthHandleRelease(kept);
}

TEST(EngineApi, ClampsTheVolumeAndForwardsSettings)
{
    EngineApi engine;
    Synth& synth = *engine.handle()->synth;
    // 60 is above the upper limit and is stored as 48, -200 is below the lower one and is stored
    // as -144, and -6.5 lies between them and passes unchanged.
    const std::pair<float, float> volumes[] = {{60.0f, 48.0f}, {-200.0f, -144.0f}, {-6.5f, -6.5f}};
    for (auto [given, stored] : volumes)
    {
        engine.setVolume(given);
        EXPECT_EQ(synth.getVolume(), stored) << given;
    }
    engine.setSampleRate(96000.0f);
    engine.setSamplesPerBlock(256);
    engine.setNumVoices(12);
    EXPECT_EQ(synth.getSampleRate(), 96000.0f);
    EXPECT_EQ(synth.getSamplesPerBlock(), 256);
    EXPECT_EQ(synth.getNumVoices(), 12);
    EXPECT_LE(engine.getNumActiveVoices(), 12);
}

TEST(EngineApi, GivesTheBeatClockSecondsPerBeatAndSetsTheStretchTable)
{
    EngineApi engine;
    auto& resources = engine.handle()->synth->getImpl().resources;
    const BeatClock& clock = resources.getBeatClock();
    // 90 beats per minute are 60 / 90 = 0.667 seconds per beat, which the clock reports as 90 / 60
    // = 1.5 beats per second.
    engine.setTempo(0, 90.0f);
    EXPECT_NEAR(clock.getBeatsPerSecond(), 1.5, 1e-6);
    // Zero, negative and NaN tempos must leave the clock alone, so the 1.5 expected here is still
    // the one set by the call above.
    for (float unusable : {0.0f, -120.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        engine.setTempo(0, unusable);
        EXPECT_NEAR(clock.getBeatsPerSecond(), 1.5, 1e-6) << unusable;
    }
    engine.setStretchTuning(1.5f); // reported and taken as 1
    ASSERT_TRUE(resources.getStretchTuning().has_value());
    // A copy, because the next call sets the table again and a reference would compare it with
    // itself.
    const auto full = *resources.getStretchTuning();
    engine.setStretchTuning(1.0f);
    EXPECT_EQ(*resources.getStretchTuning(), full);
    // A ratio of 0 removes the table altogether instead of leaving a flat one.
    engine.setStretchTuning(0.0f);
    EXPECT_FALSE(resources.getStretchTuning().has_value());
}

TEST(EngineApi, LoadsThroughTheHandleAndRefusesWhatCannotLoad)
{
    EngineApi engine;
    EXPECT_TRUE(synthLoadString(engine.handle(), "virtual.sfz", "<region> sample=*sine"));
    // This text has a control header but no region, and the load reports failure.
    EXPECT_FALSE(synthLoadString(engine.handle(), "virtual.sfz", "<control> default_path=x/"));
    EXPECT_FALSE(synthLoadString(nullptr, "virtual.sfz", "<region> sample=*sine"));
    EXPECT_FALSE(synthLoadString(engine.handle(), nullptr, "<region> sample=*sine"));
    EXPECT_FALSE(synthLoadFile(engine.handle(), nullptr));
    EXPECT_FALSE(synthLoadFile(engine.handle(), "/no/such/folder/instrument.sfz"));
    // The same engine still takes a good text after the failed loads.
    EXPECT_TRUE(engine.loadSfzString("virtual.sfz", "<region> sample=*saw"));
    EXPECT_FALSE(engine.instrumentFileChanged()); // text loads watch no file
}

TEST(EngineApi, ClientsWithoutCallbackGetNoRepliesAndDoNotFail)
{
    EngineApi engine;
    int owner = 0;
    Client* client = EngineApi::createClient(&owner);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->data, &owner);
    EXPECT_EQ(client->receive, nullptr);
    // With no callback there is nothing to check afterwards; the test passes if the call returns.
    engine.sendMessage(*client, 0, "/num_regions", "", nullptr);

    // The lambda captures nothing, so it converts to the plain function pointer that the client
    // stores.
    EngineApi::setReceiveCallback(
        *client, [](void*, int, const char*, const char*, const MessageArgument*) {});
    EXPECT_NE(client->receive, nullptr);
    EngineApi::deleteClient(client);
    EngineApi::deleteClient(nullptr);
}

TEST(EngineApi, RendersTheTwoChannelsOfEveryOutputAskedFor)
{
    for (int outputs : {1, 8})
    {
        EngineApi engine;
        engine.setSamplesPerBlock(64);
        // One buffer more than needed, 3 for one output and 17 for eight, all filled with 7. A 0
        // can then only come from the render, and a 7 in the last buffer shows that it was left
        // alone.
        std::vector<std::vector<float>> storage(std::size_t(2 * outputs + 1),
                                                std::vector<float>(64, 7.0f));
        std::vector<float*> channels;
        for (auto& c : storage)
            channels.push_back(c.data());
        // The last argument counts stereo outputs, not channels.
        engine.renderBlock(channels.data(), 64, outputs);
        for (int c = 0; c < 2 * outputs; ++c)
            for (float v : storage[std::size_t(c)])
                ASSERT_EQ(v, 0.0f) << "channel " << c;
        EXPECT_EQ(storage.back()[0], 7.0f); // beyond the outputs: untouched
    }
}
} // namespace
