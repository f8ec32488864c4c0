// What the engine's block does, measured on rendered blocks: 16 parts into 21 buses (levels,
// pan law, mute and solo, sends and taps, further outputs, sleep and wake), pause, stop-all, the
// voice slots, what it publishes for the editor, its load meter and its allocations; and note
// learning from CLAP notes and MIDI.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "../messaging/messaging_test_support.h"
#include "../support/audio_allocation_scope.h"
#include "engine/BusEffect.h"
#include "render_test_support.h"
#include "engine/EngineVoices.h"

using namespace klvn;

namespace
{
TEST(EngineBlock, ALearnedKeyIsSentInsteadOfPlayedOnce)
{
    test::ManualEngine m;
    test::RecordingClient client;
    m.attach(client);
    auto& e = *m.engine;

    e.noteLearnArmed = true;
    e.processMIDI1Message(0, 0x93, 62, 0); // a note off by velocity 0 learns nothing
    e.processMIDI1Message(0, 0x93, 64, 90);
    e.noteOn(0, 0, 70, -1, 0.5, 0.f);
    m.controller().drainAudioToSerialRing();

    const auto learned = client.withId(22);
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0].object.as<int>(), 64);
    EXPECT_FALSE(e.noteLearnArmed);
}

// Each part plays a DC level of its own into its part bus; the scenario changes buses or parts and
// names what the main output and the further outputs must carry.
TEST(EngineBlock, SixteenPartsMixThroughTheBusesAsRouted)
{
    struct Case
    {
        const char* name;
        std::function<void(engine::Engine&)> setUp;
        float mainLeft;
        float mainRight;
        int furtherOutput; // 1..20, 0 none
        float furtherLeft;
    };
    // Part p plays 0.01 * (p + 1): all 16 together sum to 1.36.
    const float all = 1.36f;
    const auto partBus = [](engine::Engine& e, int address) -> engine::Bus::BusSendStorage
    { return e.patch->busses.busByAddress(static_cast<std::int16_t>(address)).busSendStorage; };
    const auto setBus = [](engine::Engine& e, int address, engine::Bus::BusSendStorage s)
    { e.patch->busses.setBusSendStorage(static_cast<std::int16_t>(address), s); };
    const Case cases[] = {
        {"all parts into the main bus", [](engine::Engine&) {}, all, all, 0, 0.f},
        {"part level 0.5 is cubed",
         [](engine::Engine& e) { e.patch->parts[15]->configuration.level = 0.5f; },
         all - 0.16f * (1.f - 0.125f), all - 0.16f * (1.f - 0.125f), 0, 0.f},
        {"part pan -0.5 by the sine law",
         [](engine::Engine& e) { e.patch->parts[15]->configuration.pan = -0.5f; },
         all - 0.16f + 0.16f * 1.3074299f, all - 0.16f + 0.16f * 0.5411965f, 0, 0.f},
        {"bus pan -1 is louder than the centre",
         [&](engine::Engine& e)
         {
             auto s = partBus(e, 16);
             s.pan = -1.f;
             setBus(e, 16, s);
         },
         all - 0.16f + 0.16f * 1.4206126f, all - 0.16f, 0, 0.f},
        {"a muted part bus",
         [&](engine::Engine& e)
         {
             auto s = partBus(e, 16);
             s.mute = true;
             setBus(e, 16, s);
         },
         all - 0.16f, all - 0.16f, 0, 0.f},
        {"solo on part bus 1 silences the others",
         [&](engine::Engine& e)
         {
             auto s = partBus(e, 1);
             s.solo = true;
             setBus(e, 1, s);
         },
         0.01f, 0.01f, 0, 0.f},
        {"part bus 5 to further output 3 only",
         [&](engine::Engine& e)
         {
             auto s = partBus(e, 5);
             s.pluginOutputBus = 3;
             setBus(e, 5, s);
         },
         all - 0.05f, all - 0.05f, 3, 0.05f},
        {"a send to aux 2 at 0.5 after the fader",
         [&](engine::Engine& e)
         {
             auto s = partBus(e, 2);
             s.sendLevels[1] = 0.5f;
             setBus(e, 2, s);
         },
         all + 0.01f, all + 0.01f, 0, 0.f},
        {"a muted bus still sends from before its effects",
         [&](engine::Engine& e)
         {
             auto s = partBus(e, 2);
             s.mute = true;
             s.sendLevels[0] = 1.f;
             s.auxLocation[0] = engine::Bus::BusSendStorage::pre_fx;
             setBus(e, 2, s);
         },
         all, all, 0, 0.f},
        {"aux 4 to further output 20",
         [&](engine::Engine& e)
         {
             auto s = partBus(e, 3);
             s.sendLevels[3] = 1.f;
             setBus(e, 3, s);
             auto a = partBus(e, 20);
             a.pluginOutputBus = 20;
             setBus(e, 20, a);
         },
         all, all, 20, 0.03f},
        {"a group routed to aux 1 skips its part's level",
         [](engine::Engine& e)
         {
             e.patch->parts[15]->groups[0]->outputInfo.routeTo = 17;
             e.patch->parts[15]->configuration.level = 0.f;
         },
         all, all, 0, 0.f},
        {"a group routed like its part takes the part's level",
         [](engine::Engine& e)
         {
             auto& p = *e.patch->parts[15];
             p.configuration.route = 0;
             p.groups[0]->outputInfo.routeTo = 0;
             p.configuration.level = 0.f;
         },
         all - 0.16f, all - 0.16f, 0, 0.f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::RenderRig rig;
        for (int p = 0; p < 16; ++p)
        {
            auto& zone =
                rig.addZone(p, test::makeDC(0.01f * static_cast<float>(p + 1), 2, 48000), 0);
            rig.play(zone);
        }
        c.setUp(rig.e);
        rig.render(8);
        const auto& busses = rig.e.patch->busses;
        EXPECT_NEAR(busses.mainBus.output[0][15], c.mainLeft, 1e-4f);
        EXPECT_NEAR(busses.mainBus.output[1][15], c.mainRight, 1e-4f);
        for (int k = 1; k <= 20; ++k)
        {
            const float expected = k == c.furtherOutput ? c.furtherLeft : 0.f;
            EXPECT_NEAR(busses.outputBuffers[static_cast<std::size_t>(k - 1)][0][15], expected,
                        1e-4f)
                << "output " << k;
        }
        // Meters follow what reached each bus.
        EXPECT_GT(rig.e.sharedUIMemoryState.busLevels[0][0].load() +
                      rig.e.sharedUIMemoryState.busLevels[0][1].load(),
                  0.f);
    }
}

TEST(EngineBlock, EveryBusMeterReachesTheEditorWhileItRunsAndOnceItSleeps)
{
    // Part 0 plays into its bus and on to the main bus; part 2 sends to aux bus 1 as well. Both
    // notes end after 0.1 s, the meters fall and the buses fall asleep one after another: after
    // every block the editor's copy of each bus's meter is the bus's own.
    test::RenderRig rig;
    auto& busses = rig.e.patch->busses;
    auto sends = busses.partBusses[2].busSendStorage;
    sends.sendLevels[0] = 0.5f;
    busses.setBusSendStorage(3, sends);
    rig.play(rig.addZone(0, test::makeDC(0.5f, 2, 4800), 0));
    rig.play(rig.addZone(2, test::makeDC(0.25f, 2, 4800), 0));
    const auto& shown = rig.e.sharedUIMemoryState.busLevels;
    float auxPeak{0.f};
    bool auxSlept{false};
    for (int block = 0; block < 3000; ++block)
    {
        rig.render(1);
        std::size_t address{0};
        busses.forEachBus(
            [&](const engine::Bus& bus)
            {
                ASSERT_EQ(shown[address][0].load(), bus.vuLevel[0])
                    << "bus " << address << ", block " << block;
                ASSERT_EQ(shown[address][1].load(), bus.vuLevel[1])
                    << "bus " << address << ", block " << block;
                ++address;
            });
        const auto& aux = busses.auxBusses[0];
        auxPeak = std::max(auxPeak, aux.vuLevel[0]);
        auxSlept = auxSlept || (aux.vuLevel[0] > 0.f && aux.silentSamples > 0 &&
                                aux.vuLevel[0] < engine::Bus::silenceThreshold);
    }
    EXPECT_GT(auxPeak, 0.1f) << "the send reached the aux bus";
    EXPECT_TRUE(auxSlept) << "the aux bus's meter fell below the sleep threshold";
}

TEST(EngineBlock, AMainBusFedOnlyThroughAnAuxBusWakesAndAppliesItsFader)
{
    test::RenderRig rig;
    auto& busses = rig.e.patch->busses;
    auto main = busses.mainBus.busSendStorage;
    main.level = 0.5f;
    busses.setBusSendStorage(0, main);
    rig.render(400); // everything falls asleep
    auto s = busses.partBusses[0].busSendStorage;
    s.pluginOutputBus = 1;
    s.sendLevels[0] = 1.f;
    busses.setBusSendStorage(1, s);
    rig.play(rig.addZone(0, test::makeDC(0.5f, 2, 48000), 0));
    rig.render(4);
    EXPECT_NEAR(busses.outputBuffers[0][0][15], 0.5f, 1e-5f);
    EXPECT_NEAR(busses.mainBus.output[0][15], 0.5f * 0.125f, 1e-5f);
}

// While paused the tree is the serialization thread's: the block writes none of it, not even the
// buses (the process call writes the silence), and only says that it met the pause.
TEST(EngineBlock, PausedBlocksLeaveTheTreeAloneWhileTheSamplePositionAdvancesAndVoicesWait)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 48000));
    auto* v = rig.play(zone);
    rig.render(4);
    ASSERT_GT(rig.e.patch->busses.mainBus.output[0][15], 0.4f);
    EXPECT_FALSE(rig.e.blockBegunPaused);
    const auto position = v->renderState.generators[0].position();
    const auto counter = rig.e.sampleCounter;
    auto& busses = rig.e.patch->busses;
    busses.mainBus.output[0][3] = 7.f; // a mark only a write to the bus would change
    busses.partBusses[0].output[1][5] = 7.f;
    rig.e.audioPauseCount = 1;
    rig.render(10);
    EXPECT_TRUE(rig.e.blockBegunPaused);
    EXPECT_EQ(busses.mainBus.output[0][3], 7.f);
    EXPECT_EQ(busses.partBusses[0].output[1][5], 7.f);
    EXPECT_EQ(rig.e.sampleCounter, counter + 160);
    EXPECT_EQ(v->renderState.generators[0].position(), position);
    rig.e.audioPauseCount = 0;
    rig.render(1);
    EXPECT_FALSE(rig.e.blockBegunPaused);
    EXPECT_GT(rig.e.patch->busses.mainBus.output[0][15], 0.4f);
    EXPECT_LT(rig.e.patch->busses.mainBus.output[0][3], 1.f);
}

TEST(EngineBlock, StopAllSoundsEndsEveryVoiceAtOnce)
{
    test::RenderRig rig;
    std::vector<engine::Zone*> zones;
    for (int p = 0; p < 3; ++p)
        zones.push_back(
            &rig.addZone(p, test::makeSine(440.0, 0.3f, 2), static_cast<std::int16_t>(p)));
    for (int i = 0; i < 30; ++i)
        ASSERT_NE(
            rig.play(*zones[static_cast<std::size_t>(i % 3)], static_cast<std::int16_t>(40 + i)),
            nullptr);
    rig.render(3);
    EXPECT_EQ(rig.e.activeVoiceCount.load(), 30);
    rig.e.stopAllSounds();
    EXPECT_EQ(rig.e.activeVoiceCount.load(), 0);
    EXPECT_TRUE(rig.e.voiceDisplayDirty);
    for (auto* z : zones)
    {
        EXPECT_EQ(z->activeVoiceCount, 0);
        EXPECT_EQ(z->parentGroup->activeZoneCount, 0);
    }
    for (auto* v : rig.e.playback->voices)
        EXPECT_TRUE(!v || !v->isVoiceAssigned);
    // The groups fade out and the output falls silent.
    rig.render(40);
    std::vector<float> left;
    rig.render(2, &left);
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.f);
}

TEST(EngineBlock, ASoundingPartMovesItsPitchBendLagInItsBlock)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeSine(440.0, 0.3f, 2));
    rig.e.patch->parts[1]->configuration.active = true; // active, but nothing sounds in it
    ASSERT_NE(rig.play(zone), nullptr);
    auto& sounding = *rig.e.patch->parts[0];
    auto& silent = *rig.e.patch->parts[1];
    auto& r = rig.e.playback->monoResponder;
    // The first bend is taken at once and reaches the voices with the part's next block.
    r.applyChannelPitchBend(0, 16383);
    r.applyChannelPitchBend(1, 16383);
    EXPECT_FLOAT_EQ(sounding.smoothedPitchBend, 0.f);
    rig.render(1);
    EXPECT_FLOAT_EQ(sounding.smoothedPitchBend, 8191.f / 8192.f);

    // A later bend waits for the part's block, which reaches it within one block at 48 kHz.
    r.applyChannelPitchBend(0, 0);
    r.applyChannelPitchBend(1, 0);
    EXPECT_FLOAT_EQ(sounding.smoothedPitchBend, 8191.f / 8192.f);
    rig.render(1);
    EXPECT_FLOAT_EQ(sounding.smoothedPitchBend, -1.f);
    EXPECT_EQ(sounding.activeLagCount, 0u);
    // A part that does not sound is not processed; its bend stays pending until it does.
    EXPECT_FLOAT_EQ(silent.smoothedPitchBend, 0.f);
    EXPECT_EQ(silent.activeLagCount, 1u);
}

TEST(EngineBlock, AFullSlotTableReusesOnlyFadingOrParkedVoicesInSlotOrder)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.001f, 1, 480000));
    for (int i = 0; i < 512; ++i)
        ASSERT_NE(rig.play(zone), nullptr) << i;
    EXPECT_EQ(rig.play(zone), nullptr);
    EXPECT_EQ(rig.e.activeVoiceCount.load(), 512);

    rig.e.playback->voices[300]->startFade(8);
    rig.e.playback->voices[200]->isDormant = true;
    auto* first = rig.play(zone, 61);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, rig.e.playback->voices[200]);
    auto* second = rig.play(zone, 62);
    EXPECT_EQ(second, rig.e.playback->voices[300]);
    EXPECT_EQ(second->key, 62);
    EXPECT_EQ(rig.play(zone), nullptr);
    EXPECT_EQ(rig.e.activeVoiceCount.load(), 512);
    EXPECT_EQ(zone.activeVoiceCount, 512);

    // A match naming no zone starts nothing.
    EXPECT_EQ(rig.e.initiateVoice({0, 5, 0, 0, 60, -1}), nullptr);
    EXPECT_EQ(rig.e.initiateVoice({16, 0, 0, 0, 60, -1}), nullptr);
    EXPECT_EQ(rig.e.initiateVoice({-1, 0, 0, 0, 60, -1}), nullptr);
}

TEST(EngineBlock, KeysMovedOutsideTheMidiRangeKeepTheirValueAndPitch)
{
    // A key moved down by transposition below 0 plays 26 keys below key 0, not 230 above it.
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeSine(4000.0, 0.5f, 2), 0);
    zone.mapping.rootKey = 60;
    auto* v = rig.play(zone, -26);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->key, -26);
    std::vector<float> left;
    rig.render(3000, &left);
    EXPECT_NEAR(test::frequencyOf(left, 512), 4000.0 * std::exp2(-86.0 / 12.0), 0.05);
}

TEST(EngineBlock, TheVoiceDisplayIsPublishedOnChangesAndPeriodicallyWhileAVoiceSounds)
{
    test::RenderRig rig;
    test::RecordingClient client;
    rig.e.messageController->registerClient(client.receiver());
    auto& shared = rig.e.sharedUIMemoryState;
    EXPECT_EQ(rig.e.displayIntervalBlocks, 100);

    rig.render(250);
    EXPECT_EQ(shared.voiceDisplayGeneration.load(), 0u); // nothing sounds, nothing changes

    auto& zone = rig.addZone(0, test::makeSine(220.0, 0.2f, 2, 20.0));
    zone.variantData.variantPlaybackMode = 4; // unison over three variants
    for (int k = 1; k < 3; ++k)
    {
        zone.variantData.variants[static_cast<std::size_t>(k)] = zone.variantData.variants[0];
        zone.samplePointers[static_cast<std::size_t>(k)] = zone.samplePointers[0];
    }
    auto* v = rig.play(zone, 67);
    rig.render(1);
    EXPECT_EQ(shared.voiceDisplayGeneration.load(), 1u);
    EXPECT_EQ(shared.voiceCount.load(), 1);
    const auto& record = shared.voiceDisplay[0];
    EXPECT_TRUE(record.active.load());
    EXPECT_EQ(record.key.load(), 67);
    EXPECT_EQ(record.variantCount.load(), 3);
    EXPECT_EQ(record.variantIndex[2].load(), 2);
    EXPECT_GT(record.playPosition[0].load(), 0);
    EXPECT_TRUE(record.gated.load());

    // One sustaining voice: every 100 blocks at 48 kHz.
    rig.render(99);
    EXPECT_EQ(shared.voiceDisplayGeneration.load(), 1u);
    rig.render(1);
    EXPECT_EQ(shared.voiceDisplayGeneration.load(), 2u);
    rig.render(100);
    EXPECT_EQ(shared.voiceDisplayGeneration.load(), 3u);

    v->startFade(8);
    rig.render(8);
    EXPECT_EQ(shared.voiceDisplayGeneration.load(), 4u);
    EXPECT_EQ(shared.voiceEndNotices.load(), 1);
    EXPECT_FALSE(shared.voiceDisplay[0].active.load());
    EXPECT_EQ(shared.voiceCount.load(), 0);

    // Group activity: bit 0 of part 0 while its group played, cleared after.
    EXPECT_EQ(shared.groupActivity[0][0].load(), 1u);
    rig.render(40);
    EXPECT_EQ(shared.groupActivity[0][0].load(), 0u);
    EXPECT_GE(shared.groupActivityGeneration.load(), 2u);

    rig.e.messageController->unregisterClient();
}

TEST(EngineBlock, GroupActivityOfRemovedGroupsIsClearedAtTheNextBlock)
{
    // Part 0 plays group 0 and group 65 (bit 1 of the second word); then groups 1..69 leave the
    // part while group 0 plays on. The second word shown to the editor must clear, though the
    // part's groups now fit in one word.
    test::RenderRig rig;
    auto& shared = rig.e.sharedUIMemoryState;
    auto& part = *rig.e.patch->parts[0];
    auto& first = rig.addZone(0, test::makeDC(0.1f, 2, 48000), 0);
    while (part.groups.size() < 70)
        part.addNewGroup();
    auto& late = rig.addZoneTo(*part.groups[65], test::makeDC(0.1f, 2, 48000));
    rig.play(first);
    rig.play(late);
    rig.render(1);
    ASSERT_EQ(shared.groupActivity[0][0].load(), 1u);
    ASSERT_EQ(shared.groupActivity[0][1].load(), 2u);
    const auto generation = shared.groupActivityGeneration.load();

    rig.e.terminateVoicesForGroup(*part.groups[65]);
    part.groups.erase(part.groups.begin() + 1, part.groups.end());
    rig.render(1);
    EXPECT_EQ(shared.groupActivity[0][0].load(), 1u);
    EXPECT_EQ(shared.groupActivity[0][1].load(), 0u);
    EXPECT_GT(shared.groupActivityGeneration.load(), generation);
}

TEST(EngineBlock, DisplayIntervalFollowsTheRate)
{
    test::RenderRig rig;
    for (const auto& [rate, blocks] : {std::pair{48000.0, 100}, {44100.0, 91}, {96000.0, 200}})
    {
        rig.e.setVoiceDisplayIntervalForRate(rate);
        EXPECT_EQ(rig.e.displayIntervalBlocks, blocks);
        EXPECT_EQ(rig.e.blocksSinceDisplay, blocks);
    }
}

std::int64_t fakeNanos{0};
std::int64_t fakeClock() noexcept
{
    fakeNanos += 100'000; // read at the start and the end of each block: 100 microseconds
    return fakeNanos;
}

TEST(EngineBlock, TheLoadMeterAveragesTheBlockTimeOver64BlocksWhileAnEditorIsConnected)
{
    test::RenderRig rig;
    test::RecordingClient client;
    rig.e.loadMeter.monotonicNanos = &fakeClock;
    rig.e.messageController->registerClient(client.receiver());
    rig.render(32);
    EXPECT_NEAR(rig.e.sharedUIMemoryState.cpuLevel.load(), 15.f, 0.01f); // half filled
    rig.render(64);
    EXPECT_NEAR(rig.e.sharedUIMemoryState.cpuLevel.load(), 30.f, 0.01f);
    // With no editor to show it the blocks read no clock, and the meter keeps its last value.
    rig.e.messageController->unregisterClient();
    const auto readings = fakeNanos;
    rig.render(16);
    EXPECT_EQ(fakeNanos, readings);
    EXPECT_NEAR(rig.e.sharedUIMemoryState.cpuLevel.load(), 30.f, 0.01f);
    rig.e.loadMeter.monotonicNanos = &engine::LoadMeter::steadyClockNanos;
}

TEST(EngineBlock, RenderingVoicesPartsAndBusesAllocatesNothingAfterWarmUp)
{
    test::RenderRig rig;
    test::RecordingClient client;
    rig.e.messageController->registerClient(client.receiver());
    std::vector<engine::Zone*> zones;
    for (int p = 0; p < 4; ++p)
        zones.push_back(&rig.addZone(p, test::makeSine(330.0, 0.2f, 2 - p % 2, 0.05),
                                     static_cast<std::int16_t>(p % 3)));
    zones[1]->outputInfo.routeTo = 18;
    auto s = rig.e.patch->busses.partBusses[0].busSendStorage;
    s.sendLevels = {0.5f, 0.f, 0.25f, 0.f};
    rig.e.patch->busses.setBusSendStorage(1, s);
    rig.render(8);
    {
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        const int locksBefore = test::audioLocks.load();
        for (int round = 0; round < 20; ++round)
        {
            for (auto* z : zones)
                rig.play(*z, static_cast<std::int16_t>(50 + round));
            rig.render(30);
        }
        rig.e.stopAllSounds();
        rig.render(30);
        EXPECT_EQ(test::audioAllocations.load(), before);
        EXPECT_EQ(test::audioLocks.load(), locksBefore);
    }
    rig.e.messageController->unregisterClient();
}

// A part effect that delays its input by 1000 samples and says so as its tail.
struct LongDelay : engine::BusEffect
{
    static constexpr int delay{1000};
    static constexpr int capacity{2048};
    using BusEffect::BusEffect;
    void initialize(bool) override {}
    void process(float* left, float* right) noexcept override
    {
        ++calls;
        float* io[2]{left, right};
        for (int i = 0; i < engine::blockSize; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                auto& line = lines[static_cast<std::size_t>(c)];
                line[static_cast<std::size_t>(at)] = io[c][i];
                io[c][i] = line[static_cast<std::size_t>((at - delay + capacity) % capacity)];
            }
            at = (at + 1) % capacity;
        }
    }
    std::uint64_t tailLength() const noexcept override { return delay; }
    nxa::basic_blocks::params::ParamMetaData paramAt(int) const override { return {}; }
    int numParams() const noexcept override { return 0; }
    void onSampleRateChanged() override {}
    std::array<std::array<float, capacity>, 2> lines{};
    int at{0};
    int calls{0};
};

TEST(EngineBlock, APartWithAnEffectKeepsRunningUntilItsTailHasRungOut)
{
    test::RenderRig rig;
    auto& part = *rig.e.patch->parts[0];
    auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 32));
    engine::BusEffectStorage storage;
    auto effect = std::make_unique<LongDelay>(&rig.e, &storage);
    auto* delay = effect.get();
    part.partEffects[0] = std::move(effect);
    rig.play(zone);
    std::vector<float> left;
    rig.render(200, &left);
    // The 32 frames come out 1000 samples later, long after the voice and its group went (the
    // group's level ramps in over its first block, so the second block is at full level).
    EXPECT_NEAR(left[1020], 0.5f, 1e-6f);
    EXPECT_EQ(left[990], 0.f);
    EXPECT_EQ(left[1040], 0.f);
    EXPECT_FALSE(part.isSounding());
    const int callsWhenStopped = delay->calls;
    EXPECT_GE(callsWhenStopped, (1032 + 1000) / 16);
    rig.render(10);
    EXPECT_EQ(delay->calls, callsWhenStopped);

    // A part whose only active group goes to another bus does not run its effects.
    zone.parentGroup->outputInfo.routeTo = 18;
    rig.play(zone);
    rig.render(2);
    EXPECT_EQ(delay->calls, callsWhenStopped);
    EXPECT_TRUE(rig.e.patch->busses.busUsed[18]);
}

// Only the parts that may sound are visited in a block. Rendered with every part visited in
// every block instead, the same score gives the same samples: a part effect's tail after its
// note, the part switched off and on again while its tail still rings, a part a later note wakes
// and a part whose note starts while no part sounds.
TEST(EngineBlock, VisitingOnlyLivePartsRendersWhatVisitingEveryPartDoes)
{
    struct Take
    {
        std::vector<float> left;
        std::vector<float> right;
        int delayCalls{0};
    };
    auto take = [](bool visitEveryPart)
    {
        test::RenderRig rig;
        auto& first = *rig.e.patch->parts[0];
        auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 32));
        auto& later = rig.addZone(3, test::makeSine(440.0, 0.25f, 2), 0);
        engine::BusEffectStorage storage;
        auto effect = std::make_unique<LongDelay>(&rig.e, &storage);
        auto* delay = effect.get();
        first.partEffects[0] = std::move(effect);
        Take t;
        auto blocks = [&](int n)
        {
            for (int b = 0; b < n; ++b)
            {
                if (visitEveryPart)
                    rig.e.patch->liveParts = (std::uint32_t{1} << engine::Patch::numParts) - 1;
                rig.render(1, &t.left, &t.right);
            }
        };
        rig.play(zone);
        blocks(40);
        // Off and on again while the delayed block is still to come out.
        first.configuration.active = false;
        blocks(5);
        first.configuration.active = true;
        blocks(100);
        rig.play(later, 69);
        blocks(20);
        rig.play(zone);
        blocks(150);
        t.delayCalls = delay->calls;
        return t;
    };
    const auto everyPart = take(true);
    const auto liveParts = take(false);
    ASSERT_EQ(liveParts.left.size(), everyPart.left.size());
    for (std::size_t i = 0; i < everyPart.left.size(); ++i)
    {
        ASSERT_EQ(liveParts.left[i], everyPart.left[i]) << "sample " << i;
        ASSERT_EQ(liveParts.right[i], everyPart.right[i]) << "sample " << i;
    }
    EXPECT_EQ(liveParts.delayCalls, everyPart.delayCalls);
    // The delayed note came out, five blocks late: the effect did not run while its part was off.
    EXPECT_NEAR(everyPart.left[1020 + 5 * engine::blockSize], 0.5f, 1e-6f);
}

TEST(EngineBlock, GroupsFromIndex1024AreProcessedButNotRecordedAsActive)
{
    test::RenderRig rig;
    auto& part = *rig.e.patch->parts[0];
    auto& low = rig.addZone(0, test::makeDC(0.25f, 2, 48000));
    for (int g = 1; g < 1024; ++g)
        part.addGroup(std::make_unique<engine::Group>());
    auto high = std::make_unique<engine::Group>();
    high->outputInfo.oversample = 0;
    auto* highGroup = high.get();
    part.addGroup(std::move(high));
    auto& highZone = rig.addZoneTo(*highGroup, test::makeDC(0.5f, 2, 48000));
    rig.play(low);
    rig.play(highZone);
    rig.render(4);
    EXPECT_NEAR(rig.e.patch->busses.mainBus.output[0][15], 0.75f, 1e-5f);
    EXPECT_EQ(part.activeGroups[0], 1u);
    for (std::size_t w = 1; w < part.activeGroups.size(); ++w)
        EXPECT_EQ(part.activeGroups[w], 0u) << w;
}
} // namespace
