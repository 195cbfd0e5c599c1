/*
 * Wraps one WebKit web view per object and places it in a host window's child container. Create
 * prepares the view before any page loads: it adds the script that defines window.external, the
 * style rules and the signal handlers the options ask for. A call in the page then travels as a
 * posted array through OnScriptMessage to the function given to SetScriptBridge. The user agent,
 * the extra CA and the set of live views sit in one process-wide record, while cookies and the
 * proxy go straight to WebKit's default context.
 */
#include "platform/soui/gtk/sgtkwebview.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <set>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/gtk/sgtkbackend.h"

namespace SOUI {
namespace {

// The same name is spelled out in kBridgeScript and in the signal detail
// "script-message-received::zarixExternal" in Create. All three must change together, or calls
// from the page no longer arrive.
constexpr const char* kBridgeName = "zarixExternal";

// Every name called on window.external becomes one message [name, args...]
// with the arguments as texts.
constexpr const char* kBridgeScript =
    "(function () {"
    "  var post = window.webkit.messageHandlers.zarixExternal;"
    "  var ext = new Proxy({}, { get: function (t, name) {"
    "    if (typeof name !== 'string' || name === 'then') return undefined;"
    "    return function () {"
    "      var m = [name];"
    "      for (var i = 0; i < arguments.length; ++i)"
    "        m.push(arguments[i] === undefined || arguments[i] === null ? '' : String(arguments[i]));"
    "      post.postMessage(m);"
    "    };"
    "  }});"
    "  try { Object.defineProperty(window, 'external', { value: ext, configurable: true }); }"
    "  catch (e) {}"
    "})();";

// Create reads the agent once for each new view, and SetUserAgent pushes later changes to the
// views listed here. OnTlsErrors looks the CA up at each failure, so a CA set later also serves
// existing views.
struct Process {
    std::string userAgent;  // empty: WebKit's own
    // Holds one reference, released by SetExtraCaFile when it is replaced or cleared.
    GTlsCertificate* extraCa = nullptr;
    std::set<GtkWidget*> views;  // the live views, which a new agent reaches too
};

Process& Proc() {
    static Process p;
    return p;
}

// Null gives an empty text, which covers WebKit getters that return null, such as the address of a
// view that has loaded nothing.
SStringW FromUtf8(const char* s) {
    return s ? SStringW(Utf8ToWide(s).c_str()) : SStringW();
}

std::string ToUtf8(const SStringW& s) {
    return WideToUtf8(s.c_str());
}

}  // namespace

// Handlers for GLib signals. A gboolean result of TRUE tells WebKit the event is dealt with, FALSE
// leaves it to the default handling.
struct SGtkWebView::Impl {
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                SGtkWebView* self) {
        // The value belongs to result and is not released here, unlike the length and the items
        // fetched below, which are new references.
        JSCValue* v = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_array(v)) return;
        JSCValue* lenV = jsc_value_object_get_property(v, "length");
        int len = jsc_value_to_int32(lenV);
        g_object_unref(lenV);
        // parts[0] below needs at least one element. The page can also post to the handler
        // directly, so neither an array nor a name is certain.
        if (len < 1) return;
        std::vector<SStringW> parts;
        // window.external.setUserInfo("a", null) arrives as ["setUserInfo", "a", ""] and reaches
        // the bridge as the name setUserInfo with the arguments "a" and "".
        for (int i = 0; i < len; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(v, static_cast<guint>(i));
            char* s = jsc_value_to_string(item);
            parts.push_back(FromUtf8(s));
            g_free(s);
            g_object_unref(item);
        }
        if (!self->m_bridge) return;
        SStringW name = parts[0];
        parts.erase(parts.begin());
        // Keep the view while the bridge runs (it may drop its own reference).
        SAutoRefPtr<SGtkWebView> keep(self);
        // Runs a copy, because the bridge may call SetScriptBridge and so replace m_bridge while
        // it is still executing.
        ScriptCall bridge = self->m_bridge;
        bridge(name, parts);
    }

    // httpsOnly: every navigation and new window is checked (a redirect
    // asks again with its target).
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
        // Response decisions are of another class and carry no navigation action, so they must
        // leave before the cast below.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        // Only a navigation can pass here. A new window is refused even for an https address, and
        // so is a request without an address.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && IsHttpsOnlyAllowed(uri))
            return FALSE;
        ZLOG(LOG_LEVEL_WARN, "browser: refused a %s that is not https",
             type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window" : "navigation");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) {
        return TRUE;  // no menu
    }

    // A certificate the system does not know: accepted when it verifies
    // against the extra CA for the page's host.
    static gboolean OnTlsErrors(WebKitWebView* view, gchar* failingUri, GTlsCertificate* cert,
                                GTlsCertificateFlags errors, gpointer) {
        GTlsCertificate* ca = Proc().extraCa;
        // The flags are compared as a whole, not tested for one bit: an unknown issuer (1)
        // together with an expired certificate (8) gives 9 and stays refused.
        if (!ca || errors != G_TLS_CERTIFICATE_UNKNOWN_CA) return FALSE;
        GUri* uri = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
        if (!uri) return FALSE;
        std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
        int port = g_uri_get_port(uri);
        g_uri_unref(uri);
        if (host.empty()) return FALSE;
        GSocketConnectable* id =
            g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443));
        // Repeats the full check with the extra CA as the trust anchor and the page's host as the
        // identity; 0 means no error is left.
        GTlsCertificateFlags flags = g_tls_certificate_verify(cert, id, ca);
        g_object_unref(id);
        if (flags != 0) {
            ZLOG(LOG_LEVEL_WARN, "browser: certificate of %s refused (flags %u)", host.c_str(),
                 static_cast<unsigned>(flags));
            return FALSE;
        }
        // The exception covers this certificate on this host only. It must be in place before the
        // load below, which starts the failed page again and would otherwise fail the same way.
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), cert,
                                                          host.c_str());
        webkit_web_view_load_uri(view, failingUri);
        return TRUE;
    }
};

SGtkWebView* SGtkWebView::Create(HWND host, const SWebViewOptions& options) {
    SGtkBackend* backend = SGtkBackend::Get();
    GtkWidget* container = backend ? backend->GetChildContainer(host) : nullptr;
    if (!container) return nullptr;

    auto* self = new SGtkWebView;
    self->m_view = webkit_web_view_new();
    // Turns the widget's floating reference into one owned by this object, so the container can
    // drop its own without freeing the view. The destructor releases it.
    g_object_ref_sink(self->m_view);
    WebKitWebView* view = WEBKIT_WEB_VIEW(self->m_view);
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
    // Injected at document start, so window.external exists before the page's own scripts run.
    WebKitUserScript* bridge =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, bridge);
    webkit_user_script_unref(bridge);
    std::string css;
    if (!options.scrollbars) css += "html, body { overflow: hidden !important; }";
    if (!options.textSelect)
        css += "* { -webkit-user-select: none !important; user-select: none !important; }";
    // User-level rules marked !important win over the page's own styles. They go into all frames,
    // while the bridge script goes into the top one only.
    if (!css.empty()) {
        WebKitUserStyleSheet* sheet =
            webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(ucm, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    webkit_user_content_manager_register_script_message_handler(ucm, kBridgeName);
    g_signal_connect(ucm, "script-message-received::zarixExternal", G_CALLBACK(Impl::OnScriptMessage), self);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!Proc().userAgent.empty()) webkit_settings_set_user_agent(settings, Proc().userAgent.c_str());
    if (!options.contextMenu)
        g_signal_connect(view, "context-menu", G_CALLBACK(Impl::OnContextMenu), nullptr);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(Impl::OnTlsErrors), nullptr);
    if (options.httpsOnly) g_signal_connect(view, "decide-policy", G_CALLBACK(Impl::OnDecidePolicy), nullptr);
    gtk_fixed_put(GTK_FIXED(container), self->m_view, 0, 0);
    // The set holds plain pointers without a reference; the destructor's erase keeps SetUserAgent
    // from touching a freed widget.
    Proc().views.insert(self->m_view);
    return self;
}

SGtkWebView::~SGtkWebView() {
    if (!m_view) return;
    Proc().views.erase(m_view);
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(m_view));
    // The handler was connected with this object as its data, so it has to go before the object
    // does.
    g_signal_handlers_disconnect_by_data(ucm, this);
    webkit_user_content_manager_unregister_script_message_handler(ucm, kBridgeName);
    // There is no parent any more when the host's window was destroyed first.
    if (GtkWidget* parent = gtk_widget_get_parent(m_view))
        gtk_container_remove(GTK_CONTAINER(parent), m_view);
    gtk_widget_destroy(m_view);
    g_object_unref(m_view);
}

bool SGtkWebView::Navigate(const SStringW& url) {
    std::string u = ToUtf8(url);
    if (u.empty() || !g_uri_is_valid(u.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), u.c_str());
    return true;
}

SStringW SGtkWebView::GetLocationURL() const {
    return FromUtf8(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_view)));
}

void SGtkWebView::SetRect(const CRect& rc) {
    m_rc = rc;
    GtkWidget* parent = gtk_widget_get_parent(m_view);
    if (parent) gtk_fixed_move(GTK_FIXED(parent), m_view, rc.left, rc.top);
    // GTK reads -1 as "no size requested" and rejects anything lower, so an empty or inverted
    // rectangle becomes 1 pixel in that direction.
    gtk_widget_set_size_request(m_view, rc.Width() > 0 ? rc.Width() : 1, rc.Height() > 0 ? rc.Height() : 1);
}

void SGtkWebView::Show(bool show) {
    if (show)
        gtk_widget_show(m_view);
    else
        gtk_widget_hide(m_view);
}

bool SGtkWebView::IsLoading() const {
    return webkit_web_view_is_loading(WEBKIT_WEB_VIEW(m_view));
}

// An empty function turns the bridge off: OnScriptMessage then drops the calls.
void SGtkWebView::SetScriptBridge(ScriptCall bridge) {
    m_bridge = std::move(bridge);
}

void SGtkWebView::RunScript(const SStringW& script) {
    std::string s = ToUtf8(script);
    // No world name is given, so the script runs in the page's own world and sees its globals.
    // Without a callback, script errors are not reported here.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), s.c_str(), static_cast<gssize>(s.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void SGtkWebView::SetUserAgent(const SStringW& agent) {
    Proc().userAgent = ToUtf8(agent);
    // The views there are take it for their next request.  (An empty text
    // makes WebKit use its own.)
    for (GtkWidget* view : Proc().views)
        webkit_settings_set_user_agent(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                       Proc().userAgent.empty() ? nullptr : Proc().userAgent.c_str());
}

SStringW SGtkWebView::GetUserAgent() {
    if (!Proc().userAgent.empty()) return FromUtf8(Proc().userAgent.c_str());
    // With no agent set, a temporary settings object supplies WebKit's default, so no view needs
    // to exist.
    WebKitSettings* s = webkit_settings_new();
    SStringW agent = FromUtf8(webkit_settings_get_user_agent(s));
    g_object_unref(s);
    return agent;
}

bool SGtkWebView::SetCookie(const SStringW& url, const SStringW& name, const SStringW& value) {
    std::string n = ToUtf8(name);
    if (n.empty() || n.find_first_of(";= \t\r\n") != std::string::npos) return false;
    std::string v = ToUtf8(value);
    // The value may be empty and may hold '=' or blanks, unlike the name; only ';' and line breaks
    // are refused.
    if (v.find_first_of(";\r\n") != std::string::npos) return false;
    GUri* uri = g_uri_parse(ToUtf8(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    bool secure = g_strcmp0(g_uri_get_scheme(uri), "https") == 0;
    g_uri_unref(uri);
    if (host.empty()) return false;
    // A maximum age of -1 makes it a session cookie. It is marked secure below when url is https,
    // so it is then not sent over plain http.
    SoupCookie* cookie = soup_cookie_new(n.c_str(), v.c_str(), host.c_str(), "/", -1);
    soup_cookie_set_secure(cookie, secure);
    WebKitCookieManager* cm = webkit_web_context_get_cookie_manager(webkit_web_context_get_default());
    // The cookie is added asynchronously and no callback is given: true means the request was
    // handed over.
    webkit_cookie_manager_add_cookie(cm, cookie, nullptr, nullptr, nullptr);
    soup_cookie_free(cookie);
    return true;
}

bool SGtkWebView::SetExtraCaFile(const std::string& path) {
    Process& p = Proc();
    // The old CA goes first, so a file that does not read leaves no extra CA rather than the
    // previous one.
    if (p.extraCa) g_object_unref(p.extraCa), p.extraCa = nullptr;
    if (path.empty()) return true;
    GError* err = nullptr;
    p.extraCa = g_tls_certificate_new_from_file(path.c_str(), &err);
    if (!p.extraCa) {
        ZLOG(LOG_LEVEL_WARN, "browser: extra CA %s does not read: %s", path.c_str(), err ? err->message : "");
        if (err) g_error_free(err);
        return false;
    }
    return true;
}

bool SGtkWebView::SetProxy(const std::string& url) {
    WebKitWebsiteDataManager* data =
        webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
    // Empty means a direct connection even when the system has a proxy configured.
    if (url.empty()) {
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                               nullptr);
        return true;
    }
    if (url.rfind("http://", 0) != 0 || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    WebKitNetworkProxySettings* ps = webkit_network_proxy_settings_new(url.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, ps);
    webkit_network_proxy_settings_free(ps);
    return true;
}

bool SGtkWebView::IsHttpsOnlyAllowed(const std::string& url) {
    if (url == "about:blank") return true;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    bool https = g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 && g_uri_get_host(uri) &&
                 *g_uri_get_host(uri) != '\0';
    g_uri_unref(uri);
    return https;
}

}  // namespace SOUI
