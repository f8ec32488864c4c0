// Client messages for requests for data sent back to the client.
#include "client_message_cases.h"

#include "client/RequestMessages.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
// Each row joins a message id and its payload to a check on what the client then holds, with
// replies picked out by numeric id, such as 28 for the zone list.
std::vector<MessageCase> requestMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {
            {ClientId::RequestPartStructure,
             0,
             {},
             [](F& f)
             {
                 const auto summary = f.client.withId(28);
                 // The assertion stops the check here, since indexing an empty result below would
                 // be undefined.
                 ASSERT_EQ(summary.size(), 1u);
                 ASSERT_EQ(summary[0].object.get_array().size(), 4u) << "every zone of part 0";
                 EXPECT_EQ(summary[0].object[3].at("a"), (value{{"p", 0}, {"g", 1}, {"z", 0}}));
             },
             false},
            {ClientId::RequestLeadZoneData,
             true,
             {},
             [](F& f) { EXPECT_EQ(f.client.withId(7).size(), 1u); },
             false},
            {ClientId::RequestEngineStructure,
             0,
             {},
             [](F& f) { EXPECT_EQ(f.client.withId(8).size(), 1u); },
             false},
        },
        {
            {ClientId::RequestSamplePath,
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
    // One group with one zone is enough for addr(0, 0, 0) to name a real zone; its variants are
    // then edited in place through the reference.
    auto& groups = m.engine->patch->parts[0]->groups;
    groups.push_back(std::make_unique<engine::Group>());
    groups[0]->zones.push_back(std::make_unique<engine::Zone>());
    auto& variants = groups[0]->zones[0]->variantData.variants;

    dispatch(ClientId::RequestSamplePath, arr({addr(0, 0, 0), 3})); // no active variant at all
    EXPECT_TRUE(client.snapshot().empty());

    // Variants 0 and 3 name two stored samples.
    auto& manager = *m.engine->sampleManager;
    for (const auto& [slot, path] : {std::pair{0, "/lib/first.wav"}, std::pair{3, "/lib/x.wav"}})
    {
        auto s = std::make_shared<sample::Sample>();
        // Both samples get the same MD5, so their ids can differ only through the path hash.
        s->id.setMD5("0123456789abcdef0123456789abcdef");
        s->id.setPathHash(path);
        s->path = path;
        manager.storeSample(s);
        variants[static_cast<std::size_t>(slot)].active = true;
        variants[static_cast<std::size_t>(slot)].sampleID = s->id;
    }
    // Slot 3 is active and gives its own path; 20, -1 and 5 name no variant activated here, so
    // they get the path of slot 0.
    const std::vector<std::pair<int, std::string>> requestedToPath{
        {3, "/lib/x.wav"}, {20, "/lib/first.wav"}, {-1, "/lib/first.wav"}, {5, "/lib/first.wav"}};
    for (const auto& [requested, path] : requestedToPath)
    {
        // Without this, the second pass would count two messages with id 45.
        client.clear();
        dispatch(ClientId::RequestSamplePath, arr({addr(0, 0, 0), requested}));
        const auto sent = client.withId(45);
        ASSERT_EQ(sent.size(), 1u) << requested;
        EXPECT_EQ(sent[0].object.get_string(), path) << requested;
    }
    // A variant whose sample is not stored sends nothing.
    variants[0].sampleID.md5[0] = 'z';
    client.clear();
    // Variant 0 is still active but its MD5 now starts with z, so no stored sample matches,
    // although the path hash is unchanged. The stored sample of variant 3 is not sent in its
    // place.
    dispatch(ClientId::RequestSamplePath, arr({addr(0, 0, 0), 0}));
    EXPECT_TRUE(client.snapshot().empty());
}
