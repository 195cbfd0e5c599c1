// The GTK backend's input (see sgtkbackend.h): key codes, the pointer and
// the keys reaching the toolkit through SInput, the input method, focus
// and the process's activation, popup grabs and cursors.
#include <cmath>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/gtk/sgtkbackendimpl.h"

namespace SOUI {

using gtkbackend::NowMs;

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

}  // namespace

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

// ---- signal handlers ----

void SGtkBackend::Impl::OnRealize(GtkWidget* widget, Wnd* w) {
    GdkWindow* gw = gtk_widget_get_window(widget);
    gtk_im_context_set_client_window(w->im, gw);
    GdkCursor* c = gdk_cursor_new_from_name(w->impl->display, CursorName(w->cursor));
    gdk_window_set_cursor(gw, c);
    if (c) g_object_unref(c);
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

}  // namespace SOUI
