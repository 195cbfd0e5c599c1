// The login window offscreen: one window at a time, its panels per mode,
// the carousel with its timer and dots, the links, closing, what starts a
// fresh QR code, and the review images of every panel (the QR code's
// states among them) at 100 % and 150 % (build folder, login-png/).  The
// QR threads are not started here: the test holds what they would get.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "desktop/login/loginwindow.h"
#include "login_fixture.h"
#include "tests/support/tempdir.h"
#include "usersystem/loginutil.h"

namespace fs = std::filesystem;
using namespace logintest;
using namespace SOUI;

namespace {

// Only the last folder level is created, so the build folder itself must exist. The result of
// mkdir is ignored because the folder is usually there from an earlier image. Without
// ZARIX_BUILD_DIR the images go below the current directory.
std::string PngFile(const std::string& name) {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    std::string dir = std::string(b ? b : ".") + "/login-png";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

// Catches what the window would do to the outside. Addresses it wants opened collect in opened,
// and the contexts meant for QR threads collect in codes, from where a test can act on the panel
// as such a thread would. Both hooks capture the fixture, so they must be in place before a window
// opens and be gone before the fixture is destroyed.
class LoginWindowTest : public testing::Test {
protected:
    // Runs once, before the first test. The data folder is moved to a folder of this run and the
    // settings override removed before Reload, because a change of the environment after it would
    // not reach the settings already read.
    static void SetUpTestSuite() {
        const std::string root = testsupport::RunFolder("login-window");
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        unsetenv("ZARIX_SETTINGS");
        BuildSettings::Reload();
    }

    void SetUp() override {
        // The list is locked here and in LastOpened, so the opener may also be called from a
        // thread other than the test's.
        CLoginUtil::SetUrlOpener([this](const std::string& url) {
            std::lock_guard<std::mutex> lock(mutex);
            opened.push_back(url);
            return true;
        });
        // The A1 given here is what the links test later looks for as agent=A1 in each opened
        // address.
        CLoginUtil::SetWebPageParamsSource([] { return WebPageParams{L"A1", L"ZarixPrinter", L"u-1"}; });
        qrcode::QrCodeOptions qr;
        // The context is kept and no thread starts, so the panel stays on loading until a test
        // hands it a picture or a state. This also makes the number of started codes exact.
        qr.start = [this](qrcode::QrThreadContext c) { codes.push_back(std::move(c)); };
        CLoginDlg::SetQrCodeOptions(qr);
        app.Start();
    }

    // The window closes first, while the application still runs and the hooks still point to a
    // living fixture. The hooks are reset after that, since they hold a pointer to this fixture.
    void TearDown() override {
        desktop::CloseLoginWindow();
        app.Stop();
        CLoginUtil::SetUrlOpener(nullptr);
        CLoginUtil::SetWebPageParamsSource(nullptr);
        CLoginDlg::SetQrCodeOptions(qrcode::QrCodeOptions());
    }

    // What the newest QR thread would do to the panel.
    qrcode::IQrCodePanel* Panel() { return codes.empty() ? nullptr : codes.back().panel; }
    // Reads a real picture from the build's resources as raw bytes, the form in which
    // ShowQrPicture takes it. Unlike PngFile this has no fallback folder, so ZARIX_BUILD_DIR must
    // be set.
    static std::string QrPicture() {
        std::ifstream in(std::string(std::getenv("ZARIX_BUILD_DIR")) + "/bin/resources/img/share_qrcode.png",
                         std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // UpdateWindow comes first so that the image shows the state after the last change and not an
    // older layout.
    void Render(CLoginDlg* dlg, const std::string& name) {
        dlg->UpdateWindow();
        EXPECT_TRUE(dlg->RenderToPng(PngFile(name)));
    }

    // Returns a copy made under the lock, or an empty text when nothing has been opened yet.
    std::string LastOpened() {
        std::lock_guard<std::mutex> lock(mutex);
        return opened.empty() ? std::string() : opened.back();
    }

    LoginUiApp app;
    std::mutex mutex;
    std::vector<std::string> opened;
    // Entries are appended and not removed during a test, so an index keeps naming the same code
    // and the last entry is the newest.
    std::vector<qrcode::QrThreadContext> codes;  // the QR threads the window started
    // Handed by address to OpenLoginWindow. It must still be 0 after the window was merely closed.
    int succeeded = 0;
};

// Gives -1 when the control is missing or is no tab control. No page has that number, so the page
// checks fail with a clear value and do not crash.
int Page(CLoginDlg* dlg) {
    auto* tab = dynamic_cast<STabCtrl*>(dlg->FindChildByName(L"tabctrl"));
    return tab ? tab->GetCurSel() : -1;
}

// The skin's name is the visible sign of the current page: its dot has the long skin, the others
// the short one. A missing dot or skin gives an empty text, which matches neither.
std::wstring DotSkin(CLoginDlg* dlg, int i) {
    SWindow* dot = Ctl(dlg, (L"radio" + std::to_wstring(i)).c_str());
    return dot && dot->GetSkin() ? std::wstring(dot->GetSkin()->GetName().c_str()) : std::wstring();
}

}  // namespace

// Walks through the forms in one window. Mode 1 is the QR code, 2 the password form and 3 the
// SMS-code form. The personal and the enterprise road both lead to mode 2, so the mode alone does
// not tell where the user came from; the title is what differs.
TEST_F(LoginWindowTest, OneWindowItsModesAndClosing) {
    CLoginDlg* dlg = OpenLoginWindow(&succeeded);
    ASSERT_NE(dlg, nullptr);
    CRect rc;
    dlg->GetWindowRect(&rc);
    EXPECT_EQ(rc.Size(), CSize(734, 514));
    // A second call raises the same window.
    EXPECT_TRUE(desktop::ShowLoginWindow(nullptr, [] { FAIL() << "not this callback"; }));
    // The second call reported success but made no new window, and its callback is set to fail the
    // test if it is ever called.
    EXPECT_EQ(GetOpenLoginDlg(), dlg);

    struct Panels {
        bool weixin, userPwd, user, code, forget, codeLogin, pwdLogin;
    };
    // Compares the whole set of panels at every step and not just the one that should appear, so a
    // panel left over from the form before is noticed as well.
    auto expect = [&](const char* step, int mode, Panels p) {
        SCOPED_TRACE(step);
        EXPECT_EQ(dlg->GetMode(), mode);
        EXPECT_EQ(Shown(dlg, L"weixin_panel"), p.weixin);
        EXPECT_EQ(Shown(dlg, L"user_pwd_panel"), p.userPwd);
        EXPECT_EQ(Shown(dlg, L"user_panel"), p.user);
        EXPECT_EQ(Shown(dlg, L"user_code_panel"), p.code);
        EXPECT_EQ(Shown(dlg, L"btn_forget"), p.forget);
        EXPECT_EQ(Ctl(dlg, L"code_login")->IsChecked() != 0, p.codeLogin);
        EXPECT_EQ(Ctl(dlg, L"pwd_login")->IsChecked() != 0, p.pwdLogin);
    };
    expect("start", 1, {true, false, false, false, false, false, false});
    // No thread runs behind the code here, so loading is the state the window begins with and
    // stays in; picture, scanned and error parts must all be hidden.
    EXPECT_TRUE(Shown(dlg, L"loading_panel"));
    EXPECT_FALSE(Shown(dlg, L"weixin_img") || Shown(dlg, L"scan_panel") || Shown(dlg, L"error_panel"));
    EXPECT_TRUE(Shown(dlg, L"login_panel"));

    Click(dlg, L"userpwd");
    expect("personal", 2, {false, true, true, false, true, false, true});
    EXPECT_TRUE(Shown(dlg, L"panel_title"));
    // The expected title goes through Tr as well, so the check holds in whichever language the
    // window is running.
    EXPECT_EQ(Text(dlg, L"panel_title"), Tr(L"Account password login"));
    EXPECT_FALSE(Shown(dlg, L"login_panel") || Shown(dlg, L"cloud_change_panel"));

    Click(dlg, L"btn_return");
    expect("back", 1, {true, false, false, false, false, false, false});
    EXPECT_TRUE(Shown(dlg, L"login_panel"));

    Click(dlg, L"cloud");
    expect("enterprise", 3, {false, true, false, true, false, true, false});
    // The same password and code area is up as on the personal road, but without the title.
    EXPECT_FALSE(Shown(dlg, L"panel_title"));
    Click(dlg, L"pwd_login");
    expect("enterprise password", 2, {false, true, true, false, true, false, true});
    Click(dlg, L"pwd_login");  // already checked: nothing changes
    expect("again", 2, {false, true, true, false, true, false, true});
    Click(dlg, L"code_login");
    expect("enterprise code", 3, {false, true, false, true, false, true, false});

    // The close button closes; nothing is reported.
    Click(dlg, L"btn_close");
    EXPECT_FALSE(desktop::IsLoginWindowOpen());
    EXPECT_EQ(GetOpenLoginDlg(), nullptr);
    EXPECT_EQ(succeeded, 0);
    desktop::CloseLoginWindow();  // nothing open: nothing happens
}

// A forced update disables the open login window: clicks do nothing until
// it is enabled again; with no window open the call does nothing.
TEST_F(LoginWindowTest, ADisabledWindowIgnoresClicksUntilEnabled) {
    desktop::EnableLoginWindow(false);  // nothing open
    CLoginDlg* dlg = OpenLoginWindow(&succeeded);
    ASSERT_NE(dlg, nullptr);
    desktop::EnableLoginWindow(false);
    // The disabled state sits on the root window, which is why the form switch and the close
    // button are both dead in the checks that follow.
    EXPECT_TRUE(dlg->GetRoot()->IsDisabled());
    Click(dlg, L"userpwd");
    EXPECT_EQ(dlg->GetMode(), 1);
    Click(dlg, L"btn_close");
    EXPECT_TRUE(desktop::IsLoginWindowOpen());

    desktop::EnableLoginWindow(true);
    EXPECT_FALSE(dlg->GetRoot()->IsDisabled());
    // The same click that did nothing above now changes the mode, which proves that the disabled
    // state was what held it back.
    Click(dlg, L"userpwd");
    EXPECT_EQ(dlg->GetMode(), 2);
    desktop::CloseLoginWindow();
}

// The carousel turns every six seconds, and the clock is moved on by Advance, so each wait below
// can be counted in turns. A wait of 7000 covers one turn and the slide that follows it.
TEST_F(LoginWindowTest, CarouselTurnsStopsUnderThePointerAndFollowsTheDots) {
    CLoginDlg* dlg = OpenLoginWindow(&succeeded);
    ASSERT_NE(dlg, nullptr);
    // Keep the pointer away from the carousel.
    CPoint away = Ctl(dlg, L"btn_login")->GetWindowRect().TopLeft();
    away = CPoint(600, 300);
    // SInput works in screen coordinates while the layout gives window coordinates, so each point
    // is converted before it is used.
    ClientToScreen(dlg->m_hWnd, &away);
    SInput::MouseMove(away);
    app.Pump();
    EXPECT_EQ(Page(dlg), 0);
    EXPECT_EQ(DotSkin(dlg, 0), L"skin_radio_long");
    app.Advance(6000, 100);
    app.Advance(1000, 100);  // the slide ends
    EXPECT_EQ(Page(dlg), 1);
    EXPECT_EQ(DotSkin(dlg, 0), L"skin_radio_short");
    EXPECT_EQ(DotSkin(dlg, 1), L"skin_radio_long");
    // With the 7 seconds before, 25 have now passed. Turns fall at 6, 12, 18 and 24, which makes
    // four, and the fourth leads from the last page back to page 0.
    app.Advance(18000, 100);
    EXPECT_EQ(Page(dlg), 0) << "turns round after the fourth page";

    // Over a dot: that page, and the carousel stays until the pointer leaves.
    SWindow* dot = Ctl(dlg, L"radio2");
    dlg->UpdateWindow();
    CPoint pt = dot->GetWindowRect().CenterPoint();
    ClientToScreen(dlg->m_hWnd, &pt);
    SInput::MouseMove(pt);
    app.Advance(1000, 100);
    EXPECT_EQ(Page(dlg), 2);
    EXPECT_EQ(DotSkin(dlg, 2), L"skin_radio_long");
    app.Advance(500, 10);  // the slide ends
    Render(dlg, "login_carousel_page2_100.png");
    // Fifteen seconds would hold two turns, so the unchanged page shows that the timer is held
    // while the pointer rests on the dot.
    app.Advance(15000, 100);
    EXPECT_EQ(Page(dlg), 2);
    SInput::MouseMove(away);
    // Seven seconds after the pointer left, exactly one turn has happened, from page 2 to 3. The
    // time spent on the dot was not made up for.
    app.Advance(7000, 100);
    EXPECT_EQ(Page(dlg), 3);

    // Over the pictures the carousel holds still too.
    CPoint picture = Ctl(dlg, L"tabctrl")->GetWindowRect().CenterPoint();
    ClientToScreen(dlg->m_hWnd, &picture);
    SInput::MouseMove(picture);
    app.Advance(13000, 100);
    EXPECT_EQ(Page(dlg), 3);
    // The pointer leaves the window altogether here, instead of moving to another spot in it. That
    // has to release the carousel too, and one turn takes it from page 3 round to 0.
    SInput::PointerLeft();
    app.Advance(7000, 100);
    EXPECT_EQ(Page(dlg), 0);
}

// The same buttons lead to different hosts depending on the road taken, so each link is clicked
// again after the form changes.
TEST_F(LoginWindowTest, LinksOpenTheirPagesByForm) {
    CLoginDlg* dlg = OpenLoginWindow(&succeeded);
    ASSERT_NE(dlg, nullptr);
    auto check = [&](const wchar_t* link, const std::string& page) {
        Click(dlg, link);
        std::string url = LastOpened();
        // Searching from position 0 backwards finds the text only at the very start, so this means
        // "begins with". A full comparison would fail because parameters follow the page address.
        EXPECT_EQ(url.rfind(page, 0), 0u) << url;
        EXPECT_NE(url.find("agent=A1"), std::string::npos) << url;
    };
    check(L"user_agreement", "https://" + BuildSettings::Get("licenceHost") + "/agreement/zarixlicence.html");
    check(L"privacy_policy", "https://" + BuildSettings::Get("privacyHost") + "/agreement/zarixprivacy.html");
    Click(dlg, L"userpwd");
    check(L"btn_forget", "https://" + BuildSettings::Get("ssoHost") + "/forgot");
    check(L"btn_register", "https://" + BuildSettings::Get("ssoHost") + "/login?pageType=register");
    Click(dlg, L"btn_return");
    Click(dlg, L"cloud");
    check(L"user_agreement", "https://" + BuildSettings::Get("webHost") + "/clause");
    check(L"btn_register", "https://" + BuildSettings::Get("webHost") + "/register");
    Click(dlg, L"pwd_login");
    // This is mode 2, as in the check of btn_forget above, yet the page is on the cloud host. The
    // choice follows the road, not the mode number.
    check(L"btn_forget", "https://" + BuildSettings::Get("webHost") + "/passwordReset");
}

// Every way to a new code has to do two things at once: start exactly one new thread context and
// take the panel from the one before. If the old one kept the panel, a late reply to it could
// overwrite the newer code.
TEST_F(LoginWindowTest, EveryTriggerStartsAFreshCodeThatTakesThePanelFromTheOldOne) {
    CLoginDlg* dlg = OpenLoginWindow(&succeeded);
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(codes.size(), 1u) << "the window starts with a code";
    // Asks the state kept with each context about its own id, so the older codes can still be
    // questioned after they were replaced.
    auto owns = [&](size_t i) { return codes[i].state->Owns(codes[i].id); };
    EXPECT_TRUE(owns(0));
    // The result tells whether the bytes could be shown as a picture; the text that is no picture
    // is refused below.
    ASSERT_TRUE(Panel()->ShowQrPicture(QrPicture()));
    EXPECT_TRUE(Shown(dlg, L"weixin_img"));
    EXPECT_FALSE(Shown(dlg, L"loading_panel"));
    EXPECT_FALSE(Panel()->ShowQrPicture("not a picture"));

    struct Step {
        const char* label;
        std::function<void()> act;
        // Tells the two kinds of renewal apart: a click on the picture or a return to it keeps the
        // old picture until the new one arrives, while the other two triggers go back to loading.
        const wchar_t* shown;  // the part of the panel shown right after
    } steps[] = {
        {"a click on the picture", [&] { Click(dlg, L"weixin_img"); }, L"weixin_img"},
        {"back from the password form",
         [&] {
             Click(dlg, L"userpwd");
             Click(dlg, L"btn_return");
         },
         L"weixin_img"},
        {"the failed frame's refresh shows loading",
         [&] {
             Panel()->ShowQrPanel(qrcode::QrPanel::Failed);
             // The failed frame must be showing before its button can be clicked, and the button
             // is looked up below error_panel, so the click lands on the one in that frame.
             SWindow* refresh = Ctl(dlg, L"error_panel")->FindChildByName(L"btn_refresh");
             dlg->UpdateWindow();
             CPoint pt = refresh->GetWindowRect().CenterPoint();
             ClientToScreen(dlg->m_hWnd, &pt);
             SInput::MouseMove(pt);
             SInput::Click(pt);
             app.Pump();
         },
         L"loading_panel"},
        {"a code the service replaced", [&] { Panel()->StartQrCode(); }, L"loading_panel"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        const size_t before = codes.size();
        s.act();
        // Exactly one more. Going to the password form and back are two clicks, but together they
        // may start a single code. The new one has index before, the replaced one before - 1.
        ASSERT_EQ(codes.size(), before + 1);
        EXPECT_FALSE(owns(before - 1)) << "the older code's thread ends";
        EXPECT_TRUE(owns(before));
        EXPECT_TRUE(codes.back().state->Token().empty());
        EXPECT_TRUE(Shown(dlg, s.shown));
    }
    desktop::CloseLoginWindow();
    EXPECT_FALSE(owns(codes.size() - 1)) << "closing stops the code";
}

TEST_F(LoginWindowTest, ReviewImagesAt100And150) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        // The screen is set up before the window opens, so that the window is laid out at this
        // scale from the start.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        CLoginDlg* dlg = OpenLoginWindow(&succeeded);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->GetScale(), scale);
        CRect rc;
        dlg->GetWindowRect(&rc);
        // At 150 this is 734 * 150 / 100 = 1101 by 514 * 150 / 100 = 771. Multiplying first keeps
        // the whole-number division exact.
        EXPECT_EQ(rc.Size(), CSize(734 * scale / 100, 514 * scale / 100));
        std::string s = std::to_string(scale);
        Render(dlg, "login_qrcode_loading_" + s + ".png");
        ASSERT_TRUE(Panel()->ShowQrPicture(QrPicture()));
        Render(dlg, "login_qrcode_" + s + ".png");
        Panel()->ShowQrPanel(qrcode::QrPanel::Scanned);
        Render(dlg, "login_qrcode_scanned_" + s + ".png");
        Panel()->ShowQrPanel(qrcode::QrPanel::Failed);
        // The file is named after an expired code, but the image shows the Failed state of the
        // panel.
        Render(dlg, "login_qrcode_expired_" + s + ".png");
        Click(dlg, L"userpwd");
        // Both fields are still empty, so this click brings up the error state for the image.
        Click(dlg, L"btn_login");
        Render(dlg, "login_password_errors_" + s + ".png");
        Type(dlg, L"user_edit", L"ann@mail.example.com");
        Type(dlg, L"pwd_edit", L"secret");
        Click(dlg, L"btn_forget");  // leaves the focus; the page opens in the browser
        Render(dlg, "login_password_" + s + ".png");
        Click(dlg, L"btn_return");
        Click(dlg, L"cloud");
        // Seven digits are no complete phone number, so the image shows the form after a code was
        // requested with a bad one.
        Type(dlg, L"phone_edit", L"1380000");
        Click(dlg, L"btn_code");
        Render(dlg, "login_smscode_" + s + ".png");
        // Closing within the loop makes the next round build a new window at the new scale;
        // otherwise the open one would just be raised again.
        desktop::CloseLoginWindow();
        app.Pump();
    }
}
