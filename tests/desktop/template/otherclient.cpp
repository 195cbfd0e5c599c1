/*
 * Holds one window on an Xlib connection of its own, kept with the window's id in file-level state
 * that Open, Viewable and Close share. Open closes an earlier connection first, and Close does
 * nothing without one.
 */
#include "tests/desktop/template/otherclient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace otherclient {
namespace {
Display* g_display = nullptr;
Window g_window = 0;
}  // namespace

bool Open(const SOUI::CRect& rc) {
    Close();
    g_display = XOpenDisplay(nullptr);
    if (!g_display) return false;
    const int screen = DefaultScreen(g_display);
    XSetWindowAttributes attrs{};
    // Keeps the window manager from moving or framing the window, so it lies exactly at rc.
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(g_display, screen);
    attrs.event_mask = ButtonPressMask;
    g_window = XCreateWindow(g_display, RootWindow(g_display, screen), rc.left, rc.top,
                             static_cast<unsigned>(rc.Width()), static_cast<unsigned>(rc.Height()), 0,
                             CopyFromParent, InputOutput, nullptr,
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XMapRaised(g_display, g_window);
    // Waits until the server has handled the requests, which Xlib otherwise buffers.
    XSync(g_display, False);
    return true;
}

bool Viewable() {
    if (!g_display || !g_window) return false;
    XWindowAttributes a;
    return XGetWindowAttributes(g_display, g_window, &a) && a.map_state == IsViewable;
}

void Close() {
    if (!g_display) return;
    if (g_window) XDestroyWindow(g_display, g_window);
    g_window = 0;
    XCloseDisplay(g_display);
    g_display = nullptr;
}

}  // namespace otherclient
