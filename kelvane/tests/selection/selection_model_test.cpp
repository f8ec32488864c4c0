// Zone addresses (hash, order, validity) and where new zones go.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "selection_test_support.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
// FNV-1a over the eight bytes of the packed value, sign-extended, least significant first.
std::uint64_t fnv1a(std::int32_t packed)
{
    const auto wide = static_cast<std::uint64_t>(static_cast<std::int64_t>(packed));
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 8; ++i)
    {
        h ^= (wide >> (8 * i)) & 0xFF;
        h *= 0x100000001b3ull;
    }
    return h;
}
} // namespace

TEST(ZoneAddress, HashIsFnv1aOfThePackedAddress)
{
    struct Case
    {
        Address a;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{-1, -1, -1}, 0x1ac4ed73e763c6a5ull},
        {{0, 0, 0}, 0xa8c7f832281a39c5ull},
        {{1, 2, 3}, 0x9cf3e2475ea552cfull},
        {{0, 0, 32768}, 0x8cea9da2a33ec3a1ull}, // bit 31 set: upper bytes 0xFF
        {{0, -2, 0}, 0xa80c62420c43c9a0ull},
        {{0, -1, 0}, 0xa80c62420c43c9a0ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Address::Hash{}(c.a), c.expected)
            << c.a.part << "," << c.a.group << "," << c.a.zone;

    // The vectors agree with the packing rule itself.
    EXPECT_EQ(Address::Hash{}({-1, -1, -1}), fnv1a(-1 + 0xFFC0 + 0x3FF0000));
    EXPECT_EQ(Address::Hash{}({1, 2, 3}), fnv1a(1 + (2 << 6) + (3 << 16)));
    EXPECT_NE(Address({0, -2, 0}), Address({0, -1, 0}));
}

TEST(ZoneAddress, OrdersByPartGroupZoneSigned)
{
    EXPECT_LT(Address({0, 0, -1}), Address({0, 0, 0}));
    EXPECT_LT(Address({0, 0, 0}), Address({0, 1, -1}));
    EXPECT_LT(Address({0, 1, -1}), Address({1, -1, -1}));
    EXPECT_LT(Address{}, Address({0, -1, -1}));
    const std::set<Address> sorted{{1, -1, -1}, {0, 1, -1}, {0, 0, 0}, {0, 0, -1}, {}};
    EXPECT_EQ(*sorted.begin(), Address{});
}

TEST_F(SelectionFixture, ValidityLooksUpTheTree)
{
    struct Case
    {
        Address a;
        bool zone;
        bool group;
    };
    const Case cases[] = {
        {{0, 0, 1}, true, true},    {{0, 0, 2}, false, true},   {{0, 0, 99}, false, true},
        {{0, 1, 0}, false, true},   {{0, 4, -1}, false, false}, {{16, 0, 0}, false, false},
        {{-1, 0, 0}, false, false}, {{0, -1, 0}, false, false}, {{0, 2, -1}, false, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.a.isValidZoneIn(e()), c.zone)
            << c.a.part << "," << c.a.group << "," << c.a.zone;
        EXPECT_EQ(c.a.isValidGroupIn(e()), c.group)
            << c.a.part << "," << c.a.group << "," << c.a.zone;
    }
}

TEST_F(SelectionFixture, NewZonesGoToTheLeadZoneOrTheHighestSelectedGroup)
{
    select({}, {}, {0, 2, 1}, {});
    EXPECT_EQ(sm().partAndGroupForNewZones(e()), std::make_pair(0, 2));

    // No valid lead zone and nothing selected.
    select({}, {}, {0, 9, 0}, {});
    EXPECT_EQ(sm().partAndGroupForNewZones(e()), std::make_pair(0, 0));

    // Part 3 has no groups; the group is not checked against the part, other parts are ignored.
    sm().selectedPart = 3;
    select({{3, 2, 0}, {3, 5, 1}, {4, 9, 0}}, {}, {}, {}, 3);
    EXPECT_EQ(sm().partAndGroupForNewZones(e()), std::make_pair(3, 5));
}

TEST(SelectionManagerDefaults, StartWithPartZeroAndNothingSelected)
{
    const selection::SelectionManager sm;
    EXPECT_EQ(sm.selectedPart, 0);
    for (std::size_t p = 0; p < 16; ++p)
    {
        EXPECT_EQ(sm.leadZone[p], Address{});
        EXPECT_EQ(sm.leadGroup[p], Address{});
        EXPECT_TRUE(sm.selectedZones[p].empty() && sm.selectedGroups[p].empty() &&
                    sm.dgroups[p].empty() && sm.collapsedGroups[p].empty());
    }
}
