// The tables processors share: the Hermite sine provider read across a cycle, its grid and
// weights at their ends, the 8,192-point sine table, and the provider's rate.
#include "dsp/SharedWaveTables.h"
#include "dsp/StaticTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace shared_wave_tables_test
{
using nxa::basic_blocks::tables::SinorraWaveProvider;
constexpr double twoPi = 2.0 * std::numbers::pi;

TEST(SharedWaveTables, ProviderReadsASineAcrossTheCycle)
{
    const auto& p = klvn::dsp::sharedWaveProvider;
    ASSERT_EQ(p.table, SinorraWaveProvider::curveTable);
    EXPECT_EQ(p.valueAt(0), 0.f);
    EXPECT_EQ(p.valueAt(1u << 24), 1.f); // a quarter cycle: entry (1, 0) at weight t = 0
    // Within a quadrant the grid spans 4,095 steps read as 4,096, so the phase maps to
    // x = (q + j' / 4095) / 4 with j' the position in 1/4096 of a quadrant.
    double worst = 0.0;
    for (std::uint32_t phase = 0; phase < (1u << 26); phase += 4099)
    {
        const double quadrant = phase / double(1u << 24);
        const int q = static_cast<int>(quadrant);
        const double x = (q + (quadrant - q) * 4096.0 / 4095.0) * 0.25;
        worst = std::max(worst, std::abs(p.valueAt(phase) - std::sin(twoPi * x)));
    }
    EXPECT_LT(worst, 2e-6);
    // The top bits beyond one cycle wrap.
    EXPECT_EQ(p.valueAt(123456u), p.valueAt(123456u + (1u << 26)));
}

TEST(SharedWaveTables, GridAndWeightsAtTheirEnds)
{
    const auto* e = SinorraWaveProvider::curveTable[0];
    EXPECT_EQ(e[0], 0.f);
    EXPECT_FLOAT_EQ(e[1], static_cast<float>(twoPi / 16380.0));
    EXPECT_FLOAT_EQ(e[2], static_cast<float>(std::sin(twoPi * 0.25 / 4095.0)));
    EXPECT_FLOAT_EQ(e[3], static_cast<float>(twoPi * std::cos(twoPi * 0.25 / 4095.0) / 16380.0));
    const auto* q1 = SinorraWaveProvider::curveTable[4096];
    EXPECT_EQ(q1[0], 1.f);
    EXPECT_NEAR(q1[1], 0.f, 1e-9);
    const auto* w0 = SinorraWaveProvider::hermiteWeights[0];
    const auto* wHalf = SinorraWaveProvider::hermiteWeights[2048];
    EXPECT_EQ((std::array<float, 4>{w0[0], w0[1], w0[2], w0[3]}),
              (std::array<float, 4>{1.f, 0.f, 0.f, 0.f}));
    EXPECT_EQ((std::array<float, 4>{wHalf[0], wHalf[1], wHalf[2], wHalf[3]}),
              (std::array<float, 4>{0.5f, 0.125f, 0.5f, -0.125f}));

    // A second build changes nothing.
    static float before[SinorraWaveProvider::entries][4];
    std::memcpy(before, SinorraWaveProvider::curveTable, sizeof(before));
    SinorraWaveProvider::initializeStatics();
    EXPECT_EQ(std::memcmp(before, SinorraWaveProvider::curveTable, sizeof(before)), 0);
}

TEST(SharedWaveTables, SineTable)
{
    const auto* t = klvn::dsp::sharedSineTable;
    EXPECT_EQ(t[0], 0.f);
    EXPECT_EQ(t[2048], 1.f);
    EXPECT_EQ(t[6144], -1.f);
    EXPECT_FLOAT_EQ(t[1000], static_cast<float>(std::sin(twoPi * 1000 / 8192)));
}

TEST(SharedWaveTables, ProviderIncrementFollowsTheEngineRate)
{
    klvn::dsp::prepareRateTables(48000.0);
    EXPECT_DOUBLE_EQ(klvn::dsp::sharedWaveProvider.phaseIncrementPerHz.load(),
                     67108864.0 / 48000.0);
    klvn::dsp::setSharedWaveProviderRate(0.0); // no rate: left as it was
    EXPECT_DOUBLE_EQ(klvn::dsp::sharedWaveProvider.phaseIncrementPerHz.load(),
                     67108864.0 / 48000.0);
    // A shared sinc table exists before any engine.
    EXPECT_NE(klvn::dsp::sharedSincTable.narrow[128][5], 0.f);
}
} // namespace shared_wave_tables_test
