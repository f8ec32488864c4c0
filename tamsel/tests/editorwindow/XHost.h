// The editor window tests' host: an X server of the program's own when DISPLAY is unset, a
// top-level X11 window, and an IPlugFrame whose IRunLoop runs descriptor and timer callbacks
// from a poll loop, as a desktop host's main loop does. Xlib stays in XHost.cpp (its macros
// clash with C++ names).
#pragma once

#include "vst3/PlugView.h"
#include "vst3/helpers/Object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tamsel::test
{
class XServerEnvironment : public ::testing::Environment
{
  public:
    static bool available();
    void SetUp() override;
    void TearDown() override;
};

struct XWindow
{
    XWindow(int width, int height);
    ~XWindow();
    unsigned long id{0};
    /// The window's pixels as 8-bit RGBA rows (alpha 255), read from the server.
    std::vector<std::uint8_t> capture(int& width, int& height) const;
    std::pair<int, int> size() const;
    int childCount() const;
};

/// Writes RGBA rows as a PNG under out/screenshots/tamsel/ of the source tree; the path written.
std::string writeScreenshot(const std::string& name, const std::vector<std::uint8_t>& rgba,
                            int width, int height);

class TestPlugFrame final : public vst3::Object<vst3::IPlugFrame, vst3::IRunLoop>
{
  public:
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler,
                                       vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval ms) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    /// Runs the loop for about `ms` milliseconds of wall time.
    void run(int ms);
    std::size_t handlerCount() const { return handlers_.size(); }
    std::size_t timerCount() const { return timers_.size(); }
    int resizes{0};

  private:
    struct Handler
    {
        vst3::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        vst3::ITimerHandler* handler;
        vst3::TimerInterval interval;
        std::int64_t due;
    };
    std::vector<Handler> handlers_;
    std::vector<Timer> timers_;
};
} // namespace tamsel::test
