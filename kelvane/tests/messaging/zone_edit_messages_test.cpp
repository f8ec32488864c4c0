// Client messages for edits of zones and their variants.
#include "client_message_cases.h"

#include "messaging/client/ZoneEditMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> zoneEditMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {
            {27,
             value::array({2, false, 144, 4, value{{"active", true}, {"pitchOffset", 3.5}}}),
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.zone(0, 0).variantData.variants[2].pitchOffset, 3.5f)
                     << "the lead zone's named variant, active or not";
                 EXPECT_EQ(f.zone(0, 1).variantData.variants[2].pitchOffset, 0.f)
                     << "an inactive variant of another zone";
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             },
             true},
            // The name changes on the serialization thread; the structure and the part's
            // mapping summary follow.
            {92,
             arr({addr(0, 0, 1), "Kick"}),
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.zone(0, 1).name, "Kick");
                 EXPECT_EQ(sentIds(f.client), (std::vector<std::int32_t>{8, 28}));
             },
             true,
             true,
             false,
             true},
            {29,
             value::array({true, false, 1, 2, 3, 4}),
             call("klvn::messaging::client::applyZoneDelta", {"true", "false", "1", "2", "3", "4"}),
             {},
             true},
            {31,
             value::array({0, true}),
             call("klvn::messaging::client::doNormalizeVariantAmplitude", {"(0,0,0)", "0", "true"}),
             {},
             true},
            {32,
             -1,
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.zone(0, 0).variantData.variants[0].normalizationAmplitude, 1.f);
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
                 EXPECT_EQ(f.client.withId(statusId).size(), 1u) << "full refresh";
             },
             false},
            {33,
             value::array({1, 0, true}),
             call("klvn::messaging::client::applyVariantRegionAction", {"1", "0", "true"}),
             {},
             true},
            {34,
             value::array({0, 100, 0, false}),
             call("klvn::messaging::client::shiftVariantMarker", {"0", "100", "0", "false"}),
             {},
             true},
            {35,
             0,
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.zone(0, 0).variantData.variants[0].pan, 0.7f)
                     << "variant 1 moved down";
                 EXPECT_FALSE(f.zone(0, 0).variantData.variants[0].active);
                 EXPECT_EQ(f.client.withId(statusId).size(), 1u);
             },
             false},
            // The lead zone's variant 2 is not in use, and nothing is on the clipboard.
            {36, 2, {}, [](F& f) { EXPECT_TRUE(f.client.snapshot().empty()); }, false},
            {37, 2, {}, [](F& f) { EXPECT_TRUE(f.client.snapshot().empty()); }, false},
        },
        {
            {139,
             arr({arr({addr(0, 0, 0)}), 1}),
             {},
             [](F& f) { EXPECT_EQ(f.e().undoHistory->undoStepCount(), 0u) << "no such zone"; },
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(ZoneEditMessages, EachClientMessage,
                         ::testing::ValuesIn(zoneEditMessageCases()), caseName);

TEST_F(ClientMessageTree, IgnoredIndicesChangeNothingAndSendNothing)
{
    const struct
    {
        std::int32_t id;
        value payload;
    } cases[] = {{11, 16},
                 {11, -1},
                 {30, -1},
                 {30, 16},
                 {31, value::array({16, true})},
                 {32, 16},
                 {35, -1},
                 {35, 16},
                 {12, value::array({0, true, 0})},
                 {12, value::array({16, true, 0})}};
    for (const auto& c : cases)
    {
        const auto before = state();
        dispatch(c.id, c.payload);
        EXPECT_EQ(state(), before) << "id " << c.id << " " << tao::json::to_string(c.payload);
    }
    EXPECT_TRUE(client.snapshot().empty());
}

TEST_F(ClientMessageTree, WithoutAValidLeadVariantAndLeadRequestsDoNothing)
{
    e().selectionManager->leadZone[0] = {0, 5, 0};
    e().selectionManager->leadGroup[0] = {0, 5, -1};
    const auto before = state();
    for (const auto id : {31, 32, 35})
        dispatch(id, id == 31 ? value::array({-1, true}) : value(0));
    dispatch(49, true);
    dispatch(50, true);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(client.snapshot().empty());
}

// Message 27: which variants of which zones take the written bytes. Every selected zone has
// variants 0 and 3 active; variant 2 is inactive everywhere and variant 1 of the lead holds pan
// 0.7.
TEST_F(ClientMessageTree, VariantFieldReachesTheEligibleVariantsOnly)
{
    using V = engine::Zone::SingleVariant;
    const auto at = [](auto member) { return static_cast<std::int64_t>(member); };
    const struct
    {
        const char* what;
        std::uint64_t variant;
        bool all;
        std::int64_t offset;
        std::uint64_t length;
        value variantValue;
        std::function<void(MessageTree&)> check;
    } cases[] = {
        {"amplitude to every active variant", 2, true, at(offsetof(V, amplitude)), 4,
         value{{"active", true}, {"amplitude", 0.25}},
         [](MessageTree& f)
         {
             const auto& lead = f.zone(0, 0).variantData.variants;
             EXPECT_EQ(lead[2].amplitude, 0.25f) << "the lead's named variant";
             EXPECT_EQ(lead[3].amplitude, 0.25f);
             EXPECT_EQ(lead[1].amplitude, 1.f) << "inactive";
             const auto& other = f.zone(0, 1).variantData.variants;
             EXPECT_EQ(other[0].amplitude, 0.25f);
             EXPECT_EQ(other[3].amplitude, 0.25f);
             EXPECT_EQ(other[2].amplitude, 1.f) << "named but inactive outside the lead";
         }},
        {"sample start stays in the lead's named variant", 3, true, at(offsetof(V, startSample)), 8,
         value{{"active", true}, {"startSample", 100}},
         [](MessageTree& f)
         {
             EXPECT_EQ(f.zone(0, 0).variantData.variants[3].startSample, 100);
             EXPECT_EQ(f.zone(0, 0).variantData.variants[0].startSample, -1);
             EXPECT_EQ(f.zone(0, 1).variantData.variants[3].startSample, -1);
         }},
        {"a run that clips the sample identity stays in the lead's named variant", 0, true,
         at(offsetof(V, sampleID)) + 4, 8,
         value{{"active", true}, {"id", value{{"m", "0123456789abcdef"}}}},
         [](MessageTree& f)
         {
             EXPECT_EQ(f.zone(0, 0).variantData.variants[0].sampleID.md5[4], '4');
             EXPECT_EQ(f.zone(0, 0).variantData.variants[3].sampleID.md5[4], '\0');
             EXPECT_EQ(f.zone(0, 1).variantData.variants[0].sampleID.md5[4], '\0');
         }},
        {"an inactive value writes the member's default", 1, false, at(offsetof(V, pan)), 4,
         value{{"active", false}, {"pan", 0.3}},
         [](MessageTree& f) { EXPECT_EQ(f.zone(0, 0).variantData.variants[1].pan, 0.f); }},
        {"variant 16 names no slot", 16, false, at(offsetof(V, pan)), 4,
         value{{"active", true}, {"pan", 0.3}},
         [](MessageTree& f)
         {
             for (auto* z : f.selectedZones())
                 for (const auto& v : z->variantData.variants)
                     EXPECT_NE(v.pan, 0.3f);
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u) << "the step is still stored";
         }},
    };
    for (const auto& c : cases)
    {
        MessageTree f;
        for (auto* z : f.selectedZones())
        {
            z->variantData.variants[0].active = true;
            z->variantData.variants[3].active = true;
        }
        f.dispatch(
            27, value::array({value(c.variant), c.all, c.offset, value(c.length), c.variantValue}));
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(f.reports().empty());
        c.check(f);
    }
}

TEST_F(ClientMessageTree, VariantFieldOutsideTheRecordLogsAndChangesNothing)
{
    const struct
    {
        std::int64_t offset;
        std::uint64_t length;
        const char* logged;
    } cases[] = {{-1, 4, "Invalid field offset/size in doUpdateVariantField: -1/4"},
                 {0, 161, "Invalid field offset/size in doUpdateVariantField: 0/161"},
                 {152, 16, "Invalid field offset/size in doUpdateVariantField: 152/16"},
                 {8, std::numeric_limits<std::uint64_t>::max(),
                  "Invalid field offset/size in doUpdateVariantField: 8/18446744073709551615"}};
    for (const auto& c : cases)
    {
        const auto before = state();
        dispatch(27, value::array({0, true, c.offset, value(c.length), value{{"active", true}}}));
        EXPECT_EQ(state(), before) << c.logged;
        EXPECT_NE(getFullLog().find(c.logged), std::string::npos) << c.logged;
    }
    EXPECT_TRUE(client.snapshot().empty());
}

// A record that fails its reader is reported and nothing is recorded or written.
TEST_F(ClientMessageTree, MalformedVariantOrProcessorRecordIsReportedAndChangesNothing)
{
    const struct
    {
        std::int32_t id;
        value payload;
        const char* report; // null: a type error, whose text is the library's own
    } cases[] = {
        {27, value::array({0, false, 152, 4, value{{"active", 1}}}), nullptr},
        {27, value::array({0, false, 152, 4, value{{"active", true}, {"pan", "left"}}}),
         "invalid json type 'string' for conversion to number"},
        {27, value::array({0, false, 152, 4, value::array({})}), nullptr},
        {59, value::array({true, 0, value{{"type", "tremolo"}}}),
         "JSON object key \"floatParams\" not found"},
        {59, value::array({true, 0, value{{"type", 3}}}), "for conversion to std::string"},
    };
    for (const auto& c : cases)
    {
        client.clear();
        const auto before = state();
        dispatch(c.id, c.payload);
        const auto texts = reports();
        ASSERT_EQ(texts.size(), 1u) << tao::json::to_string(c.payload);
        if (c.report)
        {
            EXPECT_NE(texts[0].find(c.report), std::string::npos) << texts[0];
        }
        EXPECT_EQ(state(), before) << tao::json::to_string(c.payload);
    }
}
