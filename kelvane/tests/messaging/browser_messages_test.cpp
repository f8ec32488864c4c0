// Client messages for browser locations and sample previews.
#include "client_message_cases.h"

#include "messaging/client/BrowserMessages.h"
#include "voice/PreviewVoice.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> browserMessageCases()
{
    using F = MessageTree;
    return messageTable({},
                        {
                            {102,
                             arr({"/lib", true}),
                             call("klvn::browser::Browser::addBrowserLocation", {"'/lib'", "true"}),
                             {},
                             true},
                            {103,
                             "/lib",
                             call("klvn::browser::Browser::rescanBrowserLocation", {"'/lib'"}),
                             {},
                             false},
                            {104,
                             false,
                             {},
                             [](F& f)
                             {
                                 const auto refresh = f.client.withId(33);
                                 ASSERT_EQ(refresh.size(), 1u);
                                 EXPECT_EQ(refresh[0].object, value(true));
                             },
                             false},
                            {105,
                             "/lib",
                             call("klvn::browser::Browser::removeBrowserLocation", {"'/lib'"}),
                             {},
                             false},
                            {106,
                             arr({1, 0.5, value{{"type", "wav"}, {"path", "/s/p.wav"}}}),
                             {},
                             [](F& f)
                             {
                                 // A file that does not load is reported and starts nothing.
                                 const auto reports = f.reports();
                                 ASSERT_FALSE(reports.empty());
                                 EXPECT_EQ(reports.back(),
                                           "Sample file preview load failed for /s/p.wav");
                                 EXPECT_FALSE(f.e().previewVoice->isActive);
                             },
                             true,
                             false,
                             true},
                            {107,
                             arr({-1, 0}),
                             {},
                             [](F& f)
                             {
                                 const auto progress = f.client.withId(34);
                                 ASSERT_EQ(progress.size(), 1u);
                                 EXPECT_EQ(progress[0].object, arr({-1, 0}));
                             },
                             true},
                        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(BrowserMessages, EachClientMessage,
                         ::testing::ValuesIn(browserMessageCases()), caseName);
