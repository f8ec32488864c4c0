// The voice manager's inline tables: growth past three quarters full, and erasure by backward
// shifting checked against a reference map over colliding keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "nxa/voicemanager/InlineHashMap.h"

using nxa::voicemanager::hashKey64;
using nxa::voicemanager::InlineHashMap;

TEST(InlineHashMap, StaysInlineUpToThreeQuartersAndGrowsOnTheHeapKeepingEveryEntry)
{
    InlineHashMap<int, 8> m;
    for (std::uint64_t k = 0; k < 6; ++k)
        m.findOrInsert(k * 1000) = static_cast<int>(k);
    EXPECT_FALSE(m.usesHeap());
    EXPECT_EQ(m.capacity(), 8u);

    m.findOrInsert(6000) = 6; // 8 x 3 < 6 x 4 + 4: grows before this insertion
    EXPECT_TRUE(m.usesHeap());
    EXPECT_EQ(m.capacity(), 16u);
    for (std::uint64_t k = 0; k < 7; ++k)
    {
        ASSERT_NE(m.find(k * 1000), nullptr) << k;
        EXPECT_EQ(*m.find(k * 1000), static_cast<int>(k));
    }

    // A found key is not inserted again; clearing keeps the grown capacity.
    EXPECT_EQ(m.findOrInsert(3000), 3);
    EXPECT_EQ(m.size(), 7u);
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.capacity(), 16u);
    EXPECT_EQ(m.find(3000), nullptr);
}

TEST(InlineHashMap, MatchesAReferenceMapUnderInsertsAndErasesOfCollidingKeys)
{
    // Keys whose home is one of the last two slots or the first of an 8-slot table, so probe
    // runs wrap around the end; six of them stay inline, twelve make the table grow.
    for (const std::size_t keyCount : {6u, 12u})
    {
        std::vector<std::uint64_t> keys;
        for (std::uint64_t k = 0; keys.size() < keyCount; ++k)
        {
            const auto home = hashKey64(k) & 7;
            if (home == 7 || home == 0 || home == 6)
                keys.push_back(k);
        }
        std::mt19937 rng(1234);
        InlineHashMap<int, 8> m;
        std::map<std::uint64_t, int> ref;
        for (int step = 0; step < 4000; ++step)
        {
            const auto key = keys[rng() % keys.size()];
            if (rng() % 2 == 0)
            {
                m.findOrInsert(key) = step;
                ref[key] = step;
            }
            else
            {
                EXPECT_EQ(m.erase(key), ref.erase(key) == 1) << step;
            }
            ASSERT_EQ(m.size(), ref.size()) << step;
            for (auto k : keys)
            {
                const auto* v = m.find(k);
                const auto it = ref.find(k);
                ASSERT_EQ(v != nullptr, it != ref.end()) << "step " << step << " key " << k;
                if (v)
                    ASSERT_EQ(*v, it->second) << "step " << step << " key " << k;
            }
        }
        EXPECT_EQ(m.usesHeap(), keyCount > 6);
    }
}
