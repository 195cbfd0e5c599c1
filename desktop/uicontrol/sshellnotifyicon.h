// The tray icon: an invisible control of the main window's layout
// ("shellnotifyicon") that keeps an icon in the tray (straysvc.h) while the
// window exists.  A hidden window of its own receives the tray's
// notifications: a left press posts 1030 (WM_USER + 6) to the owner, a right
// press opens the context menu at the cursor (kind 1: the program's popup
// menu, root "menuRootFix"/"menuItemFix"; kind 0: the toolkit's menu, root
// "menu"); the chosen id reaches the owner's message map as WM_COMMAND.
// When the tray restarts ("TaskbarCreated") the icon is added again.
// A tray that shows its own menu and reports no clicks (an indicator) is
// given the menu's entries: there the menu's first item ("Open") stands for
// the left press.
//
// Attributes: ico ("NAME:SIZE;..."), tip, menu ("TYPE:NAME"), deficoidx.
#pragma once

#include <vector>

#include "desktop/uicontrol/straysvc.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/ui/swnd.h"

class SShellNotifyIcon;

// WM_USER + 1111: the icon's callback message.
constexpr SOUI::UINT WM_ICONNOTIFY = SOUI::WM_USER + 1111;
// WM_USER + 6: a left press on the icon, posted to the owner.
constexpr SOUI::UINT WM_TRAY_SHOWMAIN = SOUI::WM_USER + 6;
constexpr SOUI::UINT kTrayIconId = 100;

class CShellNotifyHwnd2 : public SOUI::CSimpleWnd {
public:
    // owner: the host window object of the layout that holds the icon.
    CShellNotifyHwnd2(SOUI::CSimpleWnd* owner, SShellNotifyIcon* icon);
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;
    // The icon control is gone: no more notices reach it.
    void Detach() { m_icon = nullptr; }

protected:
    void OnFinalMessage(SOUI::HWND hWnd) override;
    SOUI::CSimpleWnd* m_owner;
    SShellNotifyIcon* m_icon;
    SOUI::UINT m_msgTaskbarCreated;
};

class SShellNotifyIcon : public SOUI::SWindow {
    SOUI_CLASS_NAME(SShellNotifyIcon, SOUI::SWindow, L"shellnotifyicon")

public:
    enum MenuKind { MenuToolkit = 0, MenuFix = 1, MenuNone = 2 };

    SShellNotifyIcon();

    SOUI::BOOL Show();
    SOUI::BOOL Hide();
    SOUI::HRESULT SetTip(const SOUI::SStringW& tip, SOUI::BOOL loading);
    // True when no icon loaded.
    bool SetIcons(const SOUI::SStringW& names);
    void SetIconIndex(int index);
    // True when the document did not load.
    bool SetMenu(const SOUI::SStringW& name);
    // Opens the context menu at the cursor.
    void ShowMenu();
    void Init(SOUI::HWND hWnd, SOUI::IBitmap* icon);

    const NOTIFYICONDATAW& GetIconData() const { return m_nid; }
    int GetMenuKind() const { return m_nMenuKind; }
    const SOUI::SStringW& GetMenuName() const { return m_strMenu; }
    int GetDefIconIndex() const { return m_nDefIcon; }
    size_t GetIconCount() const { return m_icons.size(); }
    CShellNotifyHwnd2* GetNotifyWnd() const { return m_pNotifyWnd; }
    // The menu's entries for a tray that shows its own menu.
    std::vector<SOUI::STrayMenuItem> TrayMenuEntries() const;
    // The tray was restarted: adds the icon again.
    SOUI::BOOL OnTaskbarCreated();
    // The hidden window was destroyed (and its object deleted).
    void OnNotifyWndGone() { m_pNotifyWnd = nullptr; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"ico", OnAttrIco)
    ATTR_CUSTOM(L"tip", OnAttrTip)
    ATTR_CUSTOM(L"menu", OnAttrMenu)
    ATTR_CUSTOM(L"deficoidx", OnAttrDefIcoIdx)
    SOUI_ATTRS_END()

protected:
    ~SShellNotifyIcon() override;
    SOUI::BOOL CreateChildren(pugi::xml_node node) override;
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
    void OnFinalRelease() override;
    // The host window goes: the icon goes with it.
    void OnDestroy() override;
    SOUI::HRESULT OnAttrIco(const SOUI::SStringW& v, SOUI::BOOL loading);
    SOUI::HRESULT OnAttrTip(const SOUI::SStringW& v, SOUI::BOOL loading) { return SetTip(v, loading); }
    SOUI::HRESULT OnAttrMenu(const SOUI::SStringW& v, SOUI::BOOL loading);
    SOUI::HRESULT OnAttrDefIcoIdx(const SOUI::SStringW& v, SOUI::BOOL loading);
    void CopyTip();
    void RemoveIcon();

    std::vector<SOUI::SAutoRefPtr<SOUI::IBitmap>> m_icons;
    SOUI::SStringW m_strTip;
    SOUI::SStringW m_strMenu;
    int m_nMenuKind = MenuNone;
    CShellNotifyHwnd2* m_pNotifyWnd = nullptr;
    int m_nDefIcon = 0;
    NOTIFYICONDATAW m_nid;
};
