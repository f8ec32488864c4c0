// Region run-time operations: playability, base gain, bend in cents, effect sends, the random
// start phase sequence (also under concurrent draws) and the key shift.
#include "RegionTestSupport.h"

#include <set>
#include <thread>

namespace sfz::test
{
namespace
{
// Builds regions from opcode lists with regionWith and compares what their run-time methods return
// with values worked out by hand. Both tests of the random phase draw from the static
// Region::randomPhaseState, so each stores 0 there before its first draw. offsetAllKeys changes
// the region in place, so where a test shifts more than once, each result builds on the shift
// before it.
TEST(SfzRegionRuntime, DisabledOnlyWithEndZero)
{
    EXPECT_FALSE(Region(0).disabled());
    EXPECT_TRUE(regionWith({{"end", "0"}}).disabled());
    EXPECT_TRUE(regionWith({{"end", "-10"}}).disabled());
}

TEST(SfzRegionRuntime, BaseGainMultipliesTheFourAmplitudes)
{
    EXPECT_FLOAT_EQ(regionWith({{"amplitude", "50"}, {"group_amplitude", "50"}}).getBaseGain(),
                    0.25f);
    // Percentages multiply as fractions and one above 100 is not capped: 2.0 * 0.1 = 0.2.
    EXPECT_FLOAT_EQ(
        regionWith({{"global_amplitude", "200"}, {"master_amplitude", "10"}}).getBaseGain(), 0.2f);
}

TEST(SfzRegionRuntime, BendInCentsUsesTheUpOrDownAmount)
{
    const Region region(0);
    EXPECT_FLOAT_EQ(region.getBendInCents(1.0f), 200.0f);
    EXPECT_FLOAT_EQ(region.getBendInCents(-1.0f), -200.0f);
    EXPECT_FLOAT_EQ(region.getBendInCents(0.0f), 0.0f);
    // The downward amount carries its own sign, so a positive bend_down raises the pitch: half way
    // down gives 0.5 * 300 = +150 cents, while the default of -200 lowers it.
    EXPECT_FLOAT_EQ(regionWith({{"bend_down", "300"}}).getBendInCents(-0.5f), 150.0f);
    EXPECT_FLOAT_EQ(regionWith({{"bend_up", "1200"}}).getBendInCents(0.5f), 600.0f);
}

TEST(SfzRegionRuntime, GainToEffectBusIsZeroBeyondTheList)
{
    const Region region = regionWith({{"effect2", "50"}});
    EXPECT_EQ(region.getGainToEffectBus(0), 1.0f);
    EXPECT_EQ(region.getGainToEffectBus(2), 0.5f);
    EXPECT_EQ(region.getGainToEffectBus(3), 0.0f);
    EXPECT_EQ(Region(0).getGainToEffectBus(3), 0.0f);
}

TEST(SfzRegionRuntime, RandomPhaseFollowsTheGeneratorSequence)
{
    const Region fixed = regionWith({{"oscillator_phase", "0.75"}});
    EXPECT_EQ(fixed.getPhase(), 0.75f);

    const Region random = regionWith({{"oscillator_phase", "-1"}});
    Region::randomPhaseState.store(0);
    EXPECT_NEAR(random.getPhase(), 0.23612f, 1e-5f);
    // The draw above already took the first step from 0, and a phase is made from the state after
    // its step, so the comparison goes on from here.
    std::uint32_t state = 1013904223u;
    for (int i = 0; i < 1000; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float phase = random.getPhase();
        ASSERT_EQ(phase, static_cast<float>(state) * 2.3278407e-10f + 0.0001f);
        ASSERT_GE(phase, 0.0001f);
        ASSERT_LE(phase, 0.9999f + 1e-6f);
    }
}

TEST(SfzRegionRuntime, ConcurrentPhaseDrawsEachTakeOneStepOfTheSequence)
{
    const Region random = regionWith({{"oscillator_phase", "-1"}});
    constexpr int drawsPerThread = 5000;
    constexpr int threads = 4;
    Region::randomPhaseState.store(0);
    std::vector<std::vector<float>> drawn(threads);
    {
        // Leaving this block destroys the jthreads, which joins them, so drawn is complete before
        // it is read. Each worker appends only to its own drawn[t], which leaves randomPhaseState
        // as the state they compete for.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
        {
            workers.emplace_back(
                [&, t]
                {
                    for (int i = 0; i < drawsPerThread; ++i)
                        drawn[t].push_back(random.getPhase());
                });
        }
    }
    // Every state of the sequence was drawn exactly once, whatever the interleaving.
    std::multiset<float> all;
    for (const auto& values : drawn)
        all.insert(values.begin(), values.end());
    // A float holds fewer significant bits than the 32-bit state, so different states can give
    // equal phases; a multiset keeps the repeats that a set would merge.
    std::multiset<float> expected;
    std::uint32_t state = 0;
    for (int i = 0; i < drawsPerThread * threads; ++i)
    {
        state = state * 1664525u + 1013904223u;
        expected.insert(static_cast<float>(state) * 2.3278407e-10f + 0.0001f);
    }
    EXPECT_EQ(all, expected);
}

TEST(SfzRegionRuntime, KeyShiftClampsEveryKey)
{
    Region region = regionWith({{"lokey", "120"}, {"hikey", "126"}, {"pitch_keycenter", "60"}});
    region.offsetAllKeys(12);
    EXPECT_EQ(region.key_range.low, 127);
    EXPECT_EQ(region.key_range.high, 127);
    EXPECT_EQ(region.pitch_keycenter, 72);

    Region full(0);
    full.offsetAllKeys(12);
    // The full range stays as it is; shifting and clamping each end would give 12 to 127.
    EXPECT_EQ(full.key_range, (Range<std::uint8_t>{0, 127}));
    EXPECT_EQ(full.pitch_keycenter, 72);
    EXPECT_EQ(full.xfin_key_range, (Range<std::uint8_t>{0, 0}));
    EXPECT_EQ(full.xfout_key_range, (Range<std::uint8_t>{127, 127}));
    EXPECT_FALSE(full.sw_up || full.sw_last || full.sw_down || full.sw_previous);
}

TEST(SfzRegionRuntime, KeyShiftMovesKeyswitchesAndCrossfadesButNotTheDefault)
{
    Region region = regionWith({{"sw_last", "60"},
                                {"sw_up", "10"},
                                {"sw_down", "100"},
                                {"sw_previous", "64"},
                                {"sw_default", "62"},
                                {"xfin_lokey", "10"},
                                {"xfin_hikey", "20"},
                                {"xfout_lokey", "100"},
                                {"lokey", "5"}});
    region.offsetAllKeys(-70);
    EXPECT_EQ(region.sw_last, 0);
    EXPECT_EQ(region.sw_up, 0);
    EXPECT_EQ(region.sw_down, 30);
    EXPECT_EQ(region.sw_previous, 0);
    EXPECT_EQ(region.sw_default, 62);
    EXPECT_EQ(region.xfin_key_range, (Range<std::uint8_t>{0, 0}));
    // Only xfout_lokey was set, yet both ends move: 100 - 70 = 30, and the default 127 - 70 = 57.
    EXPECT_EQ(region.xfout_key_range, (Range<std::uint8_t>{30, 57}));
    EXPECT_EQ(region.key_range, (Range<std::uint8_t>{0, 57}));
    // This shift starts from the clamped keys, so the low key counts from 0 and not from the 5
    // first given.
    region.offsetAllKeys(300);
    EXPECT_EQ(region.key_range, (Range<std::uint8_t>{127, 127}));
    // The key centre is already 127, so a plain int sum with this offset would overflow.
    region.offsetAllKeys(std::numeric_limits<int>::max());
    EXPECT_EQ(region.pitch_keycenter, 127);
    region.offsetAllKeys(std::numeric_limits<int>::min());
    EXPECT_EQ(region.key_range, (Range<std::uint8_t>{0, 0}));
    EXPECT_EQ(region.pitch_keycenter, 0);
}

TEST(SfzRegionRuntime, KeyShiftLeavesTheKeyswitchRange)
{
    Region region = regionWith({{"sw_lolast", "40"}, {"sw_hilast", "45"}});
    // Single keyswitches such as sw_last move with the keys, but this range does not.
    region.offsetAllKeys(5);
    EXPECT_EQ(region.keyswitchRange, (Range<std::uint8_t>{40, 45}));
}
} // namespace
} // namespace sfz::test
