// The tests' own X11 connection: a top-level window for the host, and what the server says about
// the windows inside it.
// The support header (with gtest) goes first: Xlib's macros would break it.
#include "gui_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace klvn::test::x11
{
// Handle for one server connection. Made by `open` and freed by `close`; a `FileDrop` borrows its
// display, so drops have to end before the connection closes.
struct Connection
{
    Display* display;
};

namespace
{
// Like every desktop host, the test host keeps X errors from ending the process: Xlib's default
// handler exits, and the handler is process-wide, so it also serves the editor's connection.
int countError(Display*, XErrorEvent*)
{
    // Only counts. The failing Xlib call still reports through its own result, such as the null
    // image `pixel` checks for.
    ++errorCount;
    return 0;
}
} // namespace

// A running total for the process, so a check on one step compares it with the value read before
// that step.
int errorCount{0};

// Null when no display can be opened. Otherwise the caller owns the result and gives it to
// `close`.
Connection* open()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return nullptr;
    XSetErrorHandler(countError);
    // The window-manager atoms a desktop session has; a bare test server starts without them.
    const char* names[] = {"WM_PROTOCOLS",         "WM_TAKE_FOCUS",
                           "WM_DELETE_WINDOW",     "_NET_WM_PING",
                           "WM_CHANGE_STATE",      "WM_STATE",
                           "_NET_WM_WINDOW_TYPE",  "_NET_WM_STATE",
                           "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL",
                           "_NET_WORKAREA",        "_MOTIF_WM_HINTS"};
    for (const char* name : names)
        XInternAtom(d, name, False);
    XSync(d, False);
    return new Connection{d};
}

void close(Connection* c)
{
    if (!c)
        return;
    XCloseDisplay(c->display);
    delete c;
}

// Both sizes must be positive: zero is an X error, and a negative number turns huge in the cast to
// unsigned. The sync means the server has handled the create and map requests on return, though a
// window manager may still delay the mapping.
WindowId createTopWindow(Connection* c, int width, int height)
{
    const Window w =
        XCreateSimpleWindow(c->display, DefaultRootWindow(c->display), 0, 0,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(c->display, w);
    XSync(c->display, False);
    return w;
}

// The server destroys the windows inside `w` along with it, including ones another connection
// made.
void destroyWindow(Connection* c, WindowId w)
{
    XDestroyWindow(c->display, w);
    XSync(c->display, False);
}

// Direct children in stacking order, bottom first. A failed query gives the same empty result as a
// window without children.
std::vector<WindowId> children(Connection* c, WindowId w)
{
    std::vector<WindowId> result;
    XSync(c->display, False);
    Window root{}, parent{}, *list{nullptr};
    unsigned int count{0};
    if (XQueryTree(c->display, w, &root, &parent, &list, &count))
    {
        result.assign(list, list + count);
        if (list)
            XFree(list);
    }
    return result;
}

// {0, 0} means the query failed, for example because the window is gone; `image` gives up on it.
std::pair<int, int> size(Connection* c, WindowId w)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(c->display, w, &a))
        return {0, 0};
    return {a.width, a.height};
}

// True only if the window and all its ancestors are mapped; a mapped window in an unmapped parent
// gives false.
bool viewable(Connection* c, WindowId w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(c->display, w, &a) && a.map_state == IsViewable;
}

// The point must lie inside a viewable window, otherwise the server answers with an error and the
// result is empty. The mask drops the bits above the 24 colour bits: 0xff102030 becomes 0x102030.
std::optional<std::uint32_t> pixel(Connection* c, WindowId w, int x, int y)
{
    XSync(c->display, False);
    XImage* image = XGetImage(c->display, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xffffffu;
    XDestroyImage(image);
    return value;
}

// The whole window as 24-bit pixels, row by row: with a width of 4, the pixel at x = 1, y = 2 is
// element 9.
std::vector<std::uint32_t> image(Connection* c, WindowId w, int& width, int& height)
{
    const auto [ww, wh] = size(c, w);
    // Cleared first so that every early return leaves 0 by 0 with the empty vector. The real size
    // is set only once the pixels are copied.
    width = height = 0;
    if (ww <= 0 || wh <= 0)
        return {};
    XSync(c->display, False);
    XImage* shot = XGetImage(c->display, w, 0, 0, static_cast<unsigned>(ww),
                             static_cast<unsigned>(wh), AllPlanes, ZPixmap);
    if (!shot)
        return {};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(ww) * static_cast<std::size_t>(wh));
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x)
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(ww) +
                static_cast<std::size_t>(x)] =
                static_cast<std::uint32_t>(XGetPixel(shot, x, y)) & 0xffffffu;
    XDestroyImage(shot);
    width = ww;
    height = wh;
    return out;
}

void warpPointer(Connection* c, WindowId w, int x, int y)
{
    XWarpPointer(c->display, None, w, 0, 0, 0, 0, x, y);
    XSync(c->display, False);
}

// The source side of an XDND drag, which `stepFileDrop` takes from entered through positioned to
// dropped as the target's answers arrive.
struct FileDrop
{
    Display* display;
    Window source, target;
    int rootX, rootY;
    std::string uriList;
    Atom selection, uriListType, enter, position, status, drop, finished, copy;
    enum class Stage
    {
        entered,
        positioned,
        dropped
    } stage{Stage::entered};
    // `served` counts granted data requests and `statuses` the target's answers; the snapshot
    // tells answers to the move from earlier ones.
    int served{0}, statuses{0}, statusesWhenPositioned{0};
    bool done{false};

    // The first data slot names the source window, which is where the target sends its replies.
    // Flushing sends the message without waiting for an answer.
    void send(Atom type, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = display;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source);
        // The enter message's version field; the target reads it from no other message.
        e.xclient.data.l[1] = type == enter ? 3L << 24 : 0;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &e);
        XFlush(display);
    }

    // Hands the file list to a request for the drag's selection, as its owner.
    void serve(const XSelectionRequestEvent& r)
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // None tells the requestor it was refused. The reply goes out either way, since the
        // requestor waits for one.
        reply.xselection.property = None;
        if (r.selection == selection && r.property != None)
        {
            // The data is written before the notification is sent, so it is already in the
            // property when the requestor reads it.
            XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uriList.data()),
                            static_cast<int>(uriList.size()));
            reply.xselection.property = r.property;
            ++served;
        }
        XSendEvent(display, r.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }
};

// The caller owns the drop, steps it with `stepFileDrop` and frees it with `endFileDrop`. `x` and
// `y` are relative to the target; they are translated because position messages carry root
// coordinates.
FileDrop* startFileDrop(Connection* c, WindowId target, int x, int y, std::string uriList)
{
    auto* d = new FileDrop{};
    d->display = c->display;
    d->target = target;
    d->uriList = std::move(uriList);
    Display* dpy = c->display;
    d->source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    d->selection = XInternAtom(dpy, "XdndSelection", False);
    d->uriListType = XInternAtom(dpy, "text/uri-list", False);
    d->enter = XInternAtom(dpy, "XdndEnter", False);
    d->position = XInternAtom(dpy, "XdndPosition", False);
    d->status = XInternAtom(dpy, "XdndStatus", False);
    d->drop = XInternAtom(dpy, "XdndDrop", False);
    d->finished = XInternAtom(dpy, "XdndFinished", False);
    d->copy = XInternAtom(dpy, "XdndActionCopy", False);
    Window child{};
    XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), x, y, &d->rootX, &d->rootY, &child);
    // Ownership comes before the enter message because the target may ask for the data as soon as
    // it sees the drag.
    XSetSelectionOwner(dpy, d->selection, d->source, CurrentTime);
    d->send(d->enter, static_cast<long>(d->uriListType), None, None);
    return d;
}

// Handles what has arrived without blocking, then advances by at most one stage. Call it
// repeatedly while the target's event loop runs, until it returns true. Other events queued on
// this connection are discarded.
bool stepFileDrop(FileDrop* d)
{
    while (XPending(d->display) > 0)
    {
        XEvent e;
        XNextEvent(d->display, &e);
        if (e.type == SelectionRequest)
            d->serve(e.xselectionrequest);
        else if (e.type == ClientMessage && e.xclient.window == d->source)
        {
            d->statuses += e.xclient.message_type == d->status;
            d->done = d->done || e.xclient.message_type == d->finished;
        }
    }
    using Stage = FileDrop::Stage;
    // The pointer moves once the target has answered the enter, and drops once the target has
    // both had the data (it asks on entering or on the first move) and answered the move.
    if (d->stage == Stage::entered && d->statuses > 0)
    {
        // If one status has come by now, the snapshot is 1 and the drop waits for a second.
        d->statusesWhenPositioned = d->statuses;
        // Root x goes in the high 16 bits and y in the low ones: (300, 200) is sent as 300 * 65536
        // + 200 = 19661000.
        d->send(d->position, (static_cast<long>(d->rootX) << 16) | d->rootY, CurrentTime,
                static_cast<long>(d->copy));
        d->stage = Stage::positioned;
    }
    else if (d->stage == Stage::positioned && d->served > 0 &&
             d->statuses > d->statusesWhenPositioned)
    {
        d->send(d->drop, CurrentTime, 0, 0);
        d->stage = Stage::dropped;
    }
    return d->done;
}

// Text for a failed wait. For example, "stage positioned, 2 statuses, 0 selections served, not
// finished" shows that the target answered but was given no data.
std::string describeFileDrop(const FileDrop* d)
{
    if (!d)
        return "no drop";
    using Stage = FileDrop::Stage;
    const char* stage = d->stage == Stage::entered      ? "entered"
                        : d->stage == Stage::positioned ? "positioned"
                                                        : "dropped";
    return std::string("stage ") + stage + ", " + std::to_string(d->statuses) + " statuses, " +
           std::to_string(d->served) + " selections served, " +
           (d->done ? "finished" : "not finished");
}

// Works at any stage and on null. Destroying the source window also ends its ownership of the
// selection; the display stays open for the connection.
void endFileDrop(FileDrop* d)
{
    if (!d)
        return;
    XDestroyWindow(d->display, d->source);
    XSync(d->display, False);
    delete d;
}
} // namespace klvn::test::x11
