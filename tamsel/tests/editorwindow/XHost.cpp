/*
 * Plays the desktop around a plug-in window: it starts an X server for the test program, opens
 * windows on it, reads their pixels and feeds them mouse, keyboard and drag-and-drop input.
 * XServerEnvironment sets up the one display connection the rest uses, so a test asks available()
 * before it makes an XWindow. Input goes out through XTest and is flushed to the server, but a
 * view reacts to it only when its handlers are called. TestPlugFrame::run does that, polling the
 * registered descriptors and firing due timers on the calling thread.
 */
#include "XHost.h"

#include "test_support/OwnXServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace tamsel::test
{
namespace
{
instruments::test::OwnXServer server;
bool ready = false;
// Null until SetUp has connected and again after TearDown. Apart from those two, canMakeInput is
// the one function that tests it for null; the others need an open connection.
Display* display = nullptr;

// Like a desktop host, keep X errors from ending the process (Xlib's default handler exits).
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

std::int64_t nowMs()
{
    using namespace std::chrono;
    // The steady clock is unaffected by changes to the system time, so waits and timers measured
    // with it keep their length.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

bool XServerEnvironment::available()
{
    return ready;
}

void XServerEnvironment::SetUp()
{
    // Room for the editor at 300 % (2325 x 1545): a window is read only where it is on screen.
    // Whatever DISPLAY the program inherited is never used.
    if (server.start("2400x1600x24"))
        for (int tries = 0; tries < 100 && !(display = XOpenDisplay(nullptr)); ++tries)
            ::usleep(100 * 1000);
    // The server may need a moment before it accepts clients, so connecting is tried up to 100
    // times, 100 ms apart, about ten seconds. Without a connection ready stays false and tests can
    // skip.
    if (!display)
        return;
    XSetErrorHandler(ignoreError);
    // The window-manager atoms a desktop session has; a bare test server starts without them.
    const char* names[] = {"WM_PROTOCOLS",         "WM_TAKE_FOCUS",
                           "WM_DELETE_WINDOW",     "_NET_WM_PING",
                           "WM_CHANGE_STATE",      "WM_STATE",
                           "_NET_WM_WINDOW_TYPE",  "_NET_WM_STATE",
                           "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL",
                           "_NET_WORKAREA",        "_MOTIF_WM_HINTS"};
    // Passing False creates an atom that does not exist yet; a client that looks one up with
    // only-if-exists would otherwise get None.
    for (const char* name : names)
        XInternAtom(display, name, False);
    XSync(display, False);
    ready = true;
}

void XServerEnvironment::TearDown()
{
    if (display)
        XCloseDisplay(display);
    display = nullptr;
    server.stop();
}

XWindow::XWindow(int width, int height)
{
    id = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width),
                             unsigned(height), 0, 0, 0);
    XMapWindow(display, id);
    // Waits until the server has handled the creation. Without this, code using another connection
    // could name the window before the server knows it.
    XSync(display, False);
}

XWindow::~XWindow()
{
    // Destroying the window also destroys the child windows embedded in it, so the view should
    // have been removed before.
    XDestroyWindow(display, id);
    XSync(display, False);
}

std::vector<std::uint8_t> XWindow::capture(int& width, int& height) const
{
    XSync(display, False);
    XWindowAttributes attributes{};
    // The size is read afresh for each capture, since a resize may have come between two of them.
    XGetWindowAttributes(display, id, &attributes);
    width = attributes.width;
    height = attributes.height;
    std::vector<std::uint8_t> rgba;
    XImage* image =
        XGetImage(display, id, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    // The server refuses a window that is not viewable or reaches off the screen. The error
    // handler swallows that error, and the caller gets an empty vector with width and height still
    // set.
    if (!image)
        return rgba;
    rgba.reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Assumes eight bits per channel with red highest, which fits the 24-bit screen asked
            // for in SetUp: 0xff8040 becomes 255, 128, 64. Alpha is written as opaque.
            const unsigned long pixel = XGetPixel(image, x, y);
            rgba.push_back(std::uint8_t((pixel >> 16) & 0xff));
            rgba.push_back(std::uint8_t((pixel >> 8) & 0xff));
            rgba.push_back(std::uint8_t(pixel & 0xff));
            rgba.push_back(255);
        }
    XDestroyImage(image);
    return rgba;
}

std::pair<int, int> XWindow::size() const
{
    XSync(display, False);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, id, &attributes);
    return {attributes.width, attributes.height};
}

void XWindow::resize(int width, int height) const
{
    XResizeWindow(display, id, unsigned(width), unsigned(height));
    XSync(display, False);
}

std::pair<int, int> XWindow::childSize() const
{
    XSync(display, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::pair<int, int> size{0, 0};
    if (!XQueryTree(display, id, &root, &parent, &children, &count))
        return size;
    if (count > 0)
    {
        // XQueryTree lists children from bottom to top, so this is the lowest one. With no child
        // the size stays 0 x 0.
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, children[0], &attributes);
        size = {attributes.width, attributes.height};
    }
    if (children)
        XFree(children);
    return size;
}

int XWindow::childCount() const
{
    XSync(display, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, id, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return int(count);
}

namespace
{
void flushInput()
{
    XSync(display, False);
    // Give the server's input queue a moment, as a user's hand would.
    ::usleep(15 * 1000);
}
} // namespace

bool canMakeInput()
{
    int event = 0, error = 0, major = 0, minor = 0;
    // The test for a null display comes first, so this may be called even when no server came up.
    return display && XTestQueryExtension(display, &event, &error, &major, &minor);
}

void XWindow::moveTo(int x, int y) const
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest moves the pointer in screen coordinates, so the point is translated from the window's
    // coordinates first.
    XTranslateCoordinates(display, id, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    flushInput();
}

void XWindow::clickOnScreen(int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    // Motion, press and release are flushed one by one, so the pointer has arrived before the
    // button goes down.
    flushInput();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    flushInput();
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    flushInput();
}

bool XWindow::clickOnScreenUntil(int x, int y, const std::function<void(int)>& run,
                                 const std::function<bool()>& done)
{
    // Each attempt is more patient than the last: the pauses around the press grow from 50 to 300
    // ms and the wait for done from 2 to 12 seconds. If nothing happens, all six take about 44
    // seconds. A further attempt clicks the same point again, so the action must bear being
    // repeated.
    for (int attempt = 1; attempt <= 6; ++attempt)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        flushInput();
        run(50 * attempt);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        flushInput();
        run(50 * attempt);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        flushInput();
        for (int waited = 0; waited < 2000 * attempt; waited += 20)
        {
            if (done())
                return true;
            run(20);
        }
    }
    return done();
}

bool XWindow::dropFile(int x, int y, const std::string& path,
                       const std::function<void()>& pump) const
{
    const auto atom = [](const char* name) { return XInternAtom(display, name, False); };
    const Atom aware = atom("XdndAware"), selection = atom("XdndSelection"),
               uriList = atom("text/uri-list"), enter = atom("XdndEnter"),
               position = atom("XdndPosition"), status = atom("XdndStatus"),
               drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               copy = atom("XdndActionCopy");
    // The window that takes drops: this one or the first of its children that says so.
    Window target = 0;
    {
        // The window itself comes first, then its direct children, as an embedded view may
        // announce drops on its own window.
        std::vector<Window> candidates{id};
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, id, &root, &parent, &children, &count))
            candidates.insert(candidates.end(), children, children + count);
        if (children)
            XFree(children);
        for (Window w : candidates)
        {
            int n = 0;
            Atom* properties = XListProperties(display, w, &n);
            for (int i = 0; i < n && !target; ++i)
                if (properties[i] == aware)
                    target = w;
            if (properties)
                XFree(properties);
            if (target)
                break;
        }
    }
    if (!target)
        return false;
    const Window source =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // The source must own the selection before the drag starts, because the target fetches the
    // file list by asking the selection's owner.
    XSetSelectionOwner(display, selection, source, CurrentTime);
    const auto send = [&](Atom type, long l1, long l2, long l3, long l4)
    {
        // XDND messages carry five 32-bit values, the first being the source window, to which the
        // target sends its answers.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &e);
        XFlush(display);
    };
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, id, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    // The version sits in the top byte. The lowest bit is left clear, which says that the types
    // offered are all in the message itself; here it is uriList alone.
    send(enter, 3L << 24, long(uriList), 0, 0); // the version both ends speak
    // The screen position is packed into one value, x in the upper 16 bits: (100, 50) becomes 100
    // * 65536 + 50 = 6553650.
    send(position, 0, long(rootX) << 16 | long(rootY), CurrentTime, long(copy));
    const std::string uri = "file://" + path + "\r\n";
    bool dropped = false, done = false;
    const std::int64_t end = nowMs() + waitLimitMs;
    while (!done && nowMs() < end)
    {
        // The target answers only while its own event loop runs, and that happens in this thread
        // through pump; without it the loop would wait until the time limit.
        pump();
        while (XPending(display) && !done)
        {
            XEvent e{};
            XNextEvent(display, &e);
            if (e.type == SelectionRequest && e.xselectionrequest.selection == selection)
            {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                // The data is stored on the requestor's property first and the notification sent
                // afterwards, since the requestor reads the property as soon as it is notified.
                XChangeProperty(display, r.requestor, r.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uri.data()),
                                int(uri.size()));
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(display, r.requestor, False, NoEventMask, &reply);
                XFlush(display);
            }
            else if (e.type == ClientMessage && e.xclient.message_type == status && !dropped &&
                     (e.xclient.data.l[1] & 1))
            {
                // Bit 0 of the status says that the target accepts the drop. The dropped flag
                // keeps a second status from sending a second drop. If the target refuses, the
                // loop runs to its time limit and the result is false.
                send(drop, 0, CurrentTime, 0, 0);
                dropped = true;
            }
            else if (e.type == ClientMessage && e.xclient.message_type == finished)
                done = true;
        }
    }
    XDestroyWindow(display, source);
    XSync(display, False);
    // True only if the target reported that it finished; an accepted drop without that message
    // counts as failed.
    return done;
}

void XWindow::press(int button) const
{
    XTestFakeButtonEvent(display, unsigned(button), True, CurrentTime);
    flushInput();
}

void XWindow::release(int button) const
{
    XTestFakeButtonEvent(display, unsigned(button), False, CurrentTime);
    flushInput();
}

void XWindow::click(int x, int y, int button) const
{
    moveTo(x, y);
    press(button);
    release(button);
}

void XWindow::doubleClick(int x, int y) const
{
    moveTo(x, y);
    // The four events go out without flushInput between them, so no pauses are added and the two
    // presses fall close enough together to count as a double click.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    flushInput();
}

void XWindow::wheel(int x, int y, bool up) const
{
    // X reports wheel steps as buttons, 4 for up and 5 for down, so one press and release makes
    // one step.
    click(x, y, up ? 4 : 5);
}

void XWindow::key(const char* keysym) const
{
    // The name is an X keysym name such as "Return". No modifier is held down, so a capital letter
    // arrives as its plain key.
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    flushInput();
}

void XWindow::typeText(const std::string& text) const
{
    for (char c : text)
    {
        const char name[2] = {c, 0};
        // Letters and digits are their own keysym names, but the full stop is called "period".
        // Other punctuation and spaces have longer names too, so text should keep to letters,
        // digits and full stops.
        key(c == '.' ? "period" : name);
    }
}

std::vector<std::array<int, 4>> topLevelWindows(unsigned long except)
{
    std::vector<std::array<int, 4>> found;
    XSync(display, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes a{};
        // A window may vanish between the query and this call, in which case the attributes cannot
        // be read and it is left out. Positions are relative to the root, so they are screen
        // coordinates.
        if (children[i] != except && XGetWindowAttributes(display, children[i], &a) &&
            a.map_state == IsViewable)
            found.push_back({a.x, a.y, a.width, a.height});
    }
    if (children)
        XFree(children);
    return found;
}

std::vector<std::uint8_t> captureScreen(int x, int y, int width, int height)
{
    std::vector<std::uint8_t> rgba;
    XSync(display, False);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    // The rectangle must lie wholly on the screen; otherwise the server refuses and the result is
    // empty.
    if (!image)
        return rgba;
    rgba.reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const unsigned long pixel = XGetPixel(image, column, row);
            rgba.push_back(std::uint8_t((pixel >> 16) & 0xff));
            rgba.push_back(std::uint8_t((pixel >> 8) & 0xff));
            rgba.push_back(std::uint8_t(pixel & 0xff));
            rgba.push_back(255);
        }
    XDestroyImage(image);
    return rgba;
}

bool writePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height)
{
    // The last argument is the length of a row in bytes, so the rows must be packed without
    // padding.
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

std::string writeScreenshot(const std::string& name, const std::vector<std::uint8_t>& rgba,
                            int width, int height)
{
    const auto file = std::filesystem::path(TAMSEL_CAPTURE_DIR) / (name + ".png");
    // A name may contain folders, which are created as needed. The error code keeps a failure
    // there from throwing, and the path is returned whether or not the picture could be written.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const auto path = file.string();
    stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4);
    return path;
}

vst3::tresult TestPlugFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize)
{
    if (!view || !newSize)
        return vst3::kInvalidArgument;
    // The request is counted and recorded before refuseResizes is looked at, so a test can also
    // see the requests that were turned down.
    ++resizes;
    resizeRequests.emplace_back(newSize->getWidth(), newSize->getHeight());
    if (refuseResizes)
        return vst3::kResultFalse;
    // As a host does: its window takes the size, then the view hears it.
    if (window)
        window->resize(newSize->getWidth(), newSize->getHeight());
    return view->onSize(newSize);
}

vst3::tresult TestPlugFrame::registerEventHandler(vst3::IEventHandler* handler,
                                                  vst3::FileDescriptor fd)
{
    if (!handler)
        return vst3::kInvalidArgument;
    handlers_.push_back({handler, fd});
    return vst3::kResultOk;
}

vst3::tresult TestPlugFrame::unregisterEventHandler(vst3::IEventHandler* handler)
{
    // Removes all registrations of the handler, whatever their descriptor. An unknown handler is
    // no error.
    std::erase_if(handlers_, [&](const Handler& h) { return h.handler == handler; });
    return vst3::kResultOk;
}

vst3::tresult TestPlugFrame::registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval ms)
{
    if (!handler)
        return vst3::kInvalidArgument;
    // The first tick comes one full interval after registration, not at once.
    timers_.push_back({handler, ms, nowMs() + std::int64_t(ms)});
    return vst3::kResultOk;
}

vst3::tresult TestPlugFrame::unregisterTimer(vst3::ITimerHandler* handler)
{
    std::erase_if(timers_, [&](const Timer& t) { return t.handler == handler; });
    return vst3::kResultOk;
}

void TestPlugFrame::run(int ms)
{
    const std::int64_t end = nowMs() + ms;
    while (nowMs() < end)
    {
        // The list is built anew on each pass because callbacks may have changed the handlers.
        // With none registered, poll just waits its 5 ms, which also bounds how late a timer is
        // noticed when no input arrives.
        std::vector<pollfd> fds;
        for (const auto& h : handlers_)
            fds.push_back({h.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 5);
        // Callbacks may (un)register: act on copies and look each one up again.
        for (const auto& p : fds)
            if (p.revents & POLLIN)
                for (const auto h : std::vector<Handler>(handlers_))
                    if (h.fd == p.fd &&
                        std::any_of(handlers_.begin(), handlers_.end(),
                                    [&](const Handler& x) { return x.handler == h.handler; }))
                        h.handler->onFDIsSet(h.fd);
        const std::int64_t now = nowMs();
        for (const auto t : std::vector<Timer>(timers_))
            if (t.due <= now)
            {
                auto it = std::find_if(timers_.begin(), timers_.end(),
                                       [&](const Timer& x) { return x.handler == t.handler; });
                // An earlier callback in this pass may have unregistered this timer, and its
                // handler may no longer exist.
                if (it == timers_.end())
                    continue;
                // The next due time is set before the callback, which may unregister the timer and
                // so invalidate the iterator. It counts from now, so missed ticks are not made up:
                // a 16 ms timer due at 100 but handled at 150 fires once and is next due at 166.
                it->due = now + std::int64_t(it->interval);
                t.handler->onTimer();
            }
    }
}

// Registers the environment during static initialization, so linking this code into a test program
// is enough to have SetUp run before the first test. GoogleTest takes ownership of the object and
// deletes it.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
} // namespace tamsel::test
