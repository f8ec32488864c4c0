// The editor of the built VST3 bundle, loaded as a VST3 host loads it: the view opens in the
// host's X11 window, follows the host's resizes, asks the host's frame for its own size, runs
// from the host's run loop alone and closes, twice over.

#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "vst3_test_frame.h"

namespace vst3_view_test
{
using namespace vst3;
using klvn::test::GuiTestHost;
using klvn::test::Vst3Bundle;
using klvn::test::Vst3TestFrame;
using PixelSize = std::pair<int, int>;

TEST(Vst3PluginView, EditorOfTheBundleOpensResizesAndClosesTwice)
{
    KLVN_REQUIRE_X_SERVER();
    Vst3Bundle bundle(KELVANE_VST3_MODULE);
    ASSERT_TRUE(bundle.factory) << bundle.error;
    {
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            GuiTestHost window; // only its X11 window and the helpers that look at it
            ASSERT_NE(window.display, nullptr);
            auto component = bundle.createComponent();
            ASSERT_TRUE(component);
            auto controller = queryPtr<IEditController>(component);
            ASSERT_TRUE(controller);
            auto frame = Ptr<Vst3TestFrame>::adopt(new Vst3TestFrame);
            {
                auto view = Ptr<IPlugView>::adopt(controller->createView(kEditorViewType));
                ASSERT_TRUE(view);
                EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID),
                          kResultTrue);
                EXPECT_NE(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
                EXPECT_EQ(view->canResize(), kResultTrue);
                ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
                auto scale = queryPtr<IPlugViewContentScaleSupport>(view);
                ASSERT_TRUE(scale);
                EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
                ViewRect size{};
                ASSERT_EQ(view->getSize(&size), kResultOk);
                EXPECT_EQ(PixelSize(size.getWidth(), size.getHeight()), PixelSize(1286, 816));

                ASSERT_EQ(view->attached(reinterpret_cast<void*>(window.window),
                                         kPlatformTypeX11EmbedWindowID),
                          kResultOk);
                ASSERT_TRUE(
                    frame->pumpUntil([&] { return window.childWindows().size() == 1; }, 3000));
                const auto child = window.childWindows().front();
                EXPECT_TRUE(frame->pumpUntil(
                    [&] { return window.windowSize(child) == PixelSize(1286, 816); }, 2000));

                // The host resizes its window and tells the view.
                ViewRect smaller{0, 0, 900, 600};
                ASSERT_EQ(view->checkSizeConstraint(&smaller), kResultOk);
                ASSERT_EQ(view->onSize(&smaller), kResultOk);
                EXPECT_TRUE(frame->pumpUntil(
                    [&] { return window.windowSize(child) == PixelSize(900, 600); }, 2000));
                // The editor asked the frame for its own size once, when it was shown.
                ASSERT_EQ(frame->resizeRequests.size(), 1u);
                EXPECT_EQ(frame->resizeRequests[0], PixelSize(1286, 816));
                // The editor's timers and the X connection's descriptor run from the host's loop.
                EXPECT_FALSE(frame->fds.empty());
                EXPECT_GE(frame->timers.size(), 2u);
                EXPECT_TRUE(frame->pumpUntil([&] { return frame->timerCalls > 0; }, 2000));

                ASSERT_EQ(view->removed(), kResultOk);
                view->setFrame(nullptr);
            }
            EXPECT_TRUE(frame->pumpUntil([&] { return window.childWindows().empty(); }, 2000));
            EXPECT_TRUE(frame->fds.empty());
            EXPECT_TRUE(frame->timers.empty());
            ASSERT_EQ(component->terminate(), kResultOk);
        }
    }
    EXPECT_TRUE(bundle.close());
}
} // namespace vst3_view_test
