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
