// The X server's keyboard focus for the display tests (apart from the
// GoogleTest headers, which Xlib's macros break).
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace menu_display {

// The focus follows the pointer, as on a server without a window manager.
void XFocusFollowsPointer() {
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(d);
}

}  // namespace menu_display
