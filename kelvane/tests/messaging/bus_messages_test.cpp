// Client messages for part and bus effects and bus sends.
#include "client_message_cases.h"

#include "messaging/client/BusMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> busMessageCases()
{
    return messageTable(
        {
            {60,
             value::array({0, 0, 0, 1, 0}),
             call("klvn::messaging::client::swapPartEffects", {"0", "0", "0", "1", "0"}),
             {},
             true},
            {61,
             value::array({1, 0, 2, 0, 0}),
             call("klvn::messaging::client::swapBusEffects", {"1", "0", "2", "0", "0"}),
             {},
             true},
        },
        {
            {99,
             arr({-1, 2, 1, 7}),
             call("klvn::messaging::client::setBusEffectToType", {"-1", "2", "1", "7"}),
             {},
             true},
            {100, // a version-1 phaser arrives upgraded
             arr({17, 0, 2,
                  value{{"t", "phaser"},
                        {"p", arr({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0})},
                        {"streamingVersion", 1}}}),
             call("klvn::messaging::client::setBusEffectStorage", {"17", "0", "2", "'phaser v2'"}),
             {},
             true},
            {101,
             arr({3, value{{"mute", true}, {"level", 0.5}, {"pluginOutputBus", 2}}}),
             call("klvn::messaging::client::setBusSendStorage",
                  {"3", "'level 0.5 pan 0 output 2 mute'"}),
             {},
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(BusMessages, EachClientMessage, ::testing::ValuesIn(busMessageCases()),
                         caseName);

TEST_F(ClientMessageEmptyEngine, MalformedBusStoragesAreRefusedWhileDecoding)
{
    const auto storages = [](engine::Engine& e)
    {
        std::vector<value> out;
        e.patch->busses.forEachBus(
            [&](engine::Bus& b)
            {
                out.push_back(json::busSendStorageToJson(b.busSendStorage));
                out.push_back(json::busEffectStorageArrayToJson(b.busEffectStorage));
            });
        return out;
    };
    const std::pair<std::int32_t, value> cases[] = {
        {100, arr({0, -1, 1, value{{"t", "reverb1"}, {"p", arr({1, "x"})}}})},
        {100, arr({0, -1, 1, value{{"t", 4}}})},
        {100, arr({0, -1, 1, "reverb1"})},
        {101, arr({3, value{{"mute", 1}}})},
        {101, arr({3, value{{"auxLocation", arr({value::object({}), "pre_fx"})}}})},
        {101, arr({3, value{{"pluginOutputBus", "main"}}})},
    };
    const auto before = storages(*m.engine);
    for (const auto& [id, payload] : cases)
    {
        client.clear();
        dispatch(id, payload);
        const auto what = tao::json::to_string(payload);
        const auto sent = client.snapshot();
        ASSERT_EQ(sent.size(), 1u) << what;
        EXPECT_EQ(sent[0].id, reportId) << what;
        EXPECT_EQ(sent[0].object.get_array().at(0), value(0)) << what << ": an error";
        EXPECT_EQ(reports()[0].find("not yet available"), std::string::npos) << what;
    }
    EXPECT_EQ(storages(*m.engine), before);
}
