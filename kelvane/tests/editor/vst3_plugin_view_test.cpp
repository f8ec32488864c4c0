// The editor of the built VST3 bundle, loaded as a VST3 host loads it: the view opens in the
// host's X11 window, follows the host's resizes, asks the host's frame for its own size, runs
// from the host's run loop alone and closes, twice over.
#include <dlfcn.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <vst3/Vst3.h>
#include <vst3/helpers/Object.h>
#include <vst3/helpers/Ptr.h>
#include <vst3/hosting/HostApplication.h>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "gui_test_support.h"

namespace vst3_view_test
{
using namespace vst3;
using klvn::test::GuiTestHost;
using PixelSize = std::pair<int, int>;

// The host's frame around the view: its run loop, called back from pump(), and resize requests
// answered the way hosts answer them, by resizing and telling the view its new size.
class Vst3TestFrame final : public Object<IPlugFrame, IRunLoop>
{
  public:
    tresult resizeView(IPlugView* view, ViewRect* rect) override
    {
        if (!view || !rect)
            return kInvalidArgument;
        resizeRequests.emplace_back(rect->getWidth(), rect->getHeight());
        view->onSize(rect);
        return kResultOk;
    }
    tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override
    {
        handler->addRef();
        fds.emplace(handler, fd);
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override
    {
        if (fds.erase(handler) == 0)
            return kInvalidArgument;
        handler->release();
        return kResultOk;
    }
    tresult registerTimer(ITimerHandler* handler, TimerInterval ms) override
    {
        handler->addRef();
        timers[handler] = {ms, std::chrono::steady_clock::now()};
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        if (timers.erase(handler) == 0)
            return kInvalidArgument;
        handler->release();
        return kResultOk;
    }

    bool pumpUntil(const std::function<bool()>& done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done())
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            pumpOnce();
        }
        return true;
    }

    struct Timer
    {
        TimerInterval period;
        std::chrono::steady_clock::time_point due;
    };
    std::map<IEventHandler*, int> fds;
    std::map<ITimerHandler*, Timer> timers;
    std::vector<PixelSize> resizeRequests;
    int fdCalls{0}, timerCalls{0};

  private:
    void pumpOnce()
    {
        std::vector<pollfd> p;
        for (const auto& [handler, fd] : fds)
            p.push_back(pollfd{fd, POLLIN, 0});
        ::poll(p.data(), p.size(), 5);
        for (const auto& q : p)
            if (q.revents & (POLLIN | POLLERR | POLLHUP))
                for (const auto& [handler, fd] : std::map<IEventHandler*, int>(fds))
                    if (fd == q.fd && fds.count(handler))
                    {
                        ++fdCalls;
                        handler->onFDIsSet(fd);
                    }
        const auto now = std::chrono::steady_clock::now();
        std::vector<ITimerHandler*> due;
        for (auto& [handler, t] : timers)
            if (t.due <= now)
            {
                due.push_back(handler);
                t.due = now + std::chrono::milliseconds(t.period);
            }
        for (auto* handler : due)
            if (timers.count(handler))
            {
                ++timerCalls;
                handler->onTimer();
            }
    }
};

TEST(Vst3PluginView, EditorOfTheBundleOpensResizesAndClosesTwice)
{
    KLVN_REQUIRE_X_SERVER();
    void* library = ::dlopen(KELVANE_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<ModuleEntryFunc>(::dlsym(library, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitFunc>(::dlsym(library, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(::dlsym(library, "GetPluginFactory"));
    ASSERT_TRUE(entry && exit && getFactory);
    ASSERT_TRUE(entry(library));
    {
        auto factory = Ptr<IPluginFactory>::adopt(getFactory());
        ASSERT_TRUE(factory);
        PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        auto app = Ptr<hosting::HostApplication>::adopt(new hosting::HostApplication("GUI Host"));

        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            GuiTestHost window; // only its X11 window and the helpers that look at it
            ASSERT_NE(window.display, nullptr);
            void* obj = nullptr;
            ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, &obj), kResultOk);
            auto component = Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));
            ASSERT_EQ(component->initialize(app.get()), kResultOk);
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
    EXPECT_TRUE(exit());
    EXPECT_EQ(::dlclose(library), 0);
}
} // namespace vst3_view_test
