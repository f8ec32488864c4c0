// Client messages for requests for data sent back to the client.
#include "client_message_cases.h"

#include "messaging/client/RequestMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> requestMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {
            {30,
             0,
             {},
             [](F& f)
             {
                 const auto summary = f.client.withId(28);
                 ASSERT_EQ(summary.size(), 1u);
                 ASSERT_EQ(summary[0].object.get_array().size(), 4u) << "every zone of part 0";
                 EXPECT_EQ(summary[0].object[3].at("a"), (value{{"p", 0}, {"g", 1}, {"z", 0}}));
             },
             false},
            {50, true, {}, [](F& f) { EXPECT_EQ(f.client.withId(7).size(), 1u); }, false},
            {51, 0, {}, [](F& f) { EXPECT_EQ(f.client.withId(8).size(), 1u); }, false},
        },
        {
            {144,
             arr({addr(0, 0, 0), 20}),
             {},
             [](F& f) { EXPECT_TRUE(f.client.snapshot().empty()); },
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(RequestMessages, EachClientMessage,
                         ::testing::ValuesIn(requestMessageCases()), caseName);

TEST_F(ClientMessageEmptyEngine, SamplePathFallsBackToTheFirstVariant)
{
    auto& groups = m.engine->patch->parts[0]->groups;
    groups.push_back(std::make_unique<engine::Group>());
    groups[0]->zones.push_back(std::make_unique<engine::Zone>());
    auto& variants = groups[0]->zones[0]->variantData.variants;

    dispatch(144, arr({addr(0, 0, 0), 3})); // no active variant at all
    EXPECT_TRUE(client.snapshot().empty());

    variants[0].active = true;
    variants[3].active = true;
    const std::vector<std::pair<int, int>> requestedToUsed{{3, 3}, {20, 0}, {-1, 0}, {5, 0}};
    for (const auto& [requested, used] : requestedToUsed)
    {
        reached.reset();
        run(144, arr({addr(0, 0, 0), requested}));
        EXPECT_EQ(reached,
                  call("klvn::sample::SampleManager::getSample", {"(0,0,0)", std::to_string(used)}))
            << requested;
    }
}
