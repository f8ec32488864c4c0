// The idle hover: when it fires and ends for a hovered widget, that only hovered widgets count
// down, the end an owner schedules, and the shared timer's life. Ticks are run by hand.
#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "widget_test_support.h"

using namespace widget_test;
using nxa::jucegui::components::ContinuousParamEditor;
using nxa::jucegui::components::WithIdleTimer;

namespace
{
// Start and end callbacks are written to one list, so the tests can check their order as well as
// their number.
struct Hovered : ::testing::Test
{
    void SetUp() override
    {
        editor.setBounds(0, 0, 40, 40);
        editor.onIdleHover = [this] { events.push_back("hover"); };
        editor.onIdleHoverEnd = [this] { events.push_back("end"); };
    }
    // Each call stands for one period of the shared timer, 50 ms, so a delay of 100 ms takes two
    // ticks and no test has to wait.
    static void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            WithIdleTimer::tickAll();
    }
    ContinuousParamEditor editor{ContinuousParamEditor::VERTICAL};
    std::vector<std::string> events;
};
using Events = std::vector<std::string>;
} // namespace

// A real move ends the running hover and restarts the full delay, so two more ticks are needed
// before it fires again. Leaving the widget ends it for good.
TEST_F(Hovered, FiresOnceOnTheSecondTickAndAMoveEndsItAndCountsAgain)
{
    editor.mouseEnter(mouseAt(editor, 5, 5, {}));
    ticks(1);
    EXPECT_TRUE(events.empty()) << "50 ms in, the 100 ms delay is still running";
    ticks(1);
    EXPECT_EQ(events, Events{"hover"});
    ticks(5);
    EXPECT_EQ(events, Events{"hover"}) << "once";
    editor.mouseMove(mouseAt(editor, 6, 5, {}));
    EXPECT_EQ(events, (Events{"hover", "end"}));
    editor.mouseMove(mouseAt(editor, 6, 5, {}));
    EXPECT_EQ(events.size(), 2u) << "the same position changes nothing";
    ticks(2);
    EXPECT_EQ(events, (Events{"hover", "end", "hover"}));
    editor.mouseExit(mouseAt(editor, 50, 5, {}));
    EXPECT_EQ(events, (Events{"hover", "end", "hover", "end"}));
    ticks(4);
    EXPECT_EQ(events.size(), 4u);
}

// The fields are set as if a hover were running, but no mouseEnter came, so the ticks must pass
// this widget by.
TEST_F(Hovered, AWidgetNeverHoveredNeverFiresWhateverItsCountdowns)
{
    editor.idleTimeMS = 50;
    editor.idleEndCountdown = 50;
    editor.idleHoverActive = true;
    ticks(3);
    EXPECT_TRUE(events.empty());
}

TEST_F(Hovered, AnOwnerFiredHoverEndsByItselfAndAnEndWithoutAFiredHoverCallsNothing)
{
    editor.mouseEnter(mouseAt(editor, 5, 5, {}));
    // The hover fires at once and its end is scheduled 1000 ms later, which is 1000 / 50 = 20
    // ticks.
    editor.fireIdleHoverFor(1000);
    EXPECT_EQ(events, Events{"hover"});
    ticks(19);
    EXPECT_EQ(events, Events{"hover"});
    ticks(1);
    EXPECT_EQ(events, (Events{"hover", "hover", "end"}))
        << "both countdowns run out on the twentieth tick: the hover, then its end";
    EXPECT_FALSE(editor.idleHoverActive);

    events.clear();
    // The end countdown of 100 ms runs out within the three ticks, but with no hover active there
    // is nothing to end.
    editor.idleHoverActive = false;
    editor.idleTimeMS = 0;
    editor.idleEndCountdown = 100;
    ticks(3);
    EXPECT_TRUE(events.empty());
}

TEST(IdleTimer, LivesWithTheWidgetsAndADestroyedHoveredWidgetLeavesTheSet)
{
    // This holds only if no widget from an earlier test is still alive.
    EXPECT_FALSE(WithIdleTimer::sharedTimerExists());
    int fired = 0;
    {
        ContinuousParamEditor a{ContinuousParamEditor::VERTICAL};
        EXPECT_TRUE(WithIdleTimer::sharedTimerExists());
        auto b = std::make_unique<ContinuousParamEditor>(ContinuousParamEditor::VERTICAL);
        b->onIdleHover = [&] { ++fired; };
        b->mouseEnter(mouseAt(*b, 1, 1, {}));
        // The widget is destroyed while hovered. If it stayed in the hovered set, the next tick
        // would use a dangling pointer; widget a keeps the timer running so that the ticks still
        // mean something.
        b.reset();
        WithIdleTimer::tickAll();
        WithIdleTimer::tickAll();
        EXPECT_TRUE(WithIdleTimer::sharedTimerExists());
    }
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(WithIdleTimer::sharedTimerExists()) << "the last widget stopped it";
    // After the timer has been stopped, a new widget must be able to start it again.
    ContinuousParamEditor again{ContinuousParamEditor::VERTICAL};
    EXPECT_TRUE(WithIdleTimer::sharedTimerExists());
}
