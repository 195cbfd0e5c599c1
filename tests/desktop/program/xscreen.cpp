/*
 * Reads windows, properties and pixels from an X display and sends it fake input through XTest.
 * Each call opens its own connection to the default display, does one job and closes it, so no
 * connection or window data is kept between calls. If the display can't be opened, the readers
 * return an empty or zero result and the others do nothing. The readers first install a
 * process-wide error handler, which stays installed after they return.
 */
#include "tests/desktop/program/xscreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <string>

namespace xscreen {
namespace {

struct Closer {
    void operator()(Display* d) const {
        if (d) XCloseDisplay(d);
    }
};
using Connection = std::unique_ptr<Display, Closer>;

// Returns the property only if it has exactly the asked type and 8-bit items, else an empty
// string, which lets callers try another property. The length 4096 counts 32-bit units, so text is
// cut after 16384 bytes.
std::string TextProperty(Display* d, ::Window w, Atom name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, name, 0, 4096, False, type, &actual, &format, &count, &after, &data) !=
            Success ||
        !data)
        return {};
    std::string text = actual == type && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
    XFree(data);
    return text;
}

// The window list property of the root (XA_WINDOW items), empty when unset.
std::vector<::Window> WindowsOf(Display* d, ::Window of, const char* property) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<::Window> out;
    const Atom atom = XInternAtom(d, property, False);
    if (XGetWindowProperty(d, of, atom, 0, 4096, False, XA_WINDOW, &actual, &format, &count, &after, &data) !=
            Success ||
        !data)
        return out;
    if (actual == XA_WINDOW && format == 32) {
        // Xlib hands out 32-bit format items as unsigned long, even where that is 64 bits wide, so
        // reading them as 32-bit integers would split each id there.
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        out.assign(ids, ids + count);
    }
    XFree(data);
    return out;
}

// The process id that the window's property states, or 0 when the property is unset or has another
// type or format.
pid_t PidOf(Display* d, ::Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(d, "_NET_WM_PID", False);
    if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_CARDINAL, &actual, &format, &count, &after, &data) !=
            Success ||
        !data)
        return 0;
    const pid_t pid = actual == XA_CARDINAL && format == 32 && count == 1
                          ? static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data))
                          : 0;
    XFree(data);
    return pid;
}

}  // namespace

// A window may go between listing and reading it: such a request fails
// instead of ending the test (Xlib's own handler exits).
static int IgnoreErrors(Display*, XErrorEvent*) {
    // Xlib ignores this value; the failed request shows up in the status of the call that made it,
    // which the callers test.
    return 0;
}

// Walks the root's direct children, which XQueryTree lists from bottom to top. Under a window
// manager that adds frames, these are the frames rather than the programs' own windows; Managed()
// lists the latter.
std::vector<Window> Viewable() {
    std::vector<Window> out;
    XSetErrorHandler(IgnoreErrors);
    Connection d(XOpenDisplay(nullptr));
    if (!d) return out;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d.get(), DefaultRootWindow(d.get()), &root, &parent, &children, &n)) return out;
    const Atom netName = XInternAtom(d.get(), "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d.get(), "UTF8_STRING", False);
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a{};
        // A window destroyed since the listing fails here and is skipped, like one that is not
        // mapped.
        if (!XGetWindowAttributes(d.get(), children[i], &a) || a.map_state != IsViewable) continue;
        Window w;
        w.id = children[i];
        w.pid = PidOf(d.get(), children[i]);
        w.title = TextProperty(d.get(), children[i], netName, utf8);
        if (w.title.empty()) w.title = TextProperty(d.get(), children[i], XA_WM_NAME, XA_STRING);
        // These are relative to the parent, which is the root here, so they already are screen
        // coordinates.
        w.x = a.x;
        w.y = a.y;
        w.width = a.width;
        w.height = a.height;
        out.push_back(w);
    }
    if (children) XFree(children);
    return out;
}

// Takes the windows from the list the window manager keeps on the root, bottom to top, so the
// result is empty when no manager has set it.
std::vector<Window> Managed() {
    std::vector<Window> out;
    XSetErrorHandler(IgnoreErrors);
    Connection d(XOpenDisplay(nullptr));
    if (!d) return out;
    const ::Window root = DefaultRootWindow(d.get());
    const Atom netName = XInternAtom(d.get(), "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d.get(), "UTF8_STRING", False);
    for (::Window id : WindowsOf(d.get(), root, "_NET_CLIENT_LIST_STACKING")) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d.get(), id, &a) || a.map_state != IsViewable) continue;
        int x = 0, y = 0;
        ::Window child = 0;
        // A managed window may sit inside a frame, making a.x and a.y relative to that frame.
        // Translating its origin gives the screen position: at (4, 24) in a borderless frame at
        // (100, 50) it yields (104, 74).
        XTranslateCoordinates(d.get(), id, root, 0, 0, &x, &y, &child);
        Window w;
        w.id = id;
        w.pid = PidOf(d.get(), id);
        w.title = TextProperty(d.get(), id, netName, utf8);
        if (w.title.empty()) w.title = TextProperty(d.get(), id, XA_WM_NAME, XA_STRING);
        w.x = x;
        w.y = y;
        w.width = a.width;
        w.height = a.height;
        out.push_back(w);
    }
    return out;
}

// Gives 0 both when the property is unset and when the display can't be opened.
unsigned long Active() {
    XSetErrorHandler(IgnoreErrors);
    Connection d(XOpenDisplay(nullptr));
    if (!d) return 0;
    const std::vector<::Window> active = WindowsOf(d.get(), DefaultRootWindow(d.get()), "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active[0];
}

bool WindowManagerRuns() {
    XSetErrorHandler(IgnoreErrors);
    Connection d(XOpenDisplay(nullptr));
    if (!d) return false;
    const std::vector<::Window> check =
        WindowsOf(d.get(), DefaultRootWindow(d.get()), "_NET_SUPPORTING_WM_CHECK");
    if (check.empty()) return false;
    // The check window names itself: a stale property of a manager that
    // ended names a window that is gone.
    const std::vector<::Window> self = WindowsOf(d.get(), check[0], "_NET_SUPPORTING_WM_CHECK");
    return !self.empty() && self[0] == check[0];
}

// Replaces the root's whole resource string, so other resources in it are lost; zero or less
// removes the property. For 96 it holds the single line "Xft.dpi:", a tab and "96".
void SetXftDpi(int dpi) {
    Connection d(XOpenDisplay(nullptr));
    if (!d) return;
    const ::Window root = DefaultRootWindow(d.get());
    if (dpi <= 0) {
        XDeleteProperty(d.get(), root, XA_RESOURCE_MANAGER);
    } else {
        const std::string list = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(d.get(), root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    }
    // Waits until the server has handled the request, so the change is in place when the caller
    // goes on.
    XSync(d.get(), False);
}

// Pixels come row by row: the one at (col, row) of the area is at index row * width + col, so with
// width 3, (1, 2) is at 7. The result is empty for an empty area or one the server refuses, such
// as one reaching off the screen.
std::vector<unsigned long> Pixels(int x, int y, int width, int height) {
    std::vector<unsigned long> out;
    XSetErrorHandler(IgnoreErrors);
    Connection d(XOpenDisplay(nullptr));
    if (!d || width <= 0 || height <= 0) return out;
    XImage* image = XGetImage(d.get(), DefaultRootWindow(d.get()), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return out;
    // The mask keeps the low 24 bits, so unused or alpha bits above them can't upset comparisons:
    // 0xFF102030 becomes 0x102030.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) out.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

void Move(int x, int y) {
    Connection d(XOpenDisplay(nullptr));
    if (!d) return;
    // Screen -1 means the one the pointer is on; the last argument is the delay, here none.
    XTestFakeMotionEvent(d.get(), -1, x, y, 0);
    XSync(d.get(), False);
}

// Press and release are separate calls so that Move() can come between them for a drag; each press
// needs a later release.
void Button(int button, bool down) {
    Connection d(XOpenDisplay(nullptr));
    if (!d) return;
    XTestFakeButtonEvent(d.get(), static_cast<unsigned>(button), down ? True : False, 0);
    XSync(d.get(), False);
}

// The motion goes first so that the press lands at the target; one connection keeps the three
// events in order.
void Click(int x, int y, int button) {
    Connection d(XOpenDisplay(nullptr));
    if (!d) return;
    XTestFakeMotionEvent(d.get(), -1, x, y, 0);
    XTestFakeButtonEvent(d.get(), static_cast<unsigned>(button), True, 0);
    XTestFakeButtonEvent(d.get(), static_cast<unsigned>(button), False, 0);
    XSync(d.get(), False);
}

// Takes a keysym name such as "Return" and sends that key alone, without modifiers, so a capital
// letter's name presses the same key as the small one on usual layouts.
void Tap(const char* keysym) {
    Connection d(XOpenDisplay(nullptr));
    if (!d) return;
    const KeyCode code = XKeysymToKeycode(d.get(), XStringToKeysym(keysym));
    XTestFakeKeyEvent(d.get(), code, True, 0);
    XTestFakeKeyEvent(d.get(), code, False, 0);
    XSync(d.get(), False);
}

}  // namespace xscreen
