// A zone's processor slots against three fake processor types: retyping (defaults, mix,
// streaming version, routing rows that may no longer scale), descriptions, integer and keytrack
// changes, swaps and copies, and the stream names of the routing path.
#include <gtest/gtest.h>

#include <functional>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "dsp/processor/Processor.h"
#include "protocol/ProcessorControlDescription.h"
#include "engine/Zone.h"
#include "modulation/ModulationShared.h"
#include "../messaging/messaging_test_support.h"

namespace klvn
{
namespace
{
namespace proc = dsp::processor;
using modulation::shared::fourCharCode;
using Feature = nxa::basic_blocks::params::ParamMetaData::Feature;

// Type numbers the fakes take over in this test process.
constexpr proc::ProcessorType reshaping{1};
// Kept apart from type 1 so a slot can be retyped from one fake to the other. The two describe and
// stamp themselves differently, so a test can tell whose values a slot holds.
constexpr proc::ProcessorType plain{2};

// A fake passes audio through; what it describes is set by the concrete fakes below.
struct FakeProcessor : proc::Processor
{
    // Each concrete fake calls this from its constructor with its own type number. The base then
    // works on the storage, floats and ints given in the factory arguments, so the defaults a fake
    // writes show up in the zone's slot.
    void setUp(proc::ProcessorType t, const proc::ProcessorFactoryArgs& a)
    {
        setupProcessor(t, a.pool, *a.storage, a.floats, a.ints, a.buildMetadata);
    }
    void processStereo(const float*, const float*, float*, float*, float) override {}
};

// Two float parameters in 0..1 (the first may scale, the second may not), one integer; its
// integer parameter reshapes the floats and it tracks keys by default.
struct ReshapingFake final : FakeProcessor
{
    explicit ReshapingFake(const proc::ProcessorFactoryArgs& a) { setUp(reshaping, a); }
    bool getDefaultKeytrack() const override { return true; }
    bool getKeytrack() const override { return keytracked; }
    // Answers whether the state changed, not the state itself: from false, a first call with true
    // returns true and a second one returns false.
    bool setKeytrack(bool on) override
    {
        const bool changed = on != keytracked;
        keytracked = on;
        return changed;
    }
    // PlainFake leaves this alone, and that is the difference the integer tests rely on:
    // onProcessorIntParamChanged answers true for this fake and false for the plain one.
    bool hasDependentParameters() const override { return true; }
    void resetValuesToDefaults() override
    {
        // The three defaults differ from one another and the floats lie inside 0..1, so a value in
        // the wrong place or a stray clamp shows in the tests.
        floatValues[0] = 0.25f;
        floatValues[1] = 0.75f;
        intValues[0] = 3;
    }
    // Built anew from the current keytrack state on each call and returned by value. A description
    // taken earlier does not follow a later setKeytrack; it has to be rebuilt.
    proc::ProcessorControlDescription getControlDescription() const override
    {
        proc::ProcessorControlDescription d;
        d.type = type;
        d.typeDisplayName = "Reshaper";
        d.hasDependentParameters = true;
        d.supportsKeytrack = true;
        d.numFloatParams = 2;
        d.numIntParams = 1;
        d.floatControlDescriptions[0].featureBits = Feature::AMPLITUDE_IN_DECIBELS;
        // Without feature bits the parameter may not scale: a retype to this fake sets a row aimed
        // at fp1 from application mode 1 to 0, while a row aimed at fp0 keeps its 1.
        d.floatControlDescriptions[1].featureBits = 0;
        // The label shows which keytrack state the description was built for.
        d.floatControlDescriptions[0].name = keytracked ? "tracked" : "fixed";
        return d;
    }
    // Nonzero and different from the plain fake's 7. A slot whose type builds no processor is
    // stamped 0, so 3 in the storage can only come from this fake.
    int16_t getStreamingVersion() const override { return 3; }
    // Ignores which integer changed and its value, and touches the first float only. A test sees
    // the call as fp0 going to 1 while fp1 keeps its 0.75.
    void onIntParamChanged(int32_t, int32_t, float* floats) override
    {
        floats[0] = 2.f; // out of range: the rebuild clamps it to 1
    }
    // Starts false although the type tracks keys by default. The label "tracked" after a retype
    // therefore proves that the slot's keytrack flag reached the processor before its description
    // was taken.
    bool keytracked{false};
};

// One float parameter that may scale; integer changes mean nothing to its floats.
struct PlainFake final : FakeProcessor
{
    explicit PlainFake(const proc::ProcessorFactoryArgs& a) { setUp(plain, a); }
    // The 0.5 matches none of the reshaping fake's defaults, so leftovers of the other type in a
    // retyped slot can be recognised.
    void resetValuesToDefaults() override { floatValues[0] = 0.5f; }
    proc::ProcessorControlDescription getControlDescription() const override
    {
        proc::ProcessorControlDescription d;
        d.type = type;
        d.typeDisplayName = "Plain";
        d.numFloatParams = 2;
        d.floatControlDescriptions[0].featureBits = Feature::AMPLITUDE_IN_DECIBELS;
        d.floatControlDescriptions[1].featureBits = Feature::AMPLITUDE_IN_DECIBELS;
        return d;
    }
    int16_t getStreamingVersion() const override { return 7; }
};

// The fakes are registered once for the suite, while each test gets a fresh zone. That zone
// already has a sample rate, because without one a retype keeps the stored values instead of
// taking the type's defaults.
struct ProcessorSlots : ::testing::Test
{
    static void SetUpTestSuite()
    {
        // The registry is shared by the whole process, so this must run before any zone asks for
        // the types. A failed assertion leaves the function at once, and the second fake is then
        // not registered.
        ASSERT_TRUE(proc::registerProcessorType<ReshapingFake>(reshaping));
        ASSERT_TRUE(proc::registerProcessorType<PlainFake>(plain));
    }
    static void TearDownTestSuite()
    {
        // Takes the fakes out of the shared registry again, so suites that run later in the same
        // process do not build them.
        proc::setProcessorFactory(reshaping, nullptr);
        proc::setProcessorFactory(plain, nullptr);
    }
    ProcessorSlots() { zone.setSampleRate(48000.0); }

    // Builds a routing row aimed at one parameter of one slot; the slot number becomes the
    // target's index. Rows are active unless a test asks otherwise.
    static voice::modulation::VoiceRoutingTable::Routing
    row(std::string_view group, std::string_view param, uint32_t slot, bool active = true)
    {
        voice::modulation::VoiceRoutingTable::Routing r;
        r.active = active;
        r.target =
            modulation::shared::TargetIdentifier{fourCharCode(group), fourCharCode(param), slot};
        // Starting from 1 makes a change visible: a retype that finds the parameter cannot scale
        // sets the mode to 0, and a row it leaves alone still reads 1.
        r.applicationMode = 1;
        return r;
    }

    engine::Zone zone;
};

TEST_F(ProcessorSlots, RetypeTakesTheTypeDefaults)
{
    const auto& d = zone.setProcessorType(2, reshaping);
    const auto& s = zone.processorStorage[2];
    EXPECT_EQ(s.type, reshaping);
    // The fake says nothing about its mix, so the expected value comes from the registry and not
    // from a number written here.
    EXPECT_EQ(s.mix, proc::getProcessorDefaultMix(reshaping));
    EXPECT_EQ(s.floatParams[0], 0.25f);
    EXPECT_EQ(s.floatParams[1], 0.75f);
    EXPECT_EQ(s.intParams[0], 3);
    EXPECT_TRUE(s.isKeytracked);
    EXPECT_EQ(s.streamingVersion, 3);
    EXPECT_EQ(d.typeDisplayName, "Reshaper");
    EXPECT_EQ(d.type, reshaping);
    EXPECT_EQ(d.floatControlDescriptions[0].name, "tracked");
    // The caller gets the zone's own entry, not a copy, so the reference should be used before the
    // next edit of the slots.
    EXPECT_EQ(&d, &zone.processorDescription[2]);
}

TEST_F(ProcessorSlots, RetypeMakesRowsAdditiveWhereTheParameterCannotScale)
{
    // The rows must be in place before the retype, since it is the retype that goes through them
    // and corrects their modes.
    auto& rows = zone.routingTable.routes;
    rows[0] = row("proc", "fp1", 2);
    rows[1] = row("proc", "fp1", 2, false); // inactive rows too
    // The second group code also addresses the processor's parameters, so its rows for this slot
    // are corrected along with the "proc" ones.
    rows[2] = row("gprc", "fp1", 2);
    rows[3] = row("proc", "fp1", 1); // another slot
    rows[4] = row("proc", "fp0", 2); // a parameter that may scale
    rows[5] = row("proc", "mix", 2); // not a float parameter
    // Of the six rows, the first three aim at fp1 of slot 2 and drop to mode 0. The others differ
    // in slot or parameter and keep mode 1.
    zone.setProcessorType(2, reshaping);
    EXPECT_EQ(rows[0].applicationMode, 0);
    EXPECT_EQ(rows[1].applicationMode, 0);
    EXPECT_EQ(rows[2].applicationMode, 0);
    EXPECT_EQ(rows[3].applicationMode, 1);
    EXPECT_EQ(rows[4].applicationMode, 1);
    EXPECT_EQ(rows[5].applicationMode, 1);
}

TEST_F(ProcessorSlots, TypeNoneAndUnbuildableTypes)
{
    // Filling the slot first gives the retype to none something to clear: the streaming version
    // must fall from 7 to 0 and the name from "Plain" to "None".
    zone.setProcessorType(0, plain);
    const auto& none = zone.setProcessorType(0, 0);
    EXPECT_EQ(none.typeDisplayName, "None");
    EXPECT_EQ(none.numFloatParams, 0);
    EXPECT_EQ(none.numIntParams, 0);
    EXPECT_EQ(zone.processorStorage[0].streamingVersion, 0);

    // The placeholders have no implementation: an empty description, version 0, no crash.
    for (const auto type : {proc::ProcessorType{4}, proc::ProcessorType{17}})
    {
        const auto& d = zone.setProcessorType(1, type);
        EXPECT_EQ(d.numFloatParams, 0) << type;
        // The description still carries the requested type number, so the slot remembers what was
        // chosen even though nothing can be built for it.
        EXPECT_EQ(d.type, type) << type;
        EXPECT_EQ(zone.processorStorage[1].streamingVersion, 0) << type;
    }
    // Out of range slot or type: nothing changes.
    const auto before = zone.processorStorage;
    // The slots run from 0 to 3, so 4 and -1 lie just outside at either end, and
    // processorTypeCount is the first number past the last type. All three calls return without
    // throwing.
    zone.setProcessorType(4, plain);
    zone.setProcessorType(-1, plain);
    zone.setProcessorType(0, proc::processorTypeCount);
    // Comparing the bytes of all the slots also catches a write to a neighbouring slot or to a
    // field no other check reads.
    EXPECT_EQ(std::memcmp(&before, &zone.processorStorage, sizeof(before)), 0);
}

TEST_F(ProcessorSlots, WithoutASampleRateARetypeKeepsTheValues)
{
    // A separate zone is needed here because the fixture's own already has a rate.
    engine::Zone cold; // rate 1.0: not activated
    cold.processorStorage[0].floatParams[0] = 0.9f;
    // The type's default is true, so a flag that is still false after the retype shows that the
    // default was not taken.
    cold.processorStorage[0].isKeytracked = false;
    const auto& d = cold.setProcessorType(0, reshaping);
    EXPECT_EQ(cold.processorStorage[0].floatParams[0], 0.9f);
    EXPECT_FALSE(cold.processorStorage[0].isKeytracked);
    // The values stay, but the description is built all the same, so the slot can be shown before
    // audio starts.
    EXPECT_EQ(d.typeDisplayName, "Reshaper");
}

// The built-in Comb (not a fake): before the host gives a rate a retype keeps the stored values
// and key tracking; afterwards the slot takes the type's defaults and default key tracking.
TEST(ProcessorSlotsBuiltIn, CombBeforeAndAfterActivation)
{
    constexpr proc::ProcessorType comb{15};
    engine::Zone zone;
    auto& s = zone.processorStorage[0];
    // Both values differ from the type's defaults, which are 0 for each, so keeping them and
    // resetting them give different results below.
    s.floatParams[0] = 0.9f;
    s.intParams[1] = 4;
    const auto& cold = zone.setProcessorType(0, comb);
    EXPECT_EQ(s.type, comb);
    EXPECT_EQ(s.mix, 1.f);
    EXPECT_EQ(s.floatParams[0], 0.9f);
    EXPECT_EQ(s.intParams[1], 4);
    EXPECT_FALSE(s.isKeytracked);
    // The version is stamped even without a rate; only the parameter values and key tracking wait
    // for one.
    EXPECT_EQ(s.streamingVersion, 1);
    EXPECT_EQ(cold.typeDisplayName, "Comb");
    EXPECT_EQ(cold.numFloatParams, 4);
    EXPECT_EQ(cold.numIntParams, 5);
    EXPECT_TRUE(cold.supportsKeytrack);
    EXPECT_TRUE(cold.hasDependentParameters);

    zone.setSampleRate(48000.0);
    // The slot already holds this type, yet the retype resets it: 0.9 becomes 0, the integer 4
    // becomes 0 and key tracking turns on.
    zone.setProcessorType(0, comb);
    EXPECT_EQ(s.floatParams[0], 0.f);
    EXPECT_EQ(s.intParams[1], 0);
    EXPECT_TRUE(s.isKeytracked);
}

TEST_F(ProcessorSlots, IntegerChanges)
{
    zone.setProcessorType(0, plain);
    // The plain fake's floats do not depend on its integers, so nothing is rebuilt and the answer
    // is false.
    EXPECT_FALSE(zone.onProcessorIntParamChanged(0, true, 0, 5));

    zone.setProcessorType(1, reshaping);
    auto& s = zone.processorStorage[1];
    // The new value is stored before the call, and the call's last argument is the old one. Here 4
    // against 3 counts as a change, so the processor is told and reshapes its floats.
    s.intParams[0] = 4;
    EXPECT_TRUE(zone.onProcessorIntParamChanged(1, false, 0, 3));
    EXPECT_EQ(s.floatParams[0], 1.f); // set to 2 by the processor, clamped by the rebuild
    EXPECT_EQ(s.floatParams[1], 0.75f);

    // Unchanged value: a rebuild only, the floats stay.
    s.floatParams[0] = 0.5f;
    EXPECT_TRUE(zone.onProcessorIntParamChanged(1, false, 0, 4));
    EXPECT_EQ(s.floatParams[0], 0.5f);
    // An index outside the integers, below or above, asks for the rebuild alone. The answer is
    // still true, but the processor is not told, so fp0 stays at 0.5 and does not jump to 1.
    EXPECT_TRUE(zone.onProcessorIntParamChanged(1, false, -1, 0));
    EXPECT_TRUE(zone.onProcessorIntParamChanged(1, false, 9, 0));
    EXPECT_EQ(s.floatParams[0], 0.5f);
}

TEST_F(ProcessorSlots, AnIntegerChangeLandsARunningRamp)
{
    zone.setProcessorType(1, reshaping);
    // Set by hand to stand for a sounding voice, so that the lagged write below starts a ramp; the
    // assertion on valueLag confirms that one is running before the integer changes.
    zone.activeVoiceCount = 1;
    zone.setFloatMemberLagged(&zone.outputInfo.amplitude, 0.2f);
    ASSERT_TRUE(zone.valueLag.active);
    zone.processorStorage[1].intParams[0] = 1;
    zone.onProcessorIntParamChanged(1, false, 0, 3);
    EXPECT_FALSE(zone.valueLag.active);
    // Landing puts the ramp's exact target into the member, so plain equality holds.
    EXPECT_EQ(zone.outputInfo.amplitude, 0.2f);
    // No voice stands behind the count, so it is cleared before the zone goes away.
    zone.activeVoiceCount = 0;
}

TEST_F(ProcessorSlots, RefreshPostsOnlyWhenSomethingWasRebuilt)
{
    test::ManualEngine m;
    m.engine->sampleRate = 48000.0;
    zone.engine = m.engine.get();
    zone.setProcessorType(0, plain);
    zone.setProcessorType(1, reshaping);
    auto& ring = m.controller().audioToSerial;
    // Empties the ring and counts only the refresh messages, so each call reports what was posted
    // since the one before.
    const auto posted = [&]
    {
        int n = 0;
        messaging::AudioSerialMessage msg;
        while (ring.pop(msg))
            n += msg.kind == static_cast<int32_t>(messaging::AudioToSerialKind::selectionRefresh);
        return n;
    };
    // Discards whatever the setup and the two retypes posted, so the counts below start from zero.
    posted();
    EXPECT_FALSE(zone.onProcessorIntParamChanged(0, true, 0, 1));
    EXPECT_EQ(posted(), 0);
    // Even a rebuild without an integer change posts a refresh, since the description the editor
    // shows may be new.
    EXPECT_TRUE(zone.onProcessorIntParamChanged(1, true, -1, 0));
    EXPECT_EQ(posted(), 1);
    // The engine is local to this test and is destroyed before the fixture's zone, which would
    // otherwise keep a dangling pointer.
    zone.engine = nullptr;
}

TEST_F(ProcessorSlots, EditorIntegerAndKeytrackEditsRebuildEachSelectedZoneAndPostOneRefresh)
{
    test::ManualEngine m;
    auto& e = *m.engine;
    test::addGroupsToFirstPart(e, {3});
    auto& zones = e.patch->parts[0]->groups[0]->zones;
    for (auto& z : zones)
    {
        z->setSampleRate(48000.0);
        z->setProcessorType(1, reshaping);
    }
    auto& sm = *e.selectionManager;
    sm.selectedPart = 0;
    // Zones 0 and 2 are selected and zone 1 between them is not, so an edit that reached the whole
    // group, or only the lead zone, would be noticed.
    sm.selectedZones[0] = {{0, 0, 0}, {0, 0, 2}};
    sm.leadZone[0] = {0, 0, 0};
    auto& ring = m.controller().audioToSerial;
    const auto refreshes = [&]
    {
        int n = 0;
        messaging::AudioSerialMessage msg;
        while (ring.pop(msg))
            n += msg.kind == static_cast<int32_t>(messaging::AudioToSerialKind::selectionRefresh);
        return n;
    };
    // The retypes above may have left messages in the ring; they must not count towards the edits
    // below.
    refreshes();
    const auto send = [&](test::MessageId id, const tao::json::value& payload)
    { m.dispatch(test::envelope(id, payload)); };

    // Integer 0 of slot 1 from 3 to 5: the processor reshapes the selected zones' floats.
    const auto intAt = static_cast<std::int64_t>(offsetof(proc::ProcessorStorage, intParams));
    // The payload names the zone side, slot 1, the byte offset of the field inside
    // ProcessorStorage and the new value. The offset of intParams itself addresses integer 0.
    send(test::ClientId::UpdateZoneOrGroupProcessorInt32TValue,
         tao::json::value::array({true, 1, intAt, 5}));
    for (const std::size_t z : {0u, 2u})
    {
        EXPECT_EQ(zones[z]->processorStorage[1].intParams[0], 5) << z;
        EXPECT_EQ(zones[z]->processorStorage[1].floatParams[0], 1.f) << z;
    }
    EXPECT_EQ(zones[1]->processorStorage[1].floatParams[0], 0.25f) << "not selected";
    // Two zones were rebuilt, but the editor needs only one refresh for the whole edit.
    EXPECT_EQ(refreshes(), 1);
    // The same value again changes nothing but the description.
    zones[0]->processorStorage[1].floatParams[0] = 0.5f;
    send(test::ClientId::UpdateZoneOrGroupProcessorInt32TValue,
         tao::json::value::array({true, 1, intAt, 5}));
    // The stored 5 equals the sent 5, so the processor is not told and the 0.5 set by hand
    // survives; had it been told, this would read 1.
    EXPECT_EQ(zones[0]->processorStorage[1].floatParams[0], 0.5f);
    EXPECT_EQ(refreshes(), 1);

    // The keytrack switch rebuilds the description for its new state.
    const auto keytrackAt =
        static_cast<std::int64_t>(offsetof(proc::ProcessorStorage, isKeytracked));
    send(test::ClientId::UpdateZoneOrGroupProcessorBoolValue,
         tao::json::value::array({true, 1, keytrackAt, true}));
    EXPECT_EQ(zones[2]->processorDescription[1].floatControlDescriptions[0].name, "tracked");
    EXPECT_EQ(refreshes(), 1);
}

TEST_F(ProcessorSlots, KeytrackRefreshOnlyOnAChange)
{
    zone.setProcessorType(0, reshaping);
    auto& s = zone.processorStorage[0];
    // Written straight into the storage, which leaves the description still built for the tracked
    // state. The next call finds that difference and rebuilds; the one after it finds none and
    // answers false.
    s.isKeytracked = false;
    EXPECT_TRUE(zone.refreshDescriptionIfKeytrackChanged(0, false));
    EXPECT_EQ(zone.processorDescription[0].floatControlDescriptions[0].name, "fixed");
    EXPECT_FALSE(zone.refreshDescriptionIfKeytrackChanged(0, false));
    s.isKeytracked = true;
    EXPECT_TRUE(zone.refreshDescriptionIfKeytrackChanged(0, false));
    EXPECT_EQ(zone.processorDescription[0].floatControlDescriptions[0].name, "tracked");

    zone.setProcessorType(1, plain); // no keytrack support
    // The flag can be stored for any type, but without keytrack support it changes nothing in the
    // description, so no rebuild is reported.
    zone.processorStorage[1].isKeytracked = true;
    EXPECT_FALSE(zone.refreshDescriptionIfKeytrackChanged(1, false));
}

TEST_F(ProcessorSlots, SwapExchangesSlotsDescriptionsAndActiveTargets)
{
    zone.setProcessorType(0, reshaping);
    zone.processorStorage[0].floatParams[1] = 0.125f;
    zone.setProcessorType(3, plain);
    zone.processorStorage[3].floatParams[0] = 0.625f;
    auto& rows = zone.routingTable.routes;
    rows[0] = row("proc", "fp0", 0);
    rows[1] = row("proc", "fp0", 3);
    // A swap skips inactive rows, unlike a retype, which corrects them too: this row keeps index 0
    // although its slot's content moves to 3.
    rows[2] = row("proc", "fp0", 0, false);
    rows[3] = row("zmap", "fp0", 0); // not a processor target

    zone.swapOrCopyProcessors(0, 3, false);
    EXPECT_EQ(zone.processorStorage[0].type, plain);
    EXPECT_EQ(zone.processorStorage[0].floatParams[0], 0.625f);
    EXPECT_EQ(zone.processorStorage[3].type, reshaping);
    EXPECT_EQ(zone.processorStorage[3].floatParams[1], 0.125f);
    // Each slot describes the type it now holds.
    EXPECT_EQ(zone.processorDescription[0].typeDisplayName, "Plain");
    EXPECT_EQ(zone.processorDescription[3].typeDisplayName, "Reshaper");
    // The active rows follow their processors: the one aimed at slot 0 now points to 3 and the one
    // aimed at 3 points to 0, so each still modulates the same processor.
    EXPECT_EQ(rows[0].target->index, 3u);
    EXPECT_EQ(rows[1].target->index, 0u);
    EXPECT_EQ(rows[2].target->index, 0u);
    EXPECT_EQ(rows[3].target->index, 0u);
}

TEST_F(ProcessorSlots, CopyOverwritesTheTargetSlot)
{
    zone.setProcessorType(0, plain);
    zone.processorStorage[0].floatParams[0] = 0.375f;
    zone.setProcessorType(2, reshaping);
    // The arguments are source, target and copy. The target takes the source's type, values and
    // description, and the source stays as it was.
    zone.swapOrCopyProcessors(0, 2, true);
    EXPECT_EQ(zone.processorStorage[2].type, plain);
    EXPECT_EQ(zone.processorStorage[2].floatParams[0], 0.375f);
    EXPECT_EQ(zone.processorStorage[0].type, plain);
    EXPECT_EQ(zone.processorDescription[2].typeDisplayName, "Plain");
}

TEST_F(ProcessorSlots, APreparedRetypeMatchesADirectOneAndChangesNothingUntilApplied)
{
    engine::Zone direct;
    direct.setSampleRate(48000.0);
    for (auto* z : {&zone, &direct})
    {
        // Both zones begin with the same rows and the same stray 0.9, so any later difference must
        // come from the way the edit was made. The fp1 row has to end in mode 0 and the fp0 row in
        // mode 1.
        z->routingTable.routes[0] = row("proc", "fp1", 2);
        z->routingTable.routes[1] = row("proc", "fp0", 2);
        z->processorStorage[2].floatParams[0] = 0.9f;
    }
    direct.setProcessorType(2, reshaping);

    auto change = zone.prepareProcessorType(2, reshaping);
    EXPECT_EQ(zone.processorStorage[2].type, 0);
    EXPECT_EQ(zone.processorStorage[2].floatParams[0], 0.9f);
    EXPECT_EQ(zone.processorDescription[2].typeDisplayName, "None");
    EXPECT_EQ(zone.routingTable.routes[0].applicationMode, 1);

    zone.applyProcessorSlotsEdit(change);
    EXPECT_EQ(std::memcmp(&zone.processorStorage[2], &direct.processorStorage[2],
                          sizeof(proc::ProcessorStorage)),
              0);
    EXPECT_EQ(zone.processorDescription[2].typeDisplayName, "Reshaper");
    // Installing exchanges the descriptions instead of overwriting them, so the old ones leave
    // with the edit and are released wherever it is destroyed, not inside the install.
    EXPECT_EQ(change.description[2].typeDisplayName, "None"); // the old one, freed with the edit
    EXPECT_EQ(zone.routingTable, direct.routingTable);

    // Slot 7 does not exist. Preparing does not throw but returns an edit that does nothing when
    // installed, so a caller may pass it on unchecked.
    auto invalid = zone.prepareProcessorType(7, reshaping);
    const auto before = zone.processorStorage;
    zone.applyProcessorSlotsEdit(invalid);
    EXPECT_EQ(std::memcmp(&before, &zone.processorStorage, sizeof(before)), 0);
}

// Every prepared edit ends where the same edit made in place ends, and leaves the zone alone
// until it is installed.
// A zone without processors holds no descriptions; two retypes prepared from it and installed
// one after the other both arrive, and an empty read-back slot stays "None".
TEST_F(ProcessorSlots, QueuedRetypesOfAZoneWithoutDescriptionsBothArrive)
{
    EXPECT_FALSE(zone.processorDescription.held());
    zone.rebuildProcessorDescriptionsAfterRead();
    EXPECT_FALSE(zone.processorDescription.held());
    // Reading works without a held set: each slot then reads as "None", and asking does not create
    // one.
    EXPECT_EQ(zone.processorDescription[0].typeDisplayName, "None");

    auto first = zone.prepareProcessorType(1, reshaping);
    // Prepared before the first edit is installed, so it knows nothing of the "Reshaper" in slot
    // 1. Installing it must add slot 3 without putting slot 1 back to "None".
    auto second = zone.prepareProcessorType(3, plain);
    zone.applyProcessorSlotsEdit(first);
    zone.applyProcessorSlotsEdit(second);
    EXPECT_TRUE(zone.processorDescription.held());
    EXPECT_EQ(zone.processorDescription[1].typeDisplayName, "Reshaper");
    EXPECT_EQ(zone.processorDescription[3].typeDisplayName, "Plain");
    EXPECT_EQ(zone.processorDescription[0].typeDisplayName, "None");
    EXPECT_EQ(zone.processorDescription[2].typeDisplayName, "None");
}

// Zones sharing one set of descriptions: a direct retype of one copies the set first, and an
// edit installed into another takes its four whole; the set they shared stays as it was.
TEST_F(ProcessorSlots, ASharedSetOfDescriptionsIsNeverWrittenInPlace)
{
    zone.setProcessorType(1, reshaping);
    engine::Zone a, b;
    for (auto* z : {&a, &b})
    {
        z->setSampleRate(48000.0);
        z->processorDescription.share(zone.processorDescription);
        // The shared description speaks of a reshaping slot, so the storage is copied too, to keep
        // the two in agreement.
        z->processorStorage[1] = zone.processorStorage[1];
    }
    EXPECT_TRUE(zone.processorDescription.shared());
    a.setProcessorType(1, plain);
    EXPECT_EQ(a.processorDescription[1].typeDisplayName, "Plain");
    {
        auto edit = b.prepareProcessorType(3, plain);
        b.applyProcessorSlotsEdit(edit);
    } // the edit lets go of the set b held
    EXPECT_EQ(b.processorDescription[3].typeDisplayName, "Plain");
    EXPECT_EQ(b.processorDescription[1].typeDisplayName, "Reshaper");
    EXPECT_FALSE(b.processorDescription.shared());
    EXPECT_EQ(zone.processorDescription[1].typeDisplayName, "Reshaper");
    EXPECT_EQ(zone.processorDescription[3].typeDisplayName, "None");
    // One zone copied the set, the other replaced it and the edit that took the old one is gone,
    // which leaves this zone as its only holder.
    EXPECT_FALSE(zone.processorDescription.shared());
}

TEST_F(ProcessorSlots, PreparedSwapsAndStoragesMatchDirectOnes)
{
    using Prepare = std::function<engine::Zone::ProcessorSlotsEdit(const engine::Zone&)>;
    using Direct = std::function<void(engine::Zone&)>;
    proc::ProcessorStorage sent;
    sent.type = reshaping;
    sent.floatParams[0] = 0.3f;
    const struct
    {
        const char* what;
        Prepare prepare;
        Direct direct;
    } cases[] = {
        {"swap", [](const engine::Zone& z) { return z.prepareProcessorSwap(0, 3, false); },
         [](engine::Zone& z) { z.swapOrCopyProcessors(0, 3, false); }},
        {"copy", [](const engine::Zone& z) { return z.prepareProcessorSwap(3, 1, true); },
         [](engine::Zone& z) { z.swapOrCopyProcessors(3, 1, true); }},
        {"storage", [&](const engine::Zone& z) { return z.prepareFullProcessorStorage(0, sent); },
         [&](engine::Zone& z)
         {
             // The retype comes first because it resets the slot to the type's defaults and would
             // wipe out values stored before it. The closing call with index -1 rebuilds the
             // description for the values just stored.
             z.setProcessorType(0, sent.type);
             z.processorStorage[0] = sent;
             z.onProcessorIntParamChanged(0, false, -1, 0);
         }},
    };
    for (const auto& c : cases)
    {
        engine::Zone prepared;
        engine::Zone direct;
        for (auto* z : {&prepared, &direct})
        {
            // The rate has to precede the retypes, or they would keep the old values instead of
            // taking defaults.
            z->setSampleRate(48000.0);
            z->setProcessorType(0, plain);
            z->processorStorage[0].floatParams[0] = 0.375f;
            z->setProcessorType(3, reshaping);
            // These rows give each case something to do. The swap turns the first from slot 0 to 3
            // and the second from 3 to 0, leaving the inactive third alone; the sent storage makes
            // the first additive, as fp1 cannot scale there.
            z->routingTable.routes[0] = row("proc", "fp1", 0);
            z->routingTable.routes[1] = row("proc", "fp0", 3);
            z->routingTable.routes[2] = row("proc", "fp0", 3, false);
        }
        const auto before = prepared.processorStorage;
        auto edit = c.prepare(prepared);
        // Checked between preparing and installing, the only moment at which an early write to the
        // zone could be told from the installed edit.
        EXPECT_EQ(std::memcmp(&before, &prepared.processorStorage, sizeof before), 0) << c.what;
        prepared.applyProcessorSlotsEdit(edit);
        c.direct(direct);
        EXPECT_EQ(std::memcmp(&prepared.processorStorage, &direct.processorStorage, sizeof before),
                  0)
            << c.what;
        EXPECT_EQ(prepared.routingTable, direct.routingTable) << c.what;
        for (std::size_t s = 0; s < 4; ++s)
            EXPECT_EQ(prepared.processorDescription[s].typeDisplayName,
                      direct.processorDescription[s].typeDisplayName)
                << c.what << ' ' << s;
    }
}

TEST(ProcRoutingPath, StreamNames)
{
    using Z = engine::Zone;
    // The names with "Roete" are accepted as a second spelling for par1 to par3 only. Names match
    // whole: a known name with one more letter, or a number outside the list, falls back to linear
    // without an error.
    const std::pair<std::string_view, Z::ProcRoutingPath> cases[] = {
        {"procRoute_linear", Z::procRoute_linear}, {"procRoute_ser2", Z::procRoute_ser2},
        {"procRoute_ser3", Z::procRoute_ser3},     {"procRoute_par1", Z::procRoute_par1},
        {"procRoute_par2", Z::procRoute_par2},     {"procRoute_par3", Z::procRoute_par3},
        {"procRoute_bypass", Z::procRoute_bypass}, {"procRoete_par1", Z::procRoute_par1},
        {"procRoete_par2", Z::procRoute_par2},     {"procRoete_par3", Z::procRoute_par3},
        {"procRoete_par4", Z::procRoute_linear},   {"", Z::procRoute_linear},
        {"procRoute_bypassX", Z::procRoute_linear}};
    for (const auto& [name, path] : cases)
        EXPECT_EQ(Z::fromStringProcRoutingPath(name), path) << name;
}
} // namespace
} // namespace klvn
