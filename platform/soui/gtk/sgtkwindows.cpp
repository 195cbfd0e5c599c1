// The GTK backend's windows (see sgtkbackend.h): creating and destroying
// them, style, geometry, showing, stacking, minimising and activation, and
// the window manager's moves, sizes and state changes coming back.
#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/gtk/sgtkbackendimpl.h"
#include "platform/soui/ui/shostwnd.h"

namespace SOUI {

using gtkbackend::NowMs;

namespace {

// SetWindowPos and friends on a window known by handle only.
struct Peek : CSimpleWnd {
    explicit Peek(HWND h) { m_hWnd = h; }
    ~Peek() override { m_hWnd = nullptr; }
};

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

// ---- the window manager's changes ----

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

}  // namespace SOUI
