// The data cache's refresh from engine data: callbacks, discrete fields read by their size and
// the half-open range of replaced bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connectors/KLVNEditorDataCache.h"
#include "connectors/PayloadDataAttachment.h"
#include "utils/Logging.h"

namespace
{
using namespace klvn::ui::connectors;

// The fields have sizes 1, 2, 4 and 4 so that a read of the wrong width shows. Their addresses in
// the cached copy are the keys under which the tests subscribe.
struct Output
{
    std::int8_t mode{0};
    std::int16_t routing{0};
    float level{0.f};
    float pan{0.f};
};

ParamMetaData range(float lo, float hi)
{
    ParamMetaData md;
    md.minimum = lo;
    md.maximum = hi;
    return md;
}

TEST(EditorDataCache, EngineDataRefreshesWhatIsBoundInsideTheRangeOnly)
{
    klvn::ui::app::KLVNEditorDataCache cache;
    Output cached;
    // Widgets bound to the same fields of another copy show what the cache refreshes.
    Output shown;
    // The attachments write to the shown copy while the subscriptions below use addresses in the
    // cached one. A change in an attachment's value can therefore come only from the cache's
    // refresh.
    DiscretePayloadDataAttachment<Output, std::int8_t> mode(range(-1, 3), shown.mode);
    DiscretePayloadDataAttachment<Output, std::int16_t> routing(range(-1, 9), shown.routing);
    PayloadDataAttachment<Output> level(range(0, 1), shown.level);
    PayloadDataAttachment<Output> pan(range(-1, 1), shown.pan);
    cache.addDiscreteSubscription(&cached.mode, 1, &mode);
    cache.addDiscreteSubscription(&cached.routing, 2, &routing);
    cache.addContinuousSubscription(&cached.level, 4, &level);
    cache.addContinuousSubscription(&cached.pan, 4, &pan);
    std::vector<int> calls;
    // Two callbacks on one field: both have to run, in the order they were added, which the
    // recorded numbers show.
    cache.addNotificationCallback(&cached.mode, [&] { calls.push_back(1); });
    cache.addNotificationCallback(&cached.mode, [&] { calls.push_back(2); });
    cache.addNotificationCallback(&cached.pan, [&] { calls.push_back(3); });

    cached.mode = static_cast<std::int8_t>(0xFF);
    cached.routing = 7;
    cached.level = 0.5f;
    cached.pan = -0.5f;
    // Up to, not including, the pan field.
    cache.fireAllNotificationsBetween(&cached, &cached.pan);
    EXPECT_EQ(mode.getValue(), -1) << "a 1-byte 0xFF is -1";
    EXPECT_EQ(routing.getValue(), 7);
    EXPECT_EQ(level.getValue(), 0.5f);
    EXPECT_EQ(pan.getValue(), 0.f) << "the field at the range's end is not refreshed";
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    // The whole struct is covered this time, so pan is refreshed at last and callbacks 1 and 2 run
    // a second time before 3.
    cache.payloadUpdated(&cached, sizeof(cached));
    EXPECT_EQ(pan.getValue(), -0.5f);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2, 3}));
}

TEST(EditorDataCache, AWidgetThatGoesIsNoLongerRefreshed)
{
    klvn::ui::app::KLVNEditorDataCache cache;
    Output cached;
    Output shownA;
    Output shownB;
    auto a = std::make_unique<PayloadDataAttachment<Output>>(range(0, 1), shownA.level);
    PayloadDataAttachment<Output> b(range(0, 1), shownB.level);
    cache.addContinuousSubscription(&cached.level, 4, a.get());
    cache.addContinuousSubscription(&cached.level, 4, &b);
    // A float is bound by its four bytes; a subscription with size 2 must not be kept at all.
    cache.addContinuousSubscription(&cached.pan, 2, &b);
    EXPECT_TRUE(cache.continuousSubscribers(&cached.pan).empty()) << "size 2 leaves nothing";
    // The cache holds a plain pointer to this attachment. Its destruction has to end the
    // subscription, or the refresh two lines on would go through a dangling pointer.
    a.reset();
    cached.level = 0.75f;
    cache.payloadUpdated(&cached, sizeof(cached));
    EXPECT_EQ(b.getValue(), 0.75f);
    EXPECT_EQ(cache.continuousSubscribers(&cached.level).size(), 1u);
}
TEST(EditorDataCache, AFieldBoundAtTwoSizesIsReadAtTheLaterOneAndSaysSo)
{
    klvn::ui::app::KLVNEditorDataCache cache;
    Output cached;
    Output shown;
    DiscretePayloadDataAttachment<Output, std::int16_t> narrow(range(-1, 999), shown.routing);
    DiscretePayloadDataAttachment<Output, std::int16_t> wide(range(-1, 999), shown.routing);
    // Counts the warning's occurrences in the process's log. Other tests may have logged it
    // already, so the check compares counts before and after instead of expecting exactly one.
    const auto warnings = []
    {
        const auto log = klvn::getFullLog();
        const std::string text = "Configuration in add subscription varied size 2";
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    const auto before = warnings();
    // The size belongs to the field and not to the subscriber: after the second call the first
    // attachment is read with two bytes as well and gets 256, not 0.
    cache.addDiscreteSubscription(&cached.routing, 1, &narrow);
    cache.addDiscreteSubscription(&cached.routing, 2, &wide);
    EXPECT_EQ(warnings(), before + 1);
    cached.routing = 256; // 0x0100: its low byte alone reads 0
    cache.payloadUpdated(&cached, sizeof(cached));
    EXPECT_EQ(narrow.getValue(), 256);
    EXPECT_EQ(wide.getValue(), 256);
}
} // namespace
