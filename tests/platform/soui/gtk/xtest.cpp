// XTest input for the display tests (kept apart from the GoogleTest headers,
// which Xlib's macros break).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/soui/core/sgeometry.h"

namespace gtk_test {
namespace {
Display* XDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}
}  // namespace

// Screen -1 leaves the pointer on its current screen, where pt counts in root-window pixels.
// XFlush only sends the request and does not wait for the server, so the resulting event still has
// to arrive and be dispatched.
void XMove(SOUI::CPoint pt) {
    XTestFakeMotionEvent(XDisplay(), -1, pt.x, pt.y, 0);
    XFlush(XDisplay());
}

void XButton(int button, bool down) {
    XTestFakeButtonEvent(XDisplay(), static_cast<unsigned>(button), down ? True : False, 0);
    XFlush(XDisplay());
}

void XClick(SOUI::CPoint pt, int button) {
    XMove(pt);
    XButton(button, true);
    XButton(button, false);
}

// Takes an X keysym name such as "Return". Only that one key moves: "a" and "A" normally share a
// keycode, so a capital needs Shift held by a separate call.
void XKey(const char* keysym, bool down) {
    KeyCode code = XKeysymToKeycode(XDisplay(), XStringToKeysym(keysym));
    XTestFakeKeyEvent(XDisplay(), code, down ? True : False, 0);
    XFlush(XDisplay());
}

void XTap(const char* keysym) {
    XKey(keysym, true);
    XKey(keysym, false);
}

// Gives 0 for a null widget and for one that has no GdkWindow yet, as before it is realized.
unsigned long XidOf(GtkWidget* window) {
    GdkWindow* w = window ? gtk_widget_get_window(window) : nullptr;
    return w ? GDK_WINDOW_XID(w) : 0;
}

}  // namespace gtk_test
