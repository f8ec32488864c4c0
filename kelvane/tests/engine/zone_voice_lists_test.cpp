// The zones' voice lists: every voice of the engine in a zone of its own, all of them in one zone,
// and the lists running out and coming back. Through rendered blocks, each voice must be listed
// by its zone once (the render's level counts the voices that sound), none may be lost, every
// list must come back when its zone falls silent, and the audio thread allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "../support/audio_allocation_scope.h"
#include "engine/EngineVoices.h"
#include "engine/ZoneVoiceLists.h"
#include "render_test_support.h"

using namespace klvn;

namespace zone_voice_lists_test
{
constexpr int allVoices{static_cast<int>(engine::Engine::maxVoices)};
// A constant sample a little over 40 blocks long: every voice on it sounds the same and ends by
// itself.
constexpr std::uint32_t sampleFrames{650};
constexpr float sampleLevel{1.f / 2048.f};

struct ListRig
{
    test::RenderRig rig;
    engine::Group* group{nullptr};
    std::vector<engine::Zone*> zones;

    // `count` zones over the same constant sample in one group of part 0, every key mapped.
    explicit ListRig(int count)
    {
        const auto dc = test::makeDC(sampleLevel, 1, sampleFrames);
        for (int i = 0; i < count; ++i)
        {
            auto& z = group ? rig.addZoneTo(*group, dc) : rig.addZone(0, dc);
            group = z.parentGroup;
            z.mapping.keyboardRange = {0, 127, 0, 0};
            zones.push_back(&z);
        }
        rig.e.markTreeChanged();
    }

    engine::ZoneVoiceLists& lists() { return rig.e.playback->zoneVoiceLists; }

    // Each listed voice once per zone: the voices the zones list, which must be the engine's
    // assigned voices, each in the zone it plays, and no zone holding a list without voices.
    void expectEveryVoiceListedOnce() const
    {
        std::set<const voice::Voice*> listed;
        int total{0};
        for (const auto* z : zones)
        {
            for (int k = 0; k < z->activeVoiceCount; ++k)
            {
                const auto* v = z->voiceWeakPointers[static_cast<std::size_t>(k)];
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(v->zone, z);
                EXPECT_TRUE(listed.insert(v).second) << "a voice listed twice";
                ++total;
            }
            for (int k = z->activeVoiceCount; k < engine::Zone::maxVoicesPerZone; ++k)
                ASSERT_EQ(z->voiceWeakPointers[static_cast<std::size_t>(k)], nullptr);
            if (z->activeVoiceCount == 0)
                EXPECT_EQ(z->voiceWeakPointers, engine::ZoneVoiceLists::emptyList());
        }
        int assigned{0};
        for (const auto* v : rig.e.playback->voices)
            if (v && v->isVoiceAssigned)
            {
                ++assigned;
                EXPECT_TRUE(listed.count(v)) << "a voice no zone lists";
            }
        EXPECT_EQ(total, assigned);
        EXPECT_EQ(total, rig.e.activeVoiceCount.load());
    }

    // Zones with voices hold one list each; the rest are free.
    void expectListsHeldBySoundingZones()
    {
        std::set<const voice::Voice* const*> held;
        for (const auto* z : zones)
            if (z->activeVoiceCount > 0)
                EXPECT_TRUE(held.insert(z->voiceWeakPointers).second) << "two zones share a list";
        EXPECT_EQ(lists().freeCount(), engine::ZoneVoiceLists::listCount - held.size());
    }

    // The main bus's left channel over `blocks` blocks, on the audio thread.
    std::vector<float> render(int blocks)
    {
        std::vector<float> left;
        left.reserve(static_cast<std::size_t>(blocks) * engine::blockSize);
        std::vector<float> out;
        const int before = test::audioAllocations.load();
        {
            test::AudioScope audio;
            for (int b = 0; b < blocks; ++b)
            {
                rig.e.processAudio();
                const auto& bus = rig.e.patch->busses.mainBus.output;
                left.insert(left.end(), bus[0], bus[0] + engine::blockSize);
            }
        }
        EXPECT_EQ(test::audioAllocations.load(), before) << "the audio thread allocated";
        return left;
    }
};

double peakOf(const std::vector<float>& s, std::size_t from, std::size_t to)
{
    double peak{0.0};
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        peak = std::max(peak, std::fabs(static_cast<double>(s[i])));
    return peak;
}

// The level of one voice of the sample, held a few blocks into its note.
double oneVoiceLevel()
{
    ListRig one(1);
    one.rig.play(*one.zones[0]);
    const auto out = one.render(8);
    return peakOf(out, 4 * engine::blockSize, 8 * engine::blockSize);
}

TEST(ZoneVoiceLists, EveryVoiceInAZoneOfItsOwnThenEveryListBack)
{
    const double single = oneVoiceLevel();
    ASSERT_GT(single, 0.0);

    ListRig r(allVoices);
    {
        // One note: a voice in each of the 512 zones, every list of the engine's taken.
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        r.rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
        EXPECT_EQ(test::audioAllocations.load(), before);
    }
    auto out = r.render(8);
    ASSERT_EQ(r.rig.e.activeVoiceCount.load(), allVoices);
    for (const auto* z : r.zones)
        ASSERT_EQ(z->activeVoiceCount, 1);
    EXPECT_EQ(r.lists().freeCount(), 0u);
    r.expectEveryVoiceListedOnce();
    r.expectListsHeldBySoundingZones();
    // Every voice sounds, once.
    EXPECT_NEAR(peakOf(out, 4 * engine::blockSize, 8 * engine::blockSize) / single, allVoices,
                allVoices * 1e-4);

    // With every list held, a zone that had no voice gets none listed; the voice is not lost to
    // a list of another zone.
    auto& zone = *r.zones[5];
    auto* v = zone.voiceWeakPointers[0];
    v->cleanupVoice();
    EXPECT_EQ(zone.activeVoiceCount, 0);
    EXPECT_EQ(r.lists().freeCount(), 1u);
    auto* list = r.lists().take();
    ASSERT_NE(list, nullptr);
    auto* again = r.rig.play(zone);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(zone.activeVoiceCount, 0) << "no list left for the zone";
    again->cleanupVoice();
    r.lists().giveBack(list);
    again = r.rig.play(zone);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(zone.activeVoiceCount, 1);
    EXPECT_EQ(r.lists().freeCount(), 0u);
    r.expectEveryVoiceListedOnce();

    // The notes end with the sample: every voice cleaned up, every list handed back.
    out = r.render(60);
    EXPECT_EQ(r.rig.e.activeVoiceCount.load(), 0);
    EXPECT_EQ(r.lists().freeCount(), engine::ZoneVoiceLists::listCount);
    EXPECT_EQ(r.group->activeZoneCount, 0);
    r.expectEveryVoiceListedOnce();
    EXPECT_EQ(peakOf(out, out.size() - engine::blockSize, out.size()), 0.0);
}

TEST(ZoneVoiceLists, OneZoneHoldsEveryVoiceInItsOrder)
{
    const double single = oneVoiceLevel();
    ListRig r(2);
    auto& zone = *r.zones[0];
    std::vector<voice::Voice*> started;
    started.reserve(allVoices);
    {
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        for (int i = 0; i < allVoices; ++i)
            started.push_back(r.rig.play(zone));
        EXPECT_EQ(test::audioAllocations.load(), before);
    }
    ASSERT_EQ(zone.activeVoiceCount, allVoices);
    EXPECT_EQ(r.lists().freeCount(), engine::ZoneVoiceLists::listCount - 1);
    EXPECT_TRUE(std::equal(started.begin(), started.end(), zone.voiceWeakPointers));
    // No slot left: the other zone starts nothing, and holds no list.
    EXPECT_EQ(r.rig.play(*r.zones[1]), nullptr);
    EXPECT_EQ(r.zones[1]->voiceWeakPointers, engine::ZoneVoiceLists::emptyList());
    // A voice listed again stays listed once.
    zone.addVoice(started[7]);
    EXPECT_EQ(zone.activeVoiceCount, allVoices);

    // Every third voice ends: the rest keep their order; the slots they free go to the other
    // zone, which takes a list of its own.
    std::vector<voice::Voice*> kept;
    for (int i = 0; i < allVoices; ++i)
        if (i % 3 == 0)
            started[static_cast<std::size_t>(i)]->cleanupVoice();
        else
            kept.push_back(started[static_cast<std::size_t>(i)]);
    ASSERT_EQ(zone.activeVoiceCount, static_cast<int>(kept.size()));
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), zone.voiceWeakPointers));
    ASSERT_NE(r.rig.play(*r.zones[1]), nullptr);
    EXPECT_EQ(r.zones[1]->activeVoiceCount, 1);
    r.expectEveryVoiceListedOnce();
    r.expectListsHeldBySoundingZones();

    auto out = r.render(8);
    EXPECT_NEAR(peakOf(out, 4 * engine::blockSize, 8 * engine::blockSize) / single,
                static_cast<double>(kept.size() + 1), allVoices * 1e-4);

    // Ended at once (as a variant change does): the list goes back with its entries empty.
    zone.terminateAllVoices();
    EXPECT_EQ(zone.activeVoiceCount, 0);
    EXPECT_EQ(zone.voiceWeakPointers, engine::ZoneVoiceLists::emptyList());
    r.expectListsHeldBySoundingZones();
    out = r.render(60);
    EXPECT_EQ(r.lists().freeCount(), engine::ZoneVoiceLists::listCount);
    r.expectEveryVoiceListedOnce();

    // The lists come back empty: a zone taking one again finds only its own voice.
    ASSERT_NE(r.rig.play(zone), nullptr);
    r.expectEveryVoiceListedOnce();
}

TEST(ZoneVoiceLists, ListsAreTakenOnceAndOnlyTheirOwnComeBack)
{
    using Lists = engine::ZoneVoiceLists;
    Lists lists;
    std::set<Lists::List*> taken;
    for (std::size_t i = 0; i < Lists::listCount; ++i)
    {
        auto* l = lists.take();
        ASSERT_NE(l, nullptr);
        EXPECT_TRUE(std::all_of(l->voices.begin(), l->voices.end(),
                                [](const voice::Voice* v) { return v == nullptr; }));
        EXPECT_TRUE(taken.insert(l).second);
    }
    EXPECT_EQ(lists.take(), nullptr);
    EXPECT_EQ(lists.freeCount(), 0u);

    auto* first = *taken.begin();
    // Pointers that are no list of these: ignored.
    Lists::List own{};
    lists.giveBack(&own);
    lists.giveBack(nullptr);
    lists.giveBack(reinterpret_cast<Lists::List*>(first->voices.data() + 1));
    EXPECT_EQ(lists.freeCount(), 0u);
    // A list handed back twice is free once.
    lists.giveBack(first);
    lists.giveBack(first);
    EXPECT_EQ(lists.freeCount(), 1u);
    EXPECT_EQ(lists.take(), first);
    EXPECT_EQ(lists.take(), nullptr);
}
} // namespace zone_voice_lists_test
