// The editor window tests' host: an X server of the program's own, a top-level X11 window, and an
// IPlugFrame whose IRunLoop runs descriptor and timer callbacks from a poll loop, as a desktop
// host's main loop does. Xlib stays in XHost.cpp (its macros clash with C++ names).
#pragma once

#include "vst3/PlugView.h"
#include "vst3/helpers/Object.h"

#include "test_support/WaitLimit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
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
    void resize(int width, int height) const;
    int childCount() const;
    /// The size of the first child window (the embedded view's), or 0 x 0.
    std::pair<int, int> childSize() const;

    // What a user does, as the X server's test extension makes it (real events, delivered to
    // whichever window is under the pointer or has the focus). Points are in this window's
    // pixels.
    void moveTo(int x, int y) const;
    void press(int button) const;
    void release(int button) const;
    void click(int x, int y, int button = 1) const;
    void doubleClick(int x, int y) const;
    /// One notch of the wheel: up (button 4) or down (button 5).
    void wheel(int x, int y, bool up) const;
    /// Presses and releases a key named as a keysym ("Escape", "KP_Enter", "6").
    void key(const char* keysym) const;
    void typeText(const std::string& text) const;
    /// Drags a file from a window of the test's own onto a point of this window and drops it
    /// there, as a file manager does (the desktop's drag-and-drop protocol); `pump` runs the
    /// host's loop meanwhile. Whether the window took the drop.
    bool dropFile(int x, int y, const std::string& path, const std::function<void()>& pump) const;
    /// A left click at a point of the root window.
    static void clickOnScreen(int x, int y);
    /// Left clicks at a point of the root window until `done` holds, as a person clicks again
    /// at a menu entry that did not take the click: a menu that polls the mouse sees a press
    /// only while it is held, so each attempt holds it longer, with `run` running the host's
    /// loop (for the milliseconds given) meanwhile. Whether `done` held.
    static bool clickOnScreenUntil(int x, int y, const std::function<void(int)>& run,
                                   const std::function<bool()>& done);
};

/// What the screen shows in a rectangle of the root window, as RGBA rows (menus open above the
/// editor's window in windows of their own).
std::vector<std::uint8_t> captureScreen(int x, int y, int width, int height);
/// The mapped top-level windows other than `except` as (x, y, width, height), newest last.
std::vector<std::array<int, 4>> topLevelWindows(unsigned long except);
/// Whether the server has the test extension that makes input events.
bool canMakeInput();

/// Writes RGBA rows as a PNG file; whether it was written.
bool writePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int width,
              int height);
/// Writes RGBA rows as a PNG under the build's out/screenshots/tamsel/ ("tour/x" in a folder of
/// its own); the path written.
std::string writeScreenshot(const std::string& name, const std::vector<std::uint8_t>& rgba,
                            int width, int height);

/// How long a wait for a result may last before the test fails.
inline const int waitLimitMs{static_cast<int>(instruments::test::waitLimit(0).count())};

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
    /// Runs the loop until `done` holds, for at most `timeoutMs`; whether it held. A busy
    /// machine may take long to deliver events, so the wait ends on the result, not on a time:
    /// only a failing test reaches the limit.
    template <typename F> bool runUntil(F&& done, int timeoutMs = waitLimitMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10)
        {
            if (done())
                return true;
            run(10);
        }
        return done();
    }
    std::size_t handlerCount() const { return handlers_.size(); }
    std::size_t timerCount() const { return timers_.size(); }
    int resizes{0};
    /// Every size the view asked for, in order.
    std::vector<std::pair<int, int>> resizeRequests;
    /// The host's window that a granted request resizes (none: only the view hears it).
    const XWindow* window{nullptr};
    /// Whether the host refuses every request, as one with a fixed window does.
    bool refuseResizes{false};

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
