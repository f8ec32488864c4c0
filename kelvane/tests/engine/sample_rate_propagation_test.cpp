// A sample-rate change travels from the engine through the patch to every part, group and zone
// and to the preview voice, once per change.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "voice/PreviewVoice.h"

using namespace klvn;

namespace
{
// Tree nodes that count their notifications; the tree holds them as its own kinds.
struct CountingZone : engine::Zone
{
    int notifications{0};
    void onSampleRateChanged() override
    {
        ++notifications;
        engine::Zone::onSampleRateChanged();
    }
};
struct CountingGroup : engine::Group
{
    int notifications{0};
    void onSampleRateChanged() override
    {
        ++notifications;
        engine::Group::onSampleRateChanged();
    }
};

struct SampleRatePropagation : ::testing::Test
{
    SampleRatePropagation()
    {
        // Parts 0 and 5 hold two groups of two zones each.
        for (const std::size_t p : {0u, 5u})
        {
            for (int g = 0; g < 2; ++g)
            {
                auto group = std::make_unique<CountingGroup>();
                groups.push_back(group.get());
                for (int z = 0; z < 2; ++z)
                {
                    auto zone = std::make_unique<CountingZone>();
                    zones.push_back(zone.get());
                    group->addZone(std::move(zone));
                }
                e().patch->parts[p]->addGroup(std::move(group));
            }
        }
    }
    engine::Engine& e() { return *m.engine; }
    void expectEverywhere(double rate, int notifications)
    {
        EXPECT_EQ(e().sampleRate, rate);
        EXPECT_EQ(e().patch->sampleRate, rate);
        for (const auto& part : e().patch->parts)
            EXPECT_EQ(part->sampleRate, rate);
        for (const auto* g : groups)
        {
            EXPECT_EQ(g->notifications, notifications);
            EXPECT_EQ(g->sampleRate, rate);
            EXPECT_EQ(g->oversampledRate, 2.0 * rate);
            EXPECT_EQ(g->oversampledRateInv, 0.5 / rate);
        }
        for (const auto* z : zones)
        {
            EXPECT_EQ(z->notifications, notifications);
            EXPECT_EQ(z->sampleRate, rate);
            EXPECT_EQ(z->sampleRateInv, 1.0 / rate);
        }
        EXPECT_EQ(e().previewVoice->sampleRate, rate);
    }

    test::SandboxedEngine m;
    std::vector<CountingGroup*> groups;
    std::vector<CountingZone*> zones;
};

TEST_F(SampleRatePropagation, ANewRateReachesEveryNodeOnceAndTheSameRateNothing)
{
    // The serialization thread takes the refresh request in its idle wait; without it the flag
    // stays as the rate change left it.
    e().messageController->stop();
    e().messageController->statusRefreshRequested.store(false);
    e().setSampleRate(48000.0);
    expectEverywhere(48000.0, 1);
    EXPECT_TRUE(e().messageController->statusRefreshRequested.load());

    e().messageController->statusRefreshRequested.store(false);
    e().setSampleRate(48000.0);
    expectEverywhere(48000.0, 1);
    EXPECT_FALSE(e().messageController->statusRefreshRequested.load());

    e().setSampleRate(96000.0);
    expectEverywhere(96000.0, 2);
}

TEST_F(SampleRatePropagation, TheZoneSmoothingRateFollowsTheRate)
{
    EXPECT_FLOAT_EQ(zones[0]->valueLag.rate, 0.05f);
    const std::pair<double, float> cases[] = {
        {48000.0, 25.f}, {44100.0, 23.f}, {96000.0, 50.f}, {192000.0, 100.f}, {22050.0, 11.f}};
    for (const auto& [rate, blocks] : cases)
    {
        e().setSampleRate(rate);
        EXPECT_FLOAT_EQ(zones[0]->valueLag.rate, 1.f / blocks) << rate;
    }
}

TEST_F(SampleRatePropagation, NewSubtreesJoinAtTheCurrentRate)
{
    e().setSampleRate(44100.0);
    auto group = std::make_unique<CountingGroup>();
    auto* g = group.get();
    g->addZone(std::make_unique<engine::Zone>()); // joins the group at 1.0
    e().patch->parts[7]->addGroup(std::move(group));
    EXPECT_EQ(g->notifications, 1);
    EXPECT_EQ(g->zones[0]->sampleRate, 44100.0);

    auto zone = std::make_unique<CountingZone>();
    auto* z = zone.get();
    g->addZone(std::move(zone));
    EXPECT_EQ(z->notifications, 1);
    EXPECT_EQ(z->sampleRate, 44100.0);
}

TEST_F(SampleRatePropagation, AResetLeavesTheNewPartsAtOneUntilTheRateIsGivenBack)
{
    e().setSampleRate(48000.0);
    e().patch->resetToBlankPatch();
    EXPECT_EQ(e().patch->sampleRate, 1.0);
    for (const auto& part : e().patch->parts)
        EXPECT_EQ(part->sampleRate, 1.0);

    // A group read into the new part joins at 1.0; the reader then gives the engine's rate back.
    auto group = std::make_unique<engine::Group>();
    group->addZone(std::make_unique<engine::Zone>());
    auto* g = group.get();
    e().patch->parts[0]->addGroup(std::move(group));
    EXPECT_EQ(g->zones[0]->sampleRate, 1.0);
    e().patch->setSampleRate(e().sampleRate, e().sampleRateInv);
    EXPECT_EQ(g->sampleRate, 48000.0);
    EXPECT_EQ(g->zones[0]->sampleRate, 48000.0);
    EXPECT_FLOAT_EQ(g->zones[0]->valueLag.rate, 1.f / 25.f);
}
} // namespace
