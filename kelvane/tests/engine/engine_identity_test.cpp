// Identities of the engine and its tree, the tree's address checks and what a fresh tree holds.
#include <gtest/gtest.h>

#include <thread>

#include "engine_test_support.h"

using namespace klvn;

namespace
{
// Reads the indices in slot order, so one comparison with consecutive() checks the number of
// parts, their order and the absence of gaps together.
std::vector<std::int32_t> partIndices(const engine::Engine& e)
{
    std::vector<std::int32_t> out;
    for (const auto& p : e.patch->parts)
        out.push_back(p->id.index);
    return out;
}

// Builds first, first + 1 and so on: consecutive(40, 3) gives 40, 41, 42. A count of zero gives an
// empty list.
std::vector<std::int32_t> consecutive(std::int32_t first, int count)
{
    std::vector<std::int32_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

TEST(EngineIdentity, EachEngineDrawsFreshPatchAndPartIndicesFromTheSharedCounters)
{
    test::SandboxedEngine first;
    const auto& a = *first.engine;
    EXPECT_EQ(a.patch->id.kind, ObjectID::patchKind);
    EXPECT_EQ(a.patch->parts[0]->id.kind, ObjectID::partKind);
    // The start is read from the engine rather than written as a number, because the shared
    // counter also moves with whatever ran earlier in the process.
    EXPECT_EQ(partIndices(a), consecutive(a.patch->parts[0]->id.index, 16));

    // Nothing else is built in between: the second engine continues both counters.
    test::SandboxedEngine second;
    const auto& b = *second.engine;
    EXPECT_EQ(b.patch->id.index, a.patch->id.index + 1);
    // If the first engine's parts are n to n + 15, these must be n + 16 to n + 31.
    EXPECT_EQ(partIndices(b), consecutive(a.patch->parts[0]->id.index + 16, 16));

    // A group made now follows every group ever made in the process.
    const auto nextGroup = ObjectID::peekNext(ObjectID::groupKind);
    engine::Group g;
    // peekNext does not advance the counter, so the value read before the construction must be the
    // id the group receives, and the counter must then stand exactly one higher.
    EXPECT_EQ(g.id, (ObjectID{nextGroup, ObjectID::groupKind}));
    EXPECT_EQ(ObjectID::peekNext(ObjectID::groupKind), nextGroup + 1);
}

TEST(EngineIdentity, AResetGivesSixteenNewPartsAndKeepsThePatch)
{
    test::SandboxedEngine m;
    auto& e = *m.engine;
    // Without a group in part 0 the later check for empty groups would also pass for a reset that
    // cleared nothing.
    test::addGroupsToFirstPart(e, {2});
    const auto patchId = e.patch->id;
    const auto oldParts = partIndices(e);
    const auto* oldPart0 = e.patch->parts[0].get();

    // Must be read directly before the reset: it is the index that the first replacement part has
    // to receive.
    const auto next = ObjectID::peekNext(ObjectID::partKind);
    e.patch->resetToBlankPatch();

    EXPECT_EQ(e.patch->id, patchId);
    EXPECT_EQ(partIndices(e), consecutive(next, 16)); // slot 0 the lowest
    EXPECT_NE(e.patch->parts[0].get(), oldPart0);
    EXPECT_TRUE(e.patch->parts[0]->groups.empty());
    for (std::size_t i = 0; i < 16; ++i)
    {
        // The replacements need the same wiring as the original parts: their slot number and the
        // pointer back to the patch.
        EXPECT_EQ(e.patch->parts[i]->partNumber, static_cast<std::int16_t>(i));
        EXPECT_EQ(e.patch->parts[i]->parentPatch, e.patch.get());
    }
    EXPECT_NE(partIndices(e), oldParts);
}

TEST(EngineIdentity, TheEngineIndexIsTheLowTenBitsOfAFullRangeDraw)
{
    for (const std::uint32_t seed : {1u, 77u, 2147483646u, 123456789u})
    {
        // A separate generator with the engine's seed predicts the draw. The expected index comes
        // from its first value, so an extra draw ahead of it would break the match.
        nxa::basic_blocks::dsp::RNG reference;
        reference.seed(seed);
        // 1023 is ten one bits. A draw of 5000, for example, gives 5000 - 4 * 1024 = 904.
        const auto expected = static_cast<std::int32_t>(reference.fullRange() & 1023u);

        test::SandboxedEngine m(seed);
        EXPECT_EQ(m.engine->id, (ObjectID{expected, ObjectID::engineKind})) << seed;
    }
    // From the clock the index stays in range.
    test::SandboxedEngine fromClock(std::nullopt);
    EXPECT_GE(fromClock.engine->id.index, 0);
    EXPECT_LE(fromClock.engine->id.index, 1023);
}

TEST(EngineIdentity, CountersNeverHandOutAnIndexTwiceAcrossThreads)
{
    constexpr int perThread = 2000;
    // Sized before the threads start, so the references they capture stay valid. Each thread fills
    // only its own vector, which leaves the zone counter as the one thing they share.
    std::vector<std::vector<std::int32_t>> seen(4);
    std::vector<std::thread> threads;
    for (auto& out : seen)
        threads.emplace_back(
            [&out]
            {
                for (int i = 0; i < perThread; ++i)
                    out.push_back(ObjectID::next(ObjectID::zoneKind).index);
            });
    // The vectors may be read only after the joins, which make the threads' writes visible here.
    for (auto& t : threads)
        t.join();
    std::set<std::int32_t> all;
    for (const auto& out : seen)
        all.insert(out.begin(), out.end());
    // A set drops duplicates: 4 * 2000 draws give 8000 entries, and a single repeated index would
    // leave 7999.
    EXPECT_EQ(all.size(), 4u * perThread);
}

TEST(EngineIdentity, TextFormsNameZonesAndGroups)
{
    EXPECT_EQ((ObjectID{12, ObjectID::zoneKind}).toString(), "Zone::12");
    EXPECT_EQ((ObjectID{3, ObjectID::groupKind}).toString(), "Group::3");
    engine::Group g;
    // A new group takes its default name from its own id, in the same form as toString().
    EXPECT_EQ(g.name, "Group::" + std::to_string(g.id.index));
    EXPECT_EQ(ObjectID::next(ObjectID::engineKind).index, -1); // the engine's is drawn, not counted
}

TEST(EngineTree, AddressChecks)
{
    test::SandboxedEngine m;
    auto& e = *m.engine;
    // Part 3 holds a group with two zones and an empty group.
    for (const int zones : {2, 0})
    {
        auto group = std::make_unique<engine::Group>();
        for (int z = 0; z < zones; ++z)
            group->addZone(std::make_unique<engine::Zone>());
        e.patch->parts[3]->addGroup(std::move(group));
    }

    // Two flags are needed because the group can exist where the zone does not.
    struct Case
    {
        engine::ZoneAddress address;
        bool validGroup;
        bool validZone;
    };
    // {3, 0, 2} is one past the last zone, so only the group is valid; {3, 2, 0} is one past the
    // last group and fails both. Parts 0 and 15 exist but hold no group, while -1 and 16 lie
    // outside the tree. The last part number is negative as a signed value, yet its low bits are
    // those of part 3, so a check of the low bits alone would accept it.
    const Case cases[] = {
        {{3, 0, 0}, true, true},
        {{3, 0, 1}, true, true},
        {{3, 0, 2}, true, false},
        {{3, 1, -1}, true, false},
        {{3, 1, 0}, true, false},
        {{3, 2, 0}, false, false},
        {{3, -1, 0}, false, false},
        {{3, 0, -1}, true, false},
        {{-1, 0, 0}, false, false},
        {{16, 0, 0}, false, false},
        {{0, 0, 0}, false, false},
        {{15, 0, -1}, false, false},
        {{static_cast<std::int32_t>(0x80000003), 0, 0}, false, false},
    };
    for (const auto& c : cases)
    {
        const auto& a = c.address;
        EXPECT_EQ(e.isValidGroupAddress(a), c.validGroup)
            << a.part << "/" << a.group << "/" << a.zone;
        EXPECT_EQ(e.isValidZoneAddress(a), c.validZone)
            << a.part << "/" << a.group << "/" << a.zone;
    }
}

TEST(EngineTree, AFreshTreeHasSixteenPartsWithTheirDefaultsAndParents)
{
    test::SandboxedEngine m;
    auto& e = *m.engine;
    EXPECT_EQ(e.patch->parentEngine, &e);
    for (std::size_t i = 0; i < 16; ++i)
    {
        const auto& part = *e.patch->parts[i];
        // Slot 0 alone starts active, while the channel follows the slot: slot 5 is inactive and
        // has channel 5.
        EXPECT_EQ(part.configuration.active, i == 0) << i;
        EXPECT_EQ(part.configuration.channel, static_cast<std::int16_t>(i));
        EXPECT_STREQ(part.names.name.data(), "Default Part");
        EXPECT_TRUE(part.groups.empty());
        // The index counts from 0 and the name from 1, so index 15 is the sixteenth macro.
        EXPECT_EQ(e.macroSnapshot(static_cast<std::int16_t>(i), 15).name, "Macro 16");
    }
    EXPECT_EQ(e.sampleRate, 1.0);

    // Groups and zones added to the tree reach their owners upwards.
    auto group = std::make_unique<engine::Group>();
    group->addZone(std::make_unique<engine::Zone>());
    // Taken before the move, which leaves `group` empty while the object lives on in the part.
    auto* g = group.get();
    EXPECT_EQ(g->zones[0]->engine, nullptr); // no part yet
    EXPECT_EQ(e.patch->parts[2]->addGroup(std::move(group)), 1u);
    EXPECT_EQ(g->parentPart, e.patch->parts[2].get());
    EXPECT_EQ(g->getEngine(), &e);
    g->addZone(std::make_unique<engine::Zone>());
    EXPECT_EQ(g->zones[1]->parentGroup, g);
    // This zone joins a group that already has a part, so it knows its engine at once, unlike the
    // first zone above.
    EXPECT_EQ(g->zones[1]->engine, &e);
}
} // namespace
