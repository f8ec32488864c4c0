// The five interpolators on hand-made windows: exact frames at the fraction 0, the 16-bit
// scaling, the sinc table's sub-phase interpolation in both data paths, and the anti-aliased
// hold's warp against the cubic.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include "dsp/SampleInterpolators.h"
#include "dsp/SincTable.h"

namespace
{
using namespace klvn::dsp::interpolation;

struct Windows
{
    std::array<float, 16> f{};
    std::array<std::int16_t, 16> s{};
};

Windows randomWindows(unsigned seed)
{
    std::mt19937 random{seed};
    std::uniform_int_distribution<int> d(-32768, 32767);
    Windows w;
    for (int j = 0; j < 16; ++j)
    {
        w.s[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(d(random));
        w.f[static_cast<std::size_t>(j)] =
            static_cast<float>(w.s[static_cast<std::size_t>(j)]) / 32768.f;
    }
    return w;
}

TEST(SampleInterpolators, AtFractionZeroLinearHoldAndCubicReturnTheFrameBefore)
{
    const auto w = randomWindows(1);
    for (int type : {1, 2, 3, 4})
    {
        SCOPED_TRACE(type);
        const auto warp = warpForStep(std::int64_t{3} << 24);
        EXPECT_EQ(interpolate(type, w.f.data(), 0, warp), w.f[7]);
        EXPECT_EQ(interpolate(type, w.s.data(), 0, warp), w.f[7]);
    }
    // The sinc is a low-pass at phase 0: its centre tap is 0.95, not 1.
    std::array<float, 16> impulse{};
    impulse[7] = 1.f;
    klvn::dsp::sincTable.initialize();
    EXPECT_NEAR(sinc(impulse.data(), 0), 0.95f, 1e-6f);
}

TEST(SampleInterpolators, SixteenBitFullScaleHolds)
{
    std::array<std::int16_t, 16> w{};
    w[7] = 32767;
    EXPECT_FLOAT_EQ(hold(w.data()), 0.99996948f);
    w[7] = -32768;
    EXPECT_EQ(hold(w.data()), -1.f);
}

// The 16-bit sinc is the integer sum of its definition, c + ((d x s) >> 16) times each frame,
// exactly, for every sub-phase where its 16-bit multiply changes sign handling, and full-scale
// frames of either sign.
TEST(SampleInterpolators, The16BitSincIsItsIntegerSumExactly)
{
    klvn::dsp::sincTable.initialize();
    const auto& table = klvn::dsp::sincTable;
    auto extreme = randomWindows(9);
    extreme.s.fill(-32768);
    extreme.s[7] = 32767;
    for (const auto& w : {randomWindows(5), randomWindows(6), extreme})
        for (int k : {0, 7, 128, 255})
            for (std::int32_t s : {0, 1, 32767, 32768, 32769, 65535})
            {
                const std::int32_t fraction = (k << 16) | s;
                std::int64_t sum{0};
                for (int j = 0; j < 16; ++j)
                {
                    const std::int32_t c = table.taps16[k][j];
                    const std::int32_t d = table.tapDeltas16[k][j];
                    sum += (c + ((d * s) >> 16)) * std::int64_t{w.s[static_cast<std::size_t>(j)]};
                }
                EXPECT_EQ(sinc(w.s.data(), fraction), static_cast<float>(sum) * 1.8626451e-9f)
                    << "phase " << k << " sub-phase " << s;
            }
}

TEST(SampleInterpolators, SincMovesContinuouslyBetweenPhasesInBothPaths)
{
    klvn::dsp::sincTable.initialize();
    for (unsigned seed : {2u, 3u, 4u})
    {
        const auto w = randomWindows(seed);
        for (int k : {0, 1, 100, 255})
        {
            SCOPED_TRACE(k);
            const std::int32_t at = k << 16;
            const std::int32_t halfway = at | 0x8000;
            const std::int32_t nextPhase = (k + 1) << 16; // 256 << 16 is the fraction 1.0
            auto floatAt = [&](std::int32_t f)
            {
                if (f >= 1 << 24)
                {
                    // Phase 256 is the whole window one frame on: read it from the table.
                    float sum{0.f};
                    for (int j = 0; j < 16; ++j)
                        sum += klvn::dsp::sincTable.taps[256][j] * w.f[static_cast<std::size_t>(j)];
                    return sum;
                }
                return sinc(w.f.data(), f);
            };
            const float mid = 0.5f * (floatAt(at) + floatAt(nextPhase));
            EXPECT_NEAR(sinc(w.f.data(), halfway), mid, 2e-6f);
            // The 16-bit path agrees with the float path to its coefficients' 14 bits: at most
            // about two steps of 2^-14 per tap on full-scale frames.
            EXPECT_NEAR(sinc(w.s.data(), halfway), sinc(w.f.data(), halfway), 1e-3f);
            EXPECT_NEAR(sinc(w.s.data(), at), sinc(w.f.data(), at), 1e-3f);
            if (k < 255)
                EXPECT_NEAR(sinc(w.s.data(), halfway),
                            0.5f * (sinc(w.s.data(), at) + sinc(w.s.data(), nextPhase)), 2e-4f);
        }
    }
}

TEST(SampleInterpolators, AntiAliasedHoldIsTheCubicAtUnitRateAndHoldsLongerAway)
{
    const auto w = randomWindows(5);
    const auto unit = warpForStep(std::int64_t{1} << 24);
    for (int i = 0; i <= 16; ++i)
    {
        const std::int32_t f = std::min(i << 20, (1 << 24) - 1);
        const float t = static_cast<float>(f) * fractionScale;
        EXPECT_NEAR(antiAliasedHold(w.f.data(), t, unit), cubic(w.f.data(), t), 1e-6f);
    }
    // Rates 4 and 1/4 halve the warp's exponent once; a stopped playhead takes 2^-24.
    EXPECT_EQ(warpForStep(std::int64_t{4} << 24).squarings, 1);
    EXPECT_EQ(warpForStep(std::int64_t{1} << 22).squarings, 1);
    const auto stopped = warpForStep(0);
    EXPECT_EQ(stopped.squarings, 23);
    EXPECT_TRUE(std::isfinite(antiAliasedHold(w.f.data(), 0.5f, stopped)));
    // Away from rate 1 the warped fraction stays near the frame before for longer: at t = 1/3
    // the step toward the next frame is (1/3)^k of the way, k = 2.125 at rate 4.
    std::array<float, 16> ramp{};
    for (int j = 0; j < 16; ++j)
        ramp[static_cast<std::size_t>(j)] = static_cast<float>(j);
    const auto four = warpForStep(std::int64_t{4} << 24);
    EXPECT_NEAR(antiAliasedHold(ramp.data(), 1.f / 3.f, four) - 7.f, std::pow(1.0 / 3.0, 2.125),
                2e-3);
    EXPECT_NEAR(antiAliasedHold(ramp.data(), 2.f / 3.f, four) - 7.f, std::pow(2.0 / 3.0, 2.125),
                2e-3);
}
} // namespace
