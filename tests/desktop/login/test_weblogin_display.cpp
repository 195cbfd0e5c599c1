// The web sign-on window on a real display with the real browser (WebKitGTK
// behind the browser controls) against the local cloud's sign-on page over
// verified TLS (its CA trusted as the extra CA, the host names reached
// through a CONNECT proxy): the page signs in through window.external and
// its register link opens through OpenUrl; the user agent and the Secure
// cookies reach the service; a page of another host may not hand over a
// user, and a plain-http address is not loaded.  The screenshot of the
// window stays in the build folder's login-png/weblogin_display.png.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/login/weblogindlg.h"
#include "desktop/uicontrol/web/sgtkbrowserfactory.h"
#include "desktop/window/desktoptoolkit.h"
#include "tests/platform/soui/gtk/gtk_fixture.h"
#include "tests/support/localcloud.h"
#include "tests/support/usesettings.h"
#include "usersystem/loginutil.h"

namespace {

using namespace SOUI;
using gtk_test::Child;

// Made once in SetUpTestSuite and shared by the tests of this file; TearDownTestSuite deletes them
// and sets them back to null, so a set-up that stopped halfway still tears down, as delete accepts
// null.
testsupport::LocalCloud* g_cloud = nullptr;
Child* g_proxy = nullptr;
DesktopToolkit* g_toolkit = nullptr;

// The browser view inside the window's GTK widgets.
WebKitWebView* FindView(GtkWidget* w) {
    // This test must come first: the WebKitGTK view is itself a GtkContainer, so the container
    // branch would otherwise search its children and miss it. The pointer handed back is borrowed
    // from the widget tree.
    if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c && !found; c = c->next) found = FindView(GTK_WIDGET(c->data));
    // The list is a fresh copy but its widgets belong to the container, so only the list is freed.
    g_list_free(children);
    return found;
}

// Takes the first view in whatever toplevel has one, which is enough while a single browser window
// is up; null until the dialog has made its browser.
WebKitWebView* AnyView() {
    WebKitWebView* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t && !found; t = t->next) found = FindView(GTK_WIDGET(t->data));
    g_list_free(tops);
    return found;
}

// Returns before the script has run, and with no callback a script error goes unseen; callers
// therefore watch for the script's effect in a later step.
void RunJs(WebKitWebView* view, const std::string& js) {
    webkit_web_view_evaluate_javascript(view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// Calling rfind with position 0 makes this a "starts with" test. The loading check is needed
// because the address can already name the new page while it is still arriving.
bool LoadedAt(WebKitWebView* view, const std::string& prefix) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && std::string(uri).rfind(prefix, 0) == 0 && !webkit_web_view_is_loading(view);
}

class WebLoginDisplayTest : public testing::Test {
protected:
    // The order matters: the toolkit precedes the GTK backend, the cloud's ConnectTo supplies the
    // proxy's arguments, and the proxy's port goes into the settings before the browser factory is
    // installed.
    static void SetUpTestSuite() {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb";
        DesktopToolkitOptions options;
        options.resourceFolder = gtk_test::BuildDir() + "/bin/resources";
        g_toolkit = new DesktopToolkit(options);
        ASSERT_TRUE(g_toolkit->Ok());
        ASSERT_TRUE(SGtkBackend::Start());
        g_cloud = new testsupport::LocalCloud;
        std::string error;
        ASSERT_TRUE(g_cloud->Start(&error)) << error;
        std::vector<std::string> args = {"/usr/bin/python3", std::string(std::getenv("ZARIX_SOURCE_DIR")) +
                                                                 "/tests/platform/soui/gtk/connect_proxy.py"};
        for (const auto& e : g_cloud->ConnectTo()) args.push_back(e);
        g_proxy = new Child;
        ASSERT_TRUE(g_proxy->Start(args));
        std::string line = g_proxy->ReadLine(gtk_test::kReadyMs);
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        Json::Value s = g_cloud->ClientSettings();
        s["browserProxy"] = "http://127.0.0.1:" + line.substr(5);
        testsupport::UseSettings(s, "weblogin-settings");
        InstallGtkBrowserFactory(true);
    }
    // Undoes the set-up in reverse, so the browser factory is withdrawn while the proxy, the cloud
    // and the GTK backend are still there.
    static void TearDownTestSuite() {
        InstallGtkBrowserFactory(false);
        delete g_proxy;
        g_proxy = nullptr;
        delete g_cloud;
        g_cloud = nullptr;
        SGtkBackend::Stop();
        delete g_toolkit;
        g_toolkit = nullptr;
    }
    void SetUp() override {
        // Records the address instead of starting a browser. The opener is static and captures
        // this, so TearDown has to clear it before the fixture goes; opened starts empty in each
        // test, as googletest makes a new fixture object.
        CLoginUtil::SetUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        CLoginUtil::SetWebPageParamsSource([] { return WebPageParams{L"A1", L"ZarixPrinter", L"u-1"}; });
    }
    void TearDown() override {
        CLoginUtil::SetUrlOpener(nullptr);
        CLoginUtil::SetWebPageParamsSource(nullptr);
    }

    // Runs the window modally; step runs every 50 ms inside its loop with
    // the browser view (null until made) until it answers true.
    intptr_t Run(CWebLoginDlg& dlg, std::function<bool(WebKitWebView*)> step) {
        guint id = gtk_test::Every(50, [&] { return step(AnyView()); });
        // A stuck page fails the test instead of hanging it.
        guint guard = g_timeout_add_seconds(
            60,
            +[](gpointer d) -> gboolean {
                // The unary plus turns the lambda into a plain C function pointer, which can
                // capture nothing, so the dialog arrives through the data pointer.
                static_cast<CWebLoginDlg*>(d)->EndDialog(-1);
                return G_SOURCE_REMOVE;
            },
            &dlg);
        // Blocks in a nested loop, where the step timer and the guard fire, until something calls
        // EndDialog.
        intptr_t code = dlg.DoModal(nullptr);
        g_source_remove(guard);
        (void)id;
        return code;
    }

    static std::string Sso() { return g_cloud->BaseUrl("sso"); }
    std::vector<std::string> opened;
};

// Whether every cookie the browser holds for url is Secure.
struct CookieCheck {
    // Set after both counters are filled, so whoever sees it true reads final numbers.
    bool done = false;
    int count = 0;
    int secure = 0;
};

// Stage 0 waits for the page, asks for its cookies and clicks register; stage 1 takes the
// screenshot and submits the form. Nothing here ends the dialog on success: the page's handover of
// the user does, which gives kEndDelivered.
TEST_F(WebLoginDisplayTest, ThePageSignsInOverTheBridgeWithSecureCookiesAndTheAgent) {
    CWebLoginDlg dlg;
    int stage = 0;
    int drawn = 0;
    CookieCheck cookies;
    const std::string screenshot = gtk_test::BuildDir() + "/login-png/weblogin_display.png";
    std::filesystem::create_directories(gtk_test::BuildDir() + "/login-png");
    const intptr_t code = Run(dlg, [&](WebKitWebView* view) {
        switch (stage) {
            case 0:
                if (!LoadedAt(view, Sso() + "/login?pageType=qq")) return false;
                // The answer comes later on the same loop and is written into the local cookies,
                // which outlives the dialog's run; stage 1 does not go on until done is set.
                webkit_cookie_manager_get_cookies(
                    webkit_web_context_get_cookie_manager(webkit_web_context_get_default()),
                    (Sso() + "/").c_str(), nullptr,
                    +[](GObject* manager, GAsyncResult* result, gpointer d) {
                        auto* c = static_cast<CookieCheck*>(d);
                        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager),
                                                                               result, nullptr);
                        for (GList* l = list; l; l = l->next) {
                            ++c->count;
                            if (soup_cookie_get_secure(static_cast<SoupCookie*>(l->data))) ++c->secure;
                        }
                        // The finish call hands over both the list and its cookies, so each cookie
                        // is freed along with the list.
                        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                        c->done = true;
                    },
                    &cookies);
                RunJs(view, "document.getElementById('register').click();");
                stage = 1;
                return false;
            // The || stops at the first true part, so drawn counts only ticks after the cookies
            // and the opened link have arrived; 40 ticks of 50 ms give about 2 s.
            case 1: {
                // The page is drawn a moment after it loaded.
                if (!cookies.done || opened.empty() || ++drawn < 40) return false;
                // Lets the X server finish the requests already sent before the pixels are read
                // back from the root window.
                gdk_display_sync(gdk_display_get_default());
                GdkWindow* root = gdk_get_default_root_window();
                CRect rc;
                dlg.GetWindowRect(&rc);
                // A null picture is skipped without failing the test, since no check depends on
                // the screenshot.
                if (GdkPixbuf* shot =
                        gdk_pixbuf_get_from_window(root, rc.left, rc.top, rc.Width(), rc.Height())) {
                    gdk_pixbuf_save(shot, screenshot.c_str(), "png", nullptr, nullptr);
                    g_object_unref(shot);
                }
                // Unlike submit(), requestSubmit() validates the form and raises its submit event,
                // as a user's press on the button would.
                RunJs(view,
                      "document.getElementById('user').value = '13800000001';"
                      "document.getElementById('password').value = 'demo1234';"
                      "document.getElementById('form').requestSubmit();");
                stage = 2;
                // True stops only the step timer; the window stays up until the sign-in ends it.
                return true;
            }
        }
        return true;
    });
    ASSERT_EQ(code, CWebLoginDlg::kEndDelivered);
    EXPECT_EQ(dlg.GetUser().userId, "10001");
    EXPECT_EQ(dlg.GetUser().fid.rfind("TGT-", 0), 0u);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind(g_cloud->BaseUrl("web") + "/register", 0), 0u) << opened[0];
    // The fixed count keeps the next check from passing on an empty jar, where 0 secure of 0 would
    // be equal.
    EXPECT_EQ(cookies.count, 5);
    EXPECT_EQ(cookies.secure, cookies.count) << "every cookie is Secure";

    Json::Value arrivals = g_cloud->Requests("sso", "/login");
    ASSERT_GE(arrivals.size(), 1u);
    std::string cookieHeader, agent;
    for (const Json::Value& h : arrivals[0]["headers"]) {
        std::string name = h[0].asString();
        // Header names are case-insensitive, so they are compared in lower case; the unsigned char
        // cast keeps tolower defined for negative char values.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name == "cookie") cookieHeader = h[1].asString();
        if (name == "user-agent") agent = h[1].asString();
    }
    EXPECT_NE(cookieHeader.find("MD=0"), std::string::npos) << cookieHeader;
    EXPECT_NE(cookieHeader.find("zarix_version=0"), std::string::npos) << cookieHeader;
    EXPECT_NE(agent.find(" Zarix (zarix_"), std::string::npos) << agent;
    EXPECT_NE(agent.find(") ZarixInfo (agent="), std::string::npos) << agent;
}

TEST_F(WebLoginDisplayTest, AnotherHostMayNotHandOverAUserAndPlainHttpIsNotLoaded) {
    // A real ticket of the local cloud, so that a refusal comes from the page's host and not from
    // a bad ticket.
    const std::string tgt = g_cloud->SignOn("demo")["tgt"].asString();
    // Builds {"userId":"10001","fid":"<tgt>"}; the script later wraps it in single quotes, so the
    // double quotes need no escaping.
    const std::string user = R"({"userId":"10001","fid":")" + tgt + R"("})";
    CWebLoginDlg dlg;
    int stage = 0;
    int waited = 0;
    bool httpRefused = false, otherHostRefused = false;
    const intptr_t code = Run(dlg, [&](WebKitWebView* view) {
        switch (stage) {
            case 0:
                if (!LoadedAt(view, Sso() + "/login?pageType=qq")) return false;
                RunJs(view, "location.href = 'http://" + g_cloud->Host("sso") + "/login?pageType=qq';");
                stage = 1;
                return false;
            // A refusal gives no event to wait for, so 20 ticks, about 1 s, pass before the
            // address is checked.
            case 1:
                // A refused navigation leaves the page where it was.
                if (++waited < 20) return false;
                httpRefused = LoadedAt(view, Sso() + "/login?pageType=qq");
                RunJs(view, "location.href = '" + g_cloud->BaseUrl("web") + "/guide';");
                stage = 2;
                return false;
            // Arriving here shows that the https page of the other host does load, so what is
            // tested next is the handover alone.
            case 2:
                if (!LoadedAt(view, g_cloud->BaseUrl("web") + "/guide")) return false;
                RunJs(view, "window.external.setUserInfo('" + user + "');");
                // waited stands at 20 from stage 1; without the reset stage 3 would check on its
                // first tick instead of its tenth, giving the page no time to hand over the user.
                waited = 0;
                stage = 3;
                return false;
            case 3:
                if (++waited < 10) return false;
                // An accepted user would have ended the dialog, as in the test above, so a window
                // still up means the call was turned down.
                otherHostRefused = dlg.IsWindow() != FALSE;
                // Nobody else closes the window here, so the test ends it with a code that differs
                // from a delivered sign-in.
                dlg.EndDialog(CWebLoginDlg::kEndClosed);
                return true;
        }
        return true;
    });
    EXPECT_TRUE(httpRefused);
    EXPECT_TRUE(otherHostRefused);
    EXPECT_EQ(code, CWebLoginDlg::kEndClosed);
    EXPECT_TRUE(dlg.GetUser().fid.empty());
}

}  // namespace
