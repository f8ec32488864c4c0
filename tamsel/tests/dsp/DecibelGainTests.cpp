#include "tamsel/dsp/DecibelGains.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
/// Distance in units of the last place between two finite floats of one sign.
std::int64_t ulps(float a, float b)
{
    return std::abs(static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a)) -
                    static_cast<std::int64_t>(std::bit_cast<std::int32_t>(b)));
}

/// The gains of the levels offset + levels[i], converted without a cache.
std::vector<float> gainsOfSums(float offset, const std::vector<float>& levels)
{
    std::vector<float> summed(levels.size());
    for (std::size_t i = 0; i < summed.size(); ++i)
        summed[i] = offset + levels[i];
    std::vector<float> gains(summed.size());
    sfz::decibelsToGains(summed, gains);
    return gains;
}

TEST(DecibelGains, AgreeWithPowToTheLastBitOverTheLevelsVoicesUse)
{
    // Every level from -200 dB to +60 dB in steps of 1/1024 dB, in a block whose length is
    // not a multiple of the vector widths, so that the vector forms and the tail all run.
    std::vector<float> levels;
    for (int i = -200 * 1024; i <= 60 * 1024; ++i)
        levels.push_back(static_cast<float>(i) / 1024.0f);
    levels.push_back(-0.0f);
    std::vector<float> gains(levels.size());
    sfz::decibelsToGains(levels, gains);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        const float expected = std::pow(10.0f, 0.05f * levels[i]);
        ASSERT_LE(ulps(gains[i], expected), 1) << levels[i] << " dB";
        differing += gains[i] != expected;
        ASSERT_EQ(gains[i], sfz::decibelsToGain(levels[i])) << "block and single form differ";
    }
    EXPECT_LT(differing, levels.size() / 1000);
}

TEST(DecibelGains, InfiniteAndUndefinedLevels)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> levels = {-inf, inf, std::nanf(""), -1000.0f, 1000.0f, -3000.0f, 0.0f};
    std::vector<float> gains(levels.size());
    sfz::decibelsToGains(levels, gains);
    EXPECT_EQ(gains[0], 0.0f);
    EXPECT_EQ(gains[1], inf);
    EXPECT_TRUE(std::isnan(gains[2]));
    EXPECT_EQ(gains[3], 0.0f);
    EXPECT_EQ(gains[4], inf);
    EXPECT_EQ(gains[5], 0.0f);
    EXPECT_EQ(gains[6], 1.0f);
}
} // namespace

TEST(DecibelGains, TheCacheGivesTheGainsOfTheLevels)
{
    // Blocks of levels as volume LFOs give them: the same block again (a chord's twin voices),
    // another block, a block of another length, a block that differs in one level only, and a
    // long run of blocks that never repeat; converted in place. Every block gets the gains of
    // its own levels, to the bit.
    sfz::DecibelGainCache cache;
    cache.setSamplesPerBlock(256);
    auto levels = [](float phase, std::size_t frames)
    {
        std::vector<float> block(frames);
        for (std::size_t i = 0; i < frames; ++i)
            block[i] = -6.0f * std::sin(phase + 0.01f * static_cast<float>(i)) - 3.0f;
        return block;
    };
    std::vector<std::vector<float>> blocks = {levels(0.0f, 256), levels(0.0f, 256),
                                              levels(0.0f, 256), levels(1.0f, 256),
                                              levels(1.0f, 100), levels(1.0f, 256)};
    blocks[2][200] += 0.001f;
    for (int k = 0; k < 30; ++k)
        blocks.push_back(levels(2.0f + 0.1f * static_cast<float>(k % 12), 256));
    blocks.push_back(levels(0.0f, 512)); // longer than the cache keeps
    for (std::size_t b = 0; b < blocks.size(); ++b)
    {
        std::vector<float> expected(blocks[b].size());
        sfz::decibelsToGains(blocks[b], expected);
        std::vector<float> block = blocks[b];
        cache.toGains(block, block);
        ASSERT_EQ(block, expected) << "block " << b;
    }
}

TEST(DecibelGains, TheCacheNamesEqualGainsByOneStamp)
{
    // gainsOf gives each block its own gains to the bit, read where the cache keeps them or
    // converted into the work block; equal levels give one non-zero stamp, other levels another
    // or none. Levels kept before others (a chord's layers under different levels, taken in turn)
    // are still kept: they come back with their first stamp.
    // The levels are given as -1 and a block of level + 1.
    sfz::DecibelGainCache cache;
    cache.setSamplesPerBlock(64);
    auto levels = [](float offset)
    {
        std::vector<float> block(64);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = offset - 0.1f * static_cast<float>(i);
        return block;
    };
    const std::vector<std::vector<float>> blocks = {levels(0.0f), levels(0.0f), levels(-2.0f),
                                                    levels(-2.0f), levels(0.0f)};
    std::vector<std::uint64_t> stamps;
    for (std::size_t b = 0; b < blocks.size(); ++b)
    {
        std::vector<float> shifted = blocks[b];
        for (float& level : shifted)
            level += 1.0f;
        std::vector<float> work(shifted.size());
        std::uint64_t stamp = 0;
        const float* gains = cache.gainsOf(-1.0f, shifted, work, 0, stamp);
        ASSERT_EQ(std::vector<float>(gains, gains + work.size()), gainsOfSums(-1.0f, shifted))
            << "block " << b;
        stamps.push_back(stamp);
    }
    EXPECT_NE(stamps[0], 0u);
    EXPECT_EQ(stamps[1], stamps[0]);
    EXPECT_NE(stamps[2], stamps[0]);
    EXPECT_EQ(stamps[3], stamps[2]);
    EXPECT_NE(stamps[4], stamps[2]);
    EXPECT_EQ(stamps[4], stamps[0]);
}

TEST(DecibelGains, NamedLevelsTakeTheKeptGainsOnlyWithTheirOffset)
{
    // A name stands for one block of levels: the kept gains are taken for it without a
    // comparison only at the offset it was found or kept with, and only while the cache still
    // keeps what they gave. Every lookup must give the gains of its own levels.
    sfz::DecibelGainCache cache;
    cache.setSamplesPerBlock(64);
    std::vector<float> named(64);
    std::vector<float> other(64);
    for (std::size_t i = 0; i < named.size(); ++i)
    {
        named[i] = -0.1f * static_cast<float>(i);
        other[i] = -20.0f + 0.05f * static_cast<float>(i);
    }
    struct Lookup
    {
        std::uint64_t name;
        float offset;
        bool throughToGains; ///< the other levels through toGains, which keeps them
    };
    const std::vector<Lookup> lookups = {
        {7, -1.0f, false}, {7, -1.0f, false}, {7, -2.0f, false}, {0, 0.0f, true},
        {7, -2.0f, false}, {7, -1.0f, false}, {9, -1.0f, false}, {9, -1.0f, false},
    };
    std::vector<std::uint64_t> stamps;
    for (std::size_t l = 0; l < lookups.size(); ++l)
    {
        const Lookup& lookup = lookups[l];
        if (lookup.throughToGains)
        {
            std::vector<float> gains(other.size());
            cache.toGains(other, gains);
            stamps.push_back(0);
            continue;
        }
        std::vector<float> work(named.size());
        std::uint64_t stamp = 0;
        const float* gains = cache.gainsOf(lookup.offset, named, work, lookup.name, stamp);
        ASSERT_EQ(std::vector<float>(gains, gains + work.size()), gainsOfSums(lookup.offset, named))
            << "lookup " << l;
        stamps.push_back(stamp);
    }
    EXPECT_NE(stamps[0], 0u);
    EXPECT_EQ(stamps[1], stamps[0]);
    EXPECT_NE(stamps[2], stamps[0]);
}
