// Client messages for part and bus effects and bus sends.
#include "client_message_cases.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <tao/json/to_string.hpp>

#include "client/BusMessages.h"
#include "client/BusSends.h"

#include "../buses/bus_test_support.h"
#include "engine/BusEffect.h"
#include "engine/BusEffectTypes.h"
#include "undo_manager/UndoCaptures.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
// Every bus's send storage and effect slots, and every part's effect slots, as JSON.
std::vector<value> mixerState(engine::Engine& e)
{
    std::vector<value> out;
    e.patch->busses.forEachBus(
        [&](engine::Bus& b)
        {
            out.push_back(json::busSendStorageToJson(b.busSendStorage));
            out.push_back(json::busEffectStorageArrayToJson(b.busEffectStorage));
            for (const auto& effect : b.busEffects)
                out.push_back(effect != nullptr);
        });
    for (auto& part : e.patch->parts)
    {
        out.push_back(json::busEffectStorageArrayToJson(part->partEffectStorage));
        for (const auto& effect : part->partEffects)
            out.push_back(effect != nullptr);
    }
    return out;
}

// The slot a message 31 describes: [bus, part, slot].
value describedSlot(const ReceivedMessage& m)
{
    const auto& a = m.object.get_array();
    return arr({a.at(0), a.at(1), a.at(2)});
}

std::vector<MessageCase> busMessageCases()
{
    using engine::AvailableBusEffects;
    // A drag of a slot that holds an effect (put there by message 99 first): its undo gives back
    // both slots' effects and storages.
    const auto dragRow =
        [](MessageId id, value payload, value placeEffect, std::function<void(MessageTree&)> check)
    {
        return MessageCase{id,
                           std::move(payload),
                           {},
                           std::move(check),
                           true,
                           true,
                           false,
                           true,
                           [placeEffect](MessageTree& f)
                           { f.run(ClientId::SetBusEffectToType, placeEffect); }};
    };
    return messageTable(
        {
            dragRow(ClientId::PartSwapFX, arr({0, 0, 0, 1, 0}), arr({-1, 0, 0, 7}),
                    [](MessageTree& f)
                    {
                        const auto& slots = f.e().patch->parts[0]->partEffectStorage;
                        EXPECT_EQ(slots[0].type, AvailableBusEffects::none);
                        EXPECT_EQ(slots[1].type, AvailableBusEffects::nimbus);
                    }),
            dragRow(ClientId::BusSwapFX, arr({1, 0, 2, 0, 1}), arr({1, 0, 0, 7}),
                    [](MessageTree& f)
                    {
                        auto& b = f.e().patch->busses;
                        EXPECT_EQ(b.busByAddress(1).busEffects[0], nullptr) << "moved away";
                        EXPECT_EQ(b.busByAddress(2).busEffectStorage[0].type,
                                  AvailableBusEffects::nimbus);
                    }),
            {ClientId::PartSwapFX,
             value::array({0, 0, 0, 1, 0}),
             {},
             [](MessageTree& f)
             {
                 const auto slots = f.client.withId(31);
                 ASSERT_EQ(slots.size(), 2u);
                 EXPECT_EQ(describedSlot(slots[0]), arr({-1, 0, 0}));
                 EXPECT_EQ(describedSlot(slots[1]), arr({-1, 0, 1}));
             },
             true},
            {ClientId::BusSwapFX,
             value::array({1, 0, 2, 0, 0}),
             {},
             [](MessageTree& f)
             {
                 const auto slots = f.client.withId(31);
                 ASSERT_EQ(slots.size(), 2u);
                 EXPECT_EQ(describedSlot(slots[0]), arr({1, -1, 0}));
                 EXPECT_EQ(describedSlot(slots[1]), arr({2, -1, 0}));
             },
             true},
        },
        {
            {ClientId::SetBusEffectToType,
             arr({-1, 2, 1, 7}),
             {},
             [](MessageTree& f)
             {
                 EXPECT_EQ(f.e().patch->parts[2]->partEffectStorage[1].type,
                           engine::AvailableBusEffects::nimbus);
                 ASSERT_EQ(f.client.withId(31).size(), 1u);
                 EXPECT_EQ(describedSlot(f.client.withId(31)[0]), arr({-1, 2, 1}));
             },
             true},
            {ClientId::SetBusEffectStorage, // a version-1 phaser arrives upgraded
             arr({17, 0, 2,
                  value{{"t", "phaser"},
                        {"p", arr({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0})},
                        {"streamingVersion", 1}}}),
             {},
             [](MessageTree& f)
             {
                 const auto& s = f.e().patch->busses.busByAddress(17).busEffectStorage[2];
                 EXPECT_EQ(s.type, engine::AvailableBusEffects::phaser);
                 EXPECT_EQ(s.streamingVersion, 2);
                 EXPECT_TRUE(f.client.withId(31).empty()) << "no reply";
             },
             true},
            {ClientId::SetBusSendStorage,
             arr({3, value{{"mute", true}, {"level", 0.5}, {"pluginOutputBus", 2}}}),
             {},
             [](MessageTree& f)
             {
                 auto& b = f.e().patch->busses;
                 EXPECT_TRUE(b.busByAddress(3).busSendStorage.mute);
                 EXPECT_EQ(b.busByAddress(3).busSendStorage.level, 0.5f);
                 EXPECT_TRUE(b.busByAddress(3).busSendStorage.supportsSends) << "kept";
                 EXPECT_TRUE(b.usedOutputs[2]);
             },
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(BusMessages, EachClientMessage,
                         ::testing::ValuesIn(withUndoableRows(busMessageCases(),
                                                              {ClientId::SetBusEffectToType,
                                                               ClientId::SetBusEffectStorage,
                                                               ClientId::SetBusSendStorage})),
                         caseName);

TEST_F(ClientMessageEmptyEngine, MalformedBusStoragesAreRefusedWhileDecoding)
{
    const auto storages = [](engine::Engine& e)
    {
        std::vector<value> out;
        e.patch->busses.forEachBus(
            [&](engine::Bus& b)
            {
                out.push_back(json::busSendStorageToJson(b.busSendStorage));
                out.push_back(json::busEffectStorageArrayToJson(b.busEffectStorage));
            });
        return out;
    };
    const std::pair<MessageId, value> cases[] = {
        {ClientId::SetBusEffectStorage,
         arr({0, -1, 1, value{{"t", "reverb1"}, {"p", arr({1, "x"})}}})},
        {ClientId::SetBusEffectStorage, arr({0, -1, 1, value{{"t", 4}}})},
        {ClientId::SetBusEffectStorage, arr({0, -1, 1, "reverb1"})},
        {ClientId::SetBusSendStorage, arr({3, value{{"mute", 1}}})},
        {ClientId::SetBusSendStorage,
         arr({3, value{{"auxLocation", arr({value::object({}), "pre_fx"})}}})},
        {ClientId::SetBusSendStorage, arr({3, value{{"pluginOutputBus", "main"}}})},
    };
    const auto before = storages(*m.engine);
    for (const auto& [id, payload] : cases)
    {
        client.clear();
        dispatch(id, payload);
        const auto what = tao::json::to_string(payload);
        const auto sent = client.snapshot();
        ASSERT_EQ(sent.size(), 1u) << what;
        EXPECT_EQ(sent[0].id, reportId) << what;
        EXPECT_EQ(sent[0].object.get_array().at(0), value(0)) << what << ": an error";
        EXPECT_EQ(reports()[0].find("not yet available"), std::string::npos) << what;
    }
    EXPECT_EQ(storages(*m.engine), before);
}

TEST_F(ClientMessageEmptyEngine, AnEffectTypeIsBuiltWithItsDefaultsInABusOrPartSlot)
{
    test::TestDelayRegistration registration;
    auto& e = *m.engine;
    auto& part = *e.patch->parts[2];
    part.partEffectStorage[1].params[0] = 7.f;
    const auto delay = static_cast<int>(test::testDelayType);

    run(ClientId::SetBusEffectToType, arr({-1, 2, 1, delay}));
    ASSERT_NE(part.partEffects[1], nullptr);
    EXPECT_EQ(part.partEffectStorage[1].type, test::testDelayType);
    EXPECT_EQ(part.partEffectStorage[1].params[0], 40.f) << "the type's defaults";
    part.partEffectStorage[1].params[0] = 12.f;
    EXPECT_EQ(part.partEffects[1]->tailLength(), 12u) << "the effect reads its slot's storage";
    ASSERT_EQ(client.withId(31).size(), 1u);
    EXPECT_EQ(describedSlot(client.withId(31)[0]), arr({-1, 2, 1}));
    EXPECT_EQ(e.undoHistory->undoStepCount(), 1u);

    // Bus 25 is the main bus; type 0 empties a slot.
    run(ClientId::SetBusEffectToType, arr({25, 0, 3, delay}));
    EXPECT_NE(e.patch->busses.mainBus.busEffects[3], nullptr);
    run(ClientId::SetBusEffectToType, arr({0, 9, 3, 0}));
    EXPECT_EQ(e.patch->busses.mainBus.busEffects[3], nullptr);
    EXPECT_EQ(e.patch->busses.mainBus.busEffectStorage[3].type, engine::AvailableBusEffects::none);
    EXPECT_EQ(describedSlot(client.withId(31).back()), arr({0, -1, 3}));
}

TEST_F(ClientMessageEmptyEngine, APartEffectSetByMessageShapesThePartsOutput)
{
    test::TestDelayRegistration registration;
    auto& e = *m.engine;
    e.setSampleRate(48000.0);
    run(ClientId::SetBusEffectToType, arr({-1, 0, 0, static_cast<int>(test::testDelayType)}));
    run(ClientId::SetBusEffectStorage, arr({-1, 0, 0,
                                            value{{"t", "delay"},
                                                  {"p", arr({32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
                                                  {"streamingVersion", 1}}}));
    EXPECT_EQ(e.undoHistory->undoStepCount(), 2u) << "one step per edit outside a gesture";

    // A part with no groups still runs its effect until the tail has passed: an impulse fed in
    // through the effect's own line comes out 32 samples later on the part's bus.
    auto& part = *e.patch->parts[0];
    part.configuration.active = true;
    part.effectTailSamples = 1; // as if the effect had been ringing
    auto& effect = static_cast<test::TestDelayEffect&>(*part.partEffects[0]);
    effect.lines[0][0] = 1.f;
    effect.lines[1][0] = 1.f;
    effect.writeAt = 1;
    std::vector<float> out;
    for (int b = 0; b < 4; ++b)
    {
        e.renderBlock();
        const auto& bus = e.patch->busses.busByAddress(1).output;
        out.insert(out.end(), bus[0], bus[0] + engine::blockSize);
    }
    const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
    EXPECT_EQ(peak, 31) << "the impulse written one sample before the first block";
    EXPECT_GT(out[31], 0.5f);
}

TEST_F(ClientMessageEmptyEngine, SendStorageEditsReachSoloRoutingAndUndo)
{
    auto& b = m.engine->patch->busses;
    run(ClientId::SetBusSendStorage,
        arr({1, value{{"solo", true}, {"sendLevels", arr({0, 0.5, 0, 0})}}}));
    EXPECT_TRUE(b.busByAddress(1).busSendStorage.hasSends);
    for (std::int16_t a = 2; a <= 20; ++a)
        EXPECT_TRUE(b.busByAddress(a).soloMuted) << a;
    EXPECT_FALSE(b.mainBus.soloMuted);

    run(ClientId::SetBusSendStorage, arr({1, value::object({})}));
    for (std::int16_t a = 0; a <= 20; ++a)
        EXPECT_FALSE(b.busByAddress(a).soloMuted) << a;
    EXPECT_FALSE(b.busByAddress(1).busSendStorage.hasSends) << "levels reset by the reader";

    // Output 3 in use; an output past the 20 plays through the main output; bus -4 and 300 name
    // the main bus, which never supports sends.
    run(ClientId::SetBusSendStorage, arr({5, value{{"pluginOutputBus", 3}}}));
    run(ClientId::SetBusSendStorage, arr({6, value{{"pluginOutputBus", 99}}}));
    EXPECT_TRUE(b.usedOutputs[3]);
    EXPECT_EQ(b.outputRouting[5], 0);
    EXPECT_EQ(b.busByAddress(6).busSendStorage.pluginOutputBus, 0);
    run(ClientId::SetBusSendStorage, arr({-4, value{{"level", 0.25}, {"supportsSends", true}}}));
    run(ClientId::SetBusSendStorage, arr({300, value{{"pan", 0.5}, {"level", 0.25}}}));
    EXPECT_EQ(b.mainBus.busSendStorage.level, 0.25f);
    EXPECT_EQ(b.mainBus.busSendStorage.pan, 0.5f);
    EXPECT_FALSE(b.mainBus.busSendStorage.supportsSends);

    const auto steps = m.engine->undoHistory->undoStepCount();
    EXPECT_EQ(steps, 6u);
    m.engine->undoHistory->undo(*m.engine);
    EXPECT_EQ(b.mainBus.busSendStorage.pan, 0.f);
    EXPECT_EQ(b.mainBus.busSendStorage.level, 0.25f);
}

TEST_F(ClientMessageEmptyEngine, BusEditsMadeWhileAnotherThreadRendersReachRestingBuses)
{
    // The test plays the serialization thread while a real audio thread renders blocks: requests
    // for every bus's state, a send edit and effects set on two aux buses, each edit's audio
    // half running inline or in a block, whichever comes first. Every bus rests before the first
    // edit, so the edits reach the buses only by waking them. Once the audio thread is joined
    // and what it left queued has run, the outcome is the same however the threads met: each
    // bus that holds an effect is in every block's visits, as a bus with an effect never rests.
    test::TestDelayRegistration registration;
    auto& e = *m.engine;
    auto& c = m.controller();
    using Busses = engine::Patch::Busses;
    const auto visited = [](const Busses& b)
    { return 1 | b.usedPartBusses << 1 | Busses::auxBits << Busses::firstAuxAddress; };
    for (int b = 0; b < 8; ++b)
        e.renderBlock();
    ASSERT_EQ(e.patch->busses.awakeBusses & visited(e.patch->busses), 0u) << "every bus rests";

    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            while (!done.load())
            {
                if (c.beginProcessCall())
                {
                    e.renderBlock();
                    c.endProcessCall();
                }
                std::this_thread::yield();
            }
        });
    const auto delay = static_cast<int>(test::testDelayType);
    const auto allState = [&]
    {
        // Only once the edits' audio halves have run, so that nothing the state reads is
        // being written.
        std::lock_guard guard(e.engineMutex);
        EXPECT_TRUE(c.settleQueuedAudioHalves());
        messaging::client::sendAllBusStateToClient(e);
    };
    allState();
    run(ClientId::SetBusSendStorage, arr({3, value{{"level", 0.5}, {"pan", -0.25}}}));
    allState();
    run(ClientId::SetBusEffectToType, arr({18, -1, 0, delay}));
    run(ClientId::SetBusEffectToType, arr({20, -1, 2, delay}));
    done.store(true);
    audio.join();
    {
        std::lock_guard guard(e.engineMutex);
        c.postAudioAndReplyCallbacks({}, {}); // runs whatever the audio thread left queued
    }
    c.drainAudioToSerialRing();

    e.renderBlock();
    const Busses& busses = e.patch->busses;
    EXPECT_NE(busses.auxBusses[1].busEffects[0], nullptr);
    EXPECT_NE(busses.auxBusses[3].busEffects[2], nullptr);
    EXPECT_EQ(busses.awakeBusses & visited(busses),
              1 | Busses::addressBit(18) | Busses::addressBit(20));
    EXPECT_EQ(busses.partBusses[2].busSendStorage.level, 0.5f);
    EXPECT_EQ(client.withId(32).size(), 2u * Busses::numBusses);
}

TEST_F(ClientMessageEmptyEngine, BusEffectsAreExchangedMovedOrCopiedBetweenBuses)
{
    test::TestDelayRegistration registration;
    auto& b = m.engine->patch->busses;
    const auto delay = static_cast<int>(test::testDelayType);
    run(ClientId::SetBusEffectToType, arr({0, -1, 1, delay}));
    b.mainBus.busEffectStorage[1].params[0] = 5.f;
    b.busByAddress(17).busEffectStorage[1].params[0] = 9.f; // an empty slot's stored values

    struct Case
    {
        int action;
        bool mainHolds;
        bool auxHolds;
    };
    // Exchange, then exchange back; copy; move.
    for (const auto& c :
         {Case{0, false, true}, Case{0, true, false}, Case{2, true, true}, Case{1, false, true}})
    {
        client.clear();
        run(ClientId::BusSwapFX, arr({0, 1, 17, 1, c.action}));
        EXPECT_EQ(b.mainBus.busEffects[1] != nullptr, c.mainHolds) << c.action;
        EXPECT_EQ(b.busByAddress(17).busEffects[1] != nullptr, c.auxHolds) << c.action;
        const auto slots = client.withId(31);
        ASSERT_EQ(slots.size(), 2u);
        EXPECT_EQ(describedSlot(slots[0]), arr({0, -1, 1}));
        EXPECT_EQ(describedSlot(slots[1]), arr({17, -1, 1}));
    }
    // After the move the aux slot holds the delay with its values; the main slot is cleared.
    EXPECT_EQ(b.busByAddress(17).busEffectStorage[1].params[0], 5.f);
    EXPECT_EQ(b.busByAddress(17).busEffects[1]->tailLength(), 5u);
    EXPECT_EQ(b.mainBus.busEffectStorage[1].type, engine::AvailableBusEffects::none);
    EXPECT_EQ(b.mainBus.busEffectStorage[1].params[0], 0.f);
    EXPECT_TRUE(b.mainBus.busEffectStorage[1].isActive);

    // One step restores both slots' storages.
    m.engine->undoHistory->clear();
    run(ClientId::BusSwapFX, arr({0, 1, 17, 1, 0}));
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), 1u);
}

namespace
{
// Where an impulse fed into `bus` comes out, in samples, rendering the bus on its own from
// cleared effect lines; -1 when it does not within eight blocks.
int impulseDelayOf(engine::Bus& bus)
{
    for (auto& effect : bus.busEffects)
        if (effect)
            effect->initialize(false);
    for (int block = 0; block < 8; ++block)
    {
        bus.clearForBlock();
        auto in = test::constantBlock(0.f, 0.f);
        if (block == 0)
            in[0][0] = 1.f;
        test::feed(bus, in);
        bus.process();
        const auto out = test::outputOf(bus);
        for (int i = 0; i < engine::blockSize; ++i)
            if (out[0][static_cast<std::size_t>(i)] > 0.5f)
                return block * engine::blockSize + i;
    }
    return -1;
}
} // namespace

// Undo and redo of effect types and storages put back the running effect with the settings, so
// what the bus plays follows them; an undo that keeps the type keeps the running effect.
TEST_F(ClientMessageEmptyEngine, UndoOfBusEffectEditsRebuildsTheRunningEffect)
{
    test::TestDelayRegistration registration;
    auto& e = *m.engine;
    auto& bus = e.patch->busses.busByAddress(17);
    EXPECT_EQ(impulseDelayOf(bus), 0);
    run(ClientId::SetBusEffectToType, arr({17, 0, 2, static_cast<int>(test::testDelayType)}));
    EXPECT_EQ(impulseDelayOf(bus), 40);
    run(ClientId::SetBusEffectStorage,
        arr({17, 0, 2, value{{"t", "delay"}, {"p", arr({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}}));
    EXPECT_EQ(impulseDelayOf(bus), 3);
    const auto edited = bus.busEffectStorage[2];
    const auto* running = bus.busEffects[2].get();

    client.clear();
    e.undoHistory->undo(e);
    EXPECT_EQ(impulseDelayOf(bus), 40);
    EXPECT_EQ(bus.busEffects[2].get(), running) << "same type: the running effect stays";
    e.undoHistory->undo(e);
    EXPECT_EQ(bus.busEffects[2], nullptr);
    EXPECT_EQ(bus.busEffectStorage[2].type, engine::AvailableBusEffects::none);
    EXPECT_EQ(impulseDelayOf(bus), 0);

    // Redo while audio runs: the new effect is built here and handed over at the next block.
    m.controller().audioRunningSnapshot = true;
    e.undoHistory->redo(e);
    EXPECT_EQ(bus.busEffects[2], nullptr) << "not before the block";
    e.renderBlock();
    m.controller().drainAudioToSerialRing();
    ASSERT_NE(bus.busEffects[2], nullptr);
    EXPECT_EQ(impulseDelayOf(bus), 40);
    e.undoHistory->redo(e);
    e.renderBlock();
    m.controller().drainAudioToSerialRing();
    EXPECT_EQ(impulseDelayOf(bus), 3);
    EXPECT_EQ(std::memcmp(&bus.busEffectStorage[2], &edited, sizeof edited), 0);
    const auto described = client.withId(31);
    ASSERT_EQ(described.size(), 4u);
    for (const auto& d : described)
        EXPECT_EQ(describedSlot(d), arr({17, -1, 2}));
}

// A part effect gesture stores a step; undoing it takes the part's slot back to its type.
TEST_F(ClientMessageEmptyEngine, UndoOfAPartEffectGestureRebuildsThePartsEffect)
{
    test::TestDelayRegistration registration;
    auto& e = *m.engine;
    auto& part = *e.patch->parts[3];
    dispatch(ClientId::BeginEdit, arr({10, false, undo::packBusEffectAddress(3, -1, 0)}));
    run(ClientId::SetBusEffectToType, arr({-1, 3, 0, static_cast<int>(test::testDelayType)}));
    ASSERT_NE(part.partEffects[0], nullptr);
    EXPECT_EQ(e.undoHistory->undoStepCount(), 1u) << "the gesture's step only";
    e.undoHistory->undo(e);
    EXPECT_EQ(part.partEffects[0], nullptr);
    EXPECT_EQ(part.partEffectStorage[0].type, engine::AvailableBusEffects::none);
    e.undoHistory->redo(e);
    ASSERT_NE(part.partEffects[0], nullptr);
    EXPECT_EQ(part.partEffects[0]->tailLength(), 40u) << "bound to the restored storage";
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Message 60 moves, exchanges or copies part effects within one part.
TEST_F(ClientMessageEmptyEngine, PartEffectsAreExchangedMovedOrCopied)
{
    test::TestDelayRegistration registration;
    auto& part = *m.engine->patch->parts[2];
    run(ClientId::SetBusEffectToType, arr({-1, 2, 0, static_cast<int>(test::testDelayType)}));
    part.partEffectStorage[0].params[0] = 7.f;
    run(ClientId::PartSwapFX, arr({2, 0, 2, 3, 0}));
    EXPECT_EQ(part.partEffects[0], nullptr);
    ASSERT_NE(part.partEffects[3], nullptr);
    EXPECT_EQ(part.partEffects[3]->tailLength(), 7u);
    run(ClientId::PartSwapFX, arr({2, 3, 2, 1, 2}));
    EXPECT_NE(part.partEffects[3], nullptr);
    ASSERT_NE(part.partEffects[1], nullptr);
    EXPECT_EQ(part.partEffects[1]->tailLength(), 7u);
    const auto beforeMove = part.partEffectStorage;
    run(ClientId::PartSwapFX, arr({2, 1, 2, 0, 1}));
    const auto afterMove = part.partEffectStorage;
    EXPECT_EQ(part.partEffects[1], nullptr);
    EXPECT_TRUE(part.partEffectStorage[1].isActive);
    EXPECT_EQ(part.partEffectStorage[1].type, engine::AvailableBusEffects::none);
    ASSERT_NE(part.partEffects[0], nullptr);
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), 4u);
    m.engine->undoHistory->undo(*m.engine); // the move back, to the bytes
    EXPECT_NE(part.partEffects[1], nullptr);
    EXPECT_EQ(part.partEffects[0], nullptr);
    EXPECT_EQ(std::memcmp(&part.partEffectStorage, &beforeMove, sizeof beforeMove), 0);
    m.engine->undoHistory->redo(*m.engine);
    EXPECT_EQ(std::memcmp(&part.partEffectStorage, &afterMove, sizeof afterMove), 0);
    EXPECT_NE(part.partEffects[0], nullptr);
}

TEST_F(ClientMessageEmptyEngine, RefusedBusRequestsChangeNothing)
{
    test::TestDelayRegistration registration;
    const auto delay = static_cast<int>(test::testDelayType);
    struct Case
    {
        MessageId id;
        value payload;
        const char* report; // empty: only a log line
    };
    const Case cases[] = {
        {ClientId::PartSwapFX, arr({1, 0, 2, 0, 0}), "Part Swap FX must be within the same part"},
        {ClientId::PartSwapFX, arr({2, 1, 2, 1, 0}), "Part Swap FX had same bus location"},
        {ClientId::PartSwapFX, arr({2, 0, 2, 3, 3}), ""},
        {ClientId::PartSwapFX, arr({16, 0, 16, 3, 0}), "doPartSwapFX: no part 16"},
        {ClientId::PartSwapFX, arr({2, 0, 2, 4, 0}), "doPartSwapFX: no effect slot 4"},
        {ClientId::BusSwapFX, arr({5, 2, 5, 2, 1}), "Bus Swap FX had same bus/slot location"},
        // Buses outside 0..20 are the main bus: onto itself, not a move that empties it.
        {ClientId::BusSwapFX, arr({21, 1, 0, 1, 1}), "Bus Swap FX had same bus/slot location"},
        {ClientId::BusSwapFX, arr({-1, 2, 300, 2, 1}), "Bus Swap FX had same bus/slot location"},
        {ClientId::BusSwapFX, arr({0, 1, 17, 1, 3}), ""},
        {ClientId::BusSwapFX, arr({0, 1, 17, 1, -1}), ""},
        {ClientId::BusSwapFX, arr({0, 4, 17, 1, 0}), "doBusSwapFX: no effect slot 4"},
        {ClientId::SetBusEffectToType, arr({0, 0, 4, delay}),
         "setBusEffectToType: no effect slot 4"},
        {ClientId::SetBusEffectToType, arr({-1, 16, 0, delay}), "setBusEffectToType: no part 16"},
        {ClientId::SetBusEffectToType, arr({-3, -1, 0, delay}), "setBusEffectToType: no part -1"},
        {ClientId::SetBusEffectStorage, arr({2, 0, -1, value{{"t", "delay"}}}),
         "setBusEffectStorage: no effect slot -1"},
    };
    for (const auto& c : cases)
    {
        const auto before = mixerState(*m.engine);
        client.clear();
        dispatch(c.id, c.payload);
        const auto what = tao::json::to_string(c.payload);
        EXPECT_EQ(mixerState(*m.engine), before) << what;
        EXPECT_EQ(m.engine->undoHistory->undoStepCount(), 0u) << what;
        EXPECT_TRUE(client.withId(31).empty()) << what;
        if (*c.report)
            EXPECT_EQ(reports(), std::vector<std::string>{c.report}) << what;
        else
            EXPECT_TRUE(reports().empty()) << what;
    }
}

// An effect that cannot be allocated (here a builder that runs out of memory) is reported to the
// user and changes nothing: the slots, their effects and the undo history stay as they were.
TEST_F(ClientMessageEmptyEngine, EffectThatCannotBeAllocatedChangesNothing)
{
    constexpr auto type{engine::AvailableBusEffects::reverb2};
    engine::registerBusEffectFactory(
        type,
        [](engine::Engine*, engine::BusEffectStorage*) -> std::unique_ptr<engine::BusEffect>
        { throw std::bad_alloc(); });
    const auto reverb2 = static_cast<int>(type);
    // Bus 4's first slot stores a Reverb 2 that was never built; moving it must build one.
    dispatch(ClientId::SetBusEffectStorage, arr({4, -1, 0, value{{"t", "reverb2"}}}));
    m.engine->undoHistory->clear();
    const std::pair<ClientId, value> requests[] = {
        {ClientId::SetBusEffectToType, arr({-1, 2, 1, reverb2})},
        {ClientId::SetBusEffectToType, arr({6, -1, 3, reverb2})},
        {ClientId::BusSwapFX, arr({4, 0, 7, 0, 1})},
        {ClientId::BusSwapFX, arr({4, 0, 7, 0, 0})},
    };
    for (const auto& [id, payload] : requests)
    {
        const auto before = mixerState(*m.engine);
        client.clear();
        dispatch(id, payload);
        const auto what = tao::json::to_string(payload);
        EXPECT_EQ(mixerState(*m.engine), before) << what;
        EXPECT_EQ(m.engine->undoHistory->undoStepCount(), 0u) << what;
        EXPECT_EQ(reports(),
                  std::vector<std::string>{"There is not enough memory for a Reverb 2 effect; the "
                                           "slot was left as it was."})
            << what;
    }
    engine::registerBusEffectFactory(type, nullptr);
}

// The dearest state there is: a Reverb 2 (about 14.5 MB) in every one of the 148 slots, 16
// parts and 21 buses of four. Here memory runs out after 20 of them (the builder refuses from
// then on, as an exhausted heap would): the load still completes, the user is told once how many
// slots play nothing, every slot keeps its stored type and values (so saving again loses
// nothing), and the effects that were built play.
TEST_F(ClientMessageEmptyEngine, StateWithMoreReverbsThanMemoryLoadsAndReportsOnce)
{
    constexpr auto type{engine::AvailableBusEffects::reverb2};
    constexpr int slots{(engine::Engine::numParts + engine::Patch::Busses::numBusses) * 4};
    static_assert(slots == 148);
    auto& patch = *m.engine->patch;
    const auto fill = [](std::span<engine::BusEffectStorage> row)
    {
        for (auto& s : row)
        {
            s = engine::BusEffectStorage{};
            s.type = type;
            s.streamingVersion = engine::BusEffectStorage::streamingInfoOf(type).streamingVersion;
            s.params[2] = 1.5f; // a decay the load must keep
        }
    };
    for (auto& part : patch.parts)
        fill(part->partEffectStorage);
    patch.busses.forEachBus([&](engine::Bus& b) { fill(b.busEffectStorage); });
    const auto stored = json::streamEngineState(*m.engine, false);

    static int builds;
    builds = 0;
    engine::registerBusEffectFactory(
        type,
        [](engine::Engine* e, engine::BusEffectStorage* s) -> std::unique_ptr<engine::BusEffect>
        {
            if (++builds > 20)
                throw std::bad_alloc();
            return engine::builtInBusEffectFactory(type)(e, s);
        });
    client.clear();
    EXPECT_NO_THROW(json::unstreamEngineState(*m.engine, stored, false));
    engine::registerBusEffectFactory(type, nullptr);

    EXPECT_EQ(builds, slots);
    EXPECT_EQ(reportTitles(), std::vector<std::string>{"Out of Memory"});
    EXPECT_EQ(reports(),
              std::vector<std::string>{"There is not enough memory for 128 of the effects loaded "
                                       "(128 Reverb 2); their slots keep their settings but play "
                                       "nothing."});
    int running{0};
    const auto count = [&](auto& effects, auto& storages)
    {
        for (std::size_t i = 0; i < effects.size(); ++i)
        {
            running += effects[i] != nullptr;
            EXPECT_EQ(storages[i].type, type);
            EXPECT_EQ(storages[i].params[2], 1.5f);
        }
    };
    for (auto& part : m.engine->patch->parts)
        count(part->partEffects, part->partEffectStorage);
    m.engine->patch->busses.forEachBus([&](engine::Bus& b)
                                       { count(b.busEffects, b.busEffectStorage); });
    EXPECT_EQ(running, 20);
    EXPECT_EQ(json::streamEngineState(*m.engine, false), stored) << "saving again keeps them";
    for (int i = 0; i < 8; ++i)
        m.engine->renderBlock();
}
