// The embedded browser controls.  The browser itself is the desktop host's
// (WebKitGTK on GTK): it installs an IWebBrowserFactory, and an "iectrl"
// element asks it for a browser view over the control once the control
// lives in a host window.  Offscreen, and until a host installs a factory,
// no browser exists and the control shows nothing.
//
//   SIECtrl ("iectrl"): navigates to its "url" when its browser becomes
//     active; attributes disableScrollbar, disable3DBorder,
//     disableContextMenu, disableTextSelect are handed to the browser.
//   SIECtrlEx ("iectrlex"): only holds the browser when it becomes active;
//     its owner sets its own script bridge and navigates it.
#pragma once

#include "platform/soui/ui/swnd.h"

// What the desktop host implements: one browser view.
class IWebBrowser2 : public SOUI::IObjRef {
public:
    virtual bool Navigate(const SOUI::SStringW& url) = 0;
    virtual SOUI::SStringW GetLocationURL() const = 0;
    // The view's place over its control (host client coordinates) and
    // visibility.
    virtual void SetRect(const SOUI::CRect& rc) = 0;
    virtual void Show(bool show) = 0;
};

struct SBrowserOptions {
    bool disableScrollbar = false;
    bool disable3DBorder = false;
    bool disableContextMenu = false;
    bool disableTextSelect = false;
};

class IWebBrowserFactory {
public:
    virtual ~IWebBrowserFactory() = default;
    // A new browser view inside host (count 1, the caller's), or null.
    virtual IWebBrowser2* CreateBrowser(SOUI::HWND host, const SBrowserOptions& options) = 0;
};

// Installed by the desktop host; null: none (the controls stay empty).
void SetWebBrowserFactory(IWebBrowserFactory* factory);
IWebBrowserFactory* GetWebBrowserFactory();

// The base of controls that host an outside object.
class SActiveX : public SOUI::SWindow {
    SOUI_CLASS_NAME(SActiveX, SOUI::SWindow, L"activex")

public:
    // Makes the browser (when a factory exists and the control is in a
    // host window) and hands it to OnAxActivate; true when one is active.
    bool Activate();

protected:
    ~SActiveX() override;
    // The object became active (null: it went).
    virtual void OnAxActivate(IWebBrowser2* unknown);
    void OnDestroy() override;
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
    SBrowserOptions m_options;
    SOUI::SAutoRefPtr<IWebBrowser2> m_active;  // what the factory made
};

class SIECtrl : public SActiveX {
    SOUI_CLASS_NAME(SIECtrl, SActiveX, L"iectrl")

public:
    IWebBrowser2* GetIEObject() const { return m_browser; }

    SOUI_ATTRS_BEGIN()
    ATTR_STRINGW(L"url", m_strUrl, FALSE)
    ATTR_BOOL(L"disableScrollbar", m_options.disableScrollbar, FALSE)
    ATTR_BOOL(L"disable3DBorder", m_options.disable3DBorder, FALSE)
    ATTR_BOOL(L"disableContextMenu", m_options.disableContextMenu, FALSE)
    ATTR_BOOL(L"disableTextSelect", m_options.disableTextSelect, FALSE)
    SOUI_ATTRS_END()

protected:
    void OnAxActivate(IWebBrowser2* unknown) override;
    SOUI::SStringW m_strUrl;
    SOUI::SAutoRefPtr<IWebBrowser2> m_browser;
};

class SIECtrlEx : public SIECtrl {
    SOUI_CLASS_NAME(SIECtrlEx, SIECtrl, L"iectrlex")

protected:
    void OnAxActivate(IWebBrowser2* unknown) override;
};
