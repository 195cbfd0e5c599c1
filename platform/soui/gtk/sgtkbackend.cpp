// The GTK 3 backend (see sgtkbackend.h): windows, drawing, input, the GLib
// event pump, monitors, cursors, the input method and drops.
#include "platform/soui/gtk/sgtkbackend.h"

#include <X11/extensions/Xrender.h>
#include <cairo-xlib-xrender.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/gtk/sgtkclipboard.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/srender.h"

namespace SOUI {

int MonitorScalePercent(int gdkScaleFactor, double xftDpi) {
    if (gdkScaleFactor <= 0) gdkScaleFactor = 1;
    if (xftDpi <= 0) xftDpi = 96;
    return static_cast<int>(std::lround(gdkScaleFactor * xftDpi * 100.0 / 96.0));
}

UINT VirtualKeyFromKeyval(unsigned keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 0x60 + (keyval - GDK_KEY_KP_0);
    static const struct {
        unsigned keyval;
        UINT vk;
    } kTable[] = {
        {GDK_KEY_BackSpace, VK_BACK},
        {GDK_KEY_Tab, VK_TAB},
        {GDK_KEY_ISO_Left_Tab, VK_TAB},
        {GDK_KEY_Return, VK_RETURN},
        {GDK_KEY_KP_Enter, VK_RETURN},
        {GDK_KEY_Shift_L, VK_SHIFT},
        {GDK_KEY_Shift_R, VK_SHIFT},
        {GDK_KEY_Control_L, VK_CONTROL},
        {GDK_KEY_Control_R, VK_CONTROL},
        {GDK_KEY_Alt_L, VK_MENU},
        {GDK_KEY_Alt_R, VK_MENU},
        {GDK_KEY_Caps_Lock, VK_CAPITAL},
        {GDK_KEY_Escape, VK_ESCAPE},
        {GDK_KEY_space, VK_SPACE},
        {GDK_KEY_Page_Up, VK_PRIOR},
        {GDK_KEY_Page_Down, VK_NEXT},
        {GDK_KEY_End, VK_END},
        {GDK_KEY_Home, VK_HOME},
        {GDK_KEY_Left, VK_LEFT},
        {GDK_KEY_Up, VK_UP},
        {GDK_KEY_Right, VK_RIGHT},
        {GDK_KEY_Down, VK_DOWN},
        {GDK_KEY_KP_Page_Up, VK_PRIOR},
        {GDK_KEY_KP_Page_Down, VK_NEXT},
        {GDK_KEY_KP_End, VK_END},
        {GDK_KEY_KP_Home, VK_HOME},
        {GDK_KEY_KP_Left, VK_LEFT},
        {GDK_KEY_KP_Up, VK_UP},
        {GDK_KEY_KP_Right, VK_RIGHT},
        {GDK_KEY_KP_Down, VK_DOWN},
        {GDK_KEY_Insert, VK_INSERT},
        {GDK_KEY_Delete, VK_DELETE},
        {GDK_KEY_KP_Delete, VK_DELETE},
        {GDK_KEY_Menu, VK_APPS},
        {GDK_KEY_KP_Multiply, 0x6A},
        {GDK_KEY_KP_Add, 0x6B},
        {GDK_KEY_KP_Subtract, 0x6D},
        {GDK_KEY_KP_Decimal, 0x6E},
        {GDK_KEY_KP_Divide, 0x6F},
        {GDK_KEY_semicolon, 0xBA},
        {GDK_KEY_colon, 0xBA},
        {GDK_KEY_equal, 0xBB},
        {GDK_KEY_plus, 0xBB},
        {GDK_KEY_comma, 0xBC},
        {GDK_KEY_less, 0xBC},
        {GDK_KEY_minus, 0xBD},
        {GDK_KEY_underscore, 0xBD},
        {GDK_KEY_period, 0xBE},
        {GDK_KEY_greater, 0xBE},
        {GDK_KEY_slash, 0xBF},
        {GDK_KEY_question, 0xBF},
        {GDK_KEY_grave, 0xC0},
        {GDK_KEY_asciitilde, 0xC0},
        {GDK_KEY_bracketleft, 0xDB},
        {GDK_KEY_braceleft, 0xDB},
        {GDK_KEY_backslash, 0xDC},
        {GDK_KEY_bar, 0xDC},
        {GDK_KEY_bracketright, 0xDD},
        {GDK_KEY_braceright, 0xDD},
        {GDK_KEY_apostrophe, 0xDE},
        {GDK_KEY_quotedbl, 0xDE},
    };
    for (const auto& k : kTable)
        if (k.keyval == keyval) return k.vk;
    return 0;
}

namespace {

// ---- the GLib event pump -------------------------------------------------

// Set while a toolkit loop waits in the GLib context: the depth of GLib
// dispatches at which that wait iterates.  The queue source dispatched one
// level above it only wakes the toolkit loop; dispatched deeper (a loop of
// GTK's own runs) it serves the toolkit's messages itself.
thread_local int t_waitDepth = -1;

class GlibPump : public IEventPump {
public:
    explicit GlibPump(GMainContext* ctx) : m_ctx(ctx) {}
    void WaitEvents(int timeoutMs) override {
        int saved = t_waitDepth;
        t_waitDepth = g_main_depth();
        if (timeoutMs == 0) {
            g_main_context_iteration(m_ctx, FALSE);
        } else {
            GSource* timeout = nullptr;
            if (timeoutMs > 0) {
                timeout = g_timeout_source_new(static_cast<guint>(timeoutMs));
                g_source_set_callback(
                    timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
                g_source_attach(timeout, m_ctx);
            }
            g_main_context_iteration(m_ctx, TRUE);
            if (timeout) {
                g_source_destroy(timeout);
                g_source_unref(timeout);
            }
        }
        t_waitDepth = saved;
    }
    void Wake() override { g_main_context_wakeup(m_ctx); }

private:
    GMainContext* m_ctx;
};

gboolean QueuePrepare(GSource*, gint* timeout) {
    if (GtkServiceSuppressed()) {
        *timeout = -1;
        return FALSE;
    }
    int next = -1;
    bool work = QueueHasWork(&next);
    *timeout = next;
    return work;
}

gboolean QueueCheck(GSource*) {
    return !GtkServiceSuppressed() && QueueHasWork(nullptr);
}

gboolean QueueDispatch(GSource*, GSourceFunc, gpointer) {
    if (t_waitDepth >= 0 && g_main_depth() == t_waitDepth + 1) return G_SOURCE_CONTINUE;
    // A loop of GTK's own (a file chooser, a drag) runs: the toolkit's
    // sent, posted and timer messages are served here, as a system dialog's
    // loop does on Windows.
    SMessageLoop::GetCurrent()->PumpPending();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queueFuncs = {QueuePrepare, QueueCheck, QueueDispatch, nullptr, nullptr, nullptr};

// ---- helpers ----

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// SetWindowPos and friends on a window known by handle only.
struct Peek : CSimpleWnd {
    explicit Peek(HWND h) { m_hWnd = h; }
    ~Peek() override { m_hWnd = nullptr; }
};

const char* CursorName(HCURSOR c) {
    switch (c) {
        case IDC_IBEAM:
            return "text";
        case IDC_WAIT:
            return "wait";
        case IDC_CROSS:
            return "crosshair";
        case IDC_SIZENWSE:
            return "nwse-resize";
        case IDC_SIZENESW:
            return "nesw-resize";
        case IDC_SIZEWE:
            return "ew-resize";
        case IDC_SIZENS:
            return "ns-resize";
        case IDC_SIZEALL:
            return "move";
        case IDC_NO:
            return "not-allowed";
        case IDC_HAND:
            return "pointer";
        case IDC_HELP:
            return "help";
        default:
            return "default";
    }
}

GdkWindowEdge EdgeOf(int ht) {
    switch (ht) {
        case HTLEFT:
            return GDK_WINDOW_EDGE_WEST;
        case HTRIGHT:
            return GDK_WINDOW_EDGE_EAST;
        case HTTOP:
            return GDK_WINDOW_EDGE_NORTH;
        case HTTOPLEFT:
            return GDK_WINDOW_EDGE_NORTH_WEST;
        case HTTOPRIGHT:
            return GDK_WINDOW_EDGE_NORTH_EAST;
        case HTBOTTOMLEFT:
            return GDK_WINDOW_EDGE_SOUTH_WEST;
        case HTBOTTOMRIGHT:
            return GDK_WINDOW_EDGE_SOUTH_EAST;
        default:
            return GDK_WINDOW_EDGE_SOUTH;
    }
}

// The character a key gives when the input method does not take it.
wchar_t CharOfKey(const GdkEventKey* e, UINT vk) {
    switch (vk) {
        case VK_RETURN:
            return L'\r';
        case VK_TAB:
            return L'\t';
        case VK_BACK:
            return L'\b';
        case VK_ESCAPE:
            return 0x1B;
        default:
            break;
    }
    if ((e->state & GDK_CONTROL_MASK) && vk >= 'A' && vk <= 'Z') return static_cast<wchar_t>(vk - 'A' + 1);
    if (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return 0;
    gunichar u = gdk_keyval_to_unicode(e->keyval);
    return u >= 0x20 && u != 0x7F ? static_cast<wchar_t>(u) : 0;
}

// ---- showing a host's frame ----------------------------------------------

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

// ---- the backend's state --------------------------------------------------

struct SGtkBackend::Impl {
    struct Wnd {
        Impl* impl = nullptr;
        HWND hwnd = nullptr;
        GtkWidget* window = nullptr;
        GtkWidget* fixed = nullptr;
        GtkIMContext* im = nullptr;
        bool popup = false;  // override-redirect
        bool imeOn = true;
        // A composition (preedit) ran since the last commit; composeEnded:
        // it ended, and what the next key press commits is its own.
        bool composing = false;
        bool composeEnded = false;
        bool drawing = false;  // in the draw handler (the image is fresh)
        // Minimised where no window manager takes windows off the screen:
        // the backend has hidden it until it is restored.
        bool hiddenAsIconic = false;
        HCURSOR cursor = IDC_ARROW;
        CRect rect;       // as the toolkit has it (screen)
        CRect requested;  // the last geometry asked of the display
        int64_t requestedAt = 0;
        bool pendingMove = false;
        int scale = 100;  // the scale of the monitor the window was on
        bool dropOver = false;
        GdkDragContext* dragCtx = nullptr;
        SAutoRefPtr<SFileDataObject> dragData;
        bool dragDataPending = false;
        bool dropPending = false;
        CPoint dragPt;
        guint dragTime = 0;
        guint leaveSource = 0;
    };

    std::thread::id uiThread;
    GMainContext* ctx = nullptr;
    GlibPump* pump = nullptr;
    // The backend stopped before this one (g_stopped), once this one stops.
    SGtkBackend* nextStopped = nullptr;
    GSource* queueSource = nullptr;
    GdkDisplay* display = nullptr;
    bool composited = false;
    int envScale = 1;
    std::unordered_map<HWND, std::unique_ptr<Wnd>> wnds;
    std::mutex mu;  // guards monitors and cursor
    std::vector<SMonitorInfo> monitors;
    CPoint cursor;
    std::unique_ptr<SGtkClipboard> clipboard;
    // Activation the toolkit asked for last, and when: focus reports of
    // other windows that arrive soon after are stale and ignored.
    HWND pendingActivate = nullptr;
    int64_t pendingActivateAt = 0;
    guint focusCheck = 0;
    // The popup holding the pointer grab.
    HWND grabWnd = nullptr;
    guint grabRetry = 0;
    int grabTries = 0;
    guint32 lastPressTime = 0;
    GdkPixbuf* icon = nullptr;
    // Key presses filtered by the input method collect its commits here.
    bool inFilter = false;
    SStringW committed;

    bool OnUi() const { return std::this_thread::get_id() == uiThread; }
    Wnd* Find(HWND h) {
        auto it = wnds.find(h);
        return it == wnds.end() ? nullptr : it->second.get();
    }
    void RefreshMonitors();
    void ApplyStyle(Wnd* w, DWORD exStyle, HWND owner);
    // Whether any window of the program shows on the screen.
    bool AnyWindowShows() const;
    // After a window has left the screen: once none shows (the program
    // rests in the tray), the text caches go, see ReleaseFontCaches.
    void ReleaseFontCachesWhenNoneShows();
    static gboolean ReleaseFontCaches(gpointer impl);
    bool fontReleasePending = false;
    void Connect(Wnd* w);
    void RequestGeometry(Wnd* w, const CRect& rc);
    void TryGrab();
    void ScheduleFocusCheck();
    CPoint ScreenPoint(Wnd* w, double x, double y) const {
        return CPoint(w->rect.left + static_cast<int>(std::floor(x)),
                      w->rect.top + static_cast<int>(std::floor(y)));
    }

    // ---- signal handlers ----
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, Wnd* w);
    static gboolean OnButton(GtkWidget*, GdkEventButton* e, Wnd* w);
    static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, Wnd* w);
    static gboolean OnCrossing(GtkWidget*, GdkEventCrossing* e, Wnd* w);
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, Wnd* w);
    static gboolean OnKey(GtkWidget*, GdkEventKey* e, Wnd* w);
    static gboolean OnFocus(GtkWidget*, GdkEventFocus* e, Wnd* w);
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, Wnd* w);
    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, Wnd* w);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, Wnd* w);
    static void OnRealize(GtkWidget* widget, Wnd* w);
    static void OnCommit(GtkIMContext*, const gchar* str, Wnd* w);
    static void OnPreeditStart(GtkIMContext*, Wnd* w) { w->composing = true, w->composeEnded = false; }
    static void OnPreeditEnd(GtkIMContext*, Wnd* w) { w->composeEnded = true; }
    static gboolean OnDragMotion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, Wnd* w);
    static void OnDragLeave(GtkWidget*, GdkDragContext* ctx, guint time, Wnd* w);
    static gboolean OnDragDrop(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, Wnd* w);
    static void OnDragData(GtkWidget*, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* data,
                           guint info, guint time, Wnd* w);
    static void OnScreenChanged(GdkScreen*, Impl* impl) { impl->RefreshMonitors(); }
};

namespace {
SGtkBackend* g_backend = nullptr;
// The backends that were stopped: kept, and reachable, for the life of the
// process (other threads may still hold the pointer they read a moment
// before the stop).  A chain through the stopped backends themselves, so
// that no container of them is destroyed at exit.
SGtkBackend* g_stopped = nullptr;
}  // namespace

SGtkBackend::SGtkBackend() : m(std::make_unique<Impl>()) {}

SGtkBackend::~SGtkBackend() = default;

SGtkBackend* SGtkBackend::Get() {
    return g_backend;
}

void SGtkBackend::UseTextLanguage(const char* language) {
    if (!language || !*language) return;
    setenv("LANGUAGE", language, 1);
    // The locale setlocale(LC_ALL, "") gives the messages: the first of
    // LC_ALL, LC_MESSAGES and LANG that is set and not empty.
    const char* messages = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            messages = v;
            break;
        }
    }
    const std::string m = messages ? messages : "";
    if (m.empty() || m == "C" || m == "POSIX") {
        if (std::getenv("LC_ALL") && *std::getenv("LC_ALL")) setenv("LC_ALL", "C.UTF-8", 1);
        setenv("LC_MESSAGES", "C.UTF-8", 1);
    }
}

bool SGtkBackend::Start(const char* displayName) {
    if (g_backend) return g_backend->m->OnUi();
    // GDK's own scale stays 1: the toolkit scales its drawing itself.
    int envScale = 1;
    if (const char* s = std::getenv("GDK_SCALE")) {
        char* end = nullptr;
        long v = std::strtol(s, &end, 10);
        if (end && *end == 0 && v >= 1 && v <= 4) envScale = static_cast<int>(v);
    }
    GMainContext* ctx = g_main_context_default();
    if (!g_main_context_acquire(ctx)) {
        ZLOG(LOG_LEVEL_ERROR, "GTK backend: the GLib main context belongs to another thread");
        return false;
    }
    if (displayName) g_setenv("DISPLAY", displayName, TRUE);
    if (!gtk_init_check(nullptr, nullptr)) {
        g_main_context_release(ctx);
        ZLOG(LOG_LEVEL_ERROR, "GTK backend: no display can be opened");
        return false;
    }
    auto* b = new SGtkBackend;
    Impl& m = *b->m;
    m.uiThread = std::this_thread::get_id();
    m.ctx = ctx;
    m.display = gdk_display_get_default();
    m.envScale = envScale;
    if (GDK_IS_X11_DISPLAY(m.display)) gdk_x11_display_set_window_scale(m.display, 1);
    GdkScreen* screen = gdk_display_get_default_screen(m.display);
    m.composited = gdk_screen_is_composited(screen);
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(Impl::OnScreenChanged), &m);
    g_signal_connect(screen, "size-changed", G_CALLBACK(Impl::OnScreenChanged), &m);
    m.RefreshMonitors();
    m.clipboard = std::make_unique<SGtkClipboard>(m.uiThread);
    m.pump = new GlibPump(ctx);
    m.queueSource = g_source_new(&g_queueFuncs, sizeof(GSource));
    g_source_set_priority(m.queueSource, G_PRIORITY_DEFAULT);
    g_source_attach(m.queueSource, ctx);
    SetThreadEventPump(m.pump);
    g_backend = b;
    SetWndBackend(b);
    return true;
}

void SGtkBackend::Stop() {
    SGtkBackend* b = g_backend;
    if (!b || !b->m->OnUi()) return;
    SetWndBackend(nullptr);
    SetThreadEventPump(nullptr);
    Impl& m = *b->m;
    for (auto& [h, w] : m.wnds)
        if (w->window) gtk_widget_destroy(w->window);
    m.wnds.clear();
    g_source_destroy(m.queueSource);
    g_source_unref(m.queueSource);
    while (g_main_context_iteration(m.ctx, FALSE)) {
    }
    g_main_context_release(m.ctx);
    g_backend = nullptr;
    // The pump and the backend object stay: other threads may still hold
    // the backend pointer they read a moment ago.
    m.nextStopped = g_stopped;
    g_stopped = b;
}

void SGtkBackend::Flush() {
    if (!m->OnUi()) return;
    gdk_display_flush(m->display);
    for (int i = 0; i < 1000 && g_main_context_iteration(m->ctx, FALSE); ++i) {
    }
}

bool SGtkBackend::IsComposited() const {
    return m->composited;
}

GtkWidget* SGtkBackend::GetGtkWindow(HWND hWnd) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    return w ? w->window : nullptr;
}

GtkWidget* SGtkBackend::GetChildContainer(HWND hWnd) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    return w ? w->fixed : nullptr;
}

HWND SGtkBackend::HwndFromGtkWindow(GtkWidget* window) {
    if (!m->OnUi()) return nullptr;
    for (auto& [h, w] : m->wnds)
        if (w->window == window) return h;
    return nullptr;
}

void SGtkBackend::SetWindowIcon(IBitmap* icon) {
    if (!m->OnUi() || !icon || !icon->GetSurface()) return;
    GdkPixbuf* pb = gdk_pixbuf_get_from_surface(icon->GetSurface(), 0, 0, icon->Width(), icon->Height());
    if (!pb) return;
    if (m->icon) g_object_unref(m->icon);
    m->icon = pb;
    gtk_window_set_default_icon(pb);
    for (auto& [h, w] : m->wnds)
        if (w->window) gtk_window_set_icon(GTK_WINDOW(w->window), pb);
}

// ---- monitors ----

void SGtkBackend::Impl::RefreshMonitors() {
    double xftDpi = 96;
    gint raw = -1;
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &raw, nullptr);
    if (raw > 0) xftDpi = raw / 1024.0;
    std::vector<SMonitorInfo> list;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* mon = gdk_display_get_monitor(display, i);
        GdkRectangle g, wa;
        gdk_monitor_get_geometry(mon, &g);
        gdk_monitor_get_workarea(mon, &wa);
        SMonitorInfo info{CRect(g.x, g.y, g.x + g.width, g.y + g.height),
                          CRect(wa.x, wa.y, wa.x + wa.width, wa.y + wa.height),
                          MonitorScalePercent(envScale, xftDpi)};
        if (mon == primary)
            list.insert(list.begin(), info);
        else
            list.push_back(info);
    }
    if (list.empty()) list.push_back(SMonitorInfo{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1080), 100});
    std::lock_guard<std::mutex> lock(mu);
    monitors = std::move(list);
}

std::vector<SMonitorInfo> SGtkBackend::GetMonitors() {
    std::lock_guard<std::mutex> lock(m->mu);
    return m->monitors;
}

CPoint SGtkBackend::GetCursorPos() {
    if (m->OnUi()) {
        GdkSeat* seat = gdk_display_get_default_seat(m->display);
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
            gint x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            std::lock_guard<std::mutex> lock(m->mu);
            m->cursor = CPoint(x, y);
        }
    }
    std::lock_guard<std::mutex> lock(m->mu);
    return m->cursor;
}

void SGtkBackend::OnCursorPos(POINT pt) {
    std::lock_guard<std::mutex> lock(m->mu);
    m->cursor = pt;
}

ISClipboard* SGtkBackend::GetClipboard() {
    return m->clipboard.get();
}

// ---- windows ----

void SGtkBackend::Impl::ApplyStyle(Wnd* w, DWORD exStyle, HWND owner) {
    GtkWindow* win = GTK_WINDOW(w->window);
    bool tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
    bool noActivate = (exStyle & WS_EX_NOACTIVATE) != 0;
    Wnd* o = owner ? Find(owner) : nullptr;
    if (!w->popup) {
        gtk_window_set_skip_taskbar_hint(win, tool || o != nullptr);
        gtk_window_set_skip_pager_hint(win, tool || o != nullptr);
        gtk_window_set_accept_focus(win, !noActivate);
        gtk_window_set_keep_above(win, (exStyle & WS_EX_TOPMOST) != 0);
        gtk_window_set_transient_for(win, o && o->window && !o->popup ? GTK_WINDOW(o->window) : nullptr);
        gtk_window_set_type_hint(win, tool ? GDK_WINDOW_TYPE_HINT_UTILITY
                                      : o  ? GDK_WINDOW_TYPE_HINT_DIALOG
                                           : GDK_WINDOW_TYPE_HINT_NORMAL);
    }
}

void SGtkBackend::Impl::Connect(Wnd* w) {
    GtkWidget* win = w->window;
    gtk_widget_add_events(win, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                   GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                   GDK_FOCUS_CHANGE_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(win, "draw", G_CALLBACK(OnDraw), w);
    g_signal_connect(win, "button-press-event", G_CALLBACK(OnButton), w);
    g_signal_connect(win, "button-release-event", G_CALLBACK(OnButton), w);
    g_signal_connect(win, "motion-notify-event", G_CALLBACK(OnMotion), w);
    g_signal_connect(win, "enter-notify-event", G_CALLBACK(OnCrossing), w);
    g_signal_connect(win, "leave-notify-event", G_CALLBACK(OnCrossing), w);
    g_signal_connect(win, "scroll-event", G_CALLBACK(OnScroll), w);
    g_signal_connect(win, "key-press-event", G_CALLBACK(OnKey), w);
    g_signal_connect(win, "key-release-event", G_CALLBACK(OnKey), w);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(OnFocus), w);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(OnFocus), w);
    g_signal_connect(win, "configure-event", G_CALLBACK(OnConfigure), w);
    g_signal_connect(win, "window-state-event", G_CALLBACK(OnWindowState), w);
    g_signal_connect(win, "delete-event", G_CALLBACK(OnDelete), w);
    g_signal_connect(win, "realize", G_CALLBACK(OnRealize), w);
    g_signal_connect(win, "drag-motion", G_CALLBACK(OnDragMotion), w);
    g_signal_connect(win, "drag-leave", G_CALLBACK(OnDragLeave), w);
    g_signal_connect(win, "drag-drop", G_CALLBACK(OnDragDrop), w);
    g_signal_connect(win, "drag-data-received", G_CALLBACK(OnDragData), w);
    w->im = gtk_im_multicontext_new();
    g_signal_connect(w->im, "commit", G_CALLBACK(OnCommit), w);
    g_signal_connect(w->im, "preedit-start", G_CALLBACK(OnPreeditStart), w);
    g_signal_connect(w->im, "preedit-end", G_CALLBACK(OnPreeditEnd), w);
}

void SGtkBackend::OnCreate(HWND hWnd, const SWndCreateInfo& info) {
    if (!m->OnUi()) return;  // windows of other threads have no display
    auto w = std::make_unique<Impl::Wnd>();
    w->impl = m.get();
    w->hwnd = hWnd;
    w->rect = info.rect;
    w->popup = (info.exStyle & WS_EX_NOACTIVATE) != 0;
    w->window = gtk_window_new(w->popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(w->window);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_decorated(win, FALSE);
    gtk_widget_set_app_paintable(w->window, TRUE);
    gtk_window_set_focus_on_map(win, FALSE);
    if (w->popup) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    if (m->composited) {
        GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window));
        if (rgba) gtk_widget_set_visual(w->window, rgba);
    }
    std::string title = WideToUtf8(info.title.c_str());
    gtk_window_set_title(win, title.c_str());
    std::string cls = WideToUtf8(info.className.c_str());
    gtk_window_set_role(win, cls.c_str());
    if (m->icon) gtk_window_set_icon(win, m->icon);
    w->fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(w->window), w->fixed);
    gtk_widget_show(w->fixed);
    gtk_window_set_default_size(win, std::max(1, info.rect.Width()), std::max(1, info.rect.Height()));
    gtk_window_move(win, info.rect.left, info.rect.top);
    w->requested = info.rect;
    m->Connect(w.get());
    Impl::Wnd* raw = w.get();
    m->wnds.emplace(hWnd, std::move(w));
    m->ApplyStyle(raw, info.exStyle, info.owner);
    SMonitorInfo mon = SVirtualScreen::MonitorFromRect(info.rect);
    raw->scale = mon.scale;
}

void SGtkBackend::OnDestroy(HWND hWnd) {
    if (!m->OnUi()) return;
    auto it = m->wnds.find(hWnd);
    if (it == m->wnds.end()) return;
    std::unique_ptr<Impl::Wnd> w = std::move(it->second);
    m->wnds.erase(it);
    if (m->grabWnd == hWnd) OnPopupTracking(hWnd, false);
    if (w->leaveSource) g_source_remove(w->leaveSource);
    g_signal_handlers_disconnect_matched(w->window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, w.get());
    if (w->im) {
        g_signal_handlers_disconnect_matched(w->im, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, w.get());
        gtk_im_context_set_client_window(w->im, nullptr);
        g_object_unref(w->im);
    }
    if (w->dragCtx) g_object_unref(w->dragCtx);
    gtk_widget_destroy(w->window);
    g_object_unref(w->window);
}

void SGtkBackend::Impl::RequestGeometry(Wnd* w, const CRect& rc) {
    w->requested = rc;
    w->requestedAt = NowMs();
    w->pendingMove = true;
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_move(win, rc.left, rc.top);
    gtk_window_resize(win, std::max(1, rc.Width()), std::max(1, rc.Height()));
}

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

void SGtkBackend::OnShow(HWND hWnd, bool visible) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w) return;
    if (!visible) {
        gtk_widget_hide(w->window);
        m->ReleaseFontCachesWhenNoneShows();
        return;
    }
    if (w->hiddenAsIconic) return;  // shown when restored
    CRect rc;
    if (::SOUI::GetWindowRect(hWnd, &rc)) {
        w->rect = rc;
        m->RequestGeometry(w, rc);
    }
    gtk_widget_show(w->window);
}

void SGtkBackend::OnMove(HWND hWnd, const CRect& rect) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w) return;
    w->rect = rect;
    if (rect != w->requested) m->RequestGeometry(w, rect);
}

void SGtkBackend::OnSetText(HWND hWnd, const SStringW& text) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w) return;
    std::string t = WideToUtf8(text.c_str());
    gtk_window_set_title(GTK_WINDOW(w->window), t.c_str());
}

void SGtkBackend::OnStyleChanged(HWND hWnd, DWORD, DWORD exStyle) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w) return;
    m->ApplyStyle(w,
                  exStyle | (IsWindow(hWnd) && (GetWindowExStyle(hWnd) & WS_EX_TOPMOST) ? WS_EX_TOPMOST : 0),
                  GetParent(hWnd));
}

void SGtkBackend::OnRaise(HWND hWnd) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w) return;
    // The topmost band follows the toolkit's model; the raise comes after
    // it.  A window manager puts a window that leaves the band below the
    // window that has the focus (openbox does): a raise before it would be
    // undone, and the pair of the band's entry and exit that brings a window
    // to the front would leave it behind another program's window.
    if (!w->popup)
        gtk_window_set_keep_above(GTK_WINDOW(w->window), (GetWindowExStyle(hWnd) & WS_EX_TOPMOST) != 0);
    if (GdkWindow* gw = gtk_widget_get_window(w->window)) gdk_window_raise(gw);
}

void SGtkBackend::OnPaint(HWND hWnd, const CRect& rc) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w || rc.IsRectEmpty()) return;
    if (w->drawing) return;  // painted for the draw that runs now
    gtk_widget_queue_draw_area(w->window, rc.left, rc.top, rc.Width(), rc.Height());
}

namespace {

// Whether a window manager runs that shows windows as minimised (the EWMH
// hidden state): gtk_window_iconify then takes a window off the screen.
bool WindowManagerMinimises(GdkDisplay* display) {
    if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
    return gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display),
                                               gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN"));
}

// Whether a window manager runs that moves the focus on request
// (_NET_ACTIVE_WINDOW); without one the program sets the focus itself.
bool WindowManagerActivates(GdkDisplay* display) {
    if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
    return gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display),
                                               gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
}

}  // namespace

void SGtkBackend::OnShowState(HWND hWnd, int sizeKind) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w || w->popup) return;
    GtkWindow* win = GTK_WINDOW(w->window);
    if (sizeKind == static_cast<int>(SIZE_MINIMIZED)) {
        if (WindowManagerMinimises(m->display)) {
            gtk_window_iconify(win);
        } else {
            // Without a window manager that minimises windows the request
            // would leave the window on the screen, where GTK keeps asking
            // for its pixels: it leaves the screen as a window manager
            // would take it off, until it is restored.
            w->hiddenAsIconic = true;
            gtk_widget_hide(w->window);
            m->ReleaseFontCachesWhenNoneShows();
        }
        return;
    }
    if (w->hiddenAsIconic) {
        w->hiddenAsIconic = false;
        if (IsWindowVisible(hWnd)) OnShow(hWnd, true);
    }
    if (sizeKind == static_cast<int>(SIZE_MAXIMIZED)) {
        gtk_window_deiconify(win);
        gtk_window_maximize(win);
    } else {
        gtk_window_deiconify(win);
        gtk_window_unmaximize(win);
    }
}

bool SGtkBackend::BeginMoveDrag(HWND hWnd, POINT pt) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w || w->popup || !gtk_widget_get_visible(w->window)) return false;
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, pt.x, pt.y, m->lastPressTime);
    // The window manager has the pointer now; for the toolkit the press ends.
    SInput::MouseButton(WM_LBUTTONUP, pt);
    return true;
}

bool SGtkBackend::BeginResizeDrag(HWND hWnd, int edge, POINT pt) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w || w->popup || !gtk_widget_get_visible(w->window)) return false;
    gtk_window_begin_resize_drag(GTK_WINDOW(w->window), EdgeOf(edge), 1, pt.x, pt.y, m->lastPressTime);
    SInput::MouseButton(WM_LBUTTONUP, pt);
    return true;
}

void SGtkBackend::OnActivate(HWND hWnd) {
    if (!m->OnUi()) return;
    m->pendingActivate = hWnd;
    m->pendingActivateAt = NowMs();
    Impl::Wnd* w = m->Find(hWnd);
    if (!w || w->popup || !gtk_widget_get_visible(w->window)) return;
    if (WindowManagerActivates(m->display)) {
        // Raises the window and asks the window manager for the focus
        // (_NET_ACTIVE_WINDOW) with the time of the press that led here.
        // Nothing may follow that changes the stacking: a window manager
        // places a window whose state changes before the focus has reached
        // it below the window that still has the focus (openbox does, with
        // a window that leaves the above band), which left a dialog active
        // behind another program's window.
        gtk_window_present_with_time(GTK_WINDOW(w->window),
                                     m->lastPressTime ? m->lastPressTime : GDK_CURRENT_TIME);
    } else if (GdkWindow* gw = gtk_widget_get_window(w->window)) {
        // Without a window manager the focus is the program's to set, and
        // set now: the server ignores a focus request dated before the
        // focus last changed, and a press's time (or GTK's last user time)
        // is older than that when the window that had the focus has left
        // the screen since (the main window closed to the tray before the
        // tray's quit question).  Raises it too.
        gdk_window_focus(gw, GDK_CURRENT_TIME);
    }
}

void SGtkBackend::OnSetCapture(HWND) {
    // A press holds the pointer implicitly while its button is down; popups
    // grab it explicitly (OnPopupTracking).
}

void SGtkBackend::Impl::TryGrab() {
    Wnd* w = Find(grabWnd);
    if (!w) return;
    GdkWindow* gw = gtk_widget_get_window(w->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkGrabStatus st =
        gw && gdk_window_is_viewable(gw)
            ? gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr)
            : GDK_GRAB_NOT_VIEWABLE;
    if (st == GDK_GRAB_SUCCESS || ++grabTries > 50) return;
    // The popup is not on screen yet: again in a moment.
    grabRetry = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            impl->grabRetry = 0;
            impl->TryGrab();
            return G_SOURCE_REMOVE;
        },
        this);
}

void SGtkBackend::OnPopupTracking(HWND hWnd, bool tracking) {
    if (!m->OnUi()) return;
    if (m->grabRetry) g_source_remove(m->grabRetry), m->grabRetry = 0;
    if (tracking) {
        m->grabWnd = hWnd;
        m->grabTries = 0;
        gdk_display_sync(m->display);
        m->TryGrab();
    } else if (m->grabWnd == hWnd) {
        m->grabWnd = nullptr;
        gdk_seat_ungrab(gdk_display_get_default_seat(m->display));
    }
}

void SGtkBackend::OnSetCursor(HWND hWnd, HCURSOR cursor) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w || w->cursor == cursor) return;
    w->cursor = cursor;
    GdkWindow* gw = gtk_widget_get_window(w->window);
    if (!gw) return;  // set when the window is realized
    GdkCursor* c = gdk_cursor_new_from_name(m->display, CursorName(cursor));
    gdk_window_set_cursor(gw, c);
    if (c) g_object_unref(c);
}

void SGtkBackend::OnImeEnable(HWND hWnd, bool enable) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w || w->imeOn == enable) return;
    w->imeOn = enable;
    if (!enable) gtk_im_context_reset(w->im);
    if (gtk_window_is_active(GTK_WINDOW(w->window))) {
        if (enable)
            gtk_im_context_focus_in(w->im);
        else
            gtk_im_context_focus_out(w->im);
    }
}

void SGtkBackend::OnImeCaret(HWND hWnd, const CRect& rcCaret) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w) return;
    GdkRectangle r{rcCaret.left, rcCaret.top, std::max(1, rcCaret.Width()), std::max(1, rcCaret.Height())};
    gtk_im_context_set_cursor_location(w->im, &r);
}

void SGtkBackend::OnDropTargetChanged(HWND hWnd, bool registered) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w) return;
    if (registered) {
        static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
        // Motion, drop and data are answered by hand (no default behaviour).
        gtk_drag_dest_set(w->window, static_cast<GtkDestDefaults>(0), kTargets, 1,
                          static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    } else {
        gtk_drag_dest_unset(w->window);
    }
}

// ---- signal handlers -------------------------------------------------------

void SGtkBackend::Impl::OnRealize(GtkWidget* widget, Wnd* w) {
    GdkWindow* gw = gtk_widget_get_window(widget);
    gtk_im_context_set_client_window(w->im, gw);
    GdkCursor* c = gdk_cursor_new_from_name(w->impl->display, CursorName(w->cursor));
    gdk_window_set_cursor(gw, c);
    if (c) g_object_unref(c);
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

gboolean SGtkBackend::Impl::OnButton(GtkWidget*, GdkEventButton* e, Wnd* w) {
    // A pointer event in a child widget's own window (the browser view)
    // belongs to that widget.
    if (e->window != gtk_widget_get_window(w->window)) return FALSE;
    // A press on the toolkit's own surface takes the keys back from a
    // child widget that had them.
    if (e->type == GDK_BUTTON_PRESS) gtk_window_set_focus(GTK_WINDOW(w->window), nullptr);
    // The toolkit makes its own double clicks from the presses.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    bool down = e->type == GDK_BUTTON_PRESS;
    UINT msg;
    switch (e->button) {
        case 1:
            msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        case 2:
            msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        case 3:
            msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        default:
            return TRUE;
    }
    Impl* impl = w->impl;
    if (down) impl->lastPressTime = e->time;
    CPoint pt = impl->ScreenPoint(w, e->x, e->y);
    if (down && impl->grabWnd == w->hwnd && !w->rect.PtInRect(pt)) {
        // Outside the popup and, since the grab reports presses on the
        // process's own windows to them, outside every window of ours.
        SInput::PressOutside(msg, CPoint(static_cast<int>(e->x_root), static_cast<int>(e->y_root)));
        return TRUE;
    }
    SInput::MouseButton(msg, pt);
    return TRUE;
}

gboolean SGtkBackend::Impl::OnMotion(GtkWidget*, GdkEventMotion* e, Wnd* w) {
    if (e->window != gtk_widget_get_window(w->window)) return FALSE;  // a child widget's
    SInput::MouseMove(w->impl->ScreenPoint(w, e->x, e->y));
    gdk_event_request_motions(e);
    return TRUE;
}

gboolean SGtkBackend::Impl::OnCrossing(GtkWidget*, GdkEventCrossing* e, Wnd* w) {
    if (e->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    if (e->type == GDK_ENTER_NOTIFY) {
        SInput::MouseMove(w->impl->ScreenPoint(w, e->x, e->y));
    } else if (e->mode == GDK_CROSSING_NORMAL && !GetCapture()) {
        // Another window of ours that the pointer enters reports it itself.
        SInput::PointerLeft();
    }
    return FALSE;
}

gboolean SGtkBackend::Impl::OnScroll(GtkWidget*, GdkEventScroll* e, Wnd* w) {
    if (e->window != gtk_widget_get_window(w->window)) return FALSE;  // a child widget's
    int delta = 0;
    switch (e->direction) {
        case GDK_SCROLL_UP:
            delta = 120;
            break;
        case GDK_SCROLL_DOWN:
            delta = -120;
            break;
        case GDK_SCROLL_SMOOTH:
            delta = static_cast<int>(std::lround(-e->delta_y * 120));
            break;
        default:
            return TRUE;
    }
    if (delta) SInput::MouseWheel(w->impl->ScreenPoint(w, e->x, e->y), delta);
    return TRUE;
}

void SGtkBackend::Impl::OnCommit(GtkIMContext*, const gchar* str, Wnd* w) {
    SStringW text(Utf8ToWide(str ? str : "").c_str());
    if (text.IsEmpty()) return;
    Impl* impl = w->impl;
    bool composed = w->composing || !impl->inFilter;
    w->composing = w->composeEnded = false;
    if (composed)
        SInput::ImeCommit(text);  // composed by the input method
    else
        impl->committed += text;  // a typed key: the character of its press
}

gboolean SGtkBackend::Impl::OnKey(GtkWidget*, GdkEventKey* e, Wnd* w) {
    // A child widget with the focus (the browser view) takes its keys.
    if (gtk_window_get_focus(GTK_WINDOW(w->window))) return FALSE;
    Impl* impl = w->impl;
    bool press = e->type == GDK_KEY_PRESS;
    UINT vk = VirtualKeyFromKeyval(e->keyval);
    if (w->imeOn) {
        if (w->composeEnded) w->composing = w->composeEnded = false;  // cancelled without a commit
        impl->committed.Empty();
        impl->inFilter = true;
        gboolean used = gtk_im_context_filter_keypress(w->im, e);
        impl->inFilter = false;
        if (used) {
            SStringW text = impl->committed;
            impl->committed.Empty();
            if (press && !text.IsEmpty()) {
                if (vk) {
                    SInput::KeyDown(vk, text[0]);
                    if (text.GetLength() > 1) SInput::Chars(text.Mid(1));
                } else {
                    SInput::Chars(text);
                }
            } else if (!press && vk) {
                SInput::KeyUp(vk);
            }
            return TRUE;
        }
    }
    if (!vk) return TRUE;
    if (press)
        SInput::KeyDown(vk, CharOfKey(e, vk));
    else
        SInput::KeyUp(vk);
    return TRUE;
}

void SGtkBackend::Impl::ScheduleFocusCheck() {
    if (focusCheck) return;
    // Focus moves between two windows of ours arrive as an out, then an in:
    // the process has lost the activation only when none of them has it a
    // moment later.
    focusCheck = g_timeout_add(
        60,
        [](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            impl->focusCheck = 0;
            if (impl->grabWnd) return G_SOURCE_REMOVE;
            for (auto& [h, w] : impl->wnds)
                if (gtk_window_is_active(GTK_WINDOW(w->window))) return G_SOURCE_REMOVE;
            HWND fg = GetForegroundWindow();
            Wnd* fw = fg ? impl->Find(fg) : nullptr;
            // A hidden window (the tray's) keeps the activation it was given.
            if (fw && gtk_widget_get_visible(fw->window)) NotifyForegroundChanged(nullptr);
            return G_SOURCE_REMOVE;
        },
        this);
}

gboolean SGtkBackend::Impl::OnFocus(GtkWidget*, GdkEventFocus* e, Wnd* w) {
    Impl* impl = w->impl;
    if (e->in) {
        if (w->imeOn) gtk_im_context_focus_in(w->im);
    } else {
        gtk_im_context_focus_out(w->im);
    }
    // A popup's grab takes the focus for a while; the owner stays active.
    if (impl->grabWnd) return FALSE;
    if (!e->in) {
        impl->ScheduleFocusCheck();
        return FALSE;
    }
    if (GetForegroundWindow() == w->hwnd) return FALSE;
    bool stale =
        impl->pendingActivate && impl->pendingActivate != w->hwnd && NowMs() - impl->pendingActivateAt < 500;
    if (!stale && IsWindowEnabled(w->hwnd)) NotifyForegroundChanged(w->hwnd);
    return FALSE;
}

gboolean SGtkBackend::Impl::OnConfigure(GtkWidget*, GdkEventConfigure* e, Wnd* w) {
    CRect now(e->x, e->y, e->x + e->width, e->y + e->height);
    if (w->pendingMove) {
        if (now == w->requested || NowMs() - w->requestedAt > 500) {
            w->pendingMove = false;
        } else {
            return FALSE;  // an older answer; the newer request is on its way
        }
    }
    CRect model;
    if (!::SOUI::GetWindowRect(w->hwnd, &model) || model == now) return FALSE;
    // The window manager (or the user through it) moved or sized it.
    w->rect = now;
    w->requested = now;
    HWND h = w->hwnd;
    Impl* impl = w->impl;
    {
        Peek p(h);
        p.SetWindowPos(nullptr, now.left, now.top, now.Width(), now.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    w = impl->Find(h);
    if (!w) return FALSE;
    int scale = SVirtualScreen::MonitorFromRect(now).scale;
    if (scale != w->scale && w->scale > 0) {
        int old = w->scale;
        w->scale = scale;
        CRect suggested(now.left, now.top, now.left + now.Width() * scale / old,
                        now.top + now.Height() * scale / old);
        WORD dpi = static_cast<WORD>(scale * 96 / 100);
        SendMessage(h, WM_DPICHANGED, static_cast<WPARAM>(MAKELPARAM(dpi, dpi)),
                    reinterpret_cast<LPARAM>(&suggested));
    }
    return FALSE;
}

gboolean SGtkBackend::Impl::OnWindowState(GtkWidget*, GdkEventWindowState* e, Wnd* w) {
    HWND h = w->hwnd;
    Peek p(h);
    if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        bool iconic = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        if (iconic && !p.IsIconic()) SendMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (!iconic && p.IsIconic()) SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    }
    if (IsWindow(h) && (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) {
        bool zoomed = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        if (zoomed && !p.IsZoomed()) SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        if (!zoomed && p.IsZoomed()) SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    }
    return FALSE;
}

gboolean SGtkBackend::Impl::OnDelete(GtkWidget*, GdkEvent*, Wnd* w) {
    PostMessage(w->hwnd, WM_CLOSE, 0, 0);
    return TRUE;  // the window's own map decides
}

// ---- drops -----------------------------------------------------------------
//
// The file list travels only once the drag reaches a window that takes
// drops: the first motion asks for it, and the toolkit's targets are asked
// about the drag once it has arrived.  GTK reports drag-leave before
// drag-drop, so a leave is acted on only when no drop follows at once.

namespace {

GdkDragAction ActionOf(DROPEFFECT effect, GdkDragContext* ctx) {
    GdkDragAction offered = gdk_drag_context_get_actions(ctx);
    if (effect == DROPEFFECT_NONE) return static_cast<GdkDragAction>(0);
    if ((effect & DROPEFFECT_LINK) && (offered & GDK_ACTION_LINK)) return GDK_ACTION_LINK;
    if ((effect & DROPEFFECT_MOVE) && (offered & GDK_ACTION_MOVE)) return GDK_ACTION_MOVE;
    if (offered & GDK_ACTION_COPY) return GDK_ACTION_COPY;
    return gdk_drag_context_get_suggested_action(ctx);
}

GdkAtom UriListAtom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool OffersUriList(GdkDragContext* ctx) {
    for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == UriListAtom()) return true;
    return false;
}

}  // namespace

gboolean SGtkBackend::Impl::OnDragMotion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                         Wnd* w) {
    if (w->leaveSource) g_source_remove(w->leaveSource), w->leaveSource = 0;
    if (!OffersUriList(ctx)) {
        gdk_drag_status(ctx, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }
    w->dragPt = w->impl->ScreenPoint(w, x, y);
    w->dragTime = time;
    if (w->dragCtx != ctx) {
        if (w->dragCtx) g_object_unref(w->dragCtx);
        w->dragCtx = GDK_DRAG_CONTEXT(g_object_ref(ctx));
        w->dragData = nullptr;
        w->dragDataPending = false;
        w->dropPending = false;
    }
    if (!w->dragData) {
        if (!w->dragDataPending) {
            w->dragDataPending = true;
            gtk_drag_get_data(widget, ctx, UriListAtom(), time);
        }
        return TRUE;  // answered once the list is here
    }
    DROPEFFECT effect = SDragDrop::DragOver(w->dragData, w->dragPt, GetMouseKeyFlags());
    w->dropOver = true;
    gdk_drag_status(ctx, ActionOf(effect, ctx), time);
    return TRUE;
}

void SGtkBackend::Impl::OnDragLeave(GtkWidget*, GdkDragContext*, guint, Wnd* w) {
    if (w->leaveSource) return;
    w->leaveSource = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* wnd = static_cast<Wnd*>(data);
            wnd->leaveSource = 0;
            if (wnd->dropPending) return G_SOURCE_REMOVE;
            if (wnd->dropOver) SDragDrop::DragLeave();
            wnd->dropOver = false;
            wnd->dragData = nullptr;
            wnd->dragDataPending = false;
            if (wnd->dragCtx) g_object_unref(wnd->dragCtx), wnd->dragCtx = nullptr;
            return G_SOURCE_REMOVE;
        },
        w);
}

gboolean SGtkBackend::Impl::OnDragDrop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                       Wnd* w) {
    if (w->leaveSource) g_source_remove(w->leaveSource), w->leaveSource = 0;
    if (!OffersUriList(ctx)) return FALSE;
    w->dragPt = w->impl->ScreenPoint(w, x, y);
    w->dragTime = time;
    if (w->dragCtx != ctx) {
        if (w->dragCtx) g_object_unref(w->dragCtx);
        w->dragCtx = GDK_DRAG_CONTEXT(g_object_ref(ctx));
        w->dragData = nullptr;
        w->dragDataPending = false;
    }
    w->dropPending = true;
    if (w->dragData) {
        DROPEFFECT effect = SDragDrop::Drop(w->dragData, w->dragPt, GetMouseKeyFlags());
        gtk_drag_finish(ctx, effect != DROPEFFECT_NONE, FALSE, time);
        w->dropPending = false;
        w->dropOver = false;
        w->dragData = nullptr;
    } else if (!w->dragDataPending) {
        w->dragDataPending = true;
        gtk_drag_get_data(widget, ctx, UriListAtom(), time);
    }
    return TRUE;
}

void SGtkBackend::Impl::OnDragData(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                                   guint time, Wnd* w) {
    w->dragDataPending = false;
    // File names as bytes: a name that is not UTF-8 reaches the target whole.
    std::vector<std::string> files;
    if (data && gtk_selection_data_get_length(data) > 0) {
        const guchar* bytes = gtk_selection_data_get_data(data);
        std::string text(
            reinterpret_cast<const char*>(bytes),
            std::min<size_t>(static_cast<size_t>(gtk_selection_data_get_length(data)), kMaxUriListBytes));
        files = ParseUriListBytes(text);
    }
    const bool none = files.empty();
    w->dragData.Attach(SFileDataObject::FromBytes(std::move(files)));
    if (w->dropPending) {
        DROPEFFECT effect =
            none ? DROPEFFECT_NONE : SDragDrop::Drop(w->dragData, w->dragPt, GetMouseKeyFlags());
        gtk_drag_finish(ctx, effect != DROPEFFECT_NONE, FALSE, time);
        w->dropPending = false;
        w->dropOver = false;
        w->dragData = nullptr;
        return;
    }
    DROPEFFECT effect =
        none ? DROPEFFECT_NONE : SDragDrop::DragOver(w->dragData, w->dragPt, GetMouseKeyFlags());
    w->dropOver = true;
    gdk_drag_status(ctx, ActionOf(effect, ctx), w->dragTime);
}

}  // namespace SOUI
