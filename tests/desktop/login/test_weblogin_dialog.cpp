// The web sign-on window offscreen in its real layout with the Chinese pack,
// on a browser stand-in that records what the window asks of it and calls
// the window's script bridge as a page would: the page it opens, the user
// agent and cookies it sets, the user delivered once and only from the
// sign-on page, OpenUrl, the close button, and review images at 100 % and
// 150 % in the build folder's login-png/.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/login/weblogindlg.h"
#include "fake_browser.h"
#include "tests/support/offscreenwindow.h"
#include "usersystem/loginutil.h"

namespace {

using namespace SOUI;
using webtest::FakeBrowser;
using webtest::FakeBrowsers;

// Puts a recording browser behind the dialog and catches the addresses that would go to the system
// browser. The hooks go in after the base class has set up and come out before it tears down,
// because they point into this fixture.
class WebLoginDialogTest : public OffscreenWindowTest {
protected:
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        SetWebBrowserFactory(&browsers);
        CLoginUtil::SetUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        CLoginUtil::SetWebPageParamsSource([] { return WebPageParams{L"A1", L"ZarixPrinter", L"u-1"}; });
    }
    void TearDown() override {
        SetWebBrowserFactory(nullptr);
        CLoginUtil::SetUrlOpener(nullptr);
        CLoginUtil::SetWebPageParamsSource(nullptr);
        OffscreenWindowTest::TearDown();
    }
    // DoModal blocks until the dialog ends, so whatever a test does to the window must be queued
    // beforehand. The steps run one after the other from the dialog's own loop. One of them has to
    // end the dialog, or the call does not return.
    intptr_t Run(CWebLoginDlg& dlg, std::vector<std::function<void()>> steps) {
        IdleScript script;
        for (auto& s : steps) script.Then(std::move(s));
        return dlg.DoModal(nullptr);
    }
    // The browser made last, or null before a dialog has made one. It belongs to the dialog opened
    // most recently.
    FakeBrowser* Browser() { return browsers.made.empty() ? nullptr : browsers.made.back(); }
    static std::string Sso() { return "https://" + BuildSettings::Get("ssoHost"); }

    FakeBrowsers browsers;
    std::vector<std::string> opened;
};

const std::wstring kUser =
    LR"({"userId":"10001","nickname":"Demo","headIcon":"","fid":"TGT-7-x","roleName":"","userName":"demo"})";

TEST_F(WebLoginDialogTest, OpensTheSignOnPageWithItsAgentSecureCookiesAndHttpsOnly) {
    CWebLoginDlg dlg;
    SStringW title;
    const intptr_t code = Run(dlg, {[&] { title = dlg.GetWindowText(); },
                                    [&] {
                                        SWindow* close = dlg.FindChildByName(L"btn_close");
                                        ASSERT_NE(close, nullptr);
                                        dlg.UpdateWindow();
                                        CPoint pt = close->GetWindowRect().CenterPoint();
                                        ClientToScreen(dlg.m_hWnd, &pt);
                                        SInput::MouseMove(pt);
                                        SInput::Click(pt);
                                    }});
    // The close button gives its own result, which a caller can tell from a delivered user.
    EXPECT_EQ(code, CWebLoginDlg::kEndClosed);
    EXPECT_EQ(std::wstring(title.c_str()), L"QQ登录");
    ASSERT_EQ(browsers.made.size(), 1u);
    EXPECT_TRUE(browsers.options[0].httpsOnly);
    EXPECT_TRUE(browsers.options[0].disableContextMenu);
    ASSERT_EQ(Browser()->navigated.size(), 1u);
    EXPECT_EQ(WideToUtf8(std::wstring(Browser()->navigated[0].c_str())), Sso() + "/login?pageType=qq");
    // Both codes are read from CUtility here as well, so the expected text follows the values the
    // test runs with. The browser's own agent must stay in front, with the two tags behind it.
    EXPECT_EQ(std::wstring(browsers.agent.c_str()),
              L"Mozilla/5.0 (X11) Engine Zarix (zarix_" + std::wstring(CUtility::GetWuaCode().c_str()) +
                  L") ZarixInfo (agent=" + CUtility::GetAgentCode().c_str() + L")");
    // Each entry is address, name and value. The comparison covers the order and the number of
    // cookies too, so an additional cookie or one set for a second address fails the test.
    const std::vector<std::vector<std::wstring>> cookies = {
        {Utf8ToWide(Sso() + "/"), L"MD", L"0"},
        {Utf8ToWide(Sso() + "/"), L"agent", L""},
        {Utf8ToWide(Sso() + "/"), L"UUID", L""},
        {Utf8ToWide(Sso() + "/"), L"productname", L""},
        {Utf8ToWide(Sso() + "/"), L"zarix_version", L"0"}};
    EXPECT_EQ(browsers.cookies, cookies) << "only for the https root of the sign-on service";
    EXPECT_TRUE(dlg.GetUser().fid.empty());
    // Once the window is gone, a page script that still runs must not reach a bridge into it.
    EXPECT_EQ(Browser()->external, nullptr) << "the bridge goes with the window";

    // A second window appends to what it finds; an empty agent stays empty.
    browsers.agent = L"";
    CWebLoginDlg again;
    Run(again, {[&] { again.EndDialog(CWebLoginDlg::kEndClosed); }});
    EXPECT_TRUE(browsers.agent.IsEmpty());
}

// Nothing in the first step may end the dialog, and the first valid user in the second step must.
// The window is thus tested against harmless, refused and unreadable calls before the one that
// counts.
TEST_F(WebLoginDialogTest, TheSignOnPageDeliversTheUserOnceAndOpensCloudPages) {
    // Set before the dialog opens, because the page's address decides whether the window accepts a
    // user from it.
    browsers.location = SStringW(Utf8ToWide(Sso() + "/login?pageType=qq").c_str());
    CWebLoginDlg dlg;
    bool openAfterCalls = false;
    const std::string page = "https://" + BuildSettings::Get("webHost") + "/register";
    const intptr_t code =
        Run(dlg, {[&] {
                      FakeBrowser* b = Browser();
                      ASSERT_NE(b, nullptr);
                      b->PageCalls(L"LoadLoginSuccess");
                      b->PageCalls(L"OpenUrl", {Utf8ToWide(page)});
                      b->PageCalls(L"OpenUrl", {L"file:///etc/passwd"});
                      b->PageCalls(L"OpenUrl", {L"https://evil.example/"});
                      b->PageCalls(L"setUserInfo", {L"{broken"});
                      b->PageCalls(L"runAnything", {kUser});
                  },
                  [&] {
                      // Read at the start of the next step, so the dialog has had the chance to
                      // act on all the calls of the first one.
                      openAfterCalls = dlg.IsWindow() != FALSE;
                      // This call ends the dialog, but the step goes on and the second user
                      // arrives before Run returns. The checks on fid and userId below prove that
                      // the first user is kept.
                      Browser()->PageCalls(L"setUserInfo", {kUser});
                      // A later call changes nothing.
                      Browser()->PageCalls(L"setUserInfo", {LR"({"userId":"666","fid":"TGT-other"})"});
                  }});
    EXPECT_EQ(code, CWebLoginDlg::kEndDelivered);
    EXPECT_TRUE(openAfterCalls) << "opening a page, a broken text and other calls leave it open";
    // Three OpenUrl calls were made, and just the cloud page got through; the file and the foreign
    // host did not reach the opener.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind(page, 0), 0u) << opened[0];
    EXPECT_EQ(dlg.GetUser().fid, "TGT-7-x");
    EXPECT_EQ(dlg.GetUser().userId, "10001");
}

// Every case sends a user text that is valid in itself, the same one the sign-on page delivers
// above, so the refusal can come from nothing but the address. The plain http case differs from
// the accepted address by its scheme alone.
TEST_F(WebLoginDialogTest, AUserFromAnotherPageIsRefused) {
    struct Case {
        const char* label;
        std::string location;
    } cases[] = {
        {"foreign host", "https://evil.example/login?pageType=qq"},
        {"plain http", "http://" + BuildSettings::Get("ssoHost") + "/login?pageType=qq"},
        {"another cloud host", "https://" + BuildSettings::Get("webHost") + "/login"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        browsers.location = SStringW(Utf8ToWide(c.location).c_str());
        CWebLoginDlg dlg;
        bool stillOpen = false;
        const intptr_t code = Run(dlg, {[&] { Browser()->PageCalls(L"setUserInfo", {kUser}); },
                                        [&] {
                                            // A refused user leaves the dialog open, so this step
                                            // first notes that and then has to close it itself,
                                            // since nothing else would end the modal loop.
                                            stillOpen = dlg.IsWindow() != FALSE;
                                            dlg.EndDialog(CWebLoginDlg::kEndClosed);
                                        }});
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(code, CWebLoginDlg::kEndClosed);
        // The refused data must not linger in the dialog either, where a caller could pick it up
        // after the close.
        EXPECT_TRUE(dlg.GetUser().fid.empty());
    }
}

TEST_F(WebLoginDialogTest, ReviewImagesAt100And150) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        // Set before the dialog is created, so that it opens at this scale.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        CWebLoginDlg dlg;
        int width = 0;
        const std::string png = PngPath("weblogin_" + std::to_string(scale) + ".png", "login-png");
        Run(dlg, {[&] {
                dlg.UpdateWindow();
                CRect rc;
                dlg.GetWindowRect(&rc);
                // Copied out because the window no longer exists when Run returns.
                width = rc.Width();
                EXPECT_TRUE(dlg.RenderToPng(png));
                dlg.EndDialog(CWebLoginDlg::kEndClosed);
            }});
        // At 150 the width is 718 * 150 / 100 = 1077.
        EXPECT_EQ(width, 718 * scale / 100);
    }
}

}  // namespace
