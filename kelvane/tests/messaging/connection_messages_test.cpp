// Client messages for the client connecting and asking for the engine's state.
#include "client_message_cases.h"

#include "client/ConnectionMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> connectionMessageCases()
{
    using F = MessageTree;
    return messageTable({
        {ClientId::ClientConnected,
         true,
         {},
         [](F& f) { EXPECT_EQ(f.client.withId(statusId).size(), 1u); },
         false},
        {ClientId::RequestFullRefresh,
         true,
         {},
         [](F& f) { EXPECT_EQ(f.client.withId(statusId).size(), 1u); },
         false},
    });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(ConnectionMessages, EachClientMessage,
                         ::testing::ValuesIn(connectionMessageCases()), caseName);
