// A long random sequence of structure edits, undos and redos with audio running: afterwards the
// tree is whole (links, identities), streams, reloads and renders, and no audio half allocated.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "../support/audio_allocation_scope.h"

#include "json/EngineState.h"

#include "client_message_cases.h"

using namespace klvn;
using namespace klvn::test;
using tao::json::value;

namespace
{
// Drives one engine with random structure messages and checks that its tree still holds together
// afterwards. The constructor fills part 0, edit() draws a message from the tree as it stands, and
// send() dispatches it, renders two blocks and drains the ring after each, so the next draw sees
// the result. One seeded generator supplies the random choices, so adding, removing or reordering
// a pick() call changes the messages that follow. The test finally loads the streamed state into a
// second engine and compares both trees.
struct Sequence
{
    ManualEngine m;
    // Bound to the engine inside m, so m has to be declared, and thus built, first.
    engine::Engine& e{*m.engine};
    std::mt19937 rng{20261014};
    int allocations{0};
    int recorded{0}; // messages that stored an undo step

    Sequence()
    {
        auto& part = *e.patch->parts[0];
        for (const int zones : {3, 2, 4, 1})
        {
            auto group = std::make_unique<engine::Group>();
            for (int z = 0; z < zones; ++z)
            {
                auto zone = std::make_unique<engine::Zone>();
                // Neighbouring ranges overlap by three keys: zone 0 covers 36 to 44 and zone 1
                // covers 42 to 50, sharing 42, 43 and 44.
                zone->mapping.keyboardRange.keyStart = static_cast<std::int16_t>(36 + 6 * z);
                zone->mapping.keyboardRange.keyEnd = static_cast<std::int16_t>(44 + 6 * z);
                group->addZone(std::move(zone));
            }
            part.addGroup(std::move(group));
        }
        // No editor is attached: the replies are built and dropped, which keeps 10,000 steps
        // quick.
        m.controller().audioRunningSnapshot = true;
    }

    // Draws from 0 to n - 1, so n must be at least 1. Callers whose count can be zero add one or
    // more to it first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    std::size_t groupCount() { return e.patch->parts[0]->groups.size(); }
    std::size_t zoneCount()
    {
        std::size_t n = 0;
        for (const auto& g : e.patch->parts[0]->groups)
            n += g->zones.size();
        return n;
    }
    // Mostly addresses in the tree, sometimes just past it or in part 1.
    value zone()
    {
        const auto groups = static_cast<int>(groupCount());
        // With four groups g runs from 0 to 4, and 4 names no group; zones then stays 1, since
        // there is no group to ask.
        const int g = pick(groups + 1);
        int zones = 1;
        if (g < groups)
            zones = static_cast<int>(
                e.patch->parts[0]->groups[static_cast<std::size_t>(g)]->zones.size());
        // One draw in twenty names part 1, still with indexes taken from part 0. An empty group
        // gives z = 0, which is already past its end.
        return value{{"p", pick(20) ? 0 : 1}, {"g", g}, {"z", pick(zones + 1)}};
    }
    value group()
    {
        // Runs from -1 to the group count, so both ends miss: with four groups, -1 and 4 name
        // none.
        return value{{"p", 0}, {"g", pick(static_cast<int>(groupCount()) + 2) - 1}, {"z", -1}};
    }
    value zones()
    {
        value list = tao::json::empty_array;
        for (int k = 1 + pick(3); k > 0; --k)
            list.push_back(zone());
        return list;
    }

    // One random edit, as the editor would send it.
    std::pair<std::int32_t, value> edit()
    {
        const bool crowded = zoneCount() > 24 || groupCount() > 8;
        const bool sparse = zoneCount() < 4;
        // A crowded tree draws only cases 0 to 5. Nine groups holding three zones are crowded and
        // sparse at once, and case 5 then sends 70 instead of 82.
        switch (pick(crowded ? 6 : 24))
        {
        case 0:
            return {72, zone()};
        case 1:
            return {79, true};
        case 2:
            return {80, group()};
        case 3:
            return {128, true};
        case 4:
            return {138, 0};
        case 5:
            return {sparse ? 70 : 82, sparse ? value(0) : value(true)};
        case 6:
            return {70, 0};
        case 7:
            return {71, value::array({zones(), pick(4) ? zone() : group()})};
        case 8:
            return {135, value::array({zones(), pick(3) ? zone() : group(), pick(2) == 0})};
        case 9:
        {
            value groups = tao::json::empty_array;
            for (int k = 1 + pick(2); k > 0; --k)
                groups.push_back(pick(static_cast<int>(groupCount()) + 1));
            return {136, value::array({0, groups, pick(5) - 1, pick(2) == 0})};
        }
        case 10:
            return {137, value::array({zones(), pick(2) == 0, pick(2) == 0})};
        case 11:
            return {139, value::array({zones(), pick(7)})};
        case 12:
            return {140, value::array({value::array({group()}), pick(2) == 0})};
        case 13:
            return {83, value::array({group(), group()})};
        case 14:
            return {76, zones()};
        case 15:
            return {77, zones()};
        case 16:
            return {75, zone()};
        case 17:
            return {87, value::array({group()})};
        case 18:
            return {88, value::array({group()})};
        case 19:
            return {86, group()};
        case 20:
            return {78, value::array({0, pick(3), 40, 60, 0, 127})};
        case 21:
        case 22:
            return {129, true};
        default:
            return {10, value::array({value{
                            {"p", 0}, {"g", pick(4)}, {"z", pick(3)}, {"d", pick(2) == 0}}})};
        }
    }

    // Sends the message, then lets the audio thread reach a block boundary (counting what it
    // allocates) and the serialization thread take what came back.
    void send(std::int32_t id, const value& payload)
    {
        // Only the pointer is kept and compared; the step behind it may be gone after the
        // dispatch, so it must not be followed.
        const auto* newest = e.undoHistory->newestUndoStep();
        m.dispatch(envelope(id, payload));
        recorded += id != 128 && id != 129 && e.undoHistory->newestUndoStep() != newest;
        for (int block = 0; block < 2; ++block)
        {
            const auto before = audioAllocations.load() + audioFrees.load();
            {
                // The scope closes before the counters are read again, and the drain runs after
                // that, so the drain's own allocations stay out of the difference.
                AudioScope audio;
                e.renderBlock();
            }
            // Allocations and frees are summed, so a matched pair counts as 2 and does not cancel
            // out.
            allocations += audioAllocations.load() + audioFrees.load() - before;
            m.controller().drainAudioToSerialRing();
        }
    }

    // Every zone and group points at its owner, and no identity appears twice.
    void expectWholeTree()
    {
        std::set<std::int32_t> zoneIds, groupIds;
        for (const auto& part : e.patch->parts)
            for (const auto& g : part->groups)
            {
                ASSERT_EQ(g->parentPart, part.get());
                EXPECT_TRUE(groupIds.insert(g->id.index).second);
                for (const auto& z : g->zones)
                {
                    ASSERT_EQ(z->parentGroup, g.get());
                    EXPECT_TRUE(zoneIds.insert(z->id.index).second);
                }
            }
        for (const auto& a : e.selectionManager->selectedZones[0])
            EXPECT_TRUE(e.isValidZoneAddress(a)) << a.group << "/" << a.zone;
    }
};
} // namespace

TEST(StructureEditSequence, TenThousandEditsUndosAndRedosLeaveATreeThatReloadsAndRenders)
{
    Sequence s;
    for (int step = 0; step < 10000; ++step)
    {
        const auto [id, payload] = s.edit();
        s.send(id, payload);
        // Checks after steps 0, 500 and so on to 9500, so a failure is narrowed to the 500 steps
        // before its trace number.
        if (step % 500 == 0)
        {
            SCOPED_TRACE(step);
            s.expectWholeTree();
        }
    }
    s.expectWholeTree();
    // Guards against a sequence that passes because its requests miss the tree and change nothing.
    EXPECT_GT(s.recorded, 3000) << "most requests edit the tree";
    EXPECT_EQ(s.allocations, 0) << "audio halves allocated or freed";

    const auto text = json::streamEngineState(s.e, false);
    ManualEngine reloaded;
    ASSERT_NO_THROW(json::unstreamEngineState(*reloaded.engine, text, false));
    const auto original = treeBytes(s.e);
    const auto copy = treeBytes(*reloaded.engine);
    EXPECT_TRUE(copy == original) << firstDifference(copy, original);
    for (int block = 0; block < 8; ++block)
    {
        EXPECT_TRUE(reloaded.engine->renderBlock());
        EXPECT_TRUE(s.e.renderBlock());
    }
}
