// What the window tests share: an X server of the program's own, JUCE started after it, and a
// host window in which a root component gets a real peer, driven through that peer as the
// windowing system would drive it.
#pragma once

#include <functional>
#include <memory>

#include "gui_test_support.h"
#include "widget_test_support.h"

namespace window_test
{
/// Runs the message loop until `done` holds; false when it did not within `limitMs`.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 20000);
/// Delivers what the loop holds now, the X server's answers included.
void settle();

/// A top-level X window of the test's own with `root` embedded in it through a JUCE peer.
class HostedWindow
{
  public:
    HostedWindow(juce::Component& root, int width, int height);
    ~HostedWindow();
    HostedWindow(const HostedWindow&) = delete;
    HostedWindow& operator=(const HostedWindow&) = delete;

    juce::ComponentPeer& peer() const { return *root.getPeer(); }
    bool ready() const { return root.getPeer() != nullptr && root.isShowing(); }

    /// The pointer moves to `p` (in the root's coordinates) with the buttons and keys `mods`.
    void move(juce::Point<float> p, juce::ModifierKeys mods = {});
    void press(juce::Point<float> p,
               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void release(juce::Point<float> p);
    void click(juce::Point<float> p);
    void wheel(juce::Point<float> p, float deltaY);
    bool key(const juce::KeyPress& k);
    /// Lets `ms` pass on the events' clock (no real wait), so that the next press starts anew
    /// rather than counting as a double click.
    void pause(int ms = 1000) { time += ms; }
    /// Types the text one character at a time.
    void type(const juce::String& text);

  private:
    juce::Component& root;
    klvn::test::x11::Connection* display{nullptr};
    klvn::test::x11::WindowId window{0};
    juce::int64 time;
};
} // namespace window_test

#define REQUIRE_WINDOW(w)                                                                          \
    KLVN_REQUIRE_X_SERVER();                                                                       \
    ASSERT_TRUE((w).ready()) << "the root got no peer in the host window"
