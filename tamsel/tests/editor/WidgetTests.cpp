// The editor's widgets driven through a frame and painted offscreen: menus report their choice as
// the Parts of the editor expect, the wheel, the meter's bar and its throttled redraw, the knob's
// arcs, the text edit's keys, the input blocker, the drop target and the HCY colour.
#include "TestSupport.h"
#include "editor/Widgets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace tamsel;
using namespace VSTGUI;
using namespace toolkit_test;

// The seams and the listener are declared before the frame and outlive the destructor's body, so
// closing the frame can still stop timers and reach the listener.
struct WidgetFixture : ::testing::Test
{
    SeamScope seams;
    RecordingListener listener;
    // The frame is reference counted and is given up through close(), never deleted. Views added
    // to it belong to it, which is why the tests create them with new and do not free them.
    CFrame* frame{new CFrame(CRect(0, 0, 300, 200))};
    ~WidgetFixture() override { frame->close(); }
};

TEST_F(WidgetFixture, AnActionMenuReportsTheChosenEntrysTagAsAPulseAndKeepsItsTitle)
{
    auto* menu = new SActionMenu(CRect(10, 10, 110, 30), &listener);
    menu->setTitle("File");
    // The arguments are title, tag and an optional position. Edit file goes in at 1 and pushes
    // Create new file to 2 and the separator to 3. Position 40 is past the end, so the last entry
    // is appended and becomes the fifth.
    menu->addEntry("Load file", 0);
    menu->addEntry("Create new file", 2);
    menu->addEntry("-", 99);
    menu->addEntry("Edit file", 1, 1);
    menu->addEntry("Open SFZ folder", 3, 40);
    frame->addView(menu);
    // The middle button must neither open the menu nor be consumed.
    EXPECT_EQ(frame->dispatchMouseDown(CPoint(20, 20), kMButton), kMouseEventNotHandled);
    EXPECT_EQ(seams.presenter.menu, nullptr);
    EXPECT_EQ(frame->dispatchMouseDown(CPoint(20, 20), kLButton),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_NE(seams.presenter.menu, nullptr);
    // The menu opens at the widget's left edge, one pixel below its bottom at 30.
    EXPECT_EQ(seams.presenter.where, CPoint(10, 31));
    ASSERT_EQ(seams.presenter.menu->getNbEntries(), 5);
    EXPECT_TRUE(seams.presenter.menu->getEntry(3)->isSeparator());
    EXPECT_EQ(seams.presenter.menu->getEntry(1)->getTitle(), "Edit file");
    seams.presenter.choose(1);
    // The tag of the entry is reported with 1 and then 0. Since the value falls back, choosing the
    // same entry again is a change once more.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"value 1 1.000000", "value 1 0.000000"}));
    EXPECT_EQ(menu->getValueText(), "File");

    // A menu still open when its widget goes chooses nothing.
    listener.events.clear();
    // The right button opens the menu as well.
    frame->dispatchMouseDown(CPoint(20, 20), kRButton);
    ASSERT_NE(seams.presenter.menu, nullptr);
    // The frame held the widget, so the pointer must not be used from here on. The popup is still
    // with the presenter, and its answer has to find no widget to report for.
    frame->removeView(menu);
    seams.presenter.choose(0);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(WidgetFixture, AValueMenuSetsTheChosenValueOnceAndStepsWithTheWheel)
{
    auto* menu = new SValueMenu(CRect(10, 10, 110, 30), &listener, 8);
    // Raises the upper limit, which is 1 for a new control and would hold back the entries.
    menu->setMax(256);
    for (float v : {16.f, 32.f, 64.f})
        menu->addEntry(std::to_string(int(v)), v);
    frame->addView(menu);
    frame->dispatchMouseDown(CPoint(20, 20), kLButton);
    seams.presenter.choose(2);
    EXPECT_EQ(menu->getValue(), 64.f);
    frame->dispatchMouseDown(CPoint(20, 20), kLButton);
    // The same entry again: the value is already 64, so the listener hears nothing the second
    // time.
    seams.presenter.choose(2);
    EXPECT_EQ(listener.events, std::vector<std::string>{"value 8 64.000000"})
        << "an unchanged value is not told";

    listener.events.clear();
    EXPECT_TRUE(frame->dispatchMouseWheel(CPoint(20, 20), kMouseWheelAxisY, 1, 0));
    EXPECT_EQ(menu->getValue(), 64.f) << "no wheel increment: consumed, unchanged";
    // The horizontal axis is not the menu's and is left for others, while the vertical one was
    // consumed even without an effect.
    EXPECT_FALSE(frame->dispatchMouseWheel(CPoint(20, 20), kMouseWheelAxisX, 1, 0));
    // The increment is a fraction of the whole range: 1/256 of 256 is 1, so one notch down leads
    // from 64 to 63. The wheel moves the value itself and can stop between the entries.
    menu->setWheelInc(1.0f / 256);
    EXPECT_TRUE(frame->dispatchMouseWheel(CPoint(20, 20), kMouseWheelAxisY, -1, 0));
    EXPECT_EQ(menu->getValue(), 63.f);
    EXPECT_EQ(listener.events, std::vector<std::string>{"value 8 63.000000"});
}

TEST_F(WidgetFixture, TheLevelMeterFillsByDecibelsAndRedrawsAtMostOncePer10Ms)
{
    auto meter = makeOwned<SLevelMeter>(CRect(0, 0, 10, 100));
    struct Case
    {
        float level;
        float fraction;
    };
    // The scale runs from -40 dB at the bottom to 0 dB at the top: 0.1 is -20 dB and fills half,
    // 0.01 is -40 dB and fills nothing. Louder or quieter levels are held at the ends, and a
    // negative level or one that is not a number counts as silence.
    const Case cases[] = {{0, 0}, {0.01f, 0}, {0.001f, 0},        {0.1f, 0.5f},
                          {1, 1}, {2, 1},     {std::nanf(""), 0}, {-1, 0}};
    for (const auto& c : cases)
    {
        meter->setValue(c.level);
        EXPECT_NEAR(meter->fraction(), c.fraction, 1e-6) << c.level;
    }

    // No rounding, background or frame, so the pixels read below can only come from the bar.
    meter->setCornerRadius(0);
    meter->setBackgroundColor(kTransparentCColor);
    meter->setFrameColor(kTransparentCColor);
    meter->setNormalFillColor(CColor(0, 200, 0));
    meter->setHotFillColor(CColor(0, 200, 0));
    meter->setValue(0.1f); // -20 dB
    COffscreenContext offscreen(CPoint(10, 100));
    meter->draw(offscreen.getContext());
    auto picture = offscreen.finish();
    // Half of a height of 100 puts the top of the bar at 50. The pixels two above and two below
    // are tested, clear of a smoothed edge.
    EXPECT_EQ(picture->getPixel(5, 48).alpha, 0);
    EXPECT_EQ(picture->getPixel(5, 52), CColor(0, 200, 0)) << "the bar reaches half way at -20 dB";
    EXPECT_EQ(meter->barColor(), CColor(0, 200, 0)) << "equal colours blend to themselves";
    meter->setHotFillColor(CColor(255, 0, 0));
    meter->setValue(1.0f);
    EXPECT_EQ(meter->barColor(), CColor(255, 0, 0));
    meter->setValue(0.1f);
    EXPECT_EQ(meter->barColor(), CColor(0, 200, 0)) << "below the hot threshold";

    // A round bar taller than its radius only.
    meter->setCornerRadius(60);
    COffscreenContext round(CPoint(10, 100));
    meter->draw(round.getContext());
    EXPECT_EQ(round.finish()->getPixel(5, 90).green, 0)
        << "a radius above the bar's height draws no bar";

    // Redraws are throttled.
    frame->addView(meter.get());
    // The frame takes over one reference and the local pointer drops one when the test ends. This
    // adds the second, without which the meter would be released twice.
    meter->remember();
    // Lets the 10 ms since any earlier redraw pass, so the burst below starts from rest.
    seams.clock.advance(20);
    // Fifty changes while the clock stands still must share one pending redraw and one timer.
    for (int i = 1; i <= 50; ++i)
        meter->setValue(float(i) / 50);
    EXPECT_TRUE(meter->isRedrawPending());
    EXPECT_EQ(seams.clock.runningCount(), 1u);
    seams.clock.advance(9);
    EXPECT_TRUE(meter->isRedrawPending());
    seams.clock.advance(1);
    EXPECT_FALSE(meter->isRedrawPending());
    EXPECT_EQ(seams.clock.runningCount(), 0u);
}

TEST(Widgets, TheKnobDrawsItsTrackFrom145DegreesAndTheValuesArcOverIt)
{
    auto knob = makeOwned<SStyledKnob>(CRect(0, 0, 60, 60), nullptr, 15);
    knob->setActiveTrackColor(CColor(255, 0, 0));
    knob->setInactiveTrackColor(CColor(0, 0, 255));
    knob->setPointerColor(CColor(0, 255, 0));
    knob->setValue(0.5f); // 145 + 125 = 270: straight up
    COffscreenContext offscreen(CPoint(60, 60));
    knob->draw(offscreen.getContext());
    auto picture = offscreen.finish();
    // Screen coordinates grow downwards, so the angles run clockwise: 0 is right, 90 is down and
    // 270 is up. Radius 26 lies on the track, 21 inside it where the pointer is.
    const auto at = [&](double degrees, double r = 26)
    {
        const double a = degrees * M_PI / 180;
        return picture->getPixel(uint32_t(30 + r * std::cos(a)), uint32_t(30 + r * std::sin(a)));
    };
    // The track sweeps 250 degrees, from 145 to 395. With the value at 270, 200 lies on the active
    // part and 340 on the inactive one, while 90 falls into the gap. Limits are used in place of
    // exact colours because edges are smoothed.
    EXPECT_GT(at(200).red, 200);
    EXPECT_LT(at(200).blue, 60);
    EXPECT_GT(at(340).blue, 200);
    EXPECT_LT(at(340).red, 60);
    EXPECT_EQ(at(90).alpha, 0) << "the gap at the bottom";
    EXPECT_GT(at(270, 21).green, 100) << "the pointer stands at the value's angle";
}

TEST_F(WidgetFixture, TheTextEditCommitsOnTheKeypadsEnterAsOnReturnAndEscapeRestores)
{
    auto* edit = new STextEdit(CRect(10, 10, 110, 30), &listener, 14, "440.0");
    // The entered 442 would otherwise be held at a new control's upper limit of 1.
    edit->setMax(1000);
    edit->setStringToValueFunction(
        [](const char* text, float& result, CTextEdit*)
        {
            result = std::strtof(text, nullptr);
            return true;
        });
    frame->addView(edit);
    // Taking the focus opens the platform's edit field, which the next line types into.
    frame->setFocusView(edit);
    edit->getPlatformTextEdit()->setText("442");
    auto enter = key(VirtualKey::Enter);
    EXPECT_TRUE(frame->dispatchKeyboardEvent(enter));
    EXPECT_FALSE(edit->isPlatformEditOpen());
    EXPECT_EQ(edit->getValue(), 442.f);
    // One edit is one gesture, with a single value between its begin and end.
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"begin 14", "value 14 442.000000", "end 14"}));
    listener.events.clear();
    frame->setFocusView(edit);
    edit->getPlatformTextEdit()->setText("1");
    auto escape = key(VirtualKey::Escape);
    frame->dispatchKeyboardEvent(escape);
    // Escape brings back the text from before this edit, the committed 442 and not the 440.0 of
    // the constructor, and the listener is told nothing.
    EXPECT_EQ(edit->getText(), "442");
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(WidgetFixture, TheFrameDisablerBlocksInputAtOnceAndReleasesIt1MsAfterEnable)
{
    // Covers the whole frame and counts the presses that get through to a view.
    struct Sink : CView
    {
        using CView::CView;
        int downs{0};
        CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override
        {
            ++downs;
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
    };
    auto* sink = new Sink(CRect(0, 0, 300, 200));
    frame->addView(sink);
    {
        auto disabler = owned(new SFrameDisabler(frame));
        disabler->disable();
        frame->dispatchMouseDown(CPoint(5, 5), kLButton);
        auto escape = key(VirtualKey::Escape);
        // No view here handles the key, so true means that the disabler itself swallowed it.
        EXPECT_TRUE(frame->dispatchKeyboardEvent(escape));
        disabler->enable();
        // Blocking again has to cancel the release already under way. Otherwise the 5 ms below
        // would let the next press through.
        disabler->disable(); // within 1 ms: stays blocked
        seams.clock.advance(5);
        frame->dispatchMouseDown(CPoint(5, 5), kLButton);
        EXPECT_EQ(sink->downs, 0);
        disabler->enable();
        seams.clock.advance(1);
        EXPECT_TRUE(disabler->isInputEnabled());
        frame->dispatchMouseDown(CPoint(5, 5), kLButton);
        EXPECT_EQ(sink->downs, 1);
        // Left blocked when the scope ends, so the press after it checks that destroying the
        // disabler also lifts the block.
        disabler->disable();
    }
    frame->dispatchMouseDown(CPoint(5, 5), kLButton);
    EXPECT_EQ(sink->downs, 2) << "a disabler gone has unregistered its hook";
}

TEST(Widgets, TheDropTargetTakesOneFilePathOnly)
{
    auto target = owned(new SFileDropTarget);
    std::vector<std::string> dropped;
    target->setFileDropFunction([&](const std::string& path) { dropped.push_back(path); });
    StringDataPackage one({"/tmp/piano.sfz"}, IDataPackage::kFilePath);
    StringDataPackage two({"/a", "/b"}, IDataPackage::kFilePath);
    StringDataPackage text({"hello"}, IDataPackage::kText);
    EXPECT_EQ(target->onDragEnter(&two, {}), DragOperation::None);
    EXPECT_FALSE(target->onDrop(&two, {}));
    EXPECT_EQ(target->onDragEnter(&text, {}), DragOperation::None);
    // The last entry was the refused text, so this drop is turned down although its package would
    // be acceptable. The answer on entry decides, which makes the order of these calls matter.
    EXPECT_FALSE(target->onDrop(&one, {})) << "a drop not accepted on entry";
    EXPECT_EQ(target->onDragEnter(&one, {}), DragOperation::Copy);
    EXPECT_EQ(target->onDragMove(&one, {}), DragOperation::Copy);
    EXPECT_TRUE(target->onDrop(&one, {}));
    target->onDragLeave(&one, {});
    // Leaving forgets the acceptance, so a move without a new entry is refused.
    EXPECT_EQ(target->onDragMove(&one, {}), DragOperation::None);
    EXPECT_EQ(dropped, std::vector<std::string>{"/tmp/piano.sfz"});
}

TEST(Widgets, HcyColoursKeepTheirLumaAndAGreyHasNoChroma)
{
    struct Case
    {
        HcyColor hcy;
        CColor rgb;
    };
    // Luma weighs red with 0.299 and blue with 0.114, so full chroma at exactly that luma gives
    // the pure colour. Without chroma the hue has no effect and all three channels equal the luma:
    // 0.4 * 255 is 102. An alpha of 0.5 is 127.5 and rounds to 128.
    const Case cases[] = {
        {{0.3f, 0.0f, 0.4f, 1.0f}, {102, 102, 102, 255}},
        {{0.0f, 1.0f, 0.299f, 1.0f}, {255, 0, 0, 255}},
        {{0.5f, 0.0f, 1.0f, 0.5f}, {255, 255, 255, 128}},
        {{2.0f / 3, 1.0f, 0.114f, 1.0f}, {0, 0, 255, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hcy.toColor(), c.rgb) << c.hcy.h << " " << c.hcy.c << " " << c.hcy.y;
}

TEST(Widgets, TheBoxPaintsItsOwnRoundedBackgroundAndTheBaseNone)
{
    auto box = makeOwned<SBoxContainer>(CRect(0, 0, 40, 40));
    box->setBackgroundColor(CColor(10, 200, 10));
    box->setCornerRadius(12);
    EXPECT_EQ(box->getBackgroundColor(), CColor(10, 200, 10));
    COffscreenContext offscreen(CPoint(40, 40));
    box->drawRect(offscreen.getContext(), CRect(0, 0, 40, 40));
    auto picture = offscreen.finish();
    EXPECT_EQ(picture->getPixel(20, 20), CColor(10, 200, 10));
    // The corner pixel lies about 16 from the centre of a rounding of radius 12, so it is outside.
    // A plain background painted by the base class would have filled it.
    EXPECT_EQ(picture->getPixel(0, 0).alpha, 0) << "the corner is round";
}

TEST_F(WidgetFixture, HoverButtonsTellTheirCallbacksWhenTheMouseComesAndGoes)
{
    std::vector<std::string> log;
    auto* button = new STextButton(CRect(0, 0, 50, 20), &listener, 28, "Home");
    button->onHoverEnter = [&] { log.push_back("enter"); };
    button->onHoverLeave = [&] { log.push_back("leave"); };
    frame->addView(button);
    frame->dispatchMouseMoved(CPoint(10, 10), 0);
    EXPECT_TRUE(button->isHovered());
    // Outside the button but still inside the frame, so the leave comes from a move over empty
    // space.
    frame->dispatchMouseMoved(CPoint(100, 100), 0);
    // The callbacks refer to the local log, which is gone before the fixture closes the frame, so
    // they must not run after the test's body.
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
}
} // namespace
