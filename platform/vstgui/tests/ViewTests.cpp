// The frame's routing of mouse, wheel, keys and drags, hover and focus, the after-event tasks and
// scrolling, through the frame's dispatch (the path the window's input takes).

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace VSTGUI;
using namespace toolkit_test;

// A view that records what reaches it, with the coordinates it got.
struct ProbeView : CView
{
    // The view keeps a reference to the caller's log, so the log must outlive the view. The down
    // argument sets what a press returns, and with it whether the frame goes on sending moves and
    // the release to this view.
    ProbeView(const CRect& r, std::vector<std::string>& log, std::string name,
              CMouseEventResult down = kMouseEventHandled)
        : CView(r), log(log), name(std::move(name)), downResult(down)
    {
    }
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState&) override
    {
        // Coordinates are cut to whole numbers so that the expected strings stay short. They are
        // relative to the parent, not to the view's own corner: inner starts at x 10 in the panel,
        // and a press 5 to the right of that edge logs 15.
        log.push_back(name + " down " + std::to_string(int(where.x)) + "," +
                      std::to_string(int(where.y)));
        return downResult;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState&) override
    {
        log.push_back(name + " moved " + std::to_string(int(where.x)) + "," +
                      std::to_string(int(where.y)));
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const CButtonState&) override
    {
        log.push_back(name + " up");
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseEntered(CPoint&, const CButtonState&) override
    {
        log.push_back(name + " entered");
        // Hover doesn't hang on this result: the hover test still finds inner as the hovered view
        // after it.
        return kMouseEventNotImplemented;
    }
    CMouseEventResult onMouseExited(CPoint&, const CButtonState&) override
    {
        log.push_back(name + " exited");
        return kMouseEventNotImplemented;
    }
    bool onWheel(const CPoint&, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState&) override
    {
        // The axis is logged as its number and the distance with the six decimals of
        // std::to_string, so a step of 1 on the Y axis reads "wheel 1 1.000000".
        log.push_back(name + " wheel " + std::to_string(int(axis)) + " " +
                      std::to_string(distance));
        return true;
    }
    void onKeyboardEvent(KeyboardEvent& e) override
    {
        log.push_back(name + " key");
        // Overwrites the flag either way. With consumeKeys false the event stays open for the
        // parents, and the frame's dispatch can report it as unused.
        e.consumed = consumeKeys;
    }
    std::vector<std::string>& log;
    std::string name;
    CMouseEventResult downResult;
    bool consumeKeys{true};
};

// The panel's corner at (50, 40) shifts its children: in frame coordinates inner covers (60, 60)
// to (110, 90) and kick (150, 60) to (200, 90). The point (65, 65) used throughout is therefore
// over inner, and (5, 5) is over the bare frame.
struct FrameFixture : ::testing::Test
{
    // Declared first, so the clock and presenter are in place before the frame is made and are
    // taken out only after the destructor has closed it. The log likewise has to come before the
    // probes that bind to it.
    SeamScope seams;
    std::vector<std::string> log;
    CFrame* frame{new CFrame(CRect(0, 0, 300, 200))};
    CViewContainer* panel{new CViewContainer(CRect(50, 40, 250, 190))};
    ProbeView* inner{new ProbeView(CRect(10, 20, 60, 50), log, "inner")};
    ProbeView* kick{new ProbeView(CRect(100, 20, 150, 50), log, "kick",
                                  kMouseDownEventHandledButDontNeedMovedOrUpEvents)};
    FrameFixture()
    {
        panel->addView(inner);
        panel->addView(kick);
        frame->addView(panel);
    }
    // Closing happens in the destructor body, while the log and the seams still exist, so a view
    // that records something on its way out has somewhere to write.
    ~FrameFixture() override { frame->close(); }
};

TEST_F(FrameFixture, ClicksReachTheTopmostViewInItsParentsCoordinatesAndTrackUntilUp)
{
    // (65, 65) less the panel's (50, 40) gives 15,25. The move to x 400 is outside the frame, yet
    // inner still gets it as 350,25 because its press is being tracked.
    frame->dispatchMouseDown(CPoint(65, 65), kLButton);
    frame->dispatchMouseMoved(CPoint(400, 65), kLButton);
    frame->dispatchMouseUp(CPoint(400, 65), kLButton);
    // The result kick returns ends tracking at the press, so neither the move nor the release is
    // logged as such. The last press, at (5, 5), meets no probe and adds no line, not even an exit
    // for kick.
    frame->dispatchMouseDown(CPoint(155, 65), kLButton);
    frame->dispatchMouseMoved(CPoint(160, 65), kLButton);
    frame->dispatchMouseUp(CPoint(160, 65), kLButton);
    frame->dispatchMouseDown(CPoint(5, 5), kLButton);
    EXPECT_EQ(log, (std::vector<std::string>{"inner down 15,25", "inner moved 350,25", "inner up",
                                             "kick down 105,25", "kick entered"}))
        << "the release over the button hovers it";

    // The conversion takes a point in the parent's coordinates: inner's left and bottom, (10, 50),
    // plus the panel's corner make (60, 90).
    CPoint p(inner->getViewSize().left, inner->getViewSize().bottom);
    inner->localToFrame(p);
    EXPECT_EQ(p, CPoint(60, 90));
    inner->frameToLocal(p);
    EXPECT_EQ(p, CPoint(10, 50));
    // The panel's offset moves its children without changing their sizes, so the same point now
    // lands 15 higher, at 90 - 15 = 75.
    panel->setTransformOffset(CPoint(0, -15));
    CPoint scrolled(10, 50);
    inner->localToFrame(scrolled);
    EXPECT_EQ(scrolled, CPoint(60, 75));
}

TEST_F(FrameFixture, HoverEntersOutsideInAndExitsInsideOutAndObserversCanSwallowInput)
{
    struct Observer : IMouseObserver
    {
        std::vector<std::string>& log;
        bool block{};
        explicit Observer(std::vector<std::string>& l) : log(l) {}
        void onMouseEntered(CView*, CFrame*) override { log.push_back("observer entered"); }
        void onMouseExited(CView*, CFrame*) override { log.push_back("observer exited"); }
        // Assigning the flag while block is false leaves the event to the views; with block true
        // the frame reports the event as handled though no view has seen it.
        void onMouseEvent(MouseEvent& e, CFrame*) override { e.consumed = block; }
    } observer(log);
    frame->registerMouseObserver(&observer);
    frame->dispatchMouseMoved(CPoint(65, 65), 0);
    EXPECT_EQ(frame->getHoveredView(), inner);
    frame->dispatchMouseMoved(CPoint(5, 5), 0);
    // The first "observer entered" is for the panel, which logs nothing itself. For inner, the
    // view's own handler runs before the observer is told, both on entry and on exit.
    EXPECT_EQ(log,
              (std::vector<std::string>{"observer entered", "inner entered", "observer entered",
                                        "inner exited", "observer exited", "observer exited"}));
    log.clear();
    observer.block = true;
    EXPECT_EQ(frame->dispatchMouseDown(CPoint(65, 65), kLButton), kMouseEventHandled);
    EXPECT_TRUE(frame->dispatchMouseWheel(CPoint(65, 65), kMouseWheelAxisY, 1, 0));
    EXPECT_TRUE(log.empty());
    // The observer is a local that dies before the fixture closes the frame, so it must be taken
    // off here or the frame would keep a pointer to a dead object.
    frame->unregisterMouseObserver(&observer);
    EXPECT_TRUE(frame->dispatchMouseWheel(CPoint(65, 65), kMouseWheelAxisY, 1, 0));
    EXPECT_FALSE(frame->dispatchMouseWheel(CPoint(5, 5), kMouseWheelAxisX, 1, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"inner wheel 1 1.000000"}));
}

TEST_F(FrameFixture, KeyboardHooksComeBeforeTheFocusViewAndItsParents)
{
    struct Hook : IKeyboardHook
    {
        bool block{};
        int seen{};
        void onKeyboardEvent(KeyboardEvent& e, CFrame*) override
        {
            ++seen;
            e.consumed = block;
        }
    } hook;
    inner->consumeKeys = false;
    frame->setFocusView(inner);
    auto e = key(VirtualKey::Escape);
    // Inner sees the key but leaves it, and so does the panel above it, hence false. Of the three
    // keys sent, the hook stops the second, which is why inner logs two and the hook counts one.
    EXPECT_FALSE(frame->dispatchKeyboardEvent(e));
    frame->registerKeyboardHook(&hook);
    hook.block = true;
    auto blocked = key(VirtualKey::Escape);
    EXPECT_TRUE(frame->dispatchKeyboardEvent(blocked));
    frame->unregisterKeyboardHook(&hook);
    auto after = key(VirtualKey::Escape);
    frame->dispatchKeyboardEvent(after);
    EXPECT_EQ(hook.seen, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"inner key", "inner key"}));
}

TEST_F(FrameFixture, TasksAfterEventProcessingRunOnceTheEventIsDoneAndAtOnceOutsideOne)
{
    struct Scheduling : CView
    {
        std::vector<std::string>& log;
        Scheduling(const CRect& r, std::vector<std::string>& l) : CView(r), log(l) {}
        CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override
        {
            // The task captures a bare this, so the view takes a reference on itself to stay alive
            // until the task runs. The forget() at the task's end balances it; one without the
            // other would leak the view or release it too early.
            remember();
            getFrame()->doAfterEventProcessing(
                [this]
                {
                    log.push_back(isAttached() ? "task attached" : "task detached");
                    forget();
                });
            log.push_back("down done");
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
    };
    auto* view = new Scheduling(CRect(0, 0, 20, 20), log);
    frame->addView(view);
    frame->dispatchMouseDown(CPoint(5, 5), kLButton);
    // No event is in progress here, so the task has to run before this call returns for "outside"
    // to be in the log checked next.
    frame->doAfterEventProcessing([&] { log.push_back("outside"); });
    EXPECT_EQ(log, (std::vector<std::string>{"down done", "task attached", "outside"}));
}

TEST_F(FrameFixture, RemovingHoveredFocusedOrPressedViewsLeavesTheFrameNothingToCallLater)
{
    frame->dispatchMouseMoved(CPoint(65, 65), 0);
    frame->dispatchMouseDown(CPoint(65, 65), kLButton);
    frame->setFocusView(inner);
    // Inner is hovered, pressed and focused at once when its parent goes. The fixture's pointers
    // to the panel and its children must not be used from here on, as the frame has let go of
    // them.
    frame->removeView(panel);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_EQ(frame->getHoveredView(), nullptr);
    frame->dispatchMouseMoved(CPoint(66, 66), kLButton);
    frame->dispatchMouseUp(CPoint(66, 66), kLButton);
    frame->dispatchMouseMoved(CPoint(5, 5), 0);
    // No exit or release is logged: the removed view is dropped silently, and the later events
    // find nothing to call.
    EXPECT_EQ(log, (std::vector<std::string>{"inner entered", "inner down 15,25"}));
}

TEST_F(FrameFixture, DragsReachTheDeepestDropTargetWithOnePackage)
{
    struct Target : IDropTarget
    {
        std::vector<std::string>& log;
        explicit Target(std::vector<std::string>& l) : log(l) {}
        DragOperation onDragEnter(IDataPackage* d, const CPoint& w) override
        {
            log.push_back("enter " + std::to_string(d->getCount()) + " at " +
                          std::to_string(int(w.x)));
            return DragOperation::Copy;
        }
        DragOperation onDragMove(IDataPackage*, const CPoint&) override
        {
            // Not logged, so the expected list doesn't depend on how many moves a target gets.
            return DragOperation::Copy;
        }
        void onDragLeave(IDataPackage*, const CPoint&) override { log.push_back("leave"); }
        bool onDrop(IDataPackage* d, const CPoint&) override
        {
            const void* data = nullptr;
            IDataPackage::Type type{};
            const auto n = d->getData(0, data, type);
            // The text is built from pointer and length, so it needs no terminating zero.
            log.push_back("drop " + std::string(static_cast<const char*>(data), n));
            return type == IDataPackage::kFilePath;
        }
    };
    frame->setDropTarget(owned(new Target(log)));
    inner->setDropTarget(owned(new Target(log)));
    StringDataPackage files({"/tmp/a.sfz"}, IDataPackage::kFilePath);
    EXPECT_EQ(frame->dispatchDragEnter(&files, CPoint(5, 5)), DragOperation::Copy);
    frame->dispatchDragMove(&files, CPoint(65, 65));
    EXPECT_TRUE(frame->dispatchDrop(&files, CPoint(65, 65)));
    // Moving onto inner leaves the frame's target before entering inner's, whose x is 65 - 50 =
    // 15. The drop itself brings no further "leave".
    EXPECT_EQ(log, (std::vector<std::string>{"enter 1 at 5", "leave", "enter 1 at 15",
                                             "drop /tmp/a.sfz"}));
}

TEST(ToolkitScrollView, VerticalAutoHidingScrollbarAppearsForTallContentAndTheWheelScrolls)
{
    SeamScope seams;
    auto* frame = new CFrame(CRect(0, 0, 200, 200));
    auto* scroll = new CScrollView(CRect(0, 0, 200, 100), CRect(), 70, 16);
    frame->addView(scroll);
    EXPECT_EQ(scroll->getVerticalScrollbar(), nullptr);
    EXPECT_EQ(scroll->getHorizontalScrollbar(), nullptr);
    std::vector<std::string> log;
    auto* low = new ProbeView(CRect(0, 250, 50, 290), log, "low");
    scroll->addView(low);
    scroll->setContainerSize(CRect(0, 0, 200, 300));
    ASSERT_NE(scroll->getVerticalScrollbar(), nullptr);
    // The content is 300 tall in a 100 tall view, so the bar appears and takes its 16 from the
    // width: 200 - 16 = 184.
    EXPECT_EQ(scroll->getVisibleSize().getWidth(), 184);
    EXPECT_EQ(scroll->getNbContentViews(), 1u);
    // x 190 lies over the scrollbar, and the wheel must work there too. The offset ends at its
    // limit, 300 - 100 = 200, so the press at y 60 below arrives as 260, inside the low view.
    frame->dispatchMouseWheel(CPoint(190, 50), kMouseWheelAxisY, -20, 0);
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 200));
    frame->dispatchMouseDown(CPoint(10, 60), kLButton);
    EXPECT_EQ(log, (std::vector<std::string>{"low down 10,260"}));
    // At 80 tall the content fits again: the bar goes and the offset must return to 0, or the
    // content would stay scrolled out of sight.
    scroll->setContainerSize(CRect(0, 0, 200, 80));
    EXPECT_EQ(scroll->getVerticalScrollbar(), nullptr);
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 0));
    frame->close();
}

} // namespace
