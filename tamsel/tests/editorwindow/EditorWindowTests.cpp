// The editor's VST3 view in a real X11 window under the test's own X server: it embeds itself
// in the host's window and runs from the host's loop, its picture on screen is the picture it
// paints offscreen, and opening and closing it many times, or two at once, leaves nothing behind.
#include "plugin-core/TamselVstController.h"
#include "editor/TamselVstEditor.h"
#include "XHost.h"
#include "vstgui/vstgui.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace tamsel;
using namespace vst3;

// Drives the editor's VST3 view as a host would, through its controller, a plug frame and a parent
// X window, and checks what appears on screen and what remains afterwards. Constructing an
// `OpenView` creates the view and gives it its frame, but each test attaches it to a window
// itself. Timers and event handlers that the view registers run only while the test calls
// `plugFrame->run`, so drawing needs such a call before a capture. Destruction detaches the view
// and then terminates the controller.
struct OpenView
{
    Ptr<IEditController> controllerPtr = Ptr<IEditController>::adopt(
        static_cast<IEditController*>(TamselVstController::createStereo()));
    Ptr<IPlugView> view;
    Ptr<test::TestPlugFrame> plugFrame = Ptr<test::TestPlugFrame>::adopt(new test::TestPlugFrame);

    OpenView()
    {
        // The factory has to be set before `createView`, which gets the editor from it; the
        // downcast in `editor()` relies on this too.
        TamselVstController::setViewFactory(&TamselVstEditor::create);
        controllerPtr->initialize(nullptr);
        view = Ptr<IPlugView>::adopt(controllerPtr->createView(kEditorViewType));
        view->setFrame(plugFrame.get());
    }
    ~OpenView()
    {
        // This can be a second `removed()` on the same view, since the tests also detach views
        // themselves, so the call has to tolerate a view that is already detached.
        view->removed();
        view->setFrame(nullptr);
        // Released by hand because the view must be gone before `terminate()`, while the members
        // would be destroyed only after this body.
        view.reset();
        controllerPtr->terminate();
    }
    TamselVstEditor& editor() { return static_cast<TamselVstEditor&>(*view); }
};

// `GTEST_SKIP` returns from the enclosing function, so this belongs in the test body itself, ahead
// of the first `XWindow`.
#define REQUIRE_DISPLAY()                                                                          \
    if (!test::XServerEnvironment::available())                                                    \
    GTEST_SKIP() << "no X server"

TEST(EditorWindow, TheViewEmbedsInTheHostsWindowAndShowsWhatItPaintsOffscreen)
{
    REQUIRE_DISPLAY();
    // Declared before `OpenView` so that it is destroyed after it: the view leaves its parent
    // window while that still exists.
    test::XWindow window(775, 515);
    OpenView open;
    // A refused platform type must leave the view attachable, as the same view is attached
    // properly next.
    EXPECT_EQ(open.view->attached(reinterpret_cast<void*>(window.id), kPlatformTypeHWND),
              kInvalidArgument);
    ASSERT_EQ(
        open.view->attached(reinterpret_cast<void*>(window.id), kPlatformTypeX11EmbedWindowID),
        kResultOk);
    EXPECT_EQ(window.childCount(), 1);
    EXPECT_EQ(open.plugFrame->timerCount(), 1u);
    EXPECT_GE(open.plugFrame->handlerCount(), 1u)
        << "the toolkit's display connection is watched by the host";

    // A picture with fills, an anti-aliased arc and text, drawn by the toolkit's own views.
    using namespace VSTGUI;
    CFrame* frame = open.editor().frame();
    ASSERT_NE(frame, nullptr);
    frame->setBackgroundColor(CColor(30, 40, 50));
    auto* label = new CTextLabel(CRect(20, 20, 300, 60), "Tamsel 0.9.0");
    label->setFontColor(CColor(240, 200, 120));
    label->setBackColor(CColor(60, 20, 20));
    auto* knob = new CKnobBase(CRect(400, 100, 480, 180), nullptr, 1);
    struct Arc : CView
    {
        using CView::CView;
        void draw(CDrawContext* c) override
        {
            c->setDrawMode(kAntiAliasing);
            c->setFrameColor(CColor(90, 200, 255));
            c->setLineWidth(4.5);
            SharedPointer<CGraphicsPath> path = owned(c->createGraphicsPath());
            // The arc sweeps 395 - 145 = 250 degrees, running past 360 to end at 35.
            path->addArc(getViewSize(), 145, 395, true);
            c->drawGraphicsPath(path, CDrawContext::kPathStroked);
        }
    };
    frame->addView(label);
    frame->addView(knob);
    frame->addView(new Arc(CRect(500, 200, 620, 320)));
    // Gives the loop 400 ms to paint the added views before the window is captured.
    open.plugFrame->run(400);

    int width = 0, height = 0;
    const auto screen = window.capture(width, height);
    ASSERT_EQ(width, 775);
    ASSERT_EQ(height, 515);
    test::writeScreenshot("toolkit-frame", screen, width, height);
    const auto offscreen = frame->renderToBitmap();
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const CColor c = offscreen->getPixel(uint32_t(x), uint32_t(y));
            // Four bytes per pixel, row by row: pixel (1, 1) starts at (1 * 775 + 1) * 4 = 3104.
            // The fourth byte is not compared.
            const auto* s = &screen[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            if (std::abs(c.red - s[0]) + std::abs(c.green - s[1]) + std::abs(c.blue - s[2]) > 0)
                ++differing;
        }
    EXPECT_EQ(differing, 0) << "the screen shows the offscreen picture";
    int again = 0, height2 = 0;
    EXPECT_EQ(window.capture(again, height2), screen)
        << "a second capture is the same byte for byte";
}

TEST(EditorWindow, OpeningAndClosingAHundredTimesAndTwoAtOnceLeaveNothingBehind)
{
    REQUIRE_DISPLAY();
    // Counted before any view exists, and compared only after the inner scopes have destroyed
    // theirs.
    const auto before = VSTGUI::CBaseObject::liveObjects();
    test::XWindow window(775, 515);
    {
        OpenView open;
        for (int cycle = 0; cycle < 100; ++cycle)
        {
            ASSERT_EQ(open.view->attached(reinterpret_cast<void*>(window.id),
                                          kPlatformTypeX11EmbedWindowID),
                      kResultOk);
            // Cycles 0, 10, up to 90 run for 30 ms; the other ninety are closed with no loop time
            // granted.
            open.plugFrame->run(cycle % 10 == 0 ? 30 : 0);
            ASSERT_EQ(open.view->removed(), kResultOk);
        }
        // The view and its frame are still alive here, so these zeros show that `removed()` itself
        // unregisters everything.
        EXPECT_EQ(open.plugFrame->timerCount(), 0u);
        EXPECT_EQ(open.plugFrame->handlerCount(), 0u);
        EXPECT_EQ(window.childCount(), 0);
    }
    EXPECT_EQ(VSTGUI::CBaseObject::liveObjects(), before);

    test::XWindow second(775, 515);
    {
        OpenView a, b;
        ASSERT_EQ(
            a.view->attached(reinterpret_cast<void*>(window.id), kPlatformTypeX11EmbedWindowID),
            kResultOk);
        ASSERT_EQ(
            b.view->attached(reinterpret_cast<void*>(second.id), kPlatformTypeX11EmbedWindowID),
            kResultOk);
        // Each view has its own plug frame, so both loops are run in turn.
        a.plugFrame->run(50);
        b.plugFrame->run(50);
        a.view->removed();
        EXPECT_EQ(window.childCount(), 0);
        EXPECT_EQ(second.childCount(), 1) << "closing one view leaves the other open";
        // `b` goes on running after `a` has closed and is still attached at the end of the scope,
        // where its destructor detaches it.
        b.plugFrame->run(50);
    }
    EXPECT_EQ(VSTGUI::CBaseObject::liveObjects(), before);
}
} // namespace
