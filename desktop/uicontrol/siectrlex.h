// The embedded browser controls.  The browser itself is the desktop host's
// (WebKitGTK on GTK): it installs an IWebBrowserFactory, and an "iectrl"
// element asks it for a browser view over the control once the control
// lives in a host window and is visible (a control hidden in its layout
// makes its browser when it is first shown).  Offscreen, and until a host
// installs a factory, no browser exists and the control shows nothing.
//
//   SIECtrl ("iectrl"): navigates to its "url" when its browser becomes
//     active; attributes disableScrollbar, disable3DBorder,
//     disableContextMenu, disableTextSelect are handed to the browser.
//   SIECtrlEx ("iectrlex"): holds the browser when it becomes active; its
//     owner sets its own script bridge and navigates it (SetExternal and
//     Navigate, kept until the browser exists).
#pragma once

#include <vector>

#include "platform/soui/ui/swnd.h"

// The script bridge of a browser: a page's calls of functions of
// window.external.  The browser gives each function name a dispatch id of
// its own and records it with the caller (AddFunctionName) before the first
// call under that id; CallCPlusPlus then comes with the id and the call's
// arguments as texts.  UI thread.
class IScriptCaller {
public:
    virtual ~IScriptCaller() = default;
    virtual void AddFunctionName(int dispId, const SOUI::SStringW& name) = 0;
    virtual void CallCPlusPlus(int dispId, const std::vector<SOUI::SStringW>& args) = 0;
};

// What the desktop host implements: one browser view.
class IBrowserView : public SOUI::IObjRef {
public:
    virtual bool Navigate(const SOUI::SStringW& url) = 0;
    virtual SOUI::SStringW GetLocationURL() const = 0;
    // The view's place over its control (host client coordinates) and
    // visibility.
    virtual void SetRect(const SOUI::CRect& rc) = 0;
    virtual void Show(bool show) = 0;
    // Where the page's window.external calls go (null: nowhere).  The
    // caller outlives the browser or sets null first.
    virtual void SetExternal(IScriptCaller* caller) = 0;
};

struct SBrowserOptions {
    bool disableScrollbar = false;
    bool disable3DBorder = false;
    bool disableContextMenu = false;
    bool disableTextSelect = false;
    // Only https pages (and about:blank) load; other addresses, also those
    // a page links or redirects to, are refused.
    bool httpsOnly = false;
};

class IWebBrowserFactory {
public:
    virtual ~IWebBrowserFactory() = default;
    // A new browser view inside host (count 1, the caller's), or null.
    virtual IBrowserView* CreateBrowser(SOUI::HWND host, const SBrowserOptions& options) = 0;
    // Process-wide, as the session options of a system's URL library: the
    // user agent of browsers made from now on (empty: the engine's own is
    // kept), and a session cookie for url's host and path "/" (Secure for
    // an https url).  A browser without these settings answers an empty
    // agent and false.
    virtual SOUI::SStringW GetUserAgent() const { return SOUI::SStringW(); }
    virtual void SetUserAgent(const SOUI::SStringW&) {}
    virtual bool SetCookie(const SOUI::SStringW&, const SOUI::SStringW&, const SOUI::SStringW&) {
        return false;
    }
};

// Installed by the desktop host; null: none (the controls stay empty).
void SetWebBrowserFactory(IWebBrowserFactory* factory);
IWebBrowserFactory* GetWebBrowserFactory();

// The base of controls that host an outside object.
class SActiveX : public SOUI::SWindow {
    SOUI_CLASS_NAME(SActiveX, SOUI::SWindow, L"activex")

public:
    // Makes the browser (when a factory exists and the control is in a
    // host window) and hands it to OnBrowserActive; true when one is active.
    bool Activate();

protected:
    ~SActiveX() override;
    // The object became active (null: it went).
    virtual void OnBrowserActive(IBrowserView* view);
    void OnDestroy() override;
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
    SBrowserOptions m_options;
    SOUI::SAutoRefPtr<IBrowserView> m_active;  // what the factory made
};

class SIECtrl : public SActiveX {
    SOUI_CLASS_NAME(SIECtrl, SActiveX, L"iectrl")

public:
    IBrowserView* Browser() const { return m_browser; }

    SOUI_ATTRS_BEGIN()
    ATTR_STRINGW(L"url", m_strUrl, FALSE)
    ATTR_BOOL(L"disableScrollbar", m_options.disableScrollbar, FALSE)
    ATTR_BOOL(L"disable3DBorder", m_options.disable3DBorder, FALSE)
    ATTR_BOOL(L"disableContextMenu", m_options.disableContextMenu, FALSE)
    ATTR_BOOL(L"disableTextSelect", m_options.disableTextSelect, FALSE)
    ATTR_BOOL(L"httpsOnly", m_options.httpsOnly, FALSE)
    SOUI_ATTRS_END()

protected:
    void OnBrowserActive(IBrowserView* view) override;
    SOUI::SStringW m_strUrl;
    SOUI::SAutoRefPtr<IBrowserView> m_browser;
};

class SIECtrlEx : public SIECtrl {
    SOUI_CLASS_NAME(SIECtrlEx, SIECtrl, L"iectrlex")

public:
    // The page's script bridge, now or once the browser exists (null:
    // none).  caller outlives the control or sets null first.
    void SetExternal(IScriptCaller* caller);
    // Loads url now, or once the browser exists.
    void Navigate(const SOUI::SStringW& url);

protected:
    void OnBrowserActive(IBrowserView* view) override;
    IScriptCaller* m_external = nullptr;
    SOUI::SStringW m_pendingUrl;
};
