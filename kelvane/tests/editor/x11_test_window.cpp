// The tests' own X11 connection: a top-level window for the host, and what the server says about
// the windows inside it.
// The support header (with gtest) goes first: Xlib's macros would break it.
#include "gui_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace klvn::test::x11
{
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
    ++errorCount;
    return 0;
}
} // namespace

int errorCount{0};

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

WindowId createTopWindow(Connection* c, int width, int height)
{
    const Window w =
        XCreateSimpleWindow(c->display, DefaultRootWindow(c->display), 0, 0,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(c->display, w);
    XSync(c->display, False);
    return w;
}

void destroyWindow(Connection* c, WindowId w)
{
    XDestroyWindow(c->display, w);
    XSync(c->display, False);
}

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

std::pair<int, int> size(Connection* c, WindowId w)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(c->display, w, &a))
        return {0, 0};
    return {a.width, a.height};
}

bool viewable(Connection* c, WindowId w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(c->display, w, &a) && a.map_state == IsViewable;
}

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

void warpPointer(Connection* c, WindowId w, int x, int y)
{
    XWarpPointer(c->display, None, w, 0, 0, 0, 0, x, y);
    XSync(c->display, False);
}
} // namespace klvn::test::x11
