// The window tests' X server, JUCE on top of it, and the host window with its peer.
#include "window_test_support.h"

#include "message_loop_test_support.h"

namespace
{
// Keeps JUCE initialised from the environment's set-up to its tear-down, so one initialiser serves
// all the tests of a run.
class JuceOnTheServer : public ::testing::Environment
{
  public:
    void SetUp() override { juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce_.reset(); }

  private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};

// The server first: JUCE connects to the display that the environment names.
[[maybe_unused]] auto* const xServer =
    ::testing::AddGlobalTestEnvironment(new klvn::test::XServerEnvironment);
// GoogleTest sets environments up in the order they were added and tears them down in reverse, so
// JUCE shuts down while its display still exists. It also owns and deletes them.
[[maybe_unused]] auto* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment(new JuceOnTheServer);
} // namespace

namespace window_test
{
bool pumpUntil(const std::function<bool()>& done, int limitMs)
{
    return klvn::test::pumpMessagesUntil(done, limitMs);
}

void settle()
{
    widget_test::drainMessages();
}

// Both early returns leave the root off the desktop. Otherwise the root's peer is created inside
// the native window, and the constructor waits up to ten seconds for it to show.
HostedWindow::HostedWindow(juce::Component& r, int width, int height)
    : root(r), time(juce::Time::currentTimeMillis())
{
    if (!klvn::test::XServerEnvironment::available())
        return;
    display = klvn::test::x11::open();
    if (!display)
        return;
    window = klvn::test::x11::createTopWindow(display, width, height);
    root.setBounds(0, 0, width, height);
    root.addToDesktop(0, reinterpret_cast<void*>(window));
    root.setVisible(true);
    pumpUntil([this] { return root.isShowing(); }, 10000);
    settle();
}

// The root leaves the desktop before the native window that holds its peer is destroyed. The root
// itself is not owned and must outlive this object.
HostedWindow::~HostedWindow()
{
    juce::PopupMenu::dismissAllActiveMenus();
    settle();
    if (root.isOnDesktop())
        root.removeFromDesktop();
    if (display)
    {
        klvn::test::x11::destroyWindow(display, window);
        klvn::test::x11::close(display);
    }
    settle();
}

// The modifiers carry the whole button state, so a press or a release is just a move whose buttons
// differ from the last. Each event advances a simulated clock by 30 ms; two clicks in a row thus
// press 90 ms apart, close enough for a double click.
void HostedWindow::move(juce::Point<float> p, juce::ModifierKeys mods)
{
    time += 30;
    peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time);
    settle();
}

void HostedWindow::press(juce::Point<float> p, juce::ModifierKeys mods)
{
    move(p, mods);
}

void HostedWindow::release(juce::Point<float> p)
{
    move(p, {});
}

void HostedWindow::click(juce::Point<float> p)
{
    move(p);
    press(p);
    release(p);
}

void HostedWindow::wheel(juce::Point<float> p, float deltaY)
{
    move(p);
    juce::MouseWheelDetails w{};
    w.deltaY = deltaY;
    time += 30;
    peer().handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, p, time, w);
    settle();
}

bool HostedWindow::key(const juce::KeyPress& k)
{
    const bool used = peer().handleKeyPress(k);
    settle();
    return used;
}

void HostedWindow::type(const juce::String& text)
{
    for (const auto c : text)
        key(juce::KeyPress(static_cast<int>(c), 0, c));
}
} // namespace window_test
