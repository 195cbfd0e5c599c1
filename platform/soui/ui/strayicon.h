// The tray (notification area) icon as a toolkit service: a desktop backend
// installs an ITrayIconService (the GTK one: StatusNotifierItem through the
// application-indicator library when a tray host runs, else an X11 tray
// icon); without one there is no tray and every call answers false.
//
// Notices reach the icon's window as its callback message, posted:
// wParam = the icon's id, lParam = the mouse message (WM_LBUTTONDOWN,
// WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP).  A tray that shows its own
// menu (kOwnMenu) shows the icon's `menu`; a chosen entry arrives at the
// window as WM_COMMAND with the entry's id.  When the tray itself restarts
// and the icons are back, the service sends the registered message
// "TaskbarCreated" to each window that has one (adding an icon that exists
// again only updates it).
#pragma once

#include <vector>

#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sstring.h"
#include "platform/soui/ui/srender.h"

namespace SOUI {

struct STrayMenuItem {
    UINT id = 0;  // sent as WM_COMMAND when chosen (0: none)
    SStringW text;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    std::vector<STrayMenuItem> children;  // a submenu
};

struct STrayIcon {
    HWND hWnd = nullptr;   // receives the notices
    UINT id = 0;           // the icon's id among hWnd's icons
    UINT callbackMsg = 0;  // 0: no mouse notices
    SAutoRefPtr<IBitmap> icon;
    SStringW tip;
    std::vector<STrayMenuItem> menu;
};

class ITrayIconService {
public:
    // What the tray in use can do.
    enum : unsigned {
        kLeftClick = 1,   // reports left presses on the icon
        kRightClick = 2,  // reports right presses (the program shows its menu)
        kTip = 4,         // shows the tip while the pointer rests on the icon
        kOwnMenu = 8,     // shows STrayIcon::menu itself
    };
    virtual ~ITrayIconService() = default;
    // Shows the icon (hWnd, id); false when no tray can take it.
    virtual bool Add(const STrayIcon& icon) = 0;
    // Replaces the picture, tip, menu and callback of a shown icon.
    virtual bool Modify(const STrayIcon& icon) = 0;
    virtual bool Delete(HWND hWnd, UINT id) = 0;
    virtual unsigned Caps() const = 0;
    // Whether a tray shows the icon now, so that a window knows whether
    // hiding itself leaves the user a way back.  A service that cannot tell
    // answers false.
    virtual bool IsShown(HWND hWnd, UINT id) const {
        (void)hWnd;
        (void)id;
        return false;
    }
};

// The service in use (null: none).  The caller keeps ownership.
void SetTrayIconService(ITrayIconService* service);
ITrayIconService* GetTrayIconService();

}  // namespace SOUI
