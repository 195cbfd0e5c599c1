// The browser of the program's browser controls (siectrlex.h) on a real
// display: each browser is a WebKitGTK view (platform/soui/gtk/sgtkwebview.h)
// over its control.  The page's window.external calls reach the control's
// IScriptCaller: every function name gets a dispatch id of its own, recorded
// with the caller before the first call under it.
//
// The process-wide settings (user agent, cookies, the extra CA, the proxy)
// are the web view's.  UI thread of the GTK backend only.
#pragma once

#include <string>

#include "desktop/uicontrol/siectrlex.h"

struct SGtkBrowserOptions {
    // PEM file of a CA trusted beside the system's ("" none): the cloud's
    // pages under test.
    std::string extraCaFile;
    // "http://HOST:PORT" of a proxy every page goes through ("" none).
    std::string proxy;
};

class SGtkBrowserFactory : public IWebBrowserFactory {
public:
    // Keeps the options; they are applied (a CA file or proxy that does not
    // take is logged and left out) by the first call below.  Until then
    // the web engine is not started: its context loads the GL stack and
    // its caches, tens of MiB that a program without a web window never
    // needs.
    explicit SGtkBrowserFactory(const SGtkBrowserOptions& options = {});

    IBrowserView* CreateBrowser(SOUI::HWND host, const SBrowserOptions& options) override;
    SOUI::SStringW GetUserAgent() const override;
    void SetUserAgent(const SOUI::SStringW& agent) override;
    bool SetCookie(const SOUI::SStringW& url, const SOUI::SStringW& name,
                   const SOUI::SStringW& value) override;

private:
    void Prepare() const;

    SGtkBrowserOptions m_options;
    mutable bool m_prepared = false;  // UI thread
};

// The factory of the desktop program, made from its build settings
// ("caFile", "browserProxy") and installed with SetWebBrowserFactory; false
// uninstalls and frees it.  Call with true only once GTK runs.
void InstallGtkBrowserFactory(bool install);
