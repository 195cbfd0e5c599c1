// The GTK backend's inside (see sgtkbackend.h), shared by its files:
// sgtkbackend.cpp (start and stop, the GLib event pump, monitors, the cursor
// position), sgtkwindows.cpp (windows, their geometry, stacking and
// activation), sgtkinput.cpp (pointer, keys, the input method, focus,
// popup grabs and cursors), sgtkdraw.cpp (showing a host's frame, the font
// caches) and sgtkdrops.cpp (file drops).  Not for callers outside the
// layer.
//
// Threads: everything here is the UI thread's, except monitors and cursor,
// which Impl::mu guards.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "platform/soui/gtk/sgtkclipboard.h"

namespace SOUI {

namespace gtkbackend {

// Milliseconds of the steady clock, for the backend's short waits.
inline int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace gtkbackend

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
    IEventPump* pump = nullptr;  // the GlibPump of sgtkbackend.cpp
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

}  // namespace SOUI
