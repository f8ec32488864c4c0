// Reference counting, colours, control values and the stepped clock.

#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{

using namespace VSTGUI;
using namespace toolkit_test;

// Tests the toolkit's basic objects without opening a frame: who holds references, how colours and
// control values treat values out of range, when timers fire and where menu entries land. Leaks
// are found by comparing the count of live objects before and after a scope. Time moves only when
// a test advances the stepped clock, so the timer results don't depend on the machine's speed.
TEST(ToolkitObjects, ContainersAdoptAndSharedPointersShareTheirViews)
{
    const auto before = CBaseObject::liveObjects();
    {
        auto root = makeOwned<CViewContainer>(CRect(0, 0, 100, 100));
        auto* adopted = new CView(CRect(0, 0, 10, 10));
        root->addView(adopted);
        // The container took over the reference made by new, so the count is still 1 rather than
        // 2.
        EXPECT_EQ(adopted->getNbReference(), 1);
        SharedPointer<CView> held = adopted;
        EXPECT_EQ(adopted->getNbReference(), 2);
        root->removeView(adopted);
        EXPECT_EQ(held->getNbReference(), 1) << "the member outlives the container's reference";
        auto* nested = new CViewContainer(CRect(10, 10, 50, 50));
        nested->addView(new CView(CRect(0, 0, 5, 5)));
        root->addView(nested);
        // The copy raises the count to 2, shared with held. Moving it hands the reference on
        // without counting, so the count stays at 2 and the source is empty.
        SharedPointer<CView> copy = held;
        SharedPointer<CView> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved->getNbReference(), 2);
    }
    // The inner scope has released its pointers by now. Freeing the root must also have freed the
    // nested container and its child.
    EXPECT_EQ(CBaseObject::liveObjects(), before);
}

TEST(ToolkitObjects, HsvConversionRoundTripsAndMatchesKnownColours)
{
    struct Case
    {
        CColor color;
        double h, s, v;
    };
    const Case cases[] = {
        {{255, 0, 0}, 0, 1, 1},
        {{0, 255, 0}, 120, 1, 1},
        {{0, 0, 255}, 240, 1, 1},
        {{255, 255, 0}, 60, 1, 1},
        {{128, 128, 128}, 0, 0, 128 / 255.0},
        {{255, 0, 128}, 329.88, 1, 1},
    };
    for (const auto& c : cases)
    {
        double h = 0, s = 0, v = 0;
        c.color.toHSV(h, s, v);
        EXPECT_NEAR(h, c.h, 0.01);
        EXPECT_NEAR(s, c.s, 1e-9);
        EXPECT_NEAR(v, c.v, 1e-9);
        CColor back(0, 0, 0, 77);
        back.fromHSV(h, s, v);
        EXPECT_EQ(back, CColor(c.color.red, c.color.green, c.color.blue, 77))
            << "alpha is left alone";
    }
    CColor odd;
    // Without saturation the hue has no effect, so even NaN must give grey; 0.5 * 255 is 127.5 and
    // rounds to 128.
    odd.fromHSV(std::numeric_limits<double>::quiet_NaN(), 0, 0.5);
    EXPECT_EQ(odd, CColor(128, 128, 128));
    CColor normalized;
    // 0.4 * 255 is 102, 2 is held at 255, and NaN becomes 0.
    normalized.setNormRed(0.4);
    normalized.setNormGreen(2);
    normalized.setNormBlue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(normalized, CColor(102, 255, 0));
}

TEST(ToolkitObjects, ControlValuesStayInRangeAndEditsNest)
{
    RecordingListener listener;
    auto control = makeOwned<CControl>(CRect(0, 0, 10, 10), &listener, 7);
    control->setMin(-2);
    control->setMax(6);
    struct Case
    {
        float set;
        float value;
        float normalized;
    };
    // The range from -2 to 6 is 8 wide, so 3 is normalized to 5 / 8 = 0.625. NaN falls to the
    // minimum and infinity to the maximum.
    const Case cases[] = {{3, 3, 0.625f},
                          {10, 6, 1},
                          {-9, -2, 0},
                          {std::numeric_limits<float>::quiet_NaN(), -2, 0},
                          {std::numeric_limits<float>::infinity(), 6, 1}};
    for (const auto& c : cases)
    {
        control->setValue(c.set);
        EXPECT_EQ(control->getValue(), c.value);
        EXPECT_FLOAT_EQ(control->getValueNormalized(), c.normalized);
    }
    control->setValueNormalized(0.5f);
    EXPECT_EQ(control->getValue(), 2);
    // Lowering the maximum leaves the stored 2 alone until bounceValue pulls it to 1. The second
    // call has nothing to correct and returns false.
    control->setMax(1);
    EXPECT_TRUE(control->bounceValue());
    EXPECT_EQ(control->getValue(), 1);
    EXPECT_FALSE(control->bounceValue());

    // Nested edits report the outermost begin and end alone, and the surplus third endEdit adds
    // nothing.
    control->beginEdit();
    control->beginEdit();
    control->endEdit();
    control->endEdit();
    control->endEdit();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"begin 7", "end 7"}));

    listener.events.clear();
    control->setDefaultValue(0);
    // A plain left click doesn't reset; the control key must be held, and the reset is reported as
    // a full edit.
    EXPECT_FALSE(control->checkDefaultValue(kLButton));
    EXPECT_TRUE(control->checkDefaultValue(kLButton | kControl));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"begin 7", "value 7 0.000000", "end 7"}));
}

TEST(ToolkitObjects, SteppedTimersFireOnTheirIntervalAndStopFromTheirCallback)
{
    SeamScope seams;
    int fast = 0, once = 0;
    auto ticking = owned(new CVSTGUITimer([&](CVSTGUITimer*) { ++fast; }, 10));
    auto oneShot = owned(new CVSTGUITimer(
        [&](CVSTGUITimer* t)
        {
            ++once;
            t->stop();
        },
        3, false));
    seams.clock.advance(9);
    EXPECT_EQ(fast, 0);
    seams.clock.advance(1);
    EXPECT_EQ(fast, 1);
    oneShot->start();
    // The clock goes from 10 to 35: the fast timer fires at 20 and 30, making 3, while the other
    // fires at 13 and stops itself.
    seams.clock.advance(25);
    EXPECT_EQ(fast, 3);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(oneShot->isRunning());
    ticking = nullptr; // a deleted timer leaves the clock
    EXPECT_EQ(seams.clock.runningCount(), 0u);
    seams.clock.advance(50);
    EXPECT_EQ(fast, 3);
}

TEST(ToolkitObjects, MenuEntriesInsertAtAnIndexOrAppend)
{
    auto menu = makeOwned<COptionMenu>(CRect(0, 0, 50, 20));
    menu->addEntry("b");
    menu->addEntry("a", 0);
    // An index past the end appends, and the title "-" makes the entry a separator. The list is
    // then a, b and the separator, before shared goes in at 1.
    menu->addEntry("-", 99);
    auto shared = makeOwned<CMenuItem>("shared");
    menu->addEntry(shared, 1);
    // An item passed in by shared pointer is shared with the menu, not taken from the caller.
    EXPECT_EQ(shared->getNbReference(), 2);
    ASSERT_EQ(menu->getNbEntries(), 4);
    EXPECT_EQ(menu->getEntry(0)->getTitle(), "a");
    EXPECT_EQ(menu->getEntry(1)->getTitle(), "shared");
    EXPECT_EQ(menu->getEntry(2)->getTitle(), "b");
    EXPECT_TRUE(menu->getEntry(3)->isSeparator());
    // These checks pin the numeric values of the flags, so renumbering a constant fails here.
    EXPECT_EQ(CMenuItem::kSeparator, 8);
    EXPECT_EQ(COptionMenu::kPopupStyle, 256);
    EXPECT_EQ(CScrollView::kVerticalScrollbar | CScrollView::kDontDrawFrame |
                  CScrollView::kAutoHideScrollbars,
              70);
    EXPECT_EQ(kAutosizeAll, 15);
    EXPECT_TRUE(menu->setCurrent(2));
    EXPECT_EQ(menu->getValueText(), "b");
    // Four entries have the indices 0 to 3, so 4 is refused.
    EXPECT_FALSE(menu->setCurrent(4));
}

} // namespace
