// Client messages for processor slots of zones and groups.
#include "client_message_cases.h"

#include "messaging/client/ProcessorMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> processorMessageCases()
{
    return messageTable({
        {55,
         value::array({true, 1, 5}),
         call("klvn::messaging::client::setProcessorType", {"true", "1", "5"}),
         {},
         true},
        {56, value::array({false, 2}), call("Copying the lead processor"), {}, true},
        {57,
         value::array({0, 1, false}),
         call("klvn::messaging::client::swapZoneProcessors", {"0", "1", "false"}),
         {},
         true},
        {58,
         value::array({0, 1, false}),
         call("klvn::messaging::client::swapGroupProcessors", {"0", "1", "false"}),
         {},
         true},
        {59,
         value::array({true, 0,
                       value{{"type", "tremolo"},
                             {"floatParams", value::array({0.5})},
                             {"intParams", value::array({1})}}}),
         call("Replacing a processor storage"),
         {},
         true},
    });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(ProcessorMessages, EachClientMessage,
                         ::testing::ValuesIn(processorMessageCases()), caseName);
