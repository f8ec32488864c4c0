// Client messages for rows of the zone and group modulation matrices.
#include "client_message_cases.h"

#include "client/ModulationMessages.h"
#include "voice/modulation/VoiceSourceLayout.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
// Every row of every zone and group table holds its index as its depth.
void numberRows(MessageTree& f)
{
    for (auto& g : f.e().patch->parts[0]->groups)
    {
        for (std::size_t r = 0; r < g->routingTable.routes.size(); ++r)
            g->routingTable.routes[r].depth = static_cast<float>(r);
        for (auto& z : g->zones)
            for (std::size_t r = 0; r < z->routingTable.routes.size(); ++r)
                z->routingTable.routes[r].depth = static_cast<float>(r);
    }
}

template <typename Table> std::vector<float> firstDepths(const Table& t, std::size_t n = 4)
{
    std::vector<float> d;
    for (std::size_t r = 0; r < n; ++r)
        d.push_back(t.routes[r].depth);
    return d;
}

std::vector<MessageCase> modulationMessageCases()
{
    using F = MessageTree;
    return messageTable({
        {ClientId::UpdateZoneRoutingRow,
         value::array({17, routingRowPayload(), true}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
             {
                 const auto& row = z->routingTable.routes[17];
                 EXPECT_EQ(row.depth, 0.5f);
                 EXPECT_EQ(row.sourceLagMS, 20);
                 EXPECT_EQ(row.applicationMode, 1);
                 EXPECT_TRUE(row.source && row.target && row.curve && !row.sourceVia);
                 EXPECT_FALSE(row.extraPayload) << "never stored in a zone";
                 EXPECT_EQ(z->routingTable.routes[16], json::VoiceRouting{});
             }
             EXPECT_EQ(f.zone(1, 0).routingTable.routes[17], json::VoiceRouting{})
                 << "not selected";
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             EXPECT_EQ(f.client.withId(11).size(), 1u) << "the lead zone's data";
         },
         true},
        // Row 0 of the selected zones to row 3; the lead zone's rows follow.
        {ClientId::ReorderModRow,
         value::array({true, 0, 3, true}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(firstDepths(z->routingTable), (std::vector<float>{1, 2, 3, 0}));
             EXPECT_EQ(firstDepths(f.zone(1, 0).routingTable), (std::vector<float>{0, 1, 2, 3}))
                 << "not selected";
             EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(),
                       "Zone Mod Matrix [3 zones]");
             EXPECT_EQ(f.client.withId(11).size(), 1u) << "the lead zone's data";
         },
         true,
         true,
         false,
         true,
         numberRows},
        {ClientId::ReorderModRow,
         value::array({false, 3, 0, false}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(firstDepths(g->routingTable), (std::vector<float>{3, 1, 2, 0}));
                 EXPECT_EQ(g->modulationRebuilds, 1u);
             }
             EXPECT_EQ(f.client.withId(13).size(), 1u) << "the lead group's data";
         },
         true,
         true,
         false,
         true,
         numberRows},
        {ClientId::UpdateGroupRoutingRow,
         value::array({0, routingRowPayload(), false}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(g->routingTable.routes[0].depth, 0.5f);
                 EXPECT_EQ(g->routingTable.routes[0].applicationMode, 1);
                 EXPECT_FALSE(g->routingTable.routes[0].extraPayload);
                 EXPECT_EQ(g->modulationRebuilds, 0u) << "a depth change only writes the row";
             }
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             EXPECT_TRUE(f.client.snapshot().empty()) << "no send-back asked";
         },
         true},
    });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(ModulationMessages, EachClientMessage,
                         ::testing::ValuesIn(withUndoableRows(modulationMessageCases(),
                                                              {ClientId::UpdateZoneRoutingRow,
                                                               ClientId::UpdateGroupRoutingRow})),
                         caseName);

TEST_F(ClientMessageTree, RoutingRowOutsideTheTableIsLoggedAndChangesNothing)
{
    const auto before = state();
    dispatch(ClientId::UpdateZoneRoutingRow, value::array({18, routingRowPayload(), true}));
    dispatch(ClientId::UpdateGroupRoutingRow, value::array({-1, routingRowPayload(), true}));
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(client.snapshot().empty());
    const auto log = getFullLog();
    EXPECT_NE(log.find("Invalid row in doUpdateZoneRoutingRow: 18"), std::string::npos);
    EXPECT_NE(log.find("Invalid row in doUpdateGroupRoutingRow: -1"), std::string::npos);
}

TEST(RoutingRowPayload, RowsDecodeThroughTheRowReaderOfTheirMatrix)
{
    using namespace messaging::client;
    const auto zone = payloadFromJson<UpdateZoneRoutingRow::payload_t>(
        value::array({3, routingRowPayload(), true}));
    const auto& row = std::get<1>(zone);
    EXPECT_EQ(std::get<0>(zone), 3);
    EXPECT_TRUE(std::get<2>(zone));
    EXPECT_EQ(row.source, (modulation::shared::SourceIdentifier{0x7A6C666F, 0x6F757470, 1}));
    EXPECT_FALSE(row.sourceVia);
    EXPECT_EQ(row.curve, modulation::shared::fourCharCode("unip"));
    EXPECT_EQ(row.depth, 0.5f);
    EXPECT_EQ(row.sourceLagMS, 20);
    EXPECT_EQ(row.applicationMode, 1);
    EXPECT_FALSE(row.sourceLagExp);
    ASSERT_TRUE(row.extraPayload);
    EXPECT_TRUE(row.extraPayload->selC);

    const auto group = payloadFromJson<UpdateGroupRoutingRow::payload_t>(
        value::array({0, value::object({}), false}));
    EXPECT_EQ(std::get<1>(group), json::GroupRouting{}) << "absent members keep their defaults";

    const struct
    {
        std::int32_t id;
        const char* type;
    } names[] = {{41, "std::tuple<int, nxa::basic_blocks::mod_matrix::RoutingTable<"
                      "klvn::voice::modulation::MatrixConfig>::Routing, bool>"},
                 {43, "std::tuple<int, nxa::basic_blocks::mod_matrix::RoutingTable<"
                      "klvn::modulation::GroupMatrixConfig>::Routing, bool>"}};
    for (const auto& [id, type] : names)
    {
        const auto shortPayload = value::array({0, value::object({})});
        try
        {
            if (id == 41)
                payloadFromJson<UpdateZoneRoutingRow::payload_t>(shortPayload);
            else
                payloadFromJson<UpdateGroupRoutingRow::payload_t>(shortPayload);
            ADD_FAILURE() << id;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), std::string("array size mismatch for type ") + type +
                                                 " -- expected 3 received 2");
        }
    }
}

// Moves close the rows up between the two places, swaps exchange two rows; the zones' source use
// and the groups' modulation are brought up to date also when no row moved.
TEST(ReorderModRow, MovesAndSwapsRowsOfEverySelectedTable)
{
    const struct
    {
        std::int32_t from, to;
        bool move;
        std::vector<float> first; // depths of rows 0..3 afterwards
        float last;               // depth of row 17 afterwards
    } cases[] = {
        {0, 3, true, {1, 2, 3, 0}, 17},  {3, 0, true, {3, 0, 1, 2}, 17},
        {0, 3, false, {3, 1, 2, 0}, 17}, {0, 17, true, {1, 2, 3, 4}, 0},
        {2, 2, true, {0, 1, 2, 3}, 17},  {2, 2, false, {0, 1, 2, 3}, 17},
    };
    for (const auto& c : cases)
    {
        for (const bool zones : {true, false})
        {
            SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " move " << c.move
                                              << (zones ? " zones" : " groups"));
            MessageTree f;
            numberRows(f);
            f.dispatch(ClientId::ReorderModRow, value::array({zones, c.from, c.to, c.move}));
            const auto check = [&](const auto& table)
            {
                EXPECT_EQ(firstDepths(table), c.first);
                EXPECT_EQ(table.routes[17].depth, c.last);
            };
            if (zones)
                for (auto* z : f.selectedZones())
                    check(z->routingTable);
            else
                for (auto* g : f.groups())
                {
                    check(g->routingTable);
                    EXPECT_EQ(g->modulationRebuilds, 1u);
                }
            EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
        }
    }
}

TEST_F(ClientMessageTree, ReorderOutsideTheTableIsLoggedAndChangesNothing)
{
    const auto before = state();
    dispatch(ClientId::ReorderModRow, value::array({true, 18, 2, true}));
    dispatch(ClientId::ReorderModRow, value::array({false, -1, 2, false}));
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(client.snapshot().empty());
    const auto log = getFullLog();
    EXPECT_NE(log.find("Invalid row in doReorderModRow: 18/2"), std::string::npos);
    EXPECT_NE(log.find("Invalid row in doReorderModRow: -1/2"), std::string::npos);
}

// A row edit that keeps the depth (here a new source) makes every selected zone compute the
// source for its voices; a depth edit only writes the row.
TEST_F(ClientMessageTree, ZoneRowWithTheSameDepthBringsTheSourceIntoUse)
{
    // Zone LFO 2, whose voices compute it only while a row uses it.
    const auto source = voice::modulation::voiceSourceLayout().entries[1];
    ASSERT_TRUE(source);
    const auto flag = voice::modulation::voiceSourceLayout().flagFor(*source);
    auto row = routingRowPayload();
    row["source"] = value{{"g", source->gid}, {"t", source->tid}, {"i", source->index}};
    dispatch(ClientId::UpdateZoneRoutingRow, value::array({0, row, false}));
    EXPECT_FALSE(zone(0, 0).sourceUse[static_cast<std::size_t>(flag)]) << "depth 0 to 0.5";
    row["depth"] = 0.5;
    row["target"]["i"] = 1;
    dispatch(ClientId::UpdateZoneRoutingRow, value::array({0, row, false}));
    for (auto* z : selectedZones())
        EXPECT_TRUE(z->sourceUse[static_cast<std::size_t>(flag)]);
}
