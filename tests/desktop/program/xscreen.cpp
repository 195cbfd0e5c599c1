#include "tests/desktop/program/xscreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace xscreen {
namespace {

struct Closer {
    void operator()(Display* d) const {
        if (d) XCloseDisplay(d);
    }
};
using Connection = std::unique_ptr<Display, Closer>;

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
    return 0;
}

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
        if (!XGetWindowAttributes(d.get(), children[i], &a) || a.map_state != IsViewable) continue;
        Window w;
        w.id = children[i];
        w.pid = PidOf(d.get(), children[i]);
        w.title = TextProperty(d.get(), children[i], netName, utf8);
        if (w.title.empty()) w.title = TextProperty(d.get(), children[i], XA_WM_NAME, XA_STRING);
        w.x = a.x;
        w.y = a.y;
        w.width = a.width;
        w.height = a.height;
        out.push_back(w);
    }
    if (children) XFree(children);
    return out;
}

void Move(int x, int y) {
    Connection d(XOpenDisplay(nullptr));
    if (!d) return;
    XTestFakeMotionEvent(d.get(), -1, x, y, 0);
    XSync(d.get(), False);
}

void Button(int button, bool down) {
    Connection d(XOpenDisplay(nullptr));
    if (!d) return;
    XTestFakeButtonEvent(d.get(), static_cast<unsigned>(button), down ? True : False, 0);
    XSync(d.get(), False);
}

void Click(int x, int y, int button) {
    Connection d(XOpenDisplay(nullptr));
    if (!d) return;
    XTestFakeMotionEvent(d.get(), -1, x, y, 0);
    XTestFakeButtonEvent(d.get(), static_cast<unsigned>(button), True, 0);
    XTestFakeButtonEvent(d.get(), static_cast<unsigned>(button), False, 0);
    XSync(d.get(), False);
}

void Tap(const char* keysym) {
    Connection d(XOpenDisplay(nullptr));
    if (!d) return;
    const KeyCode code = XKeysymToKeycode(d.get(), XStringToKeysym(keysym));
    XTestFakeKeyEvent(d.get(), code, True, 0);
    XTestFakeKeyEvent(d.get(), code, False, 0);
    XSync(d.get(), False);
}

}  // namespace xscreen
