// The tray (notification area) service the tray icon talks to, in the
// shape of the shell's notify-icon call.  The desktop host installs its
// implementation (a StatusNotifierItem / AppIndicator icon on GTK); until
// then, and in tests, the offscreen tray keeps the icons in memory and lets
// a test click them.
//
// What the service reports: a press on the icon arrives as the icon's
// callback message posted to its window, with the mouse message
// (WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK ...) in lParam and the
// icon id in wParam.  An indicator protocol without a left click reports
// activation of the icon as WM_LBUTTONDOWN; one that shows its own menu
// instead of reporting a right click is given the icon's menu by the
// platform layer, and choosing an item arrives as WM_COMMAND with the
// item's id at the icon's window.  When the tray itself is restarted, the
// service sends the registered message "TaskbarCreated" to every window
// that has icons, which then adds them again.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sstring.h"
#include "platform/soui/ui/srender.h"
#include "platform/soui/ui/strayicon.h"

// Operations and flags of Shell_NotifyIcon (the shell's numbers).
constexpr SOUI::DWORD NIM_ADD = 0;
constexpr SOUI::DWORD NIM_MODIFY = 1;
constexpr SOUI::DWORD NIM_DELETE = 2;
constexpr SOUI::UINT NIF_MESSAGE = 0x1;
constexpr SOUI::UINT NIF_ICON = 0x2;
constexpr SOUI::UINT NIF_TIP = 0x4;
constexpr SOUI::UINT NIF_INFO = 0x10;

// The size an icon record is filled with (the record ends before the
// balloon icon); 0 marks a record that is not set up.
constexpr SOUI::UINT kNotifyIconDataSize = 952;
// Characters of the tip, terminator included.
constexpr int kNotifyTipChars = 128;

struct NOTIFYICONDATAW {
    SOUI::UINT cbSize = 0;
    SOUI::HWND hWnd = nullptr;
    SOUI::UINT uID = 0;
    SOUI::UINT uFlags = 0;
    SOUI::UINT uCallbackMessage = 0;
    SOUI::SAutoRefPtr<SOUI::IBitmap> hIcon;
    wchar_t szTip[kNotifyTipChars] = {};
};

class ITrayService {
public:
    virtual ~ITrayService() = default;
    // NIM_ADD, NIM_MODIFY (the fields uFlags names), NIM_DELETE of the icon
    // (hWnd, uID); false when the tray refuses (no tray, an unknown icon).
    virtual bool NotifyIcon(SOUI::DWORD message, const NOTIFYICONDATAW& data) = 0;
    // Whether a tray shows the icon (hWnd, id) now: an icon added while no
    // tray runs is kept, but the user cannot see or press it.
    virtual bool IsShown(SOUI::HWND hWnd, SOUI::UINT id) = 0;
};

// The service in use: the one set here; without one, the toolkit's tray
// (SOUI::GetTrayIconService, installed by the desktop backend) when there
// is one, else the offscreen tray.  The caller keeps ownership.
void SetTrayService(ITrayService* service);
ITrayService* GetTrayService();
// The entries a tray that shows its own menu (an indicator that reports no
// clicks) shows for the icon (hWnd, id); they go with the icon's next add
// and are sent at once to an icon that is shown.  A chosen entry arrives at
// hWnd as WM_COMMAND with its id.
void SetTrayIconMenu(SOUI::HWND hWnd, SOUI::UINT id, std::vector<SOUI::STrayMenuItem> menu);
// Forwards to the service in use.
bool Shell_NotifyIconW(SOUI::DWORD message, const NOTIFYICONDATAW* data);
// Whether the service in use shows the icon of data now, so that a window
// knows whether hiding itself leaves the user a way back.
bool TrayShowsIcon(const NOTIFYICONDATAW& data);

// Icons in memory; any thread.
class SOffscreenTray : public ITrayService {
public:
    bool NotifyIcon(SOUI::DWORD message, const NOTIFYICONDATAW& data) override;
    // An icon that was added, while the tray runs (SetRunning).
    bool IsShown(SOUI::HWND hWnd, SOUI::UINT id) override;
    // Whether a tray host runs (true after Reset): without one the icons
    // are kept but none is shown.
    void SetRunning(bool running);

    struct Icon {
        SOUI::UINT callback = 0;
        SOUI::SStringW tip;
        SOUI::SAutoRefPtr<SOUI::IBitmap> icon;
    };
    // The icons shown now, by (window, id).
    std::map<std::pair<SOUI::HWND, SOUI::UINT>, Icon> Icons();
    // How many NIM_ calls of each kind arrived.
    int Calls(SOUI::DWORD message);
    // A press on the icon: posts its callback message with the mouse message.
    bool Press(SOUI::HWND hWnd, SOUI::UINT id, SOUI::UINT mouseMsg);
    // The tray restarted: the icons are gone and "TaskbarCreated" is sent to
    // each window that had one.
    void Restart();
    void Reset();

private:
    std::mutex m_lock;
    std::map<std::pair<SOUI::HWND, SOUI::UINT>, Icon> m_icons;
    std::map<SOUI::DWORD, int> m_calls;
    bool m_running = true;
};

SOffscreenTray& GetOffscreenTray();
