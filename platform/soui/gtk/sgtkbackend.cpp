// The GTK 3 backend (see sgtkbackend.h): start and stop, the GLib event
// pump, the backend's accessors, monitors, the cursor position and the
// clipboard.  The rest lives beside it (sgtkbackendimpl.h names the files).
#include <gdk/gdkx.h>

#include <cstdlib>
#include <string>

#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/gtk/sgtkbackendimpl.h"
#include "platform/soui/ui/srender.h"

namespace SOUI {

int MonitorScalePercent(int gdkScaleFactor, double xftDpi) {
    if (gdkScaleFactor <= 0) gdkScaleFactor = 1;
    if (xftDpi <= 0) xftDpi = 96;
    return static_cast<int>(std::lround(gdkScaleFactor * xftDpi * 100.0 / 96.0));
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

}  // namespace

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

}  // namespace SOUI
