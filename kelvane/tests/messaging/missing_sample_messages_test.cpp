// Client messages for resolving and dropping missing samples.
#include "client_message_cases.h"

#include "client/MissingSampleMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> missingSampleMessageCases()
{
    return messageTable(
        {},
        {
            // A chosen file that does not load: the sample manager reports it, the status names
            // the file, and the resolution ends with one full refresh.
            {ClientId::ApplyMissingResolution,
             arr({value{{"i", value{{"m", "0123456789abcdef0123456789abcdef"}}},
                        {"p", "/old/a.wav"},
                        {"m", false}},
                  "/new.wav"}),
             {},
             [](MessageTree& f)
             {
                 EXPECT_EQ(f.reportTitles(), std::vector<std::string>{"Sample Load Failed"});
                 const auto status = f.client.withId(3);
                 ASSERT_EQ(status.size(), 1u);
                 EXPECT_EQ(status[0].object, arr({-1, "Resolving /new.wav"}));
                 EXPECT_EQ(f.client.withId(37).size(), 1u);
             },
             true,
             true,
             true},
            // Items are resolved in list order; one from a container file from the chosen
            // container, which must be an SF2 file.
            {ClientId::ApplyMissingResolutions,
             arr({arr({value{{"p", "/old/b.sf2"}, {"m", true}}, "/b.sfz"}),
                  arr({value{{"p", "/old/a.wav"}}, "/a.wav"})}),
             {},
             [](MessageTree& f)
             {
                 EXPECT_EQ(f.reportTitles(),
                           (std::vector<std::string>{"Unable to resolve missing with multifile",
                                                     "Sample Load Failed"}));
                 const auto status = f.client.withId(3);
                 ASSERT_EQ(status.size(), 3u);
                 EXPECT_EQ(status[0].object, arr({1, "Applying missing resolution"}));
                 EXPECT_EQ(status[1].object, arr({-1, "Resolving /a.wav"}));
                 EXPECT_EQ(status[2].object, arr({0, ""}));
             },
             false,
             true,
             true},
            // No zone plays a missing sample: nothing to delete, no undo step.
            {ClientId::DeleteZonesWithMissingSamples,
             2,
             {},
             [](MessageTree& f) { EXPECT_EQ(f.e().undoHistory->undoStepCount(), 0u); },
             false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(MissingSampleMessages, EachClientMessage,
                         ::testing::ValuesIn(missingSampleMessageCases()), caseName);
