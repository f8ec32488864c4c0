// Client messages for resolving and dropping missing samples.
#include "client_message_cases.h"

#include "messaging/client/MissingSampleMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> missingSampleMessageCases()
{
    return messageTable(
        {},
        {
            {123,
             arr({value{{"i", value{{"m", "0123456789abcdef0123456789abcdef"}}},
                        {"p", "/old/a.wav"},
                        {"m", false}},
                  "/new.wav"}),
             call("klvn::engine::MissingResolution::resolveSample", {"'/old/a.wav'", "'/new.wav'"}),
             {},
             true},
            // Items are resolved in list order; one from a container file from the chosen
            // container.
            {124,
             arr({arr({value{{"p", "/old/b.sf2"}, {"m", true}}, "/b.sf2"}),
                  arr({value{{"p", "/old/a.wav"}}, "/a.wav"})}),
             call("klvn::engine::MissingResolution::resolveFromContainer",
                  {"'/old/b.sf2'", "'/b.sf2'"}),
             {},
             false},
            {138, 2, call("klvn::engine::Engine::deleteZonesWithMissingSamples", {"2"}), {}, false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(MissingSampleMessages, EachClientMessage,
                         ::testing::ValuesIn(missingSampleMessageCases()), caseName);
