// A group's block measured on rendered audio: processors in each slot along each routing path,
// rows driving the output stage and a processor parameter, the processor tail holding the group
// awake, clean decimation of an oversampled group, the key-tracking pitch each slot is given, and
// no allocation on the audio thread.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../engine/render_test_support.h"
#include "../support/audio_allocation_counter.h"
#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/GroupMatrixIds.h"

using namespace klvn;
namespace proc = klvn::dsp::processor;
namespace ids = klvn::engine::group_matrix_ids;

namespace group_render_test
{
// A known processor: multiplies the block by its first float parameter and reports a tail of
// its second (in samples).
class GainProcessor : public proc::Processor
{
  public:
    explicit GainProcessor(const proc::ProcessorFactoryArgs& a, proc::ProcessorType type = gainType,
                           float maximumGain = 16.f)
    {
        setupProcessor(type, a.pool, *a.storage, a.floats, a.ints, false);
        floatParamCount = 2;
        floatParamMetadata[0] = floatParamMetadata[0].withBounds(0.f, maximumGain);
        floatParamMetadata[1] = floatParamMetadata[1].withBounds(0.f, 100000.f);
    }
    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float) override
    {
        for (int i = 0; i < 32; ++i)
        {
            outL[i] = inL[i] * floatValues[0];
            outR[i] = inR[i] * floatValues[0];
        }
    }
    int getTailLength() const override { return static_cast<int>(floatValues[1]); }
    static constexpr proc::ProcessorType gainType{1};
};

// The same gain with a range of 0..4.
class NarrowGainProcessor : public GainProcessor
{
  public:
    explicit NarrowGainProcessor(const proc::ProcessorFactoryArgs& a)
        : GainProcessor(a, narrowType, 4.f)
    {
    }
    static constexpr proc::ProcessorType narrowType{2};
};

struct GainTypeScope
{
    GainTypeScope()
    {
        proc::registerProcessorType<GainProcessor>(GainProcessor::gainType);
        proc::registerProcessorType<NarrowGainProcessor>(NarrowGainProcessor::narrowType);
    }
    ~GainTypeScope()
    {
        proc::setProcessorFactory(GainProcessor::gainType, nullptr);
        proc::setProcessorFactory(NarrowGainProcessor::narrowType, nullptr);
    }
};

// A processor whose sound shows its key-tracking pitch: a constant 0.25 + pitch / 256 on both
// channels, whatever comes in.
class PitchProcessor : public proc::Processor
{
  public:
    explicit PitchProcessor(const proc::ProcessorFactoryArgs& a)
    {
        setupProcessor(pitchType, a.pool, *a.storage, a.floats, a.ints, false);
    }
    void processStereo(const float*, const float*, float* outL, float* outR, float pitch) override
    {
        for (int i = 0; i < 32; ++i)
            outL[i] = outR[i] = 0.25f + pitch / 256.f;
    }
    static constexpr proc::ProcessorType pitchType{1};
};

// A part-0 group with one zone over a stereo 1 kHz sine of amplitude 0.25.
struct GroupRig
{
    explicit GroupRig(std::int16_t oversample = 0)
        : zone(rig.addZone(0, test::makeSine(1000.0, 0.25f, 2), oversample)),
          group(*zone.parentGroup)
    {
    }
    /// Slot k processes with gain `gain`, full wet mix, unity output level.
    void setGainSlot(int k, float gain, float tailSamples = 0.f,
                     proc::ProcessorType type = GainProcessor::gainType)
    {
        group.setProcessorType(k, type);
        auto& st = group.processorStorage[static_cast<std::size_t>(k)];
        st.mix = 1.f;
        st.floatParams[0] = gain;
        st.floatParams[1] = tailSamples;
    }
    /// RMS of the left and right main outputs over `blocks` blocks after 40 settling blocks.
    std::pair<double, double> playAndMeasure(int blocks = 150) // 50 whole cycles
    {
        if (!rig.play(zone))
            return {-1.0, -1.0};
        std::vector<float> l, r;
        rig.render(40 + blocks, &l, &r);
        return {test::rms(l, 40 * 16), test::rms(r, 40 * 16)};
    }
    test::RenderRig rig;
    engine::Zone& zone;
    engine::Group& group;
};

constexpr double dryRms{0.25 / std::numbers::sqrt2};

engine::Group::GroupOutputInfo& out(GroupRig& g)
{
    return g.group.outputInfo;
}

TEST(GroupProcessors, EachRoutingPathCombinesTheSlotsAsWired)
{
    GainTypeScope types;
    // Slot gains 2, 3, 0.5 and 4.
    struct Case
    {
        int16_t path;
        double gain;
    };
    const Case cases[] = {
        {0, 2.0 * 3.0 * 0.5 * 4.0},             // 1 > 2 > 3 > 4
        {1, (2.0 + 3.0) / 2 * (0.5 + 4.0) / 2}, // {1|2} > {3|4}
        {2, 2.0 * (3.0 + 0.5) / 2 * 4.0},       // 1 > {2|3} > 4
        {3, (2.0 + 3.0 + 0.5 + 4.0) / 4},       // {1|2|3|4}
        {4, (2.0 * 3.0 + 0.5 * 4.0) / 2},       // {1>2 | 3>4}
        {5, (2.0 + 3.0 + 0.5) / 3 * 4.0},       // {1|2|3} > 4
        {6, 1.0},                               // bypass
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "path " << c.path);
        GroupRig g;
        const float gains[4]{2.f, 3.f, 0.5f, 4.f};
        for (int k = 0; k < 4; ++k)
            g.setGainSlot(k, gains[k]);
        out(g).procRouting = c.path;
        const auto [l, r] = g.playAndMeasure();
        EXPECT_NEAR(l / dryRms, c.gain, c.gain * 2e-3);
        EXPECT_NEAR(r / dryRms, c.gain, c.gain * 2e-3);
    }
}

TEST(GroupProcessors, SkippedSlotsPassOrDropOutOfTheirBranch)
{
    GainTypeScope types;
    struct Case
    {
        std::string what;
        int16_t path;
        std::array<bool, 4> active;
        double gain;
    };
    const Case cases[] = {
        {"linear skips an inactive slot", 0, {true, false, true, true}, 2.0 * 0.5 * 4.0},
        {"par 1 with every slot off is untouched", 3, {false, false, false, false}, 1.0},
        {"par 2 with only 3 > 4 is that branch at full level",
         4,
         {false, false, true, true},
         0.5 * 4.0},
        {"par 2 with every slot off passes the signal", 4, {false, false, false, false}, 1.0},
        {"ser 2 with only slot 3 averages slot 3 alone", 1, {false, false, true, false}, 0.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GroupRig g;
        const float gains[4]{2.f, 3.f, 0.5f, 4.f};
        for (int k = 0; k < 4; ++k)
        {
            g.setGainSlot(k, gains[k]);
            g.group.processorStorage[static_cast<std::size_t>(k)].isActive = c.active[k];
        }
        out(g).procRouting = c.path;
        const auto [l, r] = g.playAndMeasure();
        EXPECT_NEAR(l / dryRms, c.gain, c.gain * 2e-3);
        EXPECT_NEAR(r / dryRms, c.gain, c.gain * 2e-3);
    }
}

TEST(GroupProcessors, MixAndOutputLevelShapeTheSlot)
{
    GainTypeScope types;
    struct Case
    {
        float mix, level;
        double gain;
    };
    // Gain 3: mix 0 is dry, mix 0.5 is (1 + 3) / 2; a level v gives v^3 * 7.943282.
    const Case cases[] = {{0.f, 0.5011872f, 1.0},
                          {0.5f, 0.5011872f, 2.0},
                          {1.f, 1.f, 3.0 * 7.943282},
                          {1.f, 0.f, 0.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mix " << c.mix << " level " << c.level);
        GroupRig g;
        g.setGainSlot(0, 3.f);
        g.group.processorStorage[0].mix = c.mix;
        g.group.processorStorage[0].outputLevel = c.level;
        const auto [l, r] = g.playAndMeasure();
        EXPECT_NEAR(l / dryRms, c.gain, 2e-3 * std::max(1.0, c.gain));
    }
}

TEST(GroupProcessors, SlotTypeChangesBuildAndClearTheRunningProcessor)
{
    GainTypeScope types;
    GroupRig g;
    g.setGainSlot(2, 3.f);
    ASSERT_NE(g.group.processors[2], nullptr);
    g.group.setProcessorType(2, 0);
    EXPECT_EQ(g.group.processors[2], nullptr);
    EXPECT_EQ(g.group.processorDescription[2].typeDisplayName, "None");
    const auto [l, r] = g.playAndMeasure();
    EXPECT_NEAR(l / dryRms, 1.0, 2e-3);
}

// A row on a slot's parameter spans the range of the type the slot holds now: a retype while the
// group sounds binds the matrix again, so a row pushed past the new type's maximum is held there
// (not at the old type's).
TEST(GroupProcessors, ARetypeBindsTheRowsToTheNewTypesRange)
{
    GainTypeScope types;
    GroupRig g;
    g.setGainSlot(0, 2.f);
    auto& row = g.group.routingTable.routes[5];
    row.source = ids::voiceStat(ids::anyGatedCode);
    row.target = ids::processorFloat(0, 0);
    row.depth = 1.f;
    g.group.rebuildModulation();
    ASSERT_NE(g.rig.play(g.zone), nullptr);
    std::vector<float> l, r;
    g.rig.render(40, &l, &r);
    EXPECT_NEAR(test::rms(l, 16 * 16) / dryRms, 16.0, 0.05);
    g.setGainSlot(0, 2.f, 0.f, NarrowGainProcessor::narrowType);
    l.clear();
    r.clear();
    g.rig.render(150, &l, &r);
    EXPECT_NEAR(test::rms(l, 16) / dryRms, 4.0, 1e-2);
    EXPECT_NEAR(test::rms(r, 16) / dryRms, 4.0, 1e-2);
}

TEST(GroupProcessors, SwappingSlotsSwapsTheActiveRowsTargets)
{
    engine::Group g;
    auto& rows = g.routingTable.routes;
    rows[0].target = ids::processorFloat(1, 0);
    rows[1].target = ids::processorMix(3);
    rows[2].target = ids::processorFloat(1, 2);
    rows[2].active = false;
    rows[3].target = ids::amplitude();
    g.swapProcessorTargetsInRows(1, 3);
    EXPECT_EQ(rows[0].target->index, 3u);
    EXPECT_EQ(rows[1].target->index, 1u);
    EXPECT_EQ(rows[2].target->index, 1u) << "inactive rows keep their targets";
    EXPECT_EQ(rows[3].target->index, 0u);
}

TEST(GroupModulation, RowsDriveTheOutputStageAndProcessorParameters)
{
    GainTypeScope types;
    // While a voice is gated the group's "any gated" source is 1.
    const auto gatedSource = ids::voiceStat(ids::anyGatedCode);
    struct Case
    {
        std::string what;
        modulation::shared::TargetIdentifier target;
        float depth;
        double left, right; // gain relative to the dry level
    };
    const Case cases[] = {
        {"amplitude 1 - 0.5 gives 0.125", ids::amplitude(), -0.5f, 0.125, 0.125},
        {"pan pushed past -1 is held at hard left", ids::pan(), -2.f, 1.4206126, 0.0},
        {"pan to +1", ids::pan(), 1.f, 0.0, 1.4206126},
        // A processor parameter's row spans its range (0..16 here) at depth 1, like a voice's.
        {"slot gain 2 + 1.5 of its range 16", ids::processorFloat(0, 0), 1.5f / 16.f, 3.5, 3.5},
        {"slot gain pushed past its maximum is held at 16", ids::processorFloat(0, 0), 1.f, 16.0,
         16.0},
        {"slot gain pulled below 0 is silent", ids::processorFloat(0, 0), -0.5f, 0.0, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GroupRig g;
        g.setGainSlot(0, 2.f);
        if (c.target.gid != ids::processorGroup)
            g.group.setProcessorType(0, 0);
        auto& row = g.group.routingTable.routes[5];
        row.source = gatedSource;
        row.target = c.target;
        row.depth = c.depth;
        g.group.rebuildModulation();
        const auto [l, r] = g.playAndMeasure();
        EXPECT_NEAR(l / dryRms, c.left, 3e-3);
        EXPECT_NEAR(r / dryRms, c.right, 3e-3);
    }
}

TEST(GroupRender, AProcessorTailKeepsTheGroupAwakeUntilItsSilenceIsCounted)
{
    GainTypeScope types;
    GroupRig g;
    g.setGainSlot(0, 1.f, 4800.f);
    auto& part = *g.rig.e.patch->parts[0];
    auto* v = g.rig.play(g.zone);
    ASSERT_NE(v, nullptr);
    int blocks{0};
    while (g.group.activeZoneCount > 0 && blocks < 100000)
    {
        g.rig.render(1);
        ++blocks;
    }
    ASSERT_EQ(g.group.activeZoneCount, 0) << "the 2 s sample ends";
    // 4800 silent samples are 300 blocks, then the 16-block fade (the fade of an idle group).
    int awake{0};
    while (part.activeGroupCount > 0 && awake < 1000)
    {
        g.rig.render(1);
        ++awake;
    }
    EXPECT_GE(awake, 300);
    EXPECT_LE(awake, 300 + 17);
    EXPECT_FALSE(g.group.hasActiveModulators());
}

TEST(GroupRender, AnOversampledGroupDecimatesWithoutAliasing)
{
    // A chirp in a 96 kHz sample plays at the group's doubled rate: what lies below 20 kHz
    // passes, what lies above 28 kHz (which would fold back into 20..24 kHz) is rejected.
    auto chirp = [](double f0, double f1)
    {
        const std::uint32_t frames = 96000;
        return test::makeSample(
            frames, 2,
            [=](int, std::uint32_t i)
            {
                const double t = i / 96000.0;
                const double phase = 2.0 * std::numbers::pi * (f0 * t + 0.5 * (f1 - f0) * t * t);
                return 0.25f * static_cast<float>(std::sin(phase));
            },
            96000);
    };
    struct Case
    {
        double f0, f1;
        double minDb, maxDb;
    };
    const Case cases[] = {{100.0, 18000.0, -0.5, 0.5}, {28000.0, 46000.0, -300.0, -50.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.f0 << " to " << c.f1 << " Hz");
        test::RenderRig rig;
        auto& zone = rig.addZone(0, chirp(c.f0, c.f1), 2);
        ASSERT_NE(rig.play(zone), nullptr);
        std::vector<float> l;
        rig.render(2500, &l); // about 0.83 s of the 1 s sweep
        const double db = 20.0 * std::log10(test::rms(l, 40 * 16) / dryRms + 1e-30);
        EXPECT_GE(db, c.minDb);
        EXPECT_LE(db, c.maxDb);
    }
}

TEST(GroupRender, BlocksWithProcessorsRowsAndNewNotesAllocateNothing)
{
    GainTypeScope types;
    GroupRig g(2);
    g.setGainSlot(0, 2.f, 480.f);
    g.setGainSlot(3, 0.5f);
    out(g).procRouting = 4;
    auto& row = g.group.routingTable.routes[0];
    row.source = ids::voiceStat(ids::anySoundingCode);
    row.target = ids::pan();
    row.depth = 0.3f;
    row.sourceLagMS = 50;
    g.group.rebuildModulation();
    // Warm up: one note through its whole life.
    ASSERT_NE(g.rig.play(g.zone), nullptr);
    g.rig.render(50);
    {
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        const int locksBefore = test::audioLocks.load();
        for (int i = 0; i < 4; ++i)
        {
            g.rig.e.noteOn(0, 0, static_cast<std::int16_t>(60 + i), -1, 0.8, 0.f);
            g.rig.render(30);
            g.rig.e.noteOff(0, 0, static_cast<std::int16_t>(60 + i), -1, 0.f);
        }
        g.rig.render(200);
        EXPECT_EQ(test::audioAllocations.load() - before, 0);
        EXPECT_EQ(test::audioLocks.load(), locksBefore);
    }
    // A first binding of every group endpoint fits the matrix's inline tables (the matrix
    // itself is made off the audio thread, as an edit brings it).
    auto fresh = std::make_unique<engine::Group>();
    fresh->routingTable.routes[0] = row;
    fresh->fitMatrixToRows();
    {
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        const int locksBefore = test::audioLocks.load();
        fresh->rebuildModulation();
        EXPECT_EQ(test::audioAllocations.load() - before, 0);
        EXPECT_EQ(test::audioLocks.load(), locksBefore);
    }
}

TEST(GroupRender, SwitchingOversamplingOnEndsTheVoicesAndRebuildsAtTwiceTheRate)
{
    GainTypeScope types;
    GroupRig g(0);
    g.setGainSlot(1, 2.f);
    ASSERT_NE(g.group.processors[1], nullptr);
    EXPECT_DOUBLE_EQ(g.group.processors[1]->sampleRate, 48000.0);
    ASSERT_NE(g.rig.play(g.zone), nullptr);
    g.rig.render(20);
    ASSERT_EQ(g.zone.activeVoiceCount, 1);
    g.group.outputInfo.oversample = 2;
    std::vector<float> l;
    g.rig.render(40, &l);
    EXPECT_EQ(g.zone.activeVoiceCount, 0) << "the voice faded out";
    ASSERT_NE(g.group.processors[1], nullptr);
    EXPECT_DOUBLE_EQ(g.group.processors[1]->sampleRate, 96000.0);
    EXPECT_TRUE(test::allFinite(l));
    // A new note sounds through the rebuilt slot at the same level as before.
    std::vector<float> after;
    ASSERT_NE(g.rig.play(g.zone), nullptr);
    g.rig.render(190, &after);
    EXPECT_NEAR(test::rms(after, 40 * 16) / dryRms, 2.0, 0.01);
}

// A group keeps processor memory only for the slots that hold a type, and their descriptions
// only once a slot was described. Edits prepared before either is installed, the first emptying
// a slot and the second giving it a type again, are installed while the group sounds without
// the audio thread allocating or freeing: the second brings the buffer the first took away, and
// the emptied slot's buffer leaves with its edit.
TEST(GroupProcessors, SlotEditsBringAndTakeAwayTheirBuffersOffTheAudioThread)
{
    GainTypeScope types;
    GroupRig g;
    for (const auto& buffer : g.group.processorBuffers)
        EXPECT_EQ(buffer, nullptr);
    g.group.clearModRowsWithUnknownEndpoints(g.rig.e);
    EXPECT_FALSE(g.group.processorDescription.held()) << "the set-up describes no empty slot";
    EXPECT_EQ(g.group.processorDescription[1].typeDisplayName, "None");
    g.setGainSlot(1, 3.f);
    EXPECT_TRUE(g.group.processorDescription.held());
    EXPECT_EQ(g.group.processorDescription[1].type, GainProcessor::gainType);
    ASSERT_NE(g.rig.play(g.zone), nullptr);
    g.rig.render(40);
    auto empty = g.group.prepareProcessorType(1, 0);
    auto retype = g.group.prepareProcessorType(1, NarrowGainProcessor::narrowType);
    retype.storage[1].mix = 1.f;
    retype.storage[1].floatParams[0] = 2.f;
    {
        test::AudioScope audio;
        const int allocations = test::audioAllocations.load();
        const int frees = test::audioFrees.load();
        g.group.applyProcessorSlotsEdit(empty);
        g.rig.render(20);
        EXPECT_EQ(g.group.processors[1], nullptr);
        g.group.applyProcessorSlotsEdit(retype);
        g.rig.render(20);
        EXPECT_EQ(test::audioAllocations.load() - allocations, 0);
        EXPECT_EQ(test::audioFrees.load() - frees, 0);
    }
    EXPECT_NE(empty.buffers[1], nullptr) << "the emptied slot's buffer is freed with its edit";
    std::vector<float> l, r;
    g.rig.render(150, &l, &r);
    EXPECT_NEAR(test::rms(l, 40 * 16) / dryRms, 2.0, 0.01);
    EXPECT_NEAR(test::rms(r, 40 * 16) / dryRms, 2.0, 0.01);
    for (const std::size_t k : {0u, 2u, 3u})
        EXPECT_EQ(g.group.processorBuffers[k], nullptr);
    EXPECT_EQ(g.group.processorDescription[1].type, NarrowGainProcessor::narrowType);
    EXPECT_EQ(g.group.processorDescription[2].typeDisplayName, "None");
}

// A ramp gliding a member of a slot stops when an edit replaces the slot: it would go on writing
// its glide over the value the new type brought.
TEST(GroupRender, AnEditRampIntoAReplacedSlotStops)
{
    GainTypeScope types;
    GroupRig g;
    g.setGainSlot(0, 1.f);
    ASSERT_NE(g.rig.play(g.zone), nullptr);
    g.rig.render(4);
    auto& mix = g.group.processorStorage[0].mix;
    g.group.startEditRamp(&mix, 0.f);
    g.rig.render(2);
    auto edit = g.group.prepareProcessorType(0, NarrowGainProcessor::narrowType);
    const float newMix = edit.storage[0].mix;
    ASSERT_GT(newMix, 0.5f);
    g.group.applyProcessorSlotsEdit(edit);
    g.rig.render(25);
    EXPECT_FALSE(g.group.editRamp.active);
    EXPECT_EQ(mix, newMix);
}

TEST(GroupRender, AnEditRampGlidesAndLandsWhenAnIntegerReallyChanges)
{
    GainTypeScope types;
    GroupRig g;
    g.setGainSlot(0, 1.f);
    ASSERT_NE(g.rig.play(g.zone), nullptr);
    g.rig.render(4);
    out(g).pan = 0.f;
    g.group.startEditRamp(&out(g).pan, 1.f);
    g.rig.render(1);
    EXPECT_NEAR(out(g).pan, 0.05f, 1e-6f);
    // Integer changes finish a running ramp only for types whose descriptions depend on them,
    // and only when the value really changes.
    auto& desc = g.group.processorDescription.writable()[0];
    desc.hasDependentParameters = true;
    const auto stored = g.group.processorStorage[0].intParams[2];
    EXPECT_TRUE(g.group.onProcessorIntParamChanged(0, false, 2, stored));
    EXPECT_TRUE(g.group.editRamp.active);
    desc.hasDependentParameters = true;
    EXPECT_TRUE(g.group.onProcessorIntParamChanged(0, false, 2, stored + 1));
    EXPECT_FALSE(g.group.editRamp.active);
    EXPECT_EQ(out(g).pan, 1.f);
    desc.hasDependentParameters = false;
    EXPECT_FALSE(g.group.onProcessorIntParamChanged(0, false, 2, stored + 2));
    // Left alone, a ramp lands on its target after 20 blocks.
    g.group.startEditRamp(&out(g).amplitude, 0.5f);
    g.rig.render(18);
    EXPECT_TRUE(g.group.editRamp.active);
    g.rig.render(3);
    EXPECT_FALSE(g.group.editRamp.active);
    EXPECT_EQ(out(g).amplitude, 0.5f);
}

TEST(GroupProcessors, EachPitchModeGivesItsSlotTheLatestHighestOrLowestNotePitch)
{
    // Keys 60, 72 and 64 in that order: the latest is 64, the highest 72, the lowest 60; a slot
    // hears key - 69 semitones (0 at A4).
    using PC = proc::ProcessorStorage::GroupProcessorPitch;
    struct Case
    {
        std::int32_t control;
        std::int16_t notePriority;
        float pitch;
    };
    for (const Case c : {Case{PC::constantPitch, 0, 0.f}, Case{PC::latestNotePitch, 1, -5.f},
                         Case{PC::highestNotePitch, 0, 3.f}, Case{PC::lowestNotePitch, 0, -9.f},
                         Case{PC::priorityNotePitch, 0, -5.f}, Case{PC::priorityNotePitch, 1, 3.f},
                         Case{PC::priorityNotePitch, 2, -9.f},
                         // Another priority leaves the slot at the pitch it had (0 at the start).
                         Case{PC::priorityNotePitch, 3, 0.f}})
    {
        SCOPED_TRACE(::testing::Message()
                     << "control " << c.control << ", priority " << c.notePriority);
        proc::registerProcessorType<PitchProcessor>(PitchProcessor::pitchType);
        {
            GroupRig g;
            g.group.setProcessorType(0, PitchProcessor::pitchType);
            auto& st = g.group.processorStorage[0];
            st.mix = 1.f;
            st.pitchControl = c.control;
            out(g).notePriority = c.notePriority;
            for (const std::int16_t key : {60, 72, 64})
                ASSERT_NE(g.rig.play(g.zone, key), nullptr);
            std::vector<float> left;
            g.rig.render(8, &left);
            EXPECT_NEAR((left.back() - 0.25f) * 256.f, c.pitch, 1e-3f);
        }
        proc::setProcessorFactory(PitchProcessor::pitchType, nullptr);
    }
}

} // namespace group_render_test
