// What the window tests need to host a VST3 bundle: its module loaded as a host loads it, and
// the host's frame around the plug-in's view, with its run loop, called back from `pumpUntil`,
// and resize requests answered the way hosts answer them, by resizing and telling the view its
// new size.
#pragma once

#include <dlfcn.h>
#include <poll.h>

#include <vst3/Vst3.h>
#include <vst3/helpers/Object.h>
#include <vst3/helpers/Ptr.h>
#include <vst3/hosting/HostApplication.h>

#include "test_support/WaitLimit.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace klvn::test
{
namespace vst3_frame
{
using namespace vst3;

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

    /// Runs the loop for about `ms` milliseconds.
    void pump(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do
        {
            pumpOnce();
        } while (std::chrono::steady_clock::now() < end);
    }

    /// Runs the loop until `done` holds; `ms` is a limit, never an expectation (see `waitLimit`).
    bool pumpUntil(const std::function<bool()>& done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + instruments::test::waitLimit(ms);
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
    std::vector<std::pair<int, int>> resizeRequests;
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

/// A bundle's module: the library opened, its entry called and its factory's first class read;
/// `error` says why when a step failed (then `factory` is empty).
class Vst3Bundle
{
  public:
    explicit Vst3Bundle(const char* module)
    {
        library = ::dlopen(module, RTLD_NOW | RTLD_LOCAL);
        if (!library)
        {
            error = ::dlerror();
            return;
        }
        auto entry = reinterpret_cast<ModuleEntryFunc>(::dlsym(library, "ModuleEntry"));
        exit = reinterpret_cast<ModuleExitFunc>(::dlsym(library, "ModuleExit"));
        auto getFactory = reinterpret_cast<GetFactoryProc>(::dlsym(library, "GetPluginFactory"));
        if (!entry || !exit || !getFactory || !entry(library))
        {
            error = "the module's entry points are missing or its entry failed";
            return;
        }
        factory = Ptr<IPluginFactory>::adopt(getFactory());
        if (!factory || factory->getClassInfo(0, &info) != kResultOk)
        {
            factory = {};
            error = "the module's factory has no class";
            return;
        }
        app = Ptr<hosting::HostApplication>::adopt(new hosting::HostApplication("GUI Host"));
    }
    ~Vst3Bundle() { close(); }

    /// A new instance of the first class, initialised; empty when it cannot be made.
    Ptr<IComponent> createComponent()
    {
        void* obj = nullptr;
        if (!factory || factory->createInstance(info.cid, IComponent::iid, &obj) != kResultOk)
            return {};
        auto component = Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));
        if (component->initialize(app.get()) != kResultOk)
            return {};
        return component;
    }

    /// Releases the factory, calls the module's exit and closes the library: false when the
    /// exit or the close fails.
    bool close()
    {
        if (!library)
            return true;
        app = {};
        factory = {};
        const bool exited = !exit || exit();
        const bool closed = ::dlclose(library) == 0;
        library = nullptr;
        return exited && closed;
    }

    std::string error;
    Ptr<IPluginFactory> factory;
    PClassInfo info{};
    Ptr<hosting::HostApplication> app;

  private:
    void* library{nullptr};
    ModuleExitFunc exit{nullptr};
};
} // namespace vst3_frame
using vst3_frame::Vst3Bundle;
using vst3_frame::Vst3TestFrame;
} // namespace klvn::test
