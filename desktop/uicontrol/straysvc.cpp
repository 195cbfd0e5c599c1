/*
 * Routes notify-icon calls to the tray in use, which GetTrayService picks anew on each call.
 * CToolkitTray turns the shell's partial updates into whole icons for the toolkit, while
 * SOffscreenTray just records them and can play the part of the user or of a restarting tray. Both
 * guard their maps with a mutex and let go of it before calling out to a window or to the toolkit.
 */
#include "desktop/uicontrol/straysvc.h"

#include <atomic>
#include <set>

#include "platform/soui/core/smsgloop.h"

using namespace SOUI;

namespace {
std::atomic<ITrayService*> g_tray{nullptr};

// The shell's calls on the toolkit's tray: a modify names only the fields
// it changes while the toolkit takes the whole icon, so the icons shown are
// kept here.
class CToolkitTray : public ITrayService {
public:
    bool NotifyIcon(DWORD message, const NOTIFYICONDATAW& data) override {
        ITrayIconService* tray = GetTrayIconService();
        if (!tray) return false;
        // Guards the two maps only. Each branch unlocks before it calls the toolkit, so a call
        // that comes back here meanwhile does not block on this non-recursive mutex.
        std::unique_lock<std::mutex> guard(m_lock);
        auto key = std::make_pair(data.hWnd, data.uID);
        switch (message) {
            case NIM_ADD: {
                if (!data.hWnd) return false;
                STrayIcon icon;
                icon.hWnd = data.hWnd;
                icon.id = data.uID;
                Apply(data, icon);
                // A menu set before the icon existed joins it here.
                auto menu = m_menus.find(key);
                if (menu != m_menus.end()) icon.menu = menu->second;
                // Adding a known key replaces the kept icon, where the offscreen tray refuses the
                // second add.
                m_icons[key] = icon;
                guard.unlock();
                return tray->Add(icon);
            }
            case NIM_MODIFY: {
                auto it = m_icons.find(key);
                if (it == m_icons.end()) return false;
                // Merges the named fields into the kept icon; a change of the tip alone still
                // sends the earlier image, callback and menu along.
                Apply(data, it->second);
                STrayIcon icon = it->second;
                guard.unlock();
                return tray->Modify(icon);
            }
            case NIM_DELETE:
                // The menu stays in m_menus, so the same icon gets it back when it is added again.
                if (!m_icons.erase(key)) return false;
                guard.unlock();
                return tray->Delete(data.hWnd, data.uID);
            default:
                return false;
        }
    }

    bool IsShown(HWND hWnd, UINT id) override {
        ITrayIconService* tray = GetTrayIconService();
        return tray && tray->IsShown(hWnd, id);
    }

    void SetMenu(HWND hWnd, UINT id, std::vector<STrayMenuItem> menu) {
        std::unique_lock<std::mutex> guard(m_lock);
        auto key = std::make_pair(hWnd, id);
        m_menus[key] = std::move(menu);
        auto it = m_icons.find(key);
        // No icon yet: the menu waits for NIM_ADD.
        if (it == m_icons.end()) return;
        it->second.menu = m_menus[key];
        STrayIcon icon = it->second;
        guard.unlock();
        if (ITrayIconService* tray = GetTrayIconService()) tray->Modify(icon);
    }

private:
    // A field whose flag is missing keeps its value, which for a new icon is the default of
    // STrayIcon.
    static void Apply(const NOTIFYICONDATAW& data, STrayIcon& icon) {
        if (data.uFlags & NIF_MESSAGE) icon.callbackMsg = data.uCallbackMessage;
        if (data.uFlags & NIF_TIP) icon.tip = data.szTip;
        if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
    }

    std::mutex m_lock;
    std::map<std::pair<HWND, UINT>, STrayIcon> m_icons;
    std::map<std::pair<HWND, UINT>, std::vector<STrayMenuItem>> m_menus;
};

CToolkitTray& GetToolkitTray() {
    static CToolkitTray tray;
    return tray;
}
}  // namespace

void SetTrayService(ITrayService* service) {
    g_tray.store(service);
}

// Icons are not carried over when the answer changes; they stay with the tray that took them.
ITrayService* GetTrayService() {
    if (ITrayService* s = g_tray.load()) return s;
    if (GetTrayIconService()) return &GetToolkitTray();
    return &GetOffscreenTray();
}

void SetTrayIconMenu(HWND hWnd, UINT id, std::vector<STrayMenuItem> menu) {
    // Goes to the toolkit's tray even while another service is in use.
    GetToolkitTray().SetMenu(hWnd, id, std::move(menu));
}

bool Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data) {
    return data && GetTrayService()->NotifyIcon(message, *data);
}

bool TrayShowsIcon(const NOTIFYICONDATAW& data) {
    // A record that was not set up has cbSize 0 and answers false without asking the service.
    return data.cbSize == kNotifyIconDataSize && GetTrayService()->IsShown(data.hWnd, data.uID);
}

SOffscreenTray& GetOffscreenTray() {
    static SOffscreenTray tray;
    return tray;
}

bool SOffscreenTray::NotifyIcon(DWORD message, const NOTIFYICONDATAW& data) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Counted before the checks, so refused calls count too.
    ++m_calls[message];
    auto key = std::make_pair(data.hWnd, data.uID);
    switch (message) {
        case NIM_ADD: {
            if (!data.hWnd || m_icons.count(key)) return false;
            Icon icon;
            icon.callback = (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0;
            if (data.uFlags & NIF_TIP) icon.tip = data.szTip;
            if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
            m_icons[key] = icon;
            return true;
        }
        case NIM_MODIFY: {
            auto it = m_icons.find(key);
            if (it == m_icons.end()) return false;
            if (data.uFlags & NIF_MESSAGE) it->second.callback = data.uCallbackMessage;
            if (data.uFlags & NIF_TIP) it->second.tip = data.szTip;
            if (data.uFlags & NIF_ICON) it->second.icon = data.hIcon;
            return true;
        }
        case NIM_DELETE:
            return m_icons.erase(key) > 0;
        default:
            return false;
    }
}

std::map<std::pair<HWND, UINT>, SOffscreenTray::Icon> SOffscreenTray::Icons() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_icons;
}

bool SOffscreenTray::IsShown(HWND hWnd, UINT id) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running && m_icons.count(std::make_pair(hWnd, id)) > 0;
}

void SOffscreenTray::SetRunning(bool running) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = running;
}

int SOffscreenTray::Calls(DWORD message) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The lookup inserts a zero for a kind that was not seen yet, so this read needs the lock as a
    // write does.
    return m_calls[message];
}

bool SOffscreenTray::Press(HWND hWnd, UINT id, UINT mouseMsg) {
    UINT callback = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_icons.find(std::make_pair(hWnd, id));
        // An icon added without NIF_MESSAGE has callback 0 and cannot be pressed.
        if (it == m_icons.end() || !it->second.callback) return false;
        callback = it->second.callback;
    }
    return PostMessage(hWnd, callback, id, static_cast<LPARAM>(mouseMsg)) != FALSE;
}

void SOffscreenTray::Restart() {
    // A set, so a window with several icons is told once.
    std::set<HWND> windows;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& entry : m_icons) windows.insert(entry.first.first);
        // Cleared before the message goes out, because NIM_ADD refuses a key that is still
        // present.
        m_icons.clear();
    }
    UINT msg = RegisterWindowMessage(L"TaskbarCreated");
    // Sent outside the lock: a window answers by adding its icons, which takes the same mutex on
    // the way.
    for (HWND hWnd : windows) SendMessage(hWnd, msg, 0, 0);
}

void SOffscreenTray::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_icons.clear();
    m_calls.clear();
    m_running = true;
}
