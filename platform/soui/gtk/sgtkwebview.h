// The embedded browser of toolkit windows on GTK: a WebKitGTK view placed
// over a rectangle of a host window (the browser controls of the program
// adapt it to their own interface).
//
// Script bridge.  Pages see `window.external` as an object on which every
// function name can be called (`window.external.setUserInfo(text)`); each
// call reaches the view's bridge on the UI thread with the name and the
// arguments as texts, after the call returned in the page (the page gets
// no result).  Only the top frame has the bridge.
//
// TLS.  Certificates are verified as always.  An extra CA (SetExtraCaFile)
// is trusted besides the system's: a page whose certificate failed only
// because the system does not know its issuer is loaded when the chain
// verifies against that CA for the page's host name; nothing else is
// excepted.
//
// The user agent, the cookies and the extra CA are process-wide, as the
// session options of a system's URL library are: they apply to every view.
// All calls on the UI thread of the GTK backend.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sgeometry.h"
#include "platform/soui/core/sobjref.h"
#include "platform/soui/core/sstring.h"

typedef struct _GtkWidget GtkWidget;

namespace SOUI {

struct SWebViewOptions {
    bool scrollbars = true;   // false: the page does not scroll and shows no bars
    bool contextMenu = true;  // false: a right click shows no menu
    bool textSelect = true;   // false: the page's text cannot be selected
    // Only https addresses (and about:blank) are loaded: a navigation of the
    // page, a link, a form or a redirect to anything else is refused, and
    // so is a new window.
    bool httpsOnly = false;
};

class SGtkWebView : public TObjRefImpl<IObjRef> {
public:
    // A view inside the GTK window of host (count 1, the caller's), hidden
    // until Show; null when host has no GTK window.
    static SGtkWebView* Create(HWND host, const SWebViewOptions& options);

    // Starts loading url (http, https, file, about); false for an empty or
    // malformed address.
    bool Navigate(const SStringW& url);
    // The address of the page shown or loading (empty before the first).
    SStringW GetLocationURL() const;
    // The view's place in the host's client area (device pixels).
    void SetRect(const CRect& rc);
    void Show(bool show);
    bool IsLoading() const;

    // window.external.NAME(args...) of the page: name and the arguments
    // converted to text (undefined and null give empty texts).
    using ScriptCall = std::function<void(const SStringW& name, const std::vector<SStringW>& args)>;
    void SetScriptBridge(ScriptCall bridge);
    // Runs script in the page's top frame (the result is not waited for).
    void RunScript(const SStringW& script);

    // The WebKitWebView widget.
    GtkWidget* Widget() const { return m_view; }

    // ---- process-wide ----
    // The agent of every view, those there are (from their next request)
    // and those made from now on ("" restores WebKit's own); the current
    // one, WebKit's own until set.
    static void SetUserAgent(const SStringW& agent);
    static SStringW GetUserAgent();
    // A session cookie for url's host and path "/"; false for an address
    // without a host or a name that is empty or holds ';', '=' or a blank.
    static bool SetCookie(const SStringW& url, const SStringW& name, const SStringW& value);
    // The PEM file of an extra CA ("" for none); false when it does not read.
    static bool SetExtraCaFile(const std::string& path);
    // An http proxy ("http://HOST:PORT") through which every view connects,
    // "" for a direct connection; false for an address that is not http.
    static bool SetProxy(const std::string& url);
    // Whether a view with httpsOnly loads url.
    static bool IsHttpsOnlyAllowed(const std::string& url);

    struct Impl;

private:
    SGtkWebView() = default;
    ~SGtkWebView() override;
    GtkWidget* m_view = nullptr;
    ScriptCall m_bridge;
    CRect m_rc;
};

}  // namespace SOUI
