// Client messages for creating, moving, copying and deleting zones and groups.
#include "client_message_cases.h"

#include "messaging/client/StructureMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
void nothingHappens(MessageTree& f)
{
    EXPECT_TRUE(f.client.snapshot().empty());
    EXPECT_EQ(f.e().undoHistory->undoStepCount(), 0u);
}

std::vector<MessageCase> structureMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {},
        {
            {70, 16, call("klvn::messaging::client::createGroupIn", {"0"}), {}, false},
            {71,
             arr({arr({addr(0, 2, 1), addr(0, 1, 0), addr(0, 2, 1)}), addr(0, 3, 0)}),
             call("klvn::messaging::client::moveZonesFromTo", {"[(0,1,0) (0,2,1)]", "(0,3,0)"}),
             {},
             true},
            {72,
             addr(1, 2, 3),
             call("klvn::messaging::client::removeZone", {"(1,2,3)"}),
             {},
             false},
            // Copies and duplicates of zones and groups that do not exist, and pastes from the
            // empty clipboard, do nothing.
            {73, value{{"part", 1}, {"group", 2}}, {}, nothingHappens, false},
            {74, addr(1, 2, 3), {}, nothingHappens, false},
            {75, addr(1, 2, 3), {}, nothingHappens, false},
            {76, arr({addr(0, 0, 0), addr(0, 0, 1)}), {}, nothingHappens, false},
            {77, arr({addr(0, 0, 1)}), {}, nothingHappens, false},
            // A new zone with its range normalised, in the group made for it.
            {78,
             arr({0, 0, 60, 40, 0, 127}),
             {},
             [](F& f)
             {
                 ASSERT_EQ(f.e().patch->parts[0]->groups.size(), 1u);
                 const auto& z = f.zone(0, 0);
                 EXPECT_EQ(z.name, "Empty Zone");
                 EXPECT_EQ(z.mapping.keyboardRange.keyStart, 40);
                 EXPECT_EQ(z.mapping.keyboardRange.keyEnd, 60);
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             },
             true},
            {80,
             addr(0, 3, -1),
             call("klvn::messaging::client::deleteGroupsByIndex", {"0", "[3]"}),
             {},
             false},
            {81,
             2,
             call("klvn::messaging::client::deleteGroupsOnSerialization", {"(2,-1,-1)", "true"}),
             {},
             false},
            {83,
             arr({addr(0, 2, -1), addr(0, 5, -1)}),
             {},
             [](F& f) { EXPECT_FALSE(f.client.withId(8).empty()) << "the structure is sent"; },
             true},
            {84, addr(0, 1, -1), {}, nothingHappens, false},
            {85, addr(0, 1, -1), {}, nothingHappens, false},
            {86, addr(0, 1, -1), {}, nothingHappens, false},
            {87, arr({addr(0, 1, -1)}), {}, nothingHappens, false},
            {88, arr({addr(0, 1, -1)}), {}, nothingHappens, false},
            {135,
             arr({arr({addr(0, 0, 1)}), addr(0, 2, 0), true}),
             call("klvn::engine::Engine::moveZonesTo", {"[(0,0,1)]", "(0,2,0)", "true"}),
             {},
             true},
            {136,
             arr({1, arr({3, 4}), 0, false}),
             call("klvn::engine::Engine::moveGroupsTo", {"1", "[3 4]", "0", "false"}),
             {},
             true},
            {137,
             arr({arr({addr(0, 0, 1)}), true, false}),
             call("klvn::engine::Engine::moveZonesToNewGroups", {"[(0,0,1)]", "true", "false"}),
             {},
             true},
            {141, addr(0, 1, -1), {}, nothingHappens, false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(StructureMessages, EachClientMessage,
                         ::testing::ValuesIn(structureMessageCases()), caseName);

TEST_F(ClientMessageEmptyEngine, RequestsOutsideTheirRangesDoNothing)
{
    const std::vector<std::pair<std::int32_t, value>> ignored{
        {83, arr({addr(0, 2, -1), addr(1, 5, -1)})},   // different parts
        {83, arr({addr(0, 2, -1), addr(0, 2, 0)})},    // same group
        {83, arr({addr(0, -1, -1), addr(0, 2, -1)})},  // no source group
        {83, arr({addr(16, 1, -1), addr(16, 2, -1)})}, // no such part
        {94, arr({16, 0, false, true, 1})},
        {106, arr({3, 1.0, value::object({})})},
        {107, arr({-1, -1})},
        {111, arr({16, 0, value::object({})})},
        {112, arr({0, 16, 0.5})},
        {117, arr({false, -1, 0})},
        {119, arr({0, -1, true})},
        {120, arr({-1, true})},
        {121, arr({16, value::object({})})},
        {122, arr({-1, value::object({})})},
        {139, arr({arr({addr(0, 0, 0)}), 7})},
        {139, arr({arr({addr(0, 0, 0)}), -1})},
        {144, arr({addr(0, 0, 0), 0})},
        {79, true}, // nothing selected
        {80, addr(0, -1, -1)},
    };
    for (const auto& [id, payload] : ignored)
    {
        dispatch(id, payload);
        EXPECT_TRUE(client.snapshot().empty()) << id << " " << tao::json::to_string(payload);
        client.clear();
    }
    const auto log = getFullLog();
    EXPECT_NE(log.find("Invalid part/index in updateMacroFullState: 16/0"), std::string::npos);
    EXPECT_NE(log.find("Invalid part/index in updateMacroValue: 0/16"), std::string::npos);
    EXPECT_NE(log.find("Invalid part/index in doMacroBeginEndEdit: -1/0"), std::string::npos);
}

TEST_F(ClientMessageEmptyEngine, ZoneMoveWithoutSourcesIsASoftwareError)
{
    dispatch(71, arr({arr({}), addr(0, 1, 0)}));
    EXPECT_EQ(reportTitles(), std::vector<std::string>{"Software Error"});
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "Somehow you tried to initiate a zone move with zero source zones"});
}

TEST_F(ClientMessageEmptyEngine, EmptyMoveTakesTheSelectedZonesOfTheSelectedPart)
{
    auto& sel = *m.engine->selectionManager;
    sel.selectedPart = 1;
    sel.selectedZones[1].insert({1, 0, 2});
    sel.selectedZones[1].insert({1, 0, 1});
    run(71, arr({arr({}), addr(1, 1, 0)}));
    EXPECT_EQ(reached,
              call("klvn::messaging::client::moveZonesFromTo", {"[(1,0,1) (1,0,2)]", "(1,1,0)"}));
}

TEST_F(ClientMessageEmptyEngine, DeletingSelectedGroupsListsSelectionAndLeadOnce)
{
    auto& sel = *m.engine->selectionManager;
    sel.selectedPart = 2;
    sel.selectedGroups[2].insert({2, 4, -1});
    sel.selectedGroups[2].insert({2, 1, -1});
    sel.leadGroup[2] = {2, 4, -1};
    run(82, true);
    EXPECT_EQ(reached, call("klvn::messaging::client::deleteGroupsByIndex", {"2", "[1 4]"}));
}

TEST_F(ClientMessageEmptyEngine, GroupMovesSwapOrMoveWithUndo)
{
    auto& groups = m.engine->patch->parts[0]->groups;
    std::vector<const engine::Group*> original;
    for (int i = 0; i < 6; ++i)
    {
        groups.push_back(std::make_unique<engine::Group>());
        original.push_back(groups.back().get());
    }
    const auto order = [&]
    {
        std::vector<int> out;
        for (const auto& g : groups)
            out.push_back(static_cast<int>(std::find(original.begin(), original.end(), g.get()) -
                                           original.begin()));
        return out;
    };
    const auto steps = m.engine->undoHistory->undoStepCount();

    dispatch(83, arr({addr(0, 2, -1), addr(0, 5, -1)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 5, 3, 4, 2})) << "swap";
    dispatch(83, arr({addr(0, 2, -1), addr(0, 5, -1)}));
    dispatch(83, arr({addr(0, 2, -1), addr(0, 5, 0)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 4, 5, 2})) << "group 2 ends at 5";
    dispatch(83, arr({addr(0, 5, -1), addr(0, 2, 0)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 2, 4, 5})) << "group 5 ends at 3";
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), steps + 4);

    dispatch(83, arr({addr(0, 1, -1), addr(0, 9, -1)})); // target outside the part: order kept
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 2, 4, 5}));
}
