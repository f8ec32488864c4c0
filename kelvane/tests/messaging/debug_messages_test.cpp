// Client messages for debug dumps and test reports.
#include "client_message_cases.h"

#include "client/DebugMessages.h"
#include "json_records/StreamContext.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> debugMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {},
        {
            {ClientId::DebugAction,
             "dump",
             {},
             [](F&)
             { EXPECT_NE(getFullLog().find("Unknown debug action dump"), std::string::npos); },
             false},
            {ClientId::RaiseDebugMessageBox,
             3,
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.reportTitles(),
                           (std::vector<std::string>{"A Dummy Error 0", "A Dummy Error 1",
                                                     "A Dummy Error 2"}));
             },
             false,
             false,
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(DebugMessages, EachClientMessage, ::testing::ValuesIn(debugMessageCases()),
                         caseName);

TEST_F(ClientMessageEmptyEngine, DebugDumpsRestoreTheStreamPurpose)
{
    json::streamContext().reason = json::StreamReason::PART;
    dispatch(ClientId::DebugAction, "pretty_json_daw");
    EXPECT_EQ(json::streamContext().reason, json::StreamReason::PART);
    EXPECT_NE(getFullLog().find("Non-pretty engine state size "), std::string::npos);
    json::streamContext().reason = json::StreamReason::IN_PROCESS;
}
