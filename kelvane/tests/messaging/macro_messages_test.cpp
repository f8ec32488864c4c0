// Client messages for part macros.
#include "client_message_cases.h"

#include "messaging/client/MacroMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> macroMessageCases()
{
    return messageTable(
        {}, {
                {111,
                 arr({2, 3, value{{"v", 0.25}, {"nm", "Cutoff"}}}),
                 call("klvn::messaging::client::updateMacroFullStateApply", {"2", "3"}),
                 {},
                 true},
                {112,
                 arr({2, 3, 0.75}),
                 call("klvn::messaging::client::updateMacroValue", {"2", "3", "0.75"}),
                 {},
                 true},
                {117,
                 arr({true, 1, 15}),
                 call("klvn::messaging::client::doMacroBeginEndEdit", {"true", "1", "15"}),
                 {},
                 true},
            });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(MacroMessages, EachClientMessage, ::testing::ValuesIn(macroMessageCases()),
                         caseName);
