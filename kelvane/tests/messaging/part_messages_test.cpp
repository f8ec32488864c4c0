// Client messages for whole parts: copy, clear, configuration, names and activation.
#include "client_message_cases.h"

#include "messaging/client/PartMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> partMessageCases()
{
    return messageTable(
        {},
        {
            {89,
             3,
             {},
             [](MessageTree& f)
             {
                 const auto sent = f.client.withId(19);
                 ASSERT_EQ(sent.size(), 1u);
                 EXPECT_EQ(sent[0].object, (value{{"e", "p"}}));
             },
             false},
            // Nothing on the clipboard: nothing to paste.
            {90, 3, {}, [](MessageTree& f) { EXPECT_TRUE(f.client.snapshot().empty()); }, false},
            {91, 4, call("klvn::messaging::client::clearPart", {"4"}), {}, false},
            // The configuration arrives decoded: absent keys at their defaults, a route outside
            // the buses at -1.
            {121,
             arr({4, value{{"c", 2}, {"rt", 25}, {"lv", 0.5}}}),
             call("klvn::messaging::client::updatePartFullConfig",
                  {"4", "'{\"a\":true,\"c\":2,\"lv\":0.5,\"m\":false,\"mbr\":24,\"mps\":0,\"nexg\":"
                        "0,\"pan\":0.0,\"pv\":0,\"rt\":-1,\"s\":false,\"tun\":0.0,\"xps\":0}'"}),
             {},
             true},
            {122,
             arr({4, value{{"nm", "Strings"}, {"bl", "notes"}}}),
             call("klvn::messaging::client::UpdatePartNames", {"4", "'Strings'"}),
             {},
             true},
            {126, true, call("klvn::messaging::client::doActivateNextPart", {}), {}, false},
            {127, 5, call("klvn::messaging::client::doDeactivatePart", {"5"}), {}, false},
            {142, 6, call("klvn::engine::Engine::initializePart", {"6"}), {}, false},
            {143, 6, call("klvn::engine::Engine::duplicatePart", {"6"}), {}, false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(PartMessages, EachClientMessage, ::testing::ValuesIn(partMessageCases()),
                         caseName);

// Records inside the payloads that their readers refuse: reported, and nothing reaches the
// operation.
TEST_F(ClientMessageEmptyEngine, MalformedRecordsAreReportedAndChangeNothing)
{
    const std::vector<std::pair<std::int32_t, value>> cases{
        {121, arr({4, value{{"a", 1}}})},
        {121, arr({4, value{{"pv", "8"}}})},
        {121, arr({4, arr({})})},
        {122, arr({4, value{{"nm", 5}}})},
        {123, arr({value{{"m", 1}}, "/x.wav"})},
        {123, arr({value{{"i", value::object({})}}, "/x.wav"})},
        {124, arr({arr({value{{"p", "/a"}}, "/a.wav"}), arr({value{{"p", 5}}, "/b.wav"})})},
    };
    const auto before = state();
    for (const auto& [id, payload] : cases)
    {
        client.clear();
        dispatch(id, payload);
        const auto texts = reports();
        ASSERT_EQ(texts.size(), 1u) << id << " " << tao::json::to_string(payload);
        EXPECT_EQ(texts[0].find("not yet available"), std::string::npos)
            << id << " " << tao::json::to_string(payload) << ": " << texts[0];
        EXPECT_TRUE(state() == before) << id;
    }
}
