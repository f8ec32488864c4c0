// Zone processor slots against the engine's memory pool and the group-only types: a slot
// retyped while audio runs brings the blocks its type reserves (allocated on the serialization
// side, adopted by the audio half of the edit), so its first voice sounds at once without an
// allocation on the audio thread; the reverbs and the dual delay never sit in a zone slot.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "../support/audio_allocation_scope.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "render_test_support.h"
#include "utils/Logging.h"

namespace klvn
{
namespace
{
namespace proc = dsp::processor;

constexpr proc::ProcessorType simpleDelay{42};
constexpr std::size_t leftDelayFrames{2400}; // the Simple Delay's default left time, 50 ms

// A short click, then silence: whatever sounds 50 ms later is the delay's echo.
std::shared_ptr<sample::Sample> click()
{
    return test::makeSample(48000, 1, [](int, std::uint32_t i) { return i < 64 ? 0.5f : 0.f; });
}

double rmsBetween(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    return test::rms(std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from),
                                        x.begin() + static_cast<std::ptrdiff_t>(to)));
}

struct SlotWhileAudioRuns : ::testing::Test
{
    SlotWhileAudioRuns() : zone(rig.addZone(0, click()))
    {
        auto& c = *rig.e.messageController;
        c.audioRunning = true;
        c.audioRunningSnapshot = true;
        rig.render(1); // from here the audio thread owns the pool
    }
    /// As the audio thread: runs `install` (an audio half), renders `before` blocks, plays the
    /// click and renders 400 blocks into `left`; answers the allocations made meanwhile (-1: no
    /// voice started).
    template <typename Install>
    int installAndPlay(Install install, std::vector<float>& left, int blocksBefore = 0)
    {
        left.reserve(400 * engine::blockSize); // the capture itself must not allocate
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        install();
        rig.render(blocksBefore);
        if (!rig.play(zone))
            return -1;
        rig.render(400, &left);
        return test::audioAllocations.load() - before;
    }
    test::RenderRig rig;
    engine::Zone& zone;
};

TEST_F(SlotWhileAudioRuns, ADelayAddedWhileAudioRunsEchoesAtOnceWithoutAudioAllocation)
{
    ASSERT_TRUE(rig.e.memoryPool->growthDeferred());
    auto change = zone.prepareProcessorType(0, simpleDelay); // the serialization side
    ASSERT_FALSE(change.reservations.empty());
    EXPECT_EQ(rig.e.memoryPool->totalBytes(), 0u); // nothing reached the pool from that side

    std::vector<float> left;
    EXPECT_EQ(installAndPlay([&] { zone.applyProcessorSlotsEdit(change); }, left), 0);
    EXPECT_GT(rig.e.memoryPool->totalBytes(), 0u);
    // No serialization pass ran in between: the echo can only come from the adopted blocks.
    const double echo = rmsBetween(left, leftDelayFrames, leftDelayFrames + 64);
    const double silence = rmsBetween(left, 1000, 2000);
    EXPECT_GT(echo, 0.02);
    EXPECT_LT(silence, 1e-4);
    EXPECT_TRUE(test::allFinite(left));
}

TEST_F(SlotWhileAudioRuns, BlocksThePoolAlreadyHoldsAreNotAdoptedTwice)
{
    auto first = zone.prepareProcessorType(0, simpleDelay);
    zone.applyProcessorSlotsEdit(first);
    const auto bytes = rig.e.memoryPool->totalBytes();
    auto second = zone.prepareProcessorType(1, simpleDelay);
    zone.applyProcessorSlotsEdit(second);
    EXPECT_EQ(rig.e.memoryPool->totalBytes(), bytes);
    // The chains the pool did not need stay with the change and are freed with it.
    bool anyLeft{false};
    for (const auto& chain : second.reservations)
        anyLeft = anyLeft || !chain.empty();
    EXPECT_TRUE(anyLeft);
}

// A group slot edited while audio runs: the running processor is rebuilt in the audio half from
// the adopted blocks, the large single block of a reverb engine included.
TEST_F(SlotWhileAudioRuns, AGroupProcessorAddedWhileAudioRunsSoundsAtOnceWithoutAudioAllocation)
{
    auto& group = *rig.e.patch->parts[0]->groups[0];
    for (const proc::ProcessorType type : {simpleDelay, proc::ProcessorType{47}})
    {
        SCOPED_TRACE(proc::getProcessorName(type));
        auto change = group.prepareProcessorType(0, type);
        ASSERT_FALSE(change.reservations.empty());
        std::vector<float> left;
        // A new Reverb 2 first clears its lines, a megabyte per block (15 blocks).
        const int clearing = type == simpleDelay ? 0 : 16;
        EXPECT_EQ(installAndPlay([&] { group.applyProcessorSlotsEdit(change); }, left, clearing),
                  0);
        ASSERT_NE(group.processors[0], nullptr);
        EXPECT_EQ(group.processors[0]->type, type);
        EXPECT_EQ(group.processorDescription[0].typeDisplayName, proc::getProcessorName(type));
        // Only the wet path sounds once the click is over: the delay's echo at 50 ms, the
        // reverb's left side after its pre-delay and first left tap (62.5 + 59.3 ms).
        const std::size_t from = type == simpleDelay ? leftDelayFrames : 5860;
        EXPECT_GT(rmsBetween(left, from, from + 500), 1e-3);
        EXPECT_TRUE(test::allFinite(left));
        rig.e.patch->parts[0]->groups[0]->zones[0]->terminateAllVoices();
        rig.render(8);
    }
}

// Switching a group's oversampling while audio runs: the processors at the new rate come with
// the blocks the serialization side reserved for them, so the rebuilt delay echoes at once (and
// at the same time, 50 ms) without an allocation on the audio thread.
TEST_F(SlotWhileAudioRuns, AGroupSwitchingOversamplingRebuildsItsProcessorsFromReservedBlocks)
{
    auto& group = *rig.e.patch->parts[0]->groups[0];
    for (const int k : {0, 1})
    {
        auto slot = group.prepareProcessorType(k, k == 0 ? simpleDelay : proc::ProcessorType{47});
        group.applyProcessorSlotsEdit(slot);
    }
    group.processorStorage[1].mix = 0.f; // the reverb runs, but only the echo sounds
    for (const std::int16_t mode : {std::int16_t{2}, std::int16_t{0}})
    {
        SCOPED_TRACE(mode);
        auto change = group.prepareOversampleChange(mode);
        if (mode == 2)
            ASSERT_FALSE(change.reservations.empty());
        std::vector<float> left;
        std::int16_t installed{-1};
        const auto install = [&]
        {
            group.applyOversampleChange(change);
            installed = group.currentOversampleMode;
        };
        EXPECT_EQ(installAndPlay(install, left), 0);
        EXPECT_EQ(installed, mode) << "installed by the audio half, before any block";
        ASSERT_NE(group.processors[0], nullptr);
        EXPECT_DOUBLE_EQ(group.processors[0]->sampleRate, mode == 2 ? 96000.0 : 48000.0);
        const double echo = rmsBetween(left, leftDelayFrames, leftDelayFrames + 64);
        EXPECT_GT(echo, 0.02);
        EXPECT_LT(rmsBetween(left, 1000, 2000), 1e-4);
        EXPECT_TRUE(test::allFinite(left));
        zone.terminateAllVoices();
        rig.render(8);
    }
}

TEST(ZoneSlotGroupOnlyTypes, AreRefusedAndRemovedFromStoredSlots)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, click());
    for (proc::ProcessorType type = 0; type < proc::processorTypeCount; ++type)
    {
        if (!proc::getProcessorGroupOnly(type))
            continue;
        EXPECT_THROW(zone.setProcessorType(0, type), std::invalid_argument) << type;
        EXPECT_THROW((void)zone.prepareProcessorType(0, type), std::invalid_argument) << type;
        EXPECT_EQ(zone.processorStorage[0].type, 0);
    }

    // A stored zone slot holding one (written by something other than the editor).
    zone.setProcessorType(0, simpleDelay);
    zone.processorStorage[1].type = 47;
    zone.processorStorage[1].mix = 0.333f;
    auto* v = rig.play(zone);
    ASSERT_NE(v, nullptr);
    rig.render(2);
    EXPECT_NE(v->renderState.processorSlots[0].processor, nullptr);
    EXPECT_EQ(v->renderState.processorSlots[1].processor, nullptr); // a voice never builds it

    zone.rebuildProcessorDescriptionsAfterRead();
    EXPECT_EQ(zone.processorStorage[1].type, 0);
    EXPECT_EQ(zone.processorDescription[1].typeDisplayName, "None");
    EXPECT_EQ(zone.processorStorage[0].type, simpleDelay);
    EXPECT_NE(getFullLog().find("'Reverb 2', which can only be placed in a group slot"),
              std::string::npos);
}
} // namespace
} // namespace klvn
