#include "tamsel/dsp/Exp2Block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

TEST(Exp2Block, GivesTheLibrarysBitsForEveryValue)
{
    // Every 4099th float from -160 to +160 (the quick range and past both its ends), the edges,
    // zeros, infinities and not-a-number, in a block whose length is not a multiple of four and
    // worked out in place: each value the bits std::exp2 gives it.
    std::vector<float> x;
    for (float v = -160.0f; v < 160.0f;
         v = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) + (v < 0.0f ? -4099 : 4099)))
        x.push_back(v == 0.0f ? 1e-30f : v);
    for (const float v :
         {0.0f, -0.0f, 127.99999f, -127.99999f, 128.0f, -128.0f, -149.5f, -151.0f,
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN(), 1e-40f})
        x.push_back(v);
    x.push_back(3.0f);
#if defined(__x86_64__) && defined(__GNUC__)
    // On this library's own processors the vector form agrees with it and runs.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    {
        EXPECT_TRUE(sfz::exp2BlockUsesVectors());
    }
#endif
    std::vector<float> y = x;
    sfz::exp2Block(y, y);
    ASSERT_EQ(y.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const float expected = std::exp2(x[i]);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(y[i])) << x[i];
        else
            ASSERT_EQ(std::bit_cast<std::uint32_t>(y[i]), std::bit_cast<std::uint32_t>(expected))
                << "2^" << x[i] << ": " << y[i] << " against " << expected;
    }
}

TEST(Exp2Block, PowersOfABaseGiveTheLibrarysBits)
{
    // Bases from 2^-40 to 2^40 (every 65537th float, a cutoff ratio's range many times over)
    // and the cases off the quick path (one, zero, a subnormal, negative, infinite, not a
    // number), each taken to the exponents of a block's steps, to exponents whose powers
    // overflow and underflow, and to zero, infinity and not-a-number, four at a time: each
    // power the bits std::pow gives it.
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    {
        EXPECT_TRUE(sfz::powOfBaseUsesVectors());
    }
#endif
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<float> bases;
    for (float v = 0x1p-40f; v < 0x1p40f;
         v = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) + 65537))
        bases.push_back(v);
    for (const float v : {1.0f, 0.0f, -0.0f, 1e-40f, -2.0f, inf, std::nanf("")})
        bases.push_back(v);
    std::vector<float> exponents;
    for (int e = 1; e <= 16; ++e)
        exponents.push_back(static_cast<float>(e) / 16.0f);
    for (const float e :
         {1.0f / 3.0f, -0.7f, 5.0f, 300.0f, -300.0f, 0.0f, -0.0f, inf, -inf, std::nanf(""), 1e-45f})
        exponents.push_back(e);
    while (exponents.size() % 4 != 0)
        exponents.push_back(1.0f);
    for (const float base : bases)
    {
        const sfz::PowBase pb = sfz::powBaseOf(base);
        for (std::size_t first = 0; first < exponents.size(); first += 4)
        {
            float y[4];
            sfz::powOfBase4(pb, exponents.data() + first, y);
            for (std::size_t i = 0; i < 4; ++i)
            {
                const float t = exponents[first + i];
                const float expected = std::pow(base, t);
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(y[i])) << base << "^" << t;
                else
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(y[i]),
                              std::bit_cast<std::uint32_t>(expected))
                        << base << "^" << t << ": " << y[i] << " against " << expected;
            }
        }
    }
}

TEST(Exp2Block, TheCacheGivesThePowersOfTheExponents)
{
    // Blocks of exponents as pitch LFOs give them: three layers taken in turn, note after note
    // (each layer's later notes find its block), a block that differs in one exponent only, a
    // shorter block, more kinds in turn than the cache keeps, and a block longer than it keeps;
    // converted in place. Every block gets the powers of its own exponents, to the bit.
    sfz::Exp2BlockCache cache;
    cache.setSamplesPerBlock(256);
    auto exponents = [](float phase, std::size_t frames)
    {
        std::vector<float> block(frames);
        for (std::size_t i = 0; i < frames; ++i)
            block[i] = 0.8f * std::sin(phase + 0.02f * static_cast<float>(i));
        return block;
    };
    std::vector<std::vector<float>> blocks;
    for (int note = 0; note < 4; ++note)
        for (int layer = 0; layer < 3; ++layer)
            blocks.push_back(exponents(static_cast<float>(layer), 256));
    blocks.push_back(exponents(0.0f, 256));
    blocks.back()[100] += 1e-6f;
    blocks.push_back(exponents(0.0f, 100));
    for (int round = 0; round < 4; ++round)
        for (std::size_t kind = 0; kind <= sfz::Exp2BlockCache::numBlocks; ++kind)
            blocks.push_back(exponents(5.0f + static_cast<float>(kind), 256));
    blocks.push_back(exponents(0.0f, 512));
    for (std::size_t b = 0; b < blocks.size(); ++b)
    {
        std::vector<float> expected(blocks[b].size());
        sfz::exp2Block(blocks[b], expected);
        std::vector<float> block = blocks[b];
        cache.exp2(block, block);
        ASSERT_EQ(block, expected) << "block " << b;
    }
}
