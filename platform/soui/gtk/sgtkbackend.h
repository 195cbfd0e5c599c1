// The GTK 3 backend of the toolkit's native windows (ISWndBackend): every
// CSimpleWnd gets a GtkWindow that shows the host's image, and what the user
// does in it reaches the toolkit through SInput and SDragDrop, as the
// offscreen scripts do.
//
// Threads.  The backend belongs to the thread that calls Start (the UI
// thread; it need not be the process's main thread).  It acquires GLib's
// default main context there and installs itself as that thread's event
// pump (smsgloop.h): the toolkit's loops wait in the GLib context, so GDK
// events, redraws and GLib sources run while a toolkit loop waits, and a
// GLib source serves the toolkit's queue (sent, posted and timer messages)
// while GTK runs loops of its own (a file chooser, a clipboard wait).  All
// GTK calls stay on the UI thread; the few backend calls that may come from
// other threads (monitors, the cursor position, the clipboard) answer from
// a cache or are handed to the UI thread.
//
// Windows.  A window with WS_EX_NOACTIVATE (menus, drop-downs, tooltips,
// toasts) becomes an override-redirect popup: no frame, never focused, no
// taskbar entry, above the others.  Every other window is an undecorated
// top-level window (the toolkit draws its own caption); owned and
// WS_EX_TOOLWINDOW windows stay off the taskbar and are transient for their
// owner; WS_EX_TOPMOST keeps a window above.  A minimised window is
// iconified, or hidden until it is restored where no window manager shows
// windows as minimised (a bare X server), so that it leaves the screen.  Moves and resizes by the
// window manager come back as SetWindowPos; caption drags and border
// resizes go to the window manager (begin_move_drag / begin_resize_drag).
//
// Drawing.  The host paints into its memory render target and tells the
// backend the dirty rectangles (OnPaint); the backend queues a redraw of
// them and copies the image in GTK's draw phase.  With a compositor the
// window has an RGBA visual and transparent pixels of a translucent host
// show what lies behind (host alpha changes at run time fade the window).
// Without one (Xvfb, bare X servers) every window is opaque: a translucent
// host's image is drawn over white.
//
// Scale.  GDK's own window scale is fixed at 1, so that the toolkit draws
// device pixels itself; a monitor's scale in percent is GDK's scale factor
// (as the desktop set it) times Xft.dpi / 96.  A window whose move takes it
// to a monitor of another scale gets WM_DPICHANGED with the suggested
// rectangle.
#pragma once

#include <memory>

#include "platform/soui/core/sbackend.h"

typedef struct _GtkWidget GtkWidget;

namespace SOUI {

class IBitmap;

class SGtkBackend : public ISWndBackend {
public:
    // Opens the display (DISPLAY, or the named one), makes the calling
    // thread the UI thread and installs the backend for all windows.  False
    // (and nothing installed) when no display can be opened; the offscreen
    // backend stays then.  A second Start on the same thread answers true.
    static bool Start(const char* displayName = nullptr);
    // Removes the backend again (windows left are destroyed first by the
    // caller); on the UI thread.
    static void Stop();
    // The running backend, or null.
    static SGtkBackend* Get();
    // GTK's own texts (the file choosers, the web view's menus) in the
    // language of the program's texts ("zh_CN"), whatever the session's:
    // sets LANGUAGE, and LC_MESSAGES to C.UTF-8 where the messages' locale
    // would be C or POSIX (gettext ignores LANGUAGE there).  Call before
    // any thread starts: setenv may replace the environment's array while
    // another thread's getenv reads it (the toolkit's font set-up reads it
    // on a thread of its own).  Children started later inherit it.
    static void UseTextLanguage(const char* language);

    // The GTK window of a toolkit window (null when it has none), for
    // services that place widgets inside it (the browser view); UI thread.
    GtkWidget* GetGtkWindow(HWND hWnd);
    // The container inside it that child widgets are put into (a GtkFixed).
    // A child widget gets the pointer events over it, and the keys from the
    // moment it takes the focus (a click into it) until a press on the
    // toolkit's own surface gives them back to the toolkit.
    GtkWidget* GetChildContainer(HWND hWnd);
    // The toolkit window of a GTK window, or null.
    HWND HwndFromGtkWindow(GtkWidget* window);
    // Whether transparent pixels show what lies behind (a compositor runs).
    bool IsComposited() const;
    // The icon of windows created from now on and of those that exist.
    void SetWindowIcon(IBitmap* icon);
    // Handles the GLib events that are ready without waiting (tests use it
    // to let GTK finish what it queued); UI thread.
    void Flush();

    // ISWndBackend
    void OnCreate(HWND hWnd, const SWndCreateInfo& info) override;
    void OnDestroy(HWND hWnd) override;
    void OnShow(HWND hWnd, bool visible) override;
    void OnMove(HWND hWnd, const CRect& rect) override;
    void OnSetText(HWND hWnd, const SStringW& text) override;
    void OnStyleChanged(HWND hWnd, DWORD style, DWORD exStyle) override;
    void OnRaise(HWND hWnd) override;
    void OnPaint(HWND hWnd, const CRect& rc) override;
    void OnPopupTracking(HWND hWnd, bool tracking) override;
    void OnShowState(HWND hWnd, int sizeKind) override;
    bool BeginMoveDrag(HWND hWnd, POINT pt) override;
    bool BeginResizeDrag(HWND hWnd, int edge, POINT pt) override;
    void OnActivate(HWND hWnd) override;
    void OnSetCapture(HWND hWnd) override;
    void OnSetCursor(HWND hWnd, HCURSOR cursor) override;
    std::vector<SMonitorInfo> GetMonitors() override;
    CPoint GetCursorPos() override;
    void OnCursorPos(POINT pt) override;
    void OnImeEnable(HWND hWnd, bool enable) override;
    void OnImeCaret(HWND hWnd, const CRect& rcCaret) override;
    ISClipboard* GetClipboard() override;
    void OnDropTargetChanged(HWND hWnd, bool registered) override;

    struct Impl;
    ~SGtkBackend() override;

private:
    SGtkBackend();
    std::unique_ptr<Impl> m;
};

// The monitor scale in percent for a GDK scale factor and an Xft.dpi
// (values of 0 or below count as 1 and 96): 1 and 96 give 100, 1 and 144
// give 150, 2 and 96 give 200.
int MonitorScalePercent(int gdkScaleFactor, double xftDpi);

// The Windows virtual-key code of a GDK key value (0 when it has none).
UINT VirtualKeyFromKeyval(unsigned keyval);

}  // namespace SOUI
