// Sign-in through the login window against the local cloud, driven as a
// user drives it: the personal and enterprise password roads, the
// enterprise SMS-code road with its count-down, the refusals with the texts
// the window shows, the remembered account, and a window closed while an
// attempt is under way.  The password and the code never reach a file.
// The WeChat QR code: its picture, the scan and the confirmation (the
// cloud's admin API moves the code as a phone would), expiry and refresh,
// failures and network loss, and a window closed while it polls.  The QQ
// web sign-on through the login window on a browser stand-in whose page
// hands over a user: only the ticket counts.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/task/asynctask.h"
#include "common/textencoding.h"
#include "desktop/login/loginwindow.h"
#include "fake_browser.h"
#include "login_fixture.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/sedit.h"
#include "tests/support/localcloud.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/tempdir.h"
#include "tests/support/usesettings.h"
#include "tests/usersystem/usersystemtesthelpers.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

namespace fs = std::filesystem;
using namespace logintest;
using testsupport::LocalCloud;
using testsupport::LocalCloudTest;

namespace {

// What the QR threads of the windows take for the computer's connection.
std::atomic<bool> g_online{true};

// The data root the suite makes (RunFolder "login-cloud-data").
std::string DataRoot() {
    return (fs::path(testing::TempDir()) / ("login-cloud-data-" + std::to_string(getpid()))).string();
}

class LoginCloudTest : public LocalCloudTest {
protected:
    static void SetUpTestSuite() {
        LocalCloudTest::SetUpTestSuite();
        setenv("XDG_DATA_HOME", testsupport::RunFolder("login-cloud-data").c_str(), 1);
        ustest::UsePrivateDatabase("login-cloud");
        // Polled ten times a second, so that a test waits less.
        qrcode::QrCodeOptions qr;
        qr.pollInterval = std::chrono::milliseconds(100);
        qr.isOnline = [] { return g_online.load(); };
        CLoginDlg::SetQrCodeOptions(qr);
    }

    void SetUp() override {
        LocalCloudTest::SetUp();
        WriteSettings();
        ustest::ResetUserSystem();
        CLoginUtil::SetUrlOpener([](const std::string&) { return true; });
        CLoginUtil::GetInstance().SetSink(&sink);
        CAppContext::GetInstance().SaveClientConfig(ConfigStruct());
        app.Start();
        dlg = OpenLoginWindow(&succeeded);
        ASSERT_NE(dlg, nullptr);
        Cloud().ClearRequests();
    }

    void TearDown() override {
        g_online = true;
        desktop::CloseLoginWindow();
        // Attempts still running end before the next test.
        CLoginUtil::GetInstance().Shutdown();
        app.Stop();
        CLoginUtil::GetInstance().SetSink(nullptr);
        CLoginUtil::SetUrlOpener(nullptr);
    }

    void WriteSettings(const std::string& unreachable = std::string()) {
        Json::Value s = Cloud().ClientSettings();
        s["smsSecret"] = Cloud().SmsSecret();
        if (!unreachable.empty()) {
            Json::Value connect(Json::arrayValue);
            connect.append(Cloud().Host(unreachable) + ":443:127.0.0.1:1");
            for (const auto& e : Cloud().ConnectTo()) connect.append(e);
            s["connectTo"] = connect;
        }
        testsupport::UseSettings(s, "login-settings");
    }

    // Signs in with the form as it stands and waits for the answer: the
    // window closes on success or shows the error line.
    void SubmitAndWait(const wchar_t* errorLine) {
        ASSERT_TRUE(PumpUntil(
            [&] { return succeeded > 0 || !desktop::IsLoginWindowOpen() || Shown(dlg, errorLine); }));
    }

    std::string SmsCodeOf(const std::string& phone) {
        return Cloud().State()["sms"][phone]["code"].asString();
    }

    // Whether any file below the data root holds the text.
    static bool AnyFileHolds(const std::string& text) {
        for (const auto& e : fs::recursive_directory_iterator(DataRoot())) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            if (all.str().find(text) != std::string::npos) return true;
        }
        return false;
    }

    static LoginAccount Remembered() { return CAppContext::GetInstance().LoadClientConfig().loginAccount; }
    // The sign-in thread writes the account just after it reports success.
    static LoginAccount RememberedOnceWritten() {
        PumpUntil([] { return Remembered().type != -1; }, std::chrono::seconds(5));
        return Remembered();
    }

    // Moves the newest QR code to a status as the phone's scan would; user
    // names the account that confirms (status 3).
    Json::Value SetCode(int status, const char* user = nullptr) {
        Json::Value body;
        body["status"] = status;
        if (user) body["user"] = user;
        std::string error;
        Json::Value entry = Cloud().AdminJson("POST", "/admin/qrcodes", body, &error);
        EXPECT_FALSE(entry.isNull()) << error;
        return entry;
    }
    size_t Requests(const char* path) { return Cloud().Requests("sso", path).size(); }
    // Clicks "get code" once the last request has left the task queue: its
    // result shows just before its task leaves, and a click while it is
    // queued starts nothing (one request at a time).
    void ClickCode() {
        ASSERT_TRUE(PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }));
        Click(dlg, L"btn_code");
    }
    // The query of the newest poll.
    std::string LastPoll() {
        Json::Value polls = Cloud().Requests("sso", "/miniprogram/code/check");
        return polls.empty() ? std::string() : polls[polls.size() - 1]["query"].asString();
    }
    // Waits until the QR panel shows exactly this part.
    bool QrShows(const wchar_t* part) {
        return PumpUntil([&] {
            if (!desktop::IsLoginWindowOpen()) return false;
            for (const wchar_t* p : {L"weixin_img", L"scan_panel", L"error_panel", L"loading_panel"})
                if (Shown(dlg, p) != (std::wstring(p) == part)) return false;
            return true;
        });
    }
    // The refresh button of the failed frame (the scanned frame has one of
    // the same name).
    void ClickRefresh() {
        SOUI::SWindow* frame = Ctl(dlg, L"error_panel");
        SOUI::SWindow* button = frame ? frame->FindChildByName(L"btn_refresh") : nullptr;
        ASSERT_NE(button, nullptr);
        dlg->UpdateWindow();
        SOUI::CPoint pt = button->GetWindowRect().CenterPoint();
        SOUI::ClientToScreen(dlg->m_hWnd, &pt);
        SOUI::SInput::MouseMove(pt);
        SOUI::SInput::Click(pt);
        LoginUiApp::Pump();
    }

    LoginUiApp app;
    ustest::RecordingSink sink;
    CLoginDlg* dlg = nullptr;
    int succeeded = 0;
};

}  // namespace

TEST_F(LoginCloudTest, PersonalPasswordSignInThroughTheWindow) {
    Json::Value account;
    account["userName"] = "ann@mail.example.com";
    account["password"] = "pass word 7";
    ASSERT_FALSE(Cloud().CreateAccount(account).isNull());

    Click(dlg, L"userpwd");
    EXPECT_EQ(dlg->GetMode(), CLoginDlg::MODE_PASSWORD);
    EXPECT_FALSE(dlg->IsCloud());
    Type(dlg, L"user_edit", L" ann@mail.example.com ");
    Type(dlg, L"pwd_edit", L"pass word 7");
    auto* pwd = dlg->FindChildByName2<SOUI::SEdit>(L"pwd_edit");
    ASSERT_NE(pwd, nullptr);
    EXPECT_TRUE(pwd->IsPassword()) << "the password is masked";
    Click(dlg, L"btn_login");
    SubmitAndWait(L"pwd_error");

    EXPECT_EQ(succeeded, 1);
    EXPECT_FALSE(desktop::IsLoginWindowOpen()) << "the window closes after a success";
    // The sign-on manager's sink (the main window) hears it once.
    ASSERT_EQ(sink.Calls().size(), 1u);
    EXPECT_TRUE(sink.Calls()[0].signedIn);
    EXPECT_TRUE(CUserInfo::IsLogin());
    // Spaces are taken out of the user name; the password goes as typed.
    Json::Value sent = Cloud().Requests("sso", "/v1/tickets");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["body"].asString(),
              "username=ann%40mail.example.com&password=pass+word+7&customError=");
    LoginAccount remembered = RememberedOnceWritten();
    EXPECT_EQ(remembered.type, 0);
    EXPECT_EQ(remembered.account, SOUI::SStringW(L"ann@mail.example.com"));
    EXPECT_FALSE(AnyFileHolds("pass word 7"));
    EXPECT_FALSE(AnyFileHolds("pass+word+7"));
}

TEST_F(LoginCloudTest, RefusedPasswordSignInsShowTheirTexts) {
    struct Case {
        const char* name;
        Json::Value script;  // null: the real answer of the cloud
        const wchar_t* user;
        const wchar_t* password;
        std::wstring shown;
    } cases[] = {
        {"wrong password", Json::Value(), L"13800000001", L"nope", Tr(L"Wrong user name or password")},
        {"server error", LocalCloud::ScriptRaw("sso", "/v1/tickets", 502, "bad gateway", 1, "text/plain"),
         L"13800000001", L"demo1234", Tr(L"Server exception, please try again later")},
        {"other status", LocalCloud::ScriptRaw("sso", "/v1/tickets", 503, "", 1, "text/plain"),
         L"13800000001", L"demo1234", Tr(L"Server exception, please try again later")},
        {"a refusal without a message",
         LocalCloud::ScriptRaw("sso", "/v1/tickets", 400, R"({"ret":1205})", 1, "application/json"),
         L"13800000001", L"demo1234", L"未知错误，错误码为1205"},
        {"service's own message",
         LocalCloud::ScriptRaw("sso", "/v1/tickets", 400, R"({"ret":1205,"msg":"Account locked"})", 1,
                               "application/json"),
         L"13800000001", L"demo1234", L"Account locked"},
    };
    Click(dlg, L"userpwd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.script.isNull()) {
            ASSERT_TRUE(Cloud().Script(c.script));
        }
        Type(dlg, L"user_edit", c.user);
        Type(dlg, L"pwd_edit", c.password);
        PressEnter();
        SubmitAndWait(L"pwd_error");
        EXPECT_EQ(Text(dlg, L"pwd_error"), c.shown);
        EXPECT_TRUE(desktop::IsLoginWindowOpen());
        EXPECT_TRUE(Enabled(dlg, L"btn_login") && Enabled(dlg, L"user_edit") && Enabled(dlg, L"pwd_edit"));
        // Focusing an edit hides the error lines again.
        Click(dlg, L"user_edit");
        EXPECT_FALSE(Shown(dlg, L"pwd_error"));
    }
    EXPECT_EQ(succeeded, 0);
    EXPECT_TRUE(sink.Calls().empty()) << "refusals stay in the window";
    EXPECT_FALSE(CUserInfo::IsLogin());
    EXPECT_EQ(Remembered().type, -1) << "a refusal remembers nothing";
}

// The right password of an enterprise member on the personal form: the
// member is sent to the enterprise form, not told the password were wrong;
// nobody is signed in.  Review images at 100 % and 150 %.
TEST_F(LoginCloudTest, AnEnterpriseMemberOnThePersonalFormIsSentToCloud) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        desktop::CloseLoginWindow();
        LoginUiApp::Pump();
        SOUI::SVirtualScreen::SetMonitors(
            {{SOUI::CRect(0, 0, 1920, 1080), SOUI::CRect(0, 0, 1920, 1040), scale}});
        dlg = OpenLoginWindow(&succeeded);
        ASSERT_NE(dlg, nullptr);
        Click(dlg, L"userpwd");
        Type(dlg, L"user_edit", L"13800000003");  // the member's phone number
        Type(dlg, L"pwd_edit", L"member1234");
        Click(dlg, L"btn_login");
        SubmitAndWait(L"pwd_error");
        EXPECT_EQ(Text(dlg, L"pwd_error"), L"该账号为企业账号，请通过“云办公”登录");
        EXPECT_TRUE(Shown(dlg, L"pwd_error"));
        EXPECT_EQ(Cloud().Requests("account", "/v2/autoLogin").size(),
                  static_cast<size_t>(scale == 100 ? 1 : 2))
            << "the credentials were right: the profile was asked for";
        dlg->UpdateWindow();
        EXPECT_TRUE(dlg->RenderToPng(
            LoginUiApp::PngPath("login_enterprise_member_" + std::to_string(scale) + ".png", "login-png")));
    }
    EXPECT_EQ(succeeded, 0);
    EXPECT_FALSE(CUserInfo::IsLogin());
    EXPECT_EQ(Remembered().type, -1);
}

TEST_F(LoginCloudTest, UnreachableSignOnServiceIsANetworkError) {
    WriteSettings("sso");
    Click(dlg, L"userpwd");
    Type(dlg, L"user_edit", L"13800000001");
    Type(dlg, L"pwd_edit", L"demo1234");
    Click(dlg, L"btn_login");
    SubmitAndWait(L"pwd_error");
    EXPECT_EQ(Text(dlg, L"pwd_error"), Tr(L"Network exception, please try again later"));
}

TEST_F(LoginCloudTest, EnterpriseSmsCodeSignIn) {
    Click(dlg, L"cloud");
    EXPECT_EQ(dlg->GetMode(), CLoginDlg::MODE_SMSCODE);
    EXPECT_TRUE(dlg->IsCloud());
    EXPECT_TRUE(Shown(dlg, L"cloud_change_panel"));
    EXPECT_FALSE(Shown(dlg, L"login_panel"));
    Type(dlg, L"phone_edit", L"138 0000 0002");
    Click(dlg, L"btn_code");
    // The button counts down from 60 at once.
    SOUI::SStringW sixty;
    sixty.Format(Tr(L"%d second").c_str(), 60);
    EXPECT_EQ(Text(dlg, L"btn_code"), std::wstring(sixty.c_str()));
    EXPECT_FALSE(Enabled(dlg, L"btn_code"));
    ASSERT_TRUE(PumpUntil([&] { return !SmsCodeOf("13800000002").empty(); }));
    Json::Value asked = Cloud().Requests("sso", "/sendCloudOfficeCode");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0]["body"].asString().find("tel=13800000002"), std::string::npos)
        << "spaces removed: " << asked[0]["body"].asString();
    app.Advance(1000, 50);
    SOUI::SStringW fiftyNine;
    fiftyNine.Format(Tr(L"%d second").c_str(), 59);
    EXPECT_EQ(Text(dlg, L"btn_code"), std::wstring(fiftyNine.c_str()));

    // The code with spaces inside goes without them; Enter in the code field
    // signs in.
    std::string code = SmsCodeOf("13800000002");
    ASSERT_EQ(code.size(), 6u);
    std::wstring typed = Utf8ToWide(code.substr(0, 3) + " " + code.substr(3));
    Type(dlg, L"code_edit", typed);
    PressEnter();
    SubmitAndWait(L"code_error");
    EXPECT_EQ(succeeded, 1);
    EXPECT_TRUE(CUserInfo::IsLogin());
    EXPECT_TRUE(CUserInfo::IsCompanyUser());
    Json::Value sent = Cloud().Requests("sso", "/v1/tickets");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["body"].asString(), "username=13800000002&password=" + code + "&customError=");
    EXPECT_EQ(RememberedOnceWritten().type, 1);
    EXPECT_EQ(Remembered().account, SOUI::SStringW(L"13800000002"));
    EXPECT_FALSE(AnyFileHolds(code));
}

TEST_F(LoginCloudTest, EnterprisePasswordSignInAndTheRememberedAccounts) {
    Click(dlg, L"cloud");
    Click(dlg, L"pwd_login");
    EXPECT_EQ(dlg->GetMode(), CLoginDlg::MODE_PASSWORD);
    EXPECT_TRUE(dlg->IsCloud());
    Type(dlg, L"user_edit", L"13800000002");
    Type(dlg, L"pwd_edit", L"admin1234");
    Click(dlg, L"btn_login");
    SubmitAndWait(L"pwd_error");
    EXPECT_EQ(succeeded, 1);
    EXPECT_TRUE(CUserInfo::IsCompanyUser());
    EXPECT_EQ(RememberedOnceWritten().type, 2);

    // A new window fills the enterprise account field only.
    dlg = OpenLoginWindow(&succeeded);
    ASSERT_NE(dlg, nullptr);
    Click(dlg, L"userpwd");
    EXPECT_EQ(Text(dlg, L"user_edit"), L"") << "type 2 is not the personal form's";
    Click(dlg, L"btn_return");
    Click(dlg, L"cloud");
    EXPECT_EQ(Text(dlg, L"phone_edit"), L"");
    Click(dlg, L"pwd_login");
    EXPECT_EQ(Text(dlg, L"user_edit"), L"13800000002");
    EXPECT_EQ(Text(dlg, L"pwd_edit"), L"");
}

TEST_F(LoginCloudTest, RefusedSmsCodes) {
    Click(dlg, L"cloud");
    // An invalid number starts nothing.
    Type(dlg, L"phone_edit", L"12800000002");
    ClickCode();
    EXPECT_EQ(Text(dlg, L"phone_error"), Tr(L"The mobile phone format is not correct, please re-enter"));
    EXPECT_TRUE(Enabled(dlg, L"btn_code"));
    EXPECT_EQ(dlg->GetCountDown(), 0);

    // Not registered: the text, and the button is usable at once.
    Type(dlg, L"phone_edit", L"13999999999");
    ClickCode();
    ASSERT_TRUE(PumpUntil([&] { return Shown(dlg, L"code_error"); }));
    EXPECT_EQ(Text(dlg, L"code_error"), Tr(L"The phone number has not been registered"));
    EXPECT_TRUE(Enabled(dlg, L"btn_code"));
    EXPECT_EQ(Text(dlg, L"btn_code"), Tr(L"get code"));

    // A server error: the text, while the button goes on counting down.
    ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptReply("sso", "/sendCloudOfficeCode", 500)));
    Type(dlg, L"phone_edit", L"13800000002");
    ClickCode();
    ASSERT_TRUE(PumpUntil([&] { return Shown(dlg, L"code_error"); }));
    EXPECT_EQ(Text(dlg, L"code_error"), Tr(L"Server exception, please try again later"));
    EXPECT_FALSE(Enabled(dlg, L"btn_code"));
    app.Advance(58000, 500);
    EXPECT_FALSE(Enabled(dlg, L"btn_code")) << "58 s after the click";
    app.Advance(1000, 500);
    EXPECT_TRUE(Enabled(dlg, L"btn_code")) << "59 s after the click";
    EXPECT_EQ(Text(dlg, L"btn_code"), Tr(L"get code"));

    // Any other code names itself.
    ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptReply("sso", "/sendCloudOfficeCode", 4321)));
    Click(dlg, L"phone_edit");  // the focus hides the last error
    EXPECT_FALSE(Shown(dlg, L"code_error"));
    ClickCode();
    ASSERT_TRUE(PumpUntil([&] { return Shown(dlg, L"code_error"); }));
    SOUI::SStringW unknown;
    unknown.Format(Tr(L"Unknown error, error code is%d").c_str(), 4321);
    EXPECT_EQ(Text(dlg, L"code_error"), std::wstring(unknown.c_str()));

    // A wrong code (the service answers 1003) ends the count-down too.
    Type(dlg, L"code_edit", L"000000");
    Click(dlg, L"btn_login");
    SubmitAndWait(L"code_error");
    ASSERT_TRUE(PumpUntil([&] { return Enabled(dlg, L"btn_login"); }));
    EXPECT_EQ(Text(dlg, L"code_error"), Tr(L"Wrong user name or password"));
    EXPECT_TRUE(Enabled(dlg, L"btn_code"));
    EXPECT_EQ(Text(dlg, L"btn_code"), Tr(L"get code"));
    EXPECT_EQ(succeeded, 0);
}

TEST_F(LoginCloudTest, FormChecksStartNothing) {
    Click(dlg, L"userpwd");
    Click(dlg, L"btn_login");
    // Both lines at once for an empty form.
    EXPECT_EQ(Text(dlg, L"user_error"), Tr(L"Please enter your email/mobile number"));
    EXPECT_EQ(Text(dlg, L"pwd_error"), Tr(L"Please input a password"));
    EXPECT_TRUE(Shown(dlg, L"user_error") && Shown(dlg, L"pwd_error"));
    Type(dlg, L"user_edit", L"admin@zarixdemo");
    Type(dlg, L"pwd_edit", L"x");
    Click(dlg, L"btn_login");
    EXPECT_EQ(Text(dlg, L"user_error"), Tr(L"Email/mobile phone format is incorrect, please re-enter"));
    EXPECT_FALSE(Shown(dlg, L"pwd_error"));
    // Enter in the account field does nothing.
    Type(dlg, L"user_edit", L"13800000001");
    PressEnter();
    EXPECT_TRUE(Enabled(dlg, L"btn_login"));

    Click(dlg, L"btn_return");
    Click(dlg, L"cloud");
    Click(dlg, L"btn_login");
    EXPECT_EQ(Text(dlg, L"phone_error"), Tr(L"Please enter your mobile phone number"));
    Type(dlg, L"phone_edit", L"13800000002");
    Click(dlg, L"btn_login");
    EXPECT_EQ(Text(dlg, L"code_error"), Tr(L"The verification code is empty. Please enter it again"));
    EXPECT_TRUE(Enabled(dlg, L"btn_login"));
    for (const Json::Value& r : Cloud().Requests("sso"))
        EXPECT_EQ(r["path"].asString().rfind("/miniprogram/", 0), 0u)
            << "no request but the QR code's for a form that does not pass its checks";
}

TEST_F(LoginCloudTest, ClosingDuringAnAttemptDropsItsResult) {
    Json::Value slow;
    slow["service"] = "sso";
    slow["path"] = "/v1/tickets";
    slow["delay"] = 1;
    ASSERT_TRUE(Cloud().Script(slow));
    Click(dlg, L"userpwd");
    Type(dlg, L"user_edit", L"13800000001");
    Type(dlg, L"pwd_edit", L"nope");
    Click(dlg, L"btn_login");
    // The inputs stay disabled while the attempt runs.
    EXPECT_FALSE(Enabled(dlg, L"btn_login") || Enabled(dlg, L"user_edit") || Enabled(dlg, L"pwd_edit"));
    Click(dlg, L"btn_close");
    EXPECT_FALSE(desktop::IsLoginWindowOpen());
    // The attempt ends by itself; its refusal finds no window.
    CLoginUtil::GetInstance().Shutdown();
    app.Pump();
    EXPECT_EQ(succeeded, 0);
    EXPECT_EQ(Cloud().Requests("sso", "/v1/tickets").size(), 1u);
}

// ----------------------------------------------------------------- QR code

TEST_F(LoginCloudTest, QrCodeShowsItsPictureFollowsTheScanAndSignsInOnConfirmation) {
    ASSERT_TRUE(QrShows(L"weixin_img")) << "the panel leaves its loading state";
    auto* img = dynamic_cast<SOUI::SImageWnd*>(Ctl(dlg, L"weixin_img"));
    ASSERT_NE(img, nullptr);
    EXPECT_NE(img->GetImage(), nullptr);
    const std::string token = SetCode(2)["token"].asString();
    EXPECT_TRUE(PumpUntil([&] { return LastPoll() == "token=" + UrlEncode(token); }))
        << "polls name the code";
    ASSERT_TRUE(QrShows(L"scan_panel"));
    // Out of order: back to waiting leaves the scanned frame up.
    SetCode(1);
    const size_t polls = Requests("/miniprogram/code/check");
    ASSERT_TRUE(PumpUntil([&] { return Requests("/miniprogram/code/check") >= polls + 3; }));
    EXPECT_TRUE(Shown(dlg, L"scan_panel"));
    SetCode(3, "demo");
    ASSERT_TRUE(PumpUntil([&] { return succeeded > 0 && !desktop::IsLoginWindowOpen(); }));
    EXPECT_EQ(succeeded, 1);
    EXPECT_TRUE(CUserInfo::IsLogin());
    EXPECT_EQ(CUserInfo::GetUserInfo().userId, "10001");
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_TRUE(sink.Calls()[0].signedIn);
    // The sign-in asked the account service about the confirmed ticket.
    EXPECT_FALSE(Cloud().Requests("account").empty());
}

TEST_F(LoginCloudTest, QrCodeExpiryRefreshAndAClickReplaceTheCodeAndItsPolling) {
    ASSERT_TRUE(QrShows(L"weixin_img"));
    const size_t fetched = Requests("/miniprogram/code/get");
    const std::string expired = SetCode(4)["token"].asString();
    // The picture stays up while a new code comes behind it.
    ASSERT_TRUE(PumpUntil([&] { return Requests("/miniprogram/code/get") == fetched + 1; }));
    ASSERT_TRUE(PumpUntil([&] {
        std::string q = LastPoll();
        return !q.empty() && q.find(UrlEncode(expired)) == std::string::npos;
    }));
    EXPECT_TRUE(QrShows(L"weixin_img"));

    // Failed: the frame with its refresh button; a refresh loads a new code.
    SetCode(5);
    ASSERT_TRUE(QrShows(L"error_panel"));
    const size_t polls = Requests("/miniprogram/code/check");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(Requests("/miniprogram/code/check"), polls) << "a failed code is not polled";
    // The next fetch waits a moment, so that the loading state shows.
    ASSERT_TRUE(Cloud().Script([] {
        Json::Value s;
        s["service"] = "sso";
        s["path"] = "/miniprogram/code/get";
        s["delay"] = 0.5;
        s["count"] = 1;
        return s;
    }()));
    ClickRefresh();
    EXPECT_TRUE(Shown(dlg, L"loading_panel"));
    ASSERT_TRUE(QrShows(L"weixin_img"));

    // A click on the picture: a new code; the old one is no longer polled.
    const std::string before = SetCode(1)["token"].asString();
    const size_t gets = Requests("/miniprogram/code/get");
    Click(dlg, L"weixin_img");
    ASSERT_TRUE(PumpUntil([&] { return Requests("/miniprogram/code/get") > gets; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Requests("/miniprogram/code/get"), gets + 1) << "one click, one code";
    ASSERT_TRUE(PumpUntil([&] { return SetCode(1)["token"].asString() != before; }));
    const std::string after = SetCode(1)["token"].asString();
    ASSERT_TRUE(PumpUntil([&] { return LastPoll() == "token=" + UrlEncode(after); }))
        << LastPoll() << " " << after;
    const size_t seen = Requests("/miniprogram/code/check");
    ASSERT_TRUE(PumpUntil([&] { return Requests("/miniprogram/code/check") >= seen + 3; }));
    Json::Value recent = Cloud().Requests("sso", "/miniprogram/code/check");
    for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(seen); i < recent.size(); ++i)
        EXPECT_EQ(recent[i]["query"].asString(), "token=" + UrlEncode(after)) << i;
}

TEST_F(LoginCloudTest, QrCodeTicketFailuresShowTheFailedFrameWithoutPolling) {
    ASSERT_TRUE(QrShows(L"weixin_img"));
    const std::string sso = Cloud().BaseUrl("sso");
    struct Case {
        const char* label;
        int status;
        std::string body;
    } cases[] = {
        {"ret not 200", 200, R"({"ret":500,"msg":"busy","obj":null})"},
        {"empty token", 200,
         R"({"ret":200,"msg":"ok","obj":{"status":1,"token":"","imageUrl":")" + sso +
             R"(/miniprogram/code/image/x"}})"},
        {"picture missing", 200,
         R"({"ret":200,"msg":"ok","obj":{"status":1,"token":"QR-x","imageUrl":")" + sso +
             R"(/miniprogram/code/image/none"}})"},
        {"picture not an image", 200,
         R"({"ret":200,"msg":"ok","obj":{"status":1,"token":"QR-x","imageUrl":")" + sso +
             R"(/login?pageType=qq"}})"},
        {"server error", 502, "bad gateway"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Cloud().Script(
            LocalCloud::ScriptRaw("sso", "/miniprogram/code/get", c.status, c.body, 1, "application/json")));
        // Back from the password form starts a fresh code.
        Click(dlg, L"userpwd");
        Click(dlg, L"btn_return");
        ASSERT_TRUE(QrShows(L"error_panel"));
        const size_t polls = Requests("/miniprogram/code/check");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        LoginUiApp::Pump();
        EXPECT_EQ(Requests("/miniprogram/code/check"), polls);
        EXPECT_TRUE(desktop::IsLoginWindowOpen());
    }
    EXPECT_EQ(succeeded, 0);
}

TEST_F(LoginCloudTest, QrCodePollingSurvivesFailuresOnlineAndReportsThemOffline) {
    ASSERT_TRUE(QrShows(L"weixin_img"));
    // Online, failed polls are ignored: the scan still comes through.
    ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptDrop("sso", "/miniprogram/code/check", 3)));
    ASSERT_TRUE(
        Cloud().Script(LocalCloud::ScriptRaw("sso", "/miniprogram/code/check", 500, "", 2, "text/plain")));
    SetCode(2);
    ASSERT_TRUE(QrShows(L"scan_panel"));

    // Offline: the next failure shows the failed frame (and the toast).
    g_online = false;
    ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptDrop("sso", "/miniprogram/code/check", 1000)));
    ASSERT_TRUE(QrShows(L"error_panel"));
    const size_t polls = Requests("/miniprogram/code/check");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    LoginUiApp::Pump();
    EXPECT_EQ(Requests("/miniprogram/code/check"), polls) << "polling ended";

    // Back online, a refresh starts again.
    g_online = true;
    ASSERT_TRUE(Cloud().ClearScripts());
    ClickRefresh();
    ASSERT_TRUE(QrShows(L"weixin_img"));
    EXPECT_EQ(succeeded, 0);
}

TEST_F(LoginCloudTest, UnreachableServiceShowsTheFailedFrame) {
    WriteSettings("sso");
    Click(dlg, L"userpwd");
    Click(dlg, L"btn_return");
    ASSERT_TRUE(QrShows(L"error_panel"));
    WriteSettings();
    ClickRefresh();
    ASSERT_TRUE(QrShows(L"weixin_img"));
}

TEST_F(LoginCloudTest, QrPollingEndsWhenTheWindowCloses) {
    ASSERT_TRUE(QrShows(L"weixin_img"));
    desktop::CloseLoginWindow();
    LoginUiApp::Pump();
    // A poll under way may still finish; after that nothing asks.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const size_t polls = Requests("/miniprogram/code/check");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Requests("/miniprogram/code/check"), polls);
    // The threads are gone: joining them does not wait.
    const auto start = std::chrono::steady_clock::now();
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // A code confirmed now signs nobody in.
    SetCode(3, "demo");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    LoginUiApp::Pump();
    EXPECT_FALSE(CUserInfo::IsLogin());
    EXPECT_EQ(succeeded, 0);
}

// ------------------------------------------------------------ web sign-on

class LoginWebTest : public LoginCloudTest {
protected:
    void SetUp() override {
        LoginCloudTest::SetUp();
        browsers.location = SOUI::SStringW(Utf8ToWide(Cloud().BaseUrl("sso") + "/login?pageType=qq").c_str());
        SetWebBrowserFactory(&browsers);
    }
    void TearDown() override {
        SetWebBrowserFactory(nullptr);
        LoginCloudTest::TearDown();
    }
    // Clicks "qq"; while the web window is up its page hands over text.
    void SignOnWithPage(const std::string& userJson) {
        IdleScript script;
        script.Then([&] {
            ASSERT_FALSE(browsers.made.empty()) << "the web window made its browser";
            browsers.made.back()->PageCalls(L"setUserInfo", {Utf8ToWide(userJson)});
        });
        Click(dlg, L"qq");
    }
    webtest::FakeBrowsers browsers;
};

TEST_F(LoginWebTest, WebSignOnSignsInTheUserTheServiceNamesForTheTicket) {
    const std::string tgt = Cloud().SignOn("demo")["tgt"].asString();
    // The page claims another user and role: only its ticket counts.
    SignOnWithPage(R"({"userId":"10002","roleName":"admin","nickname":"Forged","userName":"x","fid":")" +
                   tgt + R"("})");
    ASSERT_TRUE(PumpUntil([&] { return succeeded > 0 && !desktop::IsLoginWindowOpen(); }));
    UserInfo user = CUserInfo::GetUserInfo();
    EXPECT_EQ(user.userId, "10001");
    EXPECT_EQ(user.roleName, "");
    EXPECT_NE(user.nickname, "Forged");
    EXPECT_EQ(user.fid, tgt);
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_TRUE(sink.Calls()[0].signedIn);
}

TEST_F(LoginWebTest, WebSignOnWithATicketTheServiceDoesNotKnowSignsNobodyIn) {
    struct Case {
        const char* label;
        std::string user;
        bool asked;  // the ticket went to the account service
    } cases[] = {
        {"unknown ticket", R"({"userId":"10001","fid":"TGT-1-forged-)" + Cloud().Host("sso") + R"("})", true},
        {"no ticket", R"({"userId":"10001","fid":""})", false},
        {"no id", R"({"userId":"","fid":"TGT-1-x"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Cloud().ClearRequests();
        // The account service's answer is held, so that the check is seen
        // under way however fast it would end.
        if (c.asked) {
            ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptHold("account", "/*", -1)));
        }
        SignOnWithPage(c.user);
        if (c.asked) {
            // While the ticket is checked the inputs wait.
            ASSERT_TRUE(PumpUntil([&] { return !Cloud().Requests("account").empty(); }));
            EXPECT_FALSE(Enabled(dlg, L"btn_login"));
            ASSERT_TRUE(Cloud().ClearScripts());
        } else {
            EXPECT_TRUE(Enabled(dlg, L"btn_login"));
        }
        ASSERT_TRUE(PumpUntil([&] { return Enabled(dlg, L"btn_login"); }));
        EXPECT_EQ(Cloud().Requests("account").empty(), !c.asked);
        EXPECT_TRUE(desktop::IsLoginWindowOpen());
        EXPECT_FALSE(CUserInfo::IsLogin());
    }
    EXPECT_EQ(succeeded, 0);
    EXPECT_TRUE(sink.Calls().empty());
}
