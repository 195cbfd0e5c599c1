// The GTK backend's drawing (see sgtkbackend.h): a host's frame shown in
// GTK's draw phase, and the text caches let go while no window shows.
#include <X11/extensions/Xrender.h>
#include <cairo-xlib-xrender.h>
#include <cairo-xlib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>

#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/gtk/sgtkbackendimpl.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/srender.h"

namespace SOUI {

namespace {

// Paints the part of image (ARGB32, premultiplied) inside cr's clip onto
// cr, whose target is an X drawable (GDK's paint buffer), as
// cairo_set_source_surface(cr, image, 0, 0) and cairo_paint would, but
// without cairo handing the pixels to the X server through shared memory.
// cairo keeps the shared-memory pool it uploads images through for the life
// of the display: the first frames of a large window (a dialog of 974 by
// 641 at 100 %) leave 6 MiB of this process resident for good, after the
// window is gone.  Here the pixels go through the X connection into a
// pixmap of the clip's size, which the server composites and which is freed
// at once.  False, having drawn nothing, when cr's target is not an X
// drawable or the server has no 32-bit picture format.
bool PaintThroughServerPixmap(cairo_t* cr, cairo_surface_t* image) {
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB ||
        cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
        return false;
    Display* dpy = cairo_xlib_surface_get_display(target);
    Screen* screen = cairo_xlib_surface_get_screen(target);
    XRenderPictFormat* format = XRenderFindStandardFormat(dpy, PictStandardARGB32);
    if (!format) return false;
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    const int left = std::max(0, static_cast<int>(std::floor(x1)));
    const int top = std::max(0, static_cast<int>(std::floor(y1)));
    const int right = std::min(width, static_cast<int>(std::ceil(x2)));
    const int bottom = std::min(height, static_cast<int>(std::ceil(y2)));
    if (right <= left || bottom <= top) return true;  // nothing of it shows
    XImage pixels{};
    pixels.width = width;
    pixels.height = height;
    pixels.format = ZPixmap;
    pixels.data = reinterpret_cast<char*>(cairo_image_surface_get_data(image));
    // cairo's ARGB32 is a native-endian 32-bit word per pixel.
    pixels.byte_order = G_BYTE_ORDER == G_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
    pixels.bitmap_unit = 32;
    pixels.bitmap_bit_order = pixels.byte_order;
    pixels.bitmap_pad = 32;
    pixels.depth = 32;
    pixels.bytes_per_line = cairo_image_surface_get_stride(image);
    pixels.bits_per_pixel = 32;
    pixels.red_mask = 0xff0000;
    pixels.green_mask = 0xff00;
    pixels.blue_mask = 0xff;
    if (!pixels.data || !XInitImage(&pixels)) return false;
    const int w = right - left, h = bottom - top;
    const Pixmap pixmap = XCreatePixmap(dpy, RootWindowOfScreen(screen), w, h, 32);
    GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
    // In bands of about 64 KiB: Xlib copies the rows of a part narrower
    // than the image into a scratch buffer of the request's size, which the
    // display keeps at its largest for good (256 KiB after a dialog's first
    // frames, where one request for the whole part would need it).
    const int bandRows = std::max(1, (64 << 10) / (w * 4));
    for (int y = 0; y < h; y += bandRows)
        XPutImage(dpy, pixmap, gc, &pixels, left, top + y, 0, y, w, std::min(bandRows, h - y));
    XFreeGC(dpy, gc);
    cairo_surface_t* source =
        cairo_xlib_surface_create_with_xrender_format(dpy, pixmap, screen, format, w, h);
    cairo_set_source_surface(cr, source, left, top);
    cairo_paint(cr);
    // The composite is queued before the free: the server finishes it first.
    cairo_surface_finish(source);
    cairo_surface_destroy(source);
    XFreePixmap(dpy, pixmap);
    return true;
}

}  // namespace

void SGtkBackend::OnPaint(HWND hWnd, const CRect& rc) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w || rc.IsRectEmpty()) return;
    if (w->drawing) return;  // painted for the draw that runs now
    gtk_widget_queue_draw_area(w->window, rc.left, rc.top, rc.Width(), rc.Height());
}

gboolean SGtkBackend::Impl::OnDraw(GtkWidget*, cairo_t* cr, Wnd* w) {
    SHostFrame frame;
    HWND h = w->hwnd;
    Impl* impl = w->impl;
    w->drawing = true;
    LRESULT got = SendMessage(h, UM_GETHOSTFRAME, 0, reinterpret_cast<LPARAM>(&frame));
    if (impl->Find(h) != w) return FALSE;  // destroyed while painting
    w->drawing = false;
    // The host's own pixels, shown without a copy: the host keeps them
    // until it paints again, which cannot happen while this runs.
    cairo_surface_t* s = got && frame.image ? frame.image->GetSurface() : nullptr;
    bool composited = w->impl->composited;
    cairo_save(cr);
    if (!s) {
        // Nothing to show yet (or not a host): plain white.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_restore(cr);
        return FALSE;
    }
    cairo_surface_flush(s);
    if (composited) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    } else {
        // No compositor: transparent pixels would show whatever the X
        // server left there, so the image goes over white (an opaque
        // window; a translucent host's shadow shows as a grey edge).
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    if (!PaintThroughServerPixmap(cr, s)) {
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    return FALSE;  // child widgets (a browser view) draw over it
}

// ---- the font caches ----

bool SGtkBackend::Impl::AnyWindowShows() const {
    for (const auto& [h, w] : wnds) {
        if (!gtk_widget_get_visible(w->window) || w->hiddenAsIconic) continue;
        GdkWindow* gw = gtk_widget_get_window(w->window);
        if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED)) continue;
        return true;
    }
    return false;
}

void SGtkBackend::Impl::ReleaseFontCachesWhenNoneShows() {
    if (fontReleasePending || AnyWindowShows()) return;
    // Once the hiding is done: a window hidden to show another in its place
    // (the login window and the main window) is no rest.
    fontReleasePending = true;
    g_idle_add(&Impl::ReleaseFontCaches, this);
}

// The UI thread's font map keeps every font, font set and shaping face the
// windows have drawn with, and cairo the glyphs drawn: a megabyte or two
// after a few dialogs, which a program in the tray keeps all day for windows
// it is not showing.  They are cleared as when the system's fonts change, and
// made again by the next window's text.
gboolean SGtkBackend::Impl::ReleaseFontCaches(gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->fontReleasePending = false;
    if (impl->AnyWindowShows()) return G_SOURCE_REMOVE;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(map));
    return G_SOURCE_REMOVE;
}

}  // namespace SOUI
