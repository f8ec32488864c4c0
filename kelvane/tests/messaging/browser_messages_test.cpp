// Client messages for browser locations and sample previews.
#include "client_message_cases.h"

#include <filesystem>

#include "browser/BrowserDB.h"
#include "client/BrowserMessages.h"
#include "voice/PreviewVoice.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
// Each row pairs a message id and payload with a check that looks at what the message left behind:
// stored locations in browserDB, messages recorded by the client, or reports. The table is built
// while GoogleTest registers its parameters, before a fixture exists, so the checks capture
// nothing and reach the engine only through the MessageTree passed to them. The rescan row's check
// has no expectation of its own and only waits for the database to become idle.
std::vector<MessageCase> browserMessageCases()
{
    using F = MessageTree;
    return messageTable({},
                        {
                            {ClientId::AddBrowserDeviceLocation,
                             arr({"/lib", false}),
                             {},
                             [](F& f)
                             {
                                 auto& db = *f.e().browserDB;
                                 // The wait must come before the read, so that the list is fetched
                                 // once the database has finished its pending work.
                                 db.waitUntilIdle();
                                 const auto stored = db.getBrowserLocations();
                                 // A fatal assertion, because stored[0] below would be out of
                                 // bounds on an empty list. A location stored twice fails here
                                 // too.
                                 ASSERT_EQ(stored.size(), 1u);
                                 EXPECT_EQ(stored[0].first, std::filesystem::path("/lib"));
                             },
                             true},
                            {ClientId::RescanBrowserLocation,
                             "/no/such/library",
                             {},
                             [](F& f) { f.e().browserDB->waitUntilIdle(); },
                             false},
                            {ClientId::RequestBrowserUpdate,
                             false,
                             {},
                             [](F& f)
                             {
                                 const auto refresh = f.client.withId(33);
                                 ASSERT_EQ(refresh.size(), 1u);
                                 // The reply is not an echo: the request carries false and the
                                 // message with id 33 must carry true.
                                 EXPECT_EQ(refresh[0].object, value(true));
                             },
                             false},
                            {ClientId::RemoveBrowserDeviceLocation,
                             "/lib",
                             {},
                             [](F& f)
                             {
                                 auto& db = *f.e().browserDB;
                                 db.waitUntilIdle();
                                 // The whole list must be empty, so a leftover location other than
                                 // /lib fails as well.
                                 EXPECT_TRUE(db.getBrowserLocations().empty());
                             },
                             false},
                            {ClientId::PreviewBrowserSample,
                             arr({1, 0.5, value{{"type", "wav"}, {"path", "/s/p.wav"}}}),
                             {},
                             [](F& f)
                             {
                                 // A file that does not load is reported and starts nothing.
                                 const auto reports = f.reports();
                                 // Stops the check here when nothing was reported, since back() on
                                 // an empty vector is undefined.
                                 ASSERT_FALSE(reports.empty());
                                 // Only the latest report is compared, so earlier ones are
                                 // tolerated. The path in the text is the payload's "path" field.
                                 EXPECT_EQ(reports.back(),
                                           "Sample file preview load failed for /s/p.wav");
                                 EXPECT_FALSE(f.e().previewVoice->isActive);
                             },
                             true,
                             false,
                             true},
                            {ClientId::BrowserWorkerStatus,
                             arr({-1, 0}),
                             {},
                             [](F& f)
                             {
                                 const auto progress = f.client.withId(34);
                                 ASSERT_EQ(progress.size(), 1u);
                                 // Unlike the update request, the payload comes back unchanged:
                                 // [-1, 0] in, [-1, 0] out, in a single message with id 34.
                                 EXPECT_EQ(progress[0].object, arr({-1, 0}));
                             },
                             true},
                        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(BrowserMessages, EachClientMessage,
                         ::testing::ValuesIn(browserMessageCases()), caseName);
