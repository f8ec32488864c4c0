// The kept pre-processor gain through the processor's floor: for every level, on each side of
// the edges where its forms of the floor meet (the one exponent of 256 to 512, zero, negative
// fractions, 2^62, the infinities and NaN), the gain must be the decibel table interpolated at
// the library's floor, bit for bit, and a level that holds must keep its gain.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/StaticTables.h"
#include "nxa/basic_blocks/dsp/ProcessorFeatures.h"
#include "voice/VoiceDecibels.h"

#if defined(__x86_64__) || defined(__i386__)
namespace kept_pre_gain_test
{
using namespace klvn;

// The table at the library's floor of db + 384. Past 2^62, and for a NaN, the processor's
// conversion gives an index whose low nine bits are zero.
float gainAtLibraryFloor(float db)
{
    const float x = db + static_cast<float>(dsp::dbTableZero);
    const float whole = std::floor(x);
    const long long index = std::fabs(whole) < 0x1p62f ? static_cast<long long>(whole) : 0;
    return voice::dbTableAt(x, whole, index);
}

bool sameBits(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::vector<float> levelsAcrossTheEdges()
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<float> levels;
    // Every 1/64 dB and a fraction off it, from below the table's foot to beyond its top.
    for (int k = -400 * 64; k <= 140 * 64; ++k)
    {
        levels.push_back(static_cast<float>(k) / 64.f);
        levels.push_back(static_cast<float>(k) / 64.f + 0.0037f);
    }
    // Each side of x = 256 and 512 (-128 dB, 128 dB), of x = 0 and of integer and half-integer
    // negative x, and of 2^62.
    for (const float x : {256.f, 512.f, 0.f, -1.f, -0.5f, -2.5f, 0x1p62f, -0x1p62f, 0x1p23f})
        for (const float at : {std::nextafter(x, -inf), x, std::nextafter(x, inf)})
            levels.push_back(at - static_cast<float>(dsp::dbTableZero));
    for (const float db :
         {-0.f, -384.f, 0x1p70f, -0x1p70f, inf, -inf, std::numeric_limits<float>::quiet_NaN()})
        levels.push_back(db);
    return levels;
}

TEST(KeptPreGain, ThroughTheFloorInstructionIsTheTableAtTheLibraryFloor)
{
    if (!nxa::basic_blocks::dsp::processorHasAvx2())
        GTEST_SKIP() << "the floor instruction's form needs AVX2";
    dsp::initializeDbTable();
    int wrong{0};
    for (const float db : levelsAcrossTheEdges())
    {
        float seenDb{0.f};
        float seen{-1.f};
        const float gain = voice::preGainThroughFloor(db, seenDb, seen);
        if (!sameBits(gain, gainAtLibraryFloor(db)) && ++wrong <= 8)
            ADD_FAILURE() << "level " << db << " dB: gain " << gain << ", the table gives "
                          << gainAtLibraryFloor(db);
        EXPECT_TRUE(sameBits(seen, gain));
    }
    EXPECT_EQ(wrong, 0);
}

TEST(KeptPreGain, KeepsTheGainWhileTheLevelHolds)
{
    if (!nxa::basic_blocks::dsp::processorHasAvx2())
        GTEST_SKIP() << "the floor instruction's form needs AVX2";
    dsp::initializeDbTable();
    float seenDb{0.f};
    float seen{-1.f};
    const float first = voice::preGainThroughFloor(-6.f, seenDb, seen);
    EXPECT_NEAR(first, 0.501f, 0.001f);
    // A kept gain is returned as it was kept while the level's value holds.
    seen = 0.25f;
    EXPECT_EQ(voice::preGainThroughFloor(-6.f, seenDb, seen), 0.25f);
    EXPECT_EQ(voice::preGainThroughFloor(-12.f, seenDb, seen), gainAtLibraryFloor(-12.f));
    EXPECT_EQ(seenDb, -12.f);
}
} // namespace kept_pre_gain_test
#endif
