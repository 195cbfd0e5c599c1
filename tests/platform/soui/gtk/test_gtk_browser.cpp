// The embedded browser on a real display: a page of the local cloud over
// verified TLS (its CA trusted as the extra CA, the host names reached
// through a CONNECT proxy that maps them), the window.external bridge, the
// user agent and cookies, and the refusal of a certificate no CA vouches for.
#include <webkit2/webkit2.h>

#include "gtk_fixture.h"
#include "platform/soui/gtk/sgtkwebview.h"
#include "platform/soui/ui/sedit.h"
#include "tests/support/localcloud.h"

using namespace SOUI;
using namespace gtk_test;

namespace {

// Both live from SetUpTestSuite to TearDownTestSuite, so the tests share one cloud and one proxy.
// Tests take addresses and CA files from g_cloud and reach the proxy only through WebKit's
// settings.
testsupport::LocalCloud* g_cloud = nullptr;
Child* g_proxy = nullptr;
int g_proxyPort = 0;

class BrowserTest : public GtkTest {
protected:
    // Hides GtkTest's function of the same name, so it has to call that one itself to start the
    // backend. The cloud starts before the proxy, whose arguments come from the cloud's
    // ConnectTo().
    static void SetUpTestSuite() {
        GtkTest::SetUpTestSuite();
        g_cloud = new testsupport::LocalCloud;
        std::string error;
        ASSERT_TRUE(g_cloud->Start(&error)) << error;
        std::vector<std::string> args = {"/usr/bin/python3", std::string(std::getenv("ZARIX_SOURCE_DIR")) +
                                                                 "/tests/platform/soui/gtk/connect_proxy.py"};
        for (const auto& e : g_cloud->ConnectTo()) args.push_back(e);
        g_proxy = new Child;
        ASSERT_TRUE(g_proxy->Start(args));
        // ReadLine answers an empty line on a timeout or when the proxy ends early; the prefix
        // check then stops the setup before std::stoi could throw. "port 40123" passes, and
        // substr(5) leaves "40123".
        std::string line = g_proxy->ReadLine(gtk_test::kReadyMs);
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        g_proxyPort = std::stoi(line.substr(5));
        // Every view of the process goes through the proxy.
        std::string proxy = "http://127.0.0.1:" + std::to_string(g_proxyPort);
        WebKitNetworkProxySettings* ps = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(
            webkit_web_context_get_website_data_manager(webkit_web_context_get_default()),
            WEBKIT_NETWORK_PROXY_MODE_CUSTOM, ps);
        webkit_network_proxy_settings_free(ps);
    }
    // Deleting the Child sends SIGTERM to the proxy and waits for it, before the cloud goes. After
    // a setup that stopped early a pointer may still be null, which delete accepts.
    static void TearDownTestSuite() {
        delete g_proxy;
        g_proxy = nullptr;
        delete g_cloud;
        g_cloud = nullptr;
    }

    // Whether a load of the view failed (the certificate refused).
    struct Load {
        bool failed = false;
    };
    // The handler keeps the bare pointer, so load has to live as long as the widget can emit the
    // signal. FALSE lets WebKit's own handling of the failure go on.
    static void Watch(SGtkWebView* view, Load* load) {
        g_signal_connect(
            view->Widget(), "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, Load* l) -> gboolean {
                l->failed = true;
                return FALSE;
            }),
            load);
    }
};

// A call of window.external as the bridge delivers it, with the arguments as text: the script's
// number 5 arrives as "5".
struct Call {
    SStringW name;
    std::vector<SStringW> args;
};

}  // namespace

TEST_F(BrowserTest, CloudPageOverVerifiedTlsCallsTheHostThroughWindowExternal) {
    ASSERT_TRUE(SGtkWebView::SetExtraCaFile(g_cloud->CaFile()));
    SStringW agent = SGtkWebView::GetUserAgent();
    ASSERT_FALSE(agent.IsEmpty());
    // Appended to the present agent, not put in its place, so the check further down looks for
    // this text inside navigator.userAgent instead of comparing the whole.
    SGtkWebView::SetUserAgent(agent + L" Zarix (zarix_w1) ZarixInfo (agent=a2)");
    std::string base = g_cloud->BaseUrl("web");
    ASSERT_TRUE(SGtkWebView::SetCookie(SStringW(Utf8ToWide(base).c_str()), L"MD", L"0"));
    // A semicolon separates cookies in the Cookie header, so a name that contains one has to be
    // refused.
    EXPECT_FALSE(SGtkWebView::SetCookie(SStringW(Utf8ToWide(base).c_str()), L"a;b", L"0"));
    EXPECT_FALSE(SGtkWebView::SetCookie(L"not a url", L"MD", L"0"));

    SHostWnd host(L"LAYOUT:XML_DIALOG");
    ASSERT_TRUE(host.Create(nullptr, 100, 100, 0, 0));
    host.ShowWindow(SW_SHOW);
    SWebViewOptions options;
    options.contextMenu = false;
    options.textSelect = false;
    SAutoRefPtr<SGtkWebView> view;
    view.Attach(SGtkWebView::Create(host.m_hWnd, options));
    ASSERT_TRUE(view);
    std::vector<Call> calls;
    view->SetScriptBridge([&](const SStringW& name, const std::vector<SStringW>& args) {
        calls.push_back({name, args});
    });
    Load load;
    Watch(view, &load);
    view->SetRect(CRect(0, 30, 300, 100));
    view->Show(true);
    EXPECT_FALSE(view->Navigate(L""));
    ASSERT_TRUE(view->Navigate(SStringW(Utf8ToWide(base + "/guide").c_str())));
    // The first attempt ends at the certificate the system does not know;
    // the page then loads again with the certificate the extra CA vouches
    // for.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The title is null until a page has set one, which g_strcmp0 accepts. It shows that
            // the page itself arrived, which the end of loading alone would not. A failed load
            // ends the wait at once, and the ASSERT after it reports that.
            const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view->Widget()));
            return load.failed || (!view->IsLoading() && g_strcmp0(title, "Zarix") == 0);
        },
        20000));
    ASSERT_FALSE(load.failed);
    EXPECT_EQ(WideToUtf8(view->GetLocationURL().c_str()), base + "/guide");

    // The page calls the host as a sign-on page does; then reports what the
    // server-side of the page sees of the agent and the cookie.
    view->RunScript(
        L"window.external.setUserInfo('{\"userId\":\"7\"}', 5, null);"
        L"window.external.LoadLoginSuccess();"
        L"window.external.report(navigator.userAgent, document.cookie);");
    // RunScript does not hand back the calls; they arrive through the bridge while the loop runs,
    // in the script's order, so the indexes below are fixed.
    ASSERT_TRUE(WaitUntil([&] { return calls.size() >= 3; }, 10000));
    EXPECT_EQ(calls[0].name, L"setUserInfo");
    ASSERT_EQ(calls[0].args.size(), 3u);
    EXPECT_EQ(calls[0].args[0], L"{\"userId\":\"7\"}");
    EXPECT_EQ(calls[0].args[1], L"5");
    EXPECT_EQ(calls[0].args[2], L"");
    EXPECT_EQ(calls[1].name, L"LoadLoginSuccess");
    EXPECT_TRUE(calls[1].args.empty());
    ASSERT_EQ(calls[2].args.size(), 2u);
    EXPECT_NE(calls[2].args[0].Find(L" Zarix (zarix_w1) ZarixInfo (agent=a2)"), -1)
        << WideToUtf8(calls[2].args[0].c_str());
    EXPECT_NE(calls[2].args[1].Find(L"MD=0"), -1) << WideToUtf8(calls[2].args[1].c_str());
    view = nullptr;
    host.DestroyWindow();
    SGtkWebView::SetUserAgent(L"");
}

TEST_F(BrowserTest, CertificateOfAnUnknownCaIsRefused) {
    // A CA that vouches for none of the services: the page does not load.
    ASSERT_TRUE(SGtkWebView::SetExtraCaFile(g_cloud->OtherCaFile()));
    EXPECT_FALSE(SGtkWebView::SetExtraCaFile("/nonexistent/ca.pem"));
    // Set again after the refused path, so that the test does not depend on what a failed call
    // leaves in force.
    ASSERT_TRUE(SGtkWebView::SetExtraCaFile(g_cloud->OtherCaFile()));
    SHostWnd host(L"LAYOUT:XML_DIALOG");
    ASSERT_TRUE(host.Create(nullptr, 100, 100, 0, 0));
    host.ShowWindow(SW_SHOW);
    SAutoRefPtr<SGtkWebView> view;
    view.Attach(SGtkWebView::Create(host.m_hWnd, SWebViewOptions()));
    ASSERT_TRUE(view);
    Load load;
    Watch(view, &load);
    view->SetRect(CRect(0, 30, 300, 100));
    view->Show(true);
    ASSERT_TRUE(view->Navigate(SStringW(Utf8ToWide(g_cloud->BaseUrl("sso") + "/").c_str())));
    EXPECT_TRUE(WaitUntil([&] { return load.failed; }, 20000));
    view = nullptr;
    host.DestroyWindow();
    SGtkWebView::SetExtraCaFile("");
}

TEST_F(BrowserTest, KeysGoToTheWidgetLastClickedBrowserOrToolkit) {
    SHostWnd host(L"LAYOUT:XML_EDIT");
    ASSERT_TRUE(host.Create(nullptr, 200, 200, 0, 0));
    host.ShowWindow(SW_SHOW);
    SAutoRefPtr<SGtkWebView> view;
    view.Attach(SGtkWebView::Create(host.m_hWnd, SWebViewOptions()));
    ASSERT_TRUE(view);
    std::vector<Call> calls;
    view->SetScriptBridge([&](const SStringW& name, const std::vector<SStringW>& args) {
        calls.push_back({name, args});
    });
    // Beside the edits, below the buttons.
    CRect rcView(220, 80, 320, 230);
    view->SetRect(rcView);
    view->Show(true);
    // The page is one text input with id "i", as wide as the view and 100px high, in a body
    // without margin.
    ASSERT_TRUE(view->Navigate(
        L"data:text/"
        L"html,%3Cbody%20style%3D%22margin%3A0%22%3E%3Cinput%20id%3D%22i%22%20style%3D%22width%3A100%25"
        L"%3Bheight%3A100px%22%3E%3C%2Fbody%3E"));
    ASSERT_TRUE(WaitUntil([&] { return !view->IsLoading(); }, 20000));
    RunFor(200);

    // The centre is (270, 155); y becomes 80 + 20 = 100, well inside the input, which covers the
    // view's top 100 pixels. XTest wants screen coordinates, hence the conversion.
    CPoint inView = rcView.CenterPoint();
    inView.y = rcView.top + 20;
    host.ClientToScreen(&inView);
    XClick(inView);
    auto pageAsk = [&](const wchar_t* expr) {
        calls.clear();
        view->RunScript(SStringW(L"window.external.answer(") + expr + L");");
        WaitUntil([&] { return !calls.empty(); }, 5000);
        return calls.empty() || calls[0].args.empty() ? SStringW(L"<none>") : calls[0].args[0];
    };
    // The page has the focus once its process took the click.
    ASSERT_TRUE(WaitUntil([&] { return pageAsk(L"document.activeElement.id") == L"i"; }, 5000));
    // Typed once, outside any wait: a wait repeats its condition, and would type the keys again.
    for (const char* k : {"a", "b"}) XTap(k);
    auto pageValue = [&] { return pageAsk(L"document.getElementById('i').value"); };
    EXPECT_TRUE(WaitUntil([&] { return pageValue() == L"ab"; }, 5000)) << WideToUtf8(pageValue().c_str());

    auto* edit = host.FindChildByName2<SEdit>(L"single");
    ASSERT_NE(edit, nullptr);
    CPoint inEdit = edit->GetWindowRect().CenterPoint();
    host.ClientToScreen(&inEdit);
    XClick(inEdit);
    ASSERT_TRUE(WaitUntil([&] { return host.GetFocus() == edit; }));
    XTap("c");
    EXPECT_TRUE(WaitUntil([&] { return edit->GetWindowText() == L"c"; }))
        << WideToUtf8(edit->GetWindowText().c_str());
    // Still "ab": the "c" reached the edit and not the page as well.
    EXPECT_EQ(pageValue(), L"ab");
    view = nullptr;
    host.DestroyWindow();
}
