// Client messages for rows of the zone and group modulation matrices.
#include "client_message_cases.h"

#include "messaging/client/ModulationMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> modulationMessageCases()
{
    using F = MessageTree;
    return messageTable({
        {41,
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
        {42,
         value::array({true, 0, 1, false}),
         call("klvn::messaging::client::reorderModRow", {"true", "0", "1", "false"}),
         {},
         true},
        {43,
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
                         ::testing::ValuesIn(modulationMessageCases()), caseName);

TEST_F(ClientMessageTree, RoutingRowOutsideTheTableIsLoggedAndChangesNothing)
{
    const auto before = state();
    dispatch(41, value::array({18, routingRowPayload(), true}));
    dispatch(43, value::array({-1, routingRowPayload(), true}));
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
