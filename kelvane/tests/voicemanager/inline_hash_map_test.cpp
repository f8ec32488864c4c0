// The voice manager's inline tables: growth past three quarters full, and erasure by backward
// shifting checked against a reference map over colliding keys; the key table's fixed records
// against the inline map they replace, and a key table made from zeroed memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "nxa/voicemanager/InlineHashMap.h"
#include "nxa/voicemanager/KeyStateTable.h"

using nxa::voicemanager::hashKey64;
using nxa::voicemanager::InlineHashMap;
using nxa::voicemanager::KeyRecord;
using nxa::voicemanager::KeyState;
using nxa::voicemanager::KeyStateTable;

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

// A key's record finds, refuses, erases and visits its groups as the inline map of eight slots
// does that never grows (its `tryFindOrInsert`): the same entries in the same slot order after
// every step, so the voice manager picks the same held group. Keys whose homes crowd the last
// and first slots make probe runs wrap; clearings come in between.
TEST(KeyRecord, HoldsAndOrdersItsGroupsAsTheInlineMap)
{
    std::vector<std::uint64_t> keys;
    for (std::uint64_t k = 0; keys.size() < 10; ++k)
    {
        const auto home = hashKey64(k) & 7;
        if (home == 7 || home == 0 || home == 6 || k % 5 == 0)
            keys.push_back(k);
    }
    std::mt19937 rng(99);
    KeyRecord record{};
    InlineHashMap<KeyState, 8> ref;
    using Entries = std::vector<std::pair<std::uint64_t, std::int64_t>>;
    auto entries = [](auto& table)
    {
        Entries e;
        table.forEach([&](std::uint64_t k, const KeyState& s) { e.push_back({k, s.pressSerial}); });
        return e;
    };
    int refused{0};
    for (int step = 0; step < 6000; ++step)
    {
        const auto key = keys[rng() % keys.size()];
        const auto op = rng() % 16;
        if (op < 8)
        {
            auto* a = record.tryFindOrInsert(key);
            auto* b = ref.tryFindOrInsert(key);
            ASSERT_EQ(a != nullptr, b != nullptr) << step;
            refused += a == nullptr;
            if (a)
                a->pressSerial = b->pressSerial = step;
        }
        else if (op < 15)
            ASSERT_EQ(record.erase(key), ref.erase(key)) << step;
        else
        {
            record.clear();
            ref.clear();
        }
        ASSERT_EQ(record.count, ref.size()) << step;
        ASSERT_EQ(entries(record), entries(ref)) << step;
        for (auto k : keys)
            ASSERT_EQ(record.find(k) != nullptr, ref.find(k) != nullptr) << step << " " << k;
    }
    EXPECT_GT(refused, 0);
    EXPECT_FALSE(ref.usesHeap());
}

// A table from zeroed memory holds no key; a key's groups past its record's six go to the
// overflow store and come back with it, and forgetting them frees the store again.
TEST(KeyStateTable, AMadeTableIsEmptyAndKeepsGroupsPastARecordInItsOverflow)
{
    const auto table = KeyStateTable::make();
    for (int c = 0; c < KeyStateTable::channels; ++c)
        for (int k = 0; k < KeyStateTable::keys; ++k)
        {
            ASSERT_EQ(table->find(c, k, 0), nullptr);
            int groups{0};
            table->forEachOf(c, k, [&](std::uint64_t, KeyState&) { ++groups; });
            ASSERT_EQ(groups, 0);
        }
    for (std::uint64_t g = 1; g <= 9; ++g)
        table->put(15, 127, g, {static_cast<std::int64_t>(g), 0.5f, g == 9});
    table->put(0, 0, 4, {40, 1.f, false});
    EXPECT_EQ(table->overflowUsed, 3u);
    std::map<std::uint64_t, std::int64_t> seen;
    table->forEachOf(15, 127, [&](std::uint64_t g, KeyState& s) { seen[g] = s.pressSerial; });
    ASSERT_EQ(seen.size(), 9u);
    for (std::uint64_t g = 1; g <= 9; ++g)
        EXPECT_EQ(seen[g], static_cast<std::int64_t>(g));
    ASSERT_NE(table->find(15, 127, 9), nullptr);
    EXPECT_TRUE(table->find(15, 127, 9)->heldBySustain);

    // Group 4 forgotten everywhere, then groups held by the sustain pedal kept.
    table->eraseGroupWhere(4, [](const KeyState&) { return false; });
    EXPECT_EQ(table->find(15, 127, 4), nullptr);
    EXPECT_EQ(table->find(0, 0, 4), nullptr);
    table->eraseGroupWhere(9, [](const KeyState& s) { return s.heldBySustain; });
    EXPECT_NE(table->find(15, 127, 9), nullptr);
    table->clearKey(15, 127);
    EXPECT_EQ(table->overflowUsed, 0u);
    for (std::uint64_t g = 1; g <= 9; ++g)
        EXPECT_EQ(table->find(15, 127, g), nullptr);
}
