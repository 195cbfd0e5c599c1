// Sign-on against the local cloud: every road with its success and its
// refusals, the service tokens with their caching and renewal, sign-out
// (also racing a new sign-on), the automatic sign-on with its refresh, the
// ticket extension, the stored-login watch, the SMS code, web pages opened
// signed on, and which host receives which credential.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/buildsettings.h"
#include "common/http/libcurlclient.h"
#include "common/jsonobject.h"
#include "common/md5.h"
#include "common/task/asynctask.h"
#include "common/textencoding.h"
#include "platform/process/process.h"
#include "tests/support/browserpage.h"
#include "tests/support/localcloud.h"
#include "tests/support/poll.h"
#include "tests/support/tempdir.h"
#include "tests/support/usesettings.h"
#include "tests/usersystem/usersystemtesthelpers.h"
#include "usersystem/login.h"
#include "usersystem/logintask.h"
#include "usersystem/signonpages.h"
#include "usersystem/ssohelpers.h"

namespace fs = std::filesystem;
using testsupport::LocalCloud;
using testsupport::LocalCloudTest;
using namespace ustest;

namespace {

// Finds a recorded request header without regard to case, since HTTP header names have none. A
// missing header and one with an empty value both give an empty string.
std::string Header(const Json::Value& request, const std::string& name) {
    for (const auto& h : request["headers"])
        if (strcasecmp(h[0].asCString(), name.c_str()) == 0) return h[1].asString();
    return std::string();
}

// What a CLogin callback received.
struct ResultLog {
    // CLogin takes a plain function and a context pointer, so the log passes itself as the context
    // and is found again here.
    static void Callback(LoginResult r, void* context) {
        auto* self = static_cast<ResultLog*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->results.push_back(r);
    }
    // Returns a copy and keeps the results, so a test may call it repeatedly. Results add up over
    // a test, which is why many checks look at the last one.
    std::vector<LoginResult> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return results;
    }
    std::mutex mutex;
    std::vector<LoginResult> results;
};

class SignOnTest : public LocalCloudTest {
protected:
    static void SetUpTestSuite() {
        // This function hides the base's of the same name, so the base's has to be called
        // explicitly to start the suite's cloud.
        LocalCloudTest::SetUpTestSuite();
        UsePrivateDatabase("signon-cloud");
    }

    // The settings need the hosts of the local cloud, so the base is set up first. The recorded
    // requests are cleared last, so a test's counts start from zero.
    void SetUp() override {
        LocalCloudTest::SetUp();
        WriteSettings();
        ResetUserSystem();
        CLoginUtil::GetInstance().SetSink(&sink);
        opened.clear();
        // Replaces the real opener: URLs are recorded and reported as opened, and no browser
        // starts.
        CLoginUtil::SetUrlOpener([this](const std::string& url) {
            std::lock_guard<std::mutex> lock(openedMutex);
            opened.push_back(url);
            return true;
        });
        // The ampersand in the first value is there on purpose: it must arrive as A%261 in a
        // query, or it would split the parameter in two.
        CLoginUtil::SetWebPageParamsSource([] { return WebPageParams{L"A&1", L"Zarix", L"u-1"}; });
        login.SetCallback(&ResultLog::Callback, &log);
        Cloud().ClearRequests();
    }

    void TearDown() override {
        // Shut down while the sink and the opener are still in place, since work that is still
        // running may use them; both belong to this fixture and are taken away afterwards.
        CLoginUtil::GetInstance().Shutdown();
        CLoginUtil::GetInstance().SetSink(nullptr);
        CLoginUtil::SetUrlOpener(nullptr);
        CLoginUtil::SetWebPageParamsSource(nullptr);
    }

    // The client settings point at the local cloud; a service may be sent
    // to a closed port instead.
    void WriteSettings(const std::string& unreachableService = std::string(),
                       const std::string& smsSecret = "") {
        Json::Value s;
        s["caFile"] = Cloud().CaFile();
        s["ssoHost"] = Cloud().Host("sso");
        s["accountHost"] = Cloud().Host("account");
        s["enterpriseHost"] = Cloud().Host("enterprise");
        s["apiHost"] = Cloud().Host("api");
        // Without a given secret the client signs with the cloud's own, so the signatures match; a
        // test passes another to have its signature refused.
        s["smsSecret"] = smsSecret.empty() ? Cloud().SmsSecret() : smsSecret;
        if (!unreachableService.empty())
            s["connectTo"].append(Cloud().Host(unreachableService) + ":443:127.0.0.1:1");
        // The cloud's own entries come after the closed-port one, because libcurl takes the first
        // entry that matches a host.
        for (const auto& e : Cloud().ConnectTo()) s["connectTo"].append(e);
        testsupport::UseSettings(s, "signon-settings");
    }

    // A failed ASSERT leaves only this helper; the calling test runs on but is marked as failed.
    void ScriptOrFail(const Json::Value& spec) { ASSERT_TRUE(Cloud().Script(spec)); }

    size_t Count(const std::string& service, const std::string& path) {
        return Cloud().Requests(service, path).size();
    }

    // Reads the code from the cloud's own state, in place of the message a phone would receive.
    std::string SmsCodeOf(const std::string& phone) {
        return Cloud().State()["sms"][phone]["code"].asString();
    }

    std::vector<std::string> Opened() {
        std::lock_guard<std::mutex> lock(openedMutex);
        return opened;
    }

    RecordingSink sink;
    ResultLog log;
    CLogin login;
    std::mutex openedMutex;
    std::vector<std::string> opened;
};

// The common part of a scripted reply; the caller adds a status, body, code or a dropped
// connection. A script replaces one reply unless it carries a count, and after that the cloud
// answers normally again.
Json::Value ScriptFor(const std::string& service, const std::string& path) {
    Json::Value s;
    s["service"] = service;
    s["path"] = path;
    return s;
}

// ------------------------------------------------------------ password road

TEST_F(SignOnTest, PasswordSignOnOfBothAccountKinds) {
    // The third argument chooses the enterprise road and the fourth says that the password is an
    // SMS code.
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    UserInfo user = CUserInfo::GetUserInfo();
    EXPECT_EQ(user.userId, "10001");
    EXPECT_FALSE(user.fid.empty());
    // The ticket held in memory and the one in the database must be the same, because the database
    // is what a later automatic sign-on starts from.
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable_tgc("").tgc, user.fid);

    ASSERT_TRUE(login.Login(L"admin@zarixdemo", L"admin1234", true, false));
    user = CUserInfo::GetUserInfo();
    EXPECT_EQ(user.userId, "10002") << "from ssoUserId";
    EXPECT_EQ(user.roleName, "admin");
    EXPECT_FALSE(user.nickname.empty()) << "from nickName";
    // The second sign-on replaces the first: one row is left, and it belongs to the new user.
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable(), 1);
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable_tgc("").userID, "10002");

    auto results = log.Take();
    ASSERT_EQ(results.size(), 2u);
    for (const LoginResult& r : results) {
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.kind, LOGIN_PASSWORD);
    }
    auto tickets = Cloud().Requests("sso", "/v1/tickets");
    ASSERT_EQ(tickets.size(), 2u);
    // Both account kinds use the same ticket address; the personal road sends no query, and the
    // enterprise road adds its fixed sign parameter.
    EXPECT_EQ(tickets[0]["query"].asString(), "");
    EXPECT_EQ(tickets[1]["query"].asString(), "zarixSign=kojojGsojqwr");
}

struct RefusalCase {
    const wchar_t* user;
    const wchar_t* password;
    bool enterprise;
    int code;
};

TEST_F(SignOnTest, PasswordRefusalsKeepTheUserSignedOut) {
    const RefusalCase cases[] = {
        {L"demo", L"wrong", false, 1003},    // 400 with the service's code
        {L"nobody", L"x", false, 1003},      //
        {L"demo", L"demo1234", true, 1003},  // a personal account on the enterprise road
        // An enterprise account on the personal road, by name and by phone.
        {L"member@zarixdemo", L"member1234", false, kLoginEnterpriseAccount},
        {L"13800000003", L"member1234", false, kLoginEnterpriseAccount},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.user));
        // A log and a CLogin for each case, so exactly one result can be expected and the cases do
        // not mix.
        ResultLog one;
        CLogin l(&ResultLog::Callback, &one);
        EXPECT_FALSE(l.Login(c.user, c.password, c.enterprise, false));
        auto r = one.Take();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_FALSE(r[0].success);
        EXPECT_EQ(r[0].code, c.code);
        if (c.code == 1003) {
            EXPECT_EQ(r[0].message, L"Wrong user name or password");
        }
        // A refusal must leave no trace, neither in memory nor as a stored row that an automatic
        // sign-on would pick up later.
        EXPECT_FALSE(CUserInfo::IsLogin());
        EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable(), 0);
    }
}

// Shows which code a failure gets: a 400 whose body cannot be read gives -1 with no message, other
// unusable replies give their HTTP status, and a connection that cannot be made gives 404.
TEST_F(SignOnTest, SignOnServiceFailuresGiveTheirCodes) {
    Json::Value s = ScriptFor("sso", "/v1/tickets");
    s["status"] = 400;
    s["body"] = "not json";
    ScriptOrFail(s);
    EXPECT_FALSE(login.Login(L"demo", L"demo1234", false, false));
    s["status"] = 500;
    s["body"] = "{}";
    ScriptOrFail(s);
    EXPECT_FALSE(login.Login(L"demo", L"demo1234", false, false));
    // 201 is the status of success, but without a ticket in the reply the sign-on still fails,
    // with 201 as its code.
    s["status"] = 201;
    s["body"] = "";
    s["contentType"] = "text/plain";
    ScriptOrFail(s);
    EXPECT_FALSE(login.Login(L"demo", L"demo1234", false, false));
    auto r = log.Take();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, -1);
    EXPECT_TRUE(r[0].message.empty());
    EXPECT_EQ(r[1].code, 500);
    EXPECT_EQ(r[2].code, 201);
    EXPECT_EQ(Count("account", "*"), 0u) << "no profile step without a ticket";

    WriteSettings("sso");
    ResultLog code;
    CLogin l(&ResultLog::Callback, &code);
    // Enterprise together with an SMS code is the combination that reports LOGIN_COMPANY_CODE.
    EXPECT_FALSE(l.Login(L"demo", L"demo1234", true, true));
    ASSERT_EQ(code.Take().size(), 1u);
    EXPECT_EQ(code.Take()[0].code, 404);
    EXPECT_EQ(code.Take()[0].kind, LOGIN_COMPANY_CODE) << "also on failure";
}

TEST_F(SignOnTest, UserNameAndPasswordAreFormEncoded) {
    Json::Value account;
    // The name and password hold characters with a meaning in form data: & becomes %26, = becomes
    // %3D, + becomes %2B, % becomes %25, and a space becomes +. Unencoded, the name would end at
    // its ampersand.
    account["userName"] = "a&b c";
    account["password"] = "p&w=1 +%";
    ASSERT_FALSE(Cloud().CreateAccount(account).isNull());
    ASSERT_TRUE(login.Login(L"a&b c", L"p&w=1 +%", false, false));
    auto req = Cloud().Requests("sso", "/v1/tickets");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0]["body"].asString(), "username=a%26b+c&password=p%26w%3D1+%2B%25&customError=");
    EXPECT_EQ(Header(req[0], "content-type"), "application/x-www-form-urlencoded;charset=UTF-8");
}

TEST_F(SignOnTest, MalformedProfileIsAFailedSignOnNotACrash) {
    Json::Value s = ScriptFor("account", "/v2/autoLogin");
    // The code says success, so the reply gets past the first check and only the field itself is
    // wrong.
    s["code"] = 0;
    // An array stands where text is expected. JsonCpp throws when asked for an array as a string,
    // and the sign-on has to turn that into the code -1.
    s["data"]["ssoUserId"] = Json::Value(Json::arrayValue);
    ScriptOrFail(s);
    EXPECT_FALSE(login.Login(L"demo", L"demo1234", false, false));
    ASSERT_EQ(log.Take().size(), 1u);
    EXPECT_EQ(log.Take()[0].code, -1);
    EXPECT_FALSE(CUserInfo::IsLogin());
}

// ------------------------------------------------------------ SMS and WeChat

TEST_F(SignOnTest, PhoneCodeSignOnOfBothAccountKinds) {
    EXPECT_EQ(CLogin::GetPhoneCode(L"13800000001"), 200);
    auto req = Cloud().Requests("sso", "/sendCloudOfficeCode");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0]["query"].asString(), "zarixSign=muavbUrznssqYdvn");
    std::string body = req[0]["body"].asString();
    // timestamp (13 digits), sign, tel: the signature covers the same timestamp.
    ASSERT_EQ(body.rfind("timestamp=", 0), 0u);
    // "timestamp=" is 10 characters long, so the value starts at position 10 and ends before the
    // first ampersand.
    std::string ts = body.substr(10, body.find('&') - 10);
    EXPECT_EQ(ts.size(), 13u);
    // The signature is the MD5 of the phone number, the timestamp and the secret, joined in this
    // order. It is worked out here again from the timestamp that was really sent.
    EXPECT_NE(body.find("&sign=" + ::Md5Hex("13800000001" + ts + Cloud().SmsSecret()) + "&tel=13800000001"),
              std::string::npos);

    std::string code = SmsCodeOf("13800000001");
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(login.Login(L"13800000001", Utf8ToWide(code), false, true));
    // A personal sign-on by code reports the same kind as one by password; only the enterprise one
    // has a kind of its own.
    EXPECT_EQ(log.Take().back().kind, LOGIN_PASSWORD);
    EXPECT_EQ(Cloud().Requests("sso", "/v1/tickets")[0]["query"].asString(), "");

    EXPECT_EQ(CLogin::GetPhoneCode(L"13800000002"), 200);
    ASSERT_TRUE(login.Login(L"13800000002", Utf8ToWide(SmsCodeOf("13800000002")), true, true));
    EXPECT_EQ(log.Take().back().kind, LOGIN_COMPANY_CODE);
    EXPECT_EQ(CUserInfo::GetUserInfo().userId, "10002");
}

// GetPhoneCode gives one number for all outcomes: 200 for a sent code, the service's own code for
// a refusal, 500 for a reply that is not JSON, and 404 when there is no connection.
TEST_F(SignOnTest, PhoneCodeRefusals) {
    EXPECT_EQ(CLogin::GetPhoneCode(L"13999999999"), 1003) << "unknown number";
    Json::Value s = ScriptFor("sso", "/sendCloudOfficeCode");
    // HTTP 200 alone is not success: the body is a web page, so the result must not be 200.
    s["status"] = 200;
    s["body"] = "<html>busy</html>";
    s["contentType"] = "text/html";
    ScriptOrFail(s);
    EXPECT_EQ(CLogin::GetPhoneCode(L"13800000001"), 500);
    WriteSettings("", "WrongSecret00000");
    EXPECT_EQ(CLogin::GetPhoneCode(L"13800000001"), 1004) << "bad signature";
    WriteSettings("sso");
    EXPECT_EQ(CLogin::GetPhoneCode(L"13800000001"), 404);
}

TEST_F(SignOnTest, PhoneCodeTaskReportsToItsSink) {
    struct Sink : ITaskSink {
        void OnTaskComplete(CTask*, int, int) override {}
        void OnTaskProgress(CTask*, double, double) override {}
        // The number from GetPhoneCode travels inside the data pointer itself and is cast back;
        // nothing may be read through that pointer. The code beside it is 0 for success and 1 for
        // failure.
        void OnTaskResult(CTask*, int code, int, void* data) override {
            codes.push_back({code, static_cast<int>(reinterpret_cast<intptr_t>(data))});
        }
        std::vector<std::pair<int, int>> codes;
    } taskSink;
    CPhoneCodeTask ok(&taskSink, L"13800000001");
    // Run is called directly, so the task works on this thread and its result is there when the
    // call returns.
    ok.Run();
    CPhoneCodeTask bad(&taskSink, L"13999999999");
    bad.Run();
    ASSERT_EQ(taskSink.codes.size(), 2u);
    EXPECT_EQ(taskSink.codes[0], std::make_pair(0, 200));
    EXPECT_EQ(taskSink.codes[1], std::make_pair(1, 1003));
}

TEST_F(SignOnTest, WeChatAndQrTickets) {
    Json::Value wx;
    wx["code"] = "wx-code-1";
    wx["user"] = "demo";
    // Makes the code known to the cloud as belonging to demo, as the real exchange with WeChat
    // would.
    ASSERT_EQ(Cloud().Admin("POST", "/admin/wechat", wx.toStyledString()).status, 200);
    ASSERT_TRUE(login.LoginByWeChatCode(L"wx-code-1"));
    EXPECT_EQ(CUserInfo::GetUserInfo().userId, "10001");
    EXPECT_FALSE(login.LoginByWeChatCode(L"unknown code"));
    EXPECT_EQ(log.Take().back().code, 401);

    // This ticket is made at the cloud without the client, like one that a scanned QR code brings.
    // LoginByFid must keep exactly this ticket and not fetch another.
    std::string tgt = Cloud().SignOn("demo")["tgt"].asString();
    ASSERT_TRUE(login.LoginByFid(tgt));
    EXPECT_EQ(CUserInfo::GetTgt(), tgt);
    EXPECT_FALSE(login.LoginByFid(Cloud().SignOn("admin@zarixdemo")["tgt"].asString()))
        << "enterprise on the QR road";
    // Both roads, by code and by ticket, report the same kind, on success and on failure alike.
    for (const LoginResult& r : log.Take()) EXPECT_EQ(r.kind, LOGIN_WECHAT);
}

// ------------------------------------------------------------ tokens

TEST_F(SignOnTest, PrintTokenIsCachedPerTicketAndRenewedOnce) {
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    CPrintToken& token = CPrintToken::GetInstance();
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not grow under them.
    std::vector<TokenInfo> got(4);
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { got[i] = token.GetToken("", true); });
    for (auto& t : threads) t.join();
    // Four threads ask at once with nothing cached, yet one request goes out: the others must wait
    // for it and share its token.
    EXPECT_EQ(Count("api", "/user/getToken"), 1u);
    for (const TokenInfo& t : got) {
        EXPECT_EQ(t.ret, 0);
        EXPECT_EQ(t.token, got[0].token);
        EXPECT_EQ(t.tgt, CUserInfo::GetTgt());
    }
    // The cloud gives a token for 7200 seconds; the tolerance of 5 covers the time the test itself
    // takes.
    EXPECT_NEAR(token.SecondsToExpiry(), 7200, 5);
    token.Invalidate();
    EXPECT_FALSE(token.GetToken("", true).token.empty());
    EXPECT_EQ(Count("api", "/user/getToken"), 2u);

    // A reply with a token but another code is kept but not usable.
    Json::Value s = ScriptFor("api", "/user/getToken");
    s["code"] = 7;
    s["data"]["token"] = "t-7";
    // The lifetime is sent as text here, not as a number.
    s["data"]["expireTime"] = "60";
    ScriptOrFail(s);
    token.Invalidate();
    TokenInfo odd = token.GetToken("", false);
    EXPECT_EQ(odd.ret, 7);
    EXPECT_EQ(odd.token, "t-7");
    EXPECT_EQ(token.GetToken("", false).ret, 0) << "renewed again";
    // One request for the four threads, one after the first Invalidate, one for the reply with
    // code 7, and one more because that token was not taken from the cache: four in all.
    EXPECT_EQ(Count("api", "/user/getToken"), 4u);
}

TEST_F(SignOnTest, UnreachableTokenServiceIsAskedTwiceAndKeepsTheOldToken) {
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    TokenInfo good = CPrintToken::GetInstance().GetToken("", true);
    ASSERT_EQ(good.ret, 0);
    Json::Value s = ScriptFor("api", "/user/getToken");
    s["drop"] = true;
    // Two dropped connections cover the first try and its one repeat. With the earlier good
    // request that makes three.
    s["count"] = 2;
    ScriptOrFail(s);
    // Another ticket than the cached token's, so the cache cannot answer and the service has to be
    // asked.
    TokenInfo failed = CPrintToken::GetInstance().GetToken("TGT-other-ticket", true);
    EXPECT_EQ(Count("api", "/user/getToken"), 3u);
    EXPECT_EQ(failed.ret, 0) << "no HTTP status";
    EXPECT_EQ(failed.token, good.token);
    // The result still names the old ticket. A caller can tell by this that the token is not for
    // the ticket it asked about, which ret does not show.
    EXPECT_EQ(failed.tgt, good.tgt);
}

// Code 2002 on the profile request makes the client fetch a new token and ask again. Three such
// replies are survived: one first try and three repeats, each with its own token, make four
// requests of either sort.
TEST_F(SignOnTest, ProfileTokenIsRenewedOnCode2002UpToThreeTimes) {
    Json::Value s = ScriptFor("account", "/v2/autoLogin");
    s["code"] = 2002;
    s["count"] = 3;
    ScriptOrFail(s);
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    EXPECT_EQ(Count("account", "/v2/autoLogin"), 4u);
    EXPECT_EQ(Count("account", "/v2/tokens/*"), 4u);

    // Drops the first round's sign-on and tokens, so the second round starts from the same state
    // and its counts can be compared.
    ResetUserSystem();
    Cloud().ClearRequests();
    // A fourth 2002 uses up the repeats. The number of requests stays at four, so the loop is
    // bounded, and the sign-on fails with -1.
    s["count"] = 4;
    ScriptOrFail(s);
    EXPECT_FALSE(login.Login(L"demo", L"demo1234", false, false));
    EXPECT_EQ(log.Take().back().code, -1);
    EXPECT_EQ(Count("account", "/v2/autoLogin"), 4u);
}

TEST_F(SignOnTest, ProfileFailureCodes) {
    // No enterprise token for a personal ticket (the service answers 403).
    std::string personal = Cloud().SignOn("demo")["tgt"].asString();
    // 402 says that the token for the profile could not be had, so the profile itself is never
    // asked for.
    EXPECT_EQ(CLogin::AutoCloudLogin(personal), 402);
    EXPECT_EQ(Count("enterprise", "/v1/api/enterpriseUser/getCurrentUserInfo"), 0u);
    Json::Value s = ScriptFor("enterprise", "/v1/api/enterpriseUser/getCurrentUserInfo");
    s["status"] = 503;
    s["body"] = "down";
    ScriptOrFail(s);
    // The token is granted here and the profile request fails, so the HTTP status of that request
    // is the result.
    EXPECT_EQ(CLogin::AutoCloudLogin(Cloud().SignOn("admin@zarixdemo")["tgt"].asString()), 503);
    // A cached token, then the account service refuses connections: 404.
    ASSERT_EQ(CVipToken::GetInstance().GetToken(personal, true).ret, 0);
    // The token is already cached, so the profile request is the first to meet the closed port;
    // that gives 404 and not 402.
    WriteSettings("account");
    EXPECT_EQ(CLogin::AutoVipLogin(personal), 404);
    CVipToken::GetInstance().Invalidate();
    EXPECT_EQ(CLogin::AutoVipLogin(personal), 402) << "the token cannot be had either";
    // These calls work on a ticket passed in, and none of the failures may leave a user signed in.
    EXPECT_FALSE(CUserInfo::IsLogin());
}

// The same number means different things by service: 2001 ends the sign-on when the account
// service sends it but not when the cloud API does, while 401 does so from the cloud API and the
// enterprise token service.
TEST_F(SignOnTest, ExpiryCodesSignOutOnlyFromTheirService) {
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    // 2001 from the cloud API means nothing special.
    Json::Value s = ScriptFor("api", "/user/getToken");
    s["code"] = 2001;
    ScriptOrFail(s);
    // With the token still cached the next call would not reach the service, and the scripted code
    // would go unseen.
    CPrintToken::GetInstance().Invalidate();
    CPrintToken::GetInstance().GetToken("", false);
    // Lets pending background work finish first. Without it a wrong sign-out could still be on its
    // way when the checks run.
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_TRUE(CUserInfo::IsLogin());
    EXPECT_TRUE(sink.Calls().empty());

    // 401 from the cloud API signs out, once, with the expiry message.
    s["code"] = 401;
    // Two replies with 401 are ready in case the client asks again; the user must still be told
    // only once.
    s["count"] = 2;
    ScriptOrFail(s);
    CPrintToken::GetInstance().GetToken("", true);
    ASSERT_TRUE(sink.WaitFor(1));
    CLoginUtil::GetInstance().Shutdown();
    ASSERT_EQ(sink.Calls().size(), 1u);
    EXPECT_FALSE(sink.Calls()[0].signedIn);
    EXPECT_EQ(sink.Calls()[0].message, L"The authorization information has expired. Please log in again");
    EXPECT_FALSE(CUserInfo::IsLogin());
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable(), 0);

    // 2001 from the account service signs out.
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    Json::Value expire;
    // No ticket is named, so the expiry is not limited to one of them.
    expire["kind"] = "tgt";
    Cloud().Admin("POST", "/admin/expire", expire.toStyledString());
    CVipToken::GetInstance().Invalidate();
    Cloud().ClearRequests();
    TokenInfo t = CVipToken::GetInstance().GetToken("", true);
    EXPECT_EQ(t.ret, 2001);
    EXPECT_EQ(Count("account", "/v2/tokens/*"), 1u) << "not retried";
    // The sink's count runs on through the test: this is the second sign-out. The sign-ons in
    // between do not add to it, because login reports to the log and not to the sink.
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_FALSE(CUserInfo::IsLogin());

    // 401 from the enterprise token service signs out.
    ASSERT_TRUE(login.Login(L"admin@zarixdemo", L"admin1234", true, false));
    Json::Value e = ScriptFor("enterprise", "/auth/token");
    e["code"] = 401;
    ScriptOrFail(e);
    CCloudToken::GetInstance().Invalidate();
    Cloud().ClearRequests();
    EXPECT_EQ(CCloudToken::GetInstance().GetToken("", true).ret, 401);
    EXPECT_EQ(Count("enterprise", "/auth/token"), 1u) << "not retried";
    ASSERT_TRUE(sink.WaitFor(3));
    EXPECT_FALSE(CUserInfo::IsLogin());
}

TEST_F(SignOnTest, ExpiredOldTicketDoesNotEndANewerSignOn) {
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    // Kept before the second sign-on replaces it; only this ticket is expired below.
    std::string oldTicket = CUserInfo::GetTgt();
    ASSERT_TRUE(login.Login(L"admin@zarixdemo", L"admin1234", true, false));
    Json::Value expire;
    expire["kind"] = "tgt";
    expire["value"] = oldTicket;
    Cloud().Admin("POST", "/admin/expire", expire.toStyledString());
    // A request still running for the old ticket is told it has expired.
    EXPECT_EQ(CPrintToken::GetInstance().GetToken(oldTicket, true).ret, 401);
    // The refusal concerns a ticket that is no longer the current one. After pending work has
    // finished, the enterprise user must still be signed in, in memory and in the database, with
    // nothing reported.
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_EQ(CUserInfo::GetUserInfo().userId, "10002");
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable_tgc("").userID, "10002");
    EXPECT_TRUE(sink.Calls().empty());
}

// ------------------------------------------------------------ automatic sign-on

class AutoSignOnTest : public SignOnTest {
protected:
    // A stored sign-on as the other program or the last run left it.
    std::string StoreSignOn(const std::string& user, const std::string& role, bool extendedLongAgo) {
        std::string tgt = Cloud().SignOn(user)["tgt"].asString();
        UserInfo u = MakeUser(user == "demo" ? "10001" : "10002", tgt, role);
        // Written to the database as well as to memory; the memory part is taken back below, which
        // leaves just what a new process would find.
        CUserInfo::SetUserInfo(u, true);
        // The time of the last extension, in milliseconds. "1000" is one second after the epoch,
        // so an extension is long due; the current time makes it unnecessary.
        CPushDB::GetInstance().UpdateUserSystemTable(
            u.userId, extendedLongAgo ? "1000" : std::to_string(usersystem::NowMs()));
        CUserInfo::SetUserInfo(UserInfo(), false);  // this process has not signed in yet
        return tgt;
    }
};

// The stored ticket signs the user on first, without asking the cloud, and the extension follows
// in the background.
TEST_F(AutoSignOnTest, StoredTicketSignsOnAndIsExtended) {
    std::string tgt = StoreSignOn("demo", "", true);
    ASSERT_TRUE(CLoginUtil::GetInstance().StartAutoLogin());
    // Reported before any request.
    ASSERT_EQ(sink.Calls().size(), 1u);
    EXPECT_TRUE(sink.Calls()[0].signedIn);
    EXPECT_EQ(CUserInfo::GetTgt(), tgt);
    EXPECT_TRUE(CLoginUtil::GetInstance().StartAutoLogin());
    EXPECT_EQ(sink.Calls().size(), 1u) << "started once per process";
    // Waits for the extension in the background, so the request count and the stored time below
    // are final.
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_EQ(Count("sso", "/updateTgtExpireTimes"), 1u);
    std::string stored = CPushDB::GetInstance().SelectUSTableProlongTime("10001");
    // The stored time must have moved from 1000 to within the last minute, which shows that the
    // successful extension was written back.
    EXPECT_GT(JsonConvert::LeadingInteger(stored), usersystem::NowMs() - 60000);
    EXPECT_TRUE(CUserInfo::IsLogin());
    // The process-wide queue outlives this test, so the tasks started with the automatic sign-on
    // are ended here.
    CAsyncTask::GetInstance().CancelAll(true);
}

TEST_F(AutoSignOnTest, RecentExtensionIsNotRepeated) {
    StoreSignOn("demo", "", false);
    ASSERT_TRUE(login.AutoLogin());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_EQ(Count("sso", "/updateTgtExpireTimes"), 0u);
    EXPECT_EQ(log.Take()[0].kind, LOGIN_AUTO);
}

// Only a real refusal of the extension may sign the user out. A dropped connection, a 502 page and
// a 500 whose JSON says 401 all leave the sign-on alone, so trouble at the service does not cost
// users their session.
TEST_F(AutoSignOnTest, RefusedExtensionSignsOutButNetworkErrorsDoNot) {
    std::string tgt = StoreSignOn("demo", "", true);
    Json::Value s = ScriptFor("sso", "/updateTgtExpireTimes");
    s["drop"] = true;
    ScriptOrFail(s);
    // Wired as the program wires it: results go to CLoginUtil and from there to the sink. The
    // fixture's login writes to the log instead.
    CLogin app(&CLoginUtil::OnLoginResult, &CLoginUtil::GetInstance());
    ASSERT_TRUE(app.AutoLogin());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_TRUE(CUserInfo::IsLogin()) << "a dropped connection is no refusal";
    s.removeMember("drop");
    s["status"] = 502;
    s["body"] = "<html>bad gateway</html>";
    ScriptOrFail(s);
    ASSERT_TRUE(app.AutoLogin());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_TRUE(CUserInfo::IsLogin()) << "a server error is no refusal";
    // Not even when its body reads as a refusal.
    s["status"] = 500;
    s["body"] = "{\"ret\":401,\"msg\":\"internal\"}";
    s["contentType"] = "application/json";
    ScriptOrFail(s);
    ASSERT_TRUE(app.AutoLogin());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_TRUE(CUserInfo::IsLogin()) << "a server error with a JSON body is no refusal";
    // One report for each of the three sign-ons and no sign-out among them.
    EXPECT_EQ(sink.Calls().size(), 3u);

    Json::Value expire;
    expire["kind"] = "tgt";
    Cloud().Admin("POST", "/admin/expire", expire.toStyledString());
    // The sign-on itself still succeeds, since it uses the stored ticket before the cloud is
    // asked. It is the fourth report, and the sign-out that follows the refusal is the fifth, at
    // index 4.
    ASSERT_TRUE(app.AutoLogin());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_FALSE(CUserInfo::IsLogin());
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable(), 0);
    ASSERT_EQ(sink.Calls().size(), 5u);
    EXPECT_FALSE(sink.Calls()[4].signedIn);
    EXPECT_EQ(sink.Calls()[4].message, L"The authorization information has expired. Please log in again");
}

TEST_F(AutoSignOnTest, EnterpriseRoleIsCheckedAfterwards) {
    // The stored role differs from the service's: signed out.
    StoreSignOn("admin@zarixdemo", "member", false);
    CLogin app(&CLoginUtil::OnLoginResult, &CLoginUtil::GetInstance());
    ASSERT_TRUE(app.AutoLogin());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_FALSE(CUserInfo::IsLogin());

    // The same role, but the profile service fails or answers nonsense:
    // the user stays signed in.
    StoreSignOn("admin@zarixdemo", "admin", false);
    Json::Value s = ScriptFor("enterprise", "/v1/api/enterpriseUser/getCurrentUserInfo");
    s["status"] = 500;
    s["body"] = "oops";
    ScriptOrFail(s);
    ASSERT_TRUE(app.AutoLogin());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_TRUE(CUserInfo::IsLogin());
    s.removeMember("status");
    s.removeMember("body");
    s["code"] = 0;
    // An object stands where a plain value belongs, so the reply says success but its profile
    // cannot be read.
    s["data"]["companyId"] = Json::Value(Json::objectValue);
    ScriptOrFail(s);
    ASSERT_TRUE(app.AutoLogin());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_TRUE(CUserInfo::IsLogin());
    // No script is left, so the cloud gives the true profile.
    ASSERT_TRUE(app.AutoLogin());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_TRUE(CUserInfo::IsLogin()) << "a good profile with the same role";
    // One profile request for each of the four automatic sign-ons; a failed check is not repeated.
    EXPECT_EQ(Count("enterprise", "/v1/api/enterpriseUser/getCurrentUserInfo"), 4u);
}

// ------------------------------------------------------------ background tasks

TEST_F(AutoSignOnTest, ExtensionTaskRounds) {
    CProlongTGTTask task(nullptr);
    // ExtendOnce is one round of the task without its waiting, so each case can be run and checked
    // in turn.
    task.ExtendOnce();
    EXPECT_EQ(Count("sso", "/updateTgtExpireTimes"), 0u) << "nothing stored";

    std::string tgt = StoreSignOn("demo", "", false);
    // StoreSignOn leaves this process signed out, so the same ticket is put into memory too,
    // without writing it again.
    CUserInfo::SetUserInfo(MakeUser("10001", tgt), false);
    task.ExtendOnce();
    auto req = Cloud().Requests("sso", "/updateTgtExpireTimes");
    ASSERT_EQ(req.size(), 1u);
    // The ticket goes into the query encoded, since it may hold characters that have a meaning
    // there.
    EXPECT_EQ(req[0]["query"].asString(), "tgt=" + UrlEncode(tgt));
    std::string extended = CPushDB::GetInstance().SelectUSTableProlongTime("10001");
    EXPECT_FALSE(extended.empty());

    Json::Value s = ScriptFor("sso", "/updateTgtExpireTimes");
    s["drop"] = true;
    ScriptOrFail(s);
    task.ExtendOnce();
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_TRUE(CUserInfo::IsLogin());
    // A failed try must not move the stored time, or the next extension would come too late for a
    // ticket that was never extended.
    EXPECT_EQ(CPushDB::GetInstance().SelectUSTableProlongTime("10001"), extended);

    s.removeMember("drop");
    s["code"] = 401;
    ScriptOrFail(s);
    task.ExtendOnce();
    ASSERT_TRUE(sink.WaitFor(1));
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_FALSE(CUserInfo::IsLogin());
    // A refusal in this task signs out without a text; the expiry message belongs to the automatic
    // sign-on.
    EXPECT_TRUE(sink.Calls()[0].message.empty());
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable(), 0);
}

TEST_F(AutoSignOnTest, StoredLoginWatchFollowsTheOtherProgram) {
    // A queue of its own for the watch, so it runs apart from the tasks that StartAutoLogin puts
    // on the process-wide queue.
    CAsyncTask queue;
    queue.SetShutdownWait(20, 100);
    int id = queue.PostTask(new CListenLoginThread(nullptr, 100), true);
    ASSERT_GE(id, 0);
    // Signed out here, signed in by the other program: follows once the
    // automatic sign-on was started in this process.
    ASSERT_TRUE(CLoginUtil::GetInstance().StartAutoLogin());
    // Ends what the automatic sign-on started, so only the watch posted above is left to notice
    // the changes that follow.
    CAsyncTask::GetInstance().CancelAll(true);
    // Stores a ticket and clears the user in memory, which looks to the watch like a sign-on made
    // by the other program.
    std::string tgt = StoreSignOn("demo", "", false);
    EXPECT_TRUE(WaitUntil([&] { return CUserInfo::GetTgt() == tgt; }, std::chrono::seconds(5)));

    // The other program signs out: so does this one.
    ASSERT_TRUE(CPushDB::GetInstance().DeleteUserSystemTableAll());
    EXPECT_TRUE(WaitUntil([] { return !CUserInfo::IsLogin(); }, std::chrono::seconds(5)));

    // A stored ticket that differs from ours changes nothing.
    std::string mine = StoreSignOn("demo", "", false);
    ASSERT_TRUE(WaitUntil([&] { return CUserInfo::GetTgt() == mine; }, std::chrono::seconds(5)));
    UserInfo other = MakeUser("10001", "TGT-of-the-other-program");
    CPushDB::GetInstance().ReplaceUserSystemTable(UserSystemInfo{});
    CUserInfo::SetUserInfo(CUserInfo::GetUserInfo(), false);
    UserSystemInfo row;
    row.userID = other.userId;
    row.tgc = other.fid;
    // The same user with another ticket: this program must keep its own, or two running programs
    // would keep changing each other's sign-on.
    ASSERT_TRUE(CPushDB::GetInstance().ReplaceUserSystemTable(row));
    // Nothing is expected to happen, so there is no event to wait for; the pause gives the watch
    // time to act wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(CUserInfo::GetTgt(), mine);
    queue.Cancel(id, true);
}

// ------------------------------------------------------------ web pages

TEST_F(SignOnTest, WebPagesOpenSignedOnOrPlain) {
    CLoginUtil::OpenURL(L"https://web.test/account");
    ASSERT_EQ(Opened().size(), 1u);
    EXPECT_EQ(Opened()[0], "https://web.test/account?agent=A%261&productname=Zarix&uuid=u-1");
    EXPECT_EQ(Count("sso", "*"), 0u) << "signed out: no request";

    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    const std::string webHost = Cloud().Host("web");
    testsupport::TempDir runtime("runtime");
    // Sign-on pages are written below this folder, so the test gets one of its own and the
    // variable is set back at the end.
    testsupport::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path());
    CLoginUtil::OpenURL(Utf8ToWide("https://" + webHost + "/pay?order=1"));
    ASSERT_EQ(Opened().size(), 2u);
    // The opener (whose arguments every local user can read) gets a private
    // page that sends the browser on; the token is only in that page.
    const std::string handed = Opened()[1];
    ASSERT_EQ(handed.rfind("file://" + runtime.path() + "/zarixprinter/", 0), 0u) << handed;
    EXPECT_EQ(handed.find("token"), std::string::npos) << handed;
    const std::string pagePath = handed.substr(7);
    struct stat pageStat {};
    ASSERT_EQ(::stat(pagePath.c_str(), &pageStat), 0);
    EXPECT_EQ(pageStat.st_mode & 0777, 0600u);
    // Reads the page as a browser would and gives the address that it leads to.
    const std::string signOn = testsupport::BrowserDestination(handed);
    ASSERT_FALSE(signOn.empty()) << testsupport::ReadFile(pagePath);
    std::string prefix = "https://" + Cloud().Host("sso") + "/sso/login?token=";
    ASSERT_EQ(signOn.rfind(prefix, 0), 0u) << signOn;
    // The whole page address, with its parameters already encoded, is encoded once more as one
    // value: A&1 became A%261 there and is A%25261 here. One layer comes off at the sign-on
    // service, and the other at the page.
    std::string service = "https%3A%2F%2F" + webHost +
                          "%2Fpay%3Forder%3D1%26agent%3DA%25261%26productname%3DZarix%26uuid%3Du-1";
    EXPECT_NE(signOn.find("&service=" + service), std::string::npos) << signOn;
    // The browser arrives signed on and is sent on to the page asked for.
    {
        // A plain HTTP client with the test cloud's settings plays the browser and follows the
        // redirect from the sign-on service to the page.
        CLibCurlClient browser(usersystem::CloudHttpOptions());
        EXPECT_TRUE(browser.Get(signOn));
        auto arrival = Cloud().Requests("sso", "/sso/login");
        ASSERT_EQ(arrival.size(), 1u);
        EXPECT_EQ(arrival[0]["status"].asInt(), 302);
        auto page = Cloud().Requests("web", "/pay");
        ASSERT_EQ(page.size(), 1u);
        EXPECT_EQ(page[0]["query"].asString(), "order=1&agent=A%261&productname=Zarix&uuid=u-1");
    }

    // A page outside the configured cloud hosts opens plainly: no sign-on
    // token is made for it, not even for a host that only looks alike.
    Cloud().ClearRequests();
    // Each address differs from the cloud host in one way: another name, another port, a longer
    // name that begins with it, and the cloud's name in front of an @, where it is user
    // information and the real host comes after it. A comparison by prefix would accept the last
    // three.
    for (const std::string& foreign :
         {std::string("https://web.test/x"), "https://" + webHost + ":8443/x",
          "https://" + webHost + ".evil.test/x", "https://" + webHost + "@evil.test/x"}) {
        SCOPED_TRACE(foreign);
        const size_t before = Opened().size();
        CLoginUtil::OpenURL(Utf8ToWide(foreign));
        ASSERT_EQ(Opened().size(), before + 1);
        EXPECT_EQ(Opened().back().rfind(foreign + "?agent=", 0), 0u) << Opened().back();
    }
    EXPECT_EQ(Count("sso", "*"), 0u);

    // An expired ticket opens the plain page.
    Json::Value expire;
    expire["kind"] = "tgt";
    Cloud().Admin("POST", "/admin/expire", expire.toStyledString());
    const size_t before = Opened().size();
    // A cloud page and a signed-in user, so a token is asked for, but the ticket has expired. The
    // page opens all the same, without the sign-on.
    CLoginUtil::OpenURL(Utf8ToWide("https://" + webHost + "/x"));
    ASSERT_EQ(Opened().size(), before + 1);
    EXPECT_EQ(Opened().back(), "https://" + webHost + "/x?agent=A%261&productname=Zarix&uuid=u-1");
    EXPECT_GT(Count("sso", "*"), 0u) << "a cloud page asked for a sign-on token";

    // Only https pages are opened, and no sign-on token is made for others.
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    Cloud().ClearRequests();
    CLoginUtil::OpenURL(L"http://web.test/x");
    CLoginUtil::OpenURL(L"file:///etc/passwd");
    // A raw space is not allowed in a URL, so this one is turned down although it begins with
    // https.
    CLoginUtil::OpenURL(L"https://web.test/a b");
    // Still the count from before the three calls, so none of them reached the opener.
    EXPECT_EQ(Opened().size(), before + 1);
    EXPECT_EQ(Count("sso", "*"), 0u);

    // No identifier of this computer: no empty one.
    CLoginUtil::SetWebPageParamsSource([] { return WebPageParams{L"A&1", L"Zarix", L""}; });
    CLoginUtil::OpenURL(L"https://web.test/account");
    ASSERT_EQ(Opened().size(), before + 2);
    EXPECT_EQ(Opened().back(), "https://web.test/account?agent=A%261&productname=Zarix");
}

// Another run of a program that writes a sign-on page (signonpage_maker):
// its page's path once written; Kill ends it as a crash would, leaving the
// process unreaped (a zombie) until Reap.
class PageMaker {
public:
    PageMaker(const std::string& url, const std::string& folder) : m_file(folder + "/maker-" + Next()) {
        // The helper program is expected beside the test's own executable.
        m_pid = platform::SpawnProcess(platform::SelfExecutableDir() + "/signonpage_maker", {url, m_file});
    }
    ~PageMaker() {
        Kill();
        Reap();
    }
    // Waits for the file that the helper renames into place once it is complete, so a path that is
    // found is a whole one. If none appears in time the result is empty.
    std::string Page() {
        std::string path;
        testsupport::WaitUntil(
            [&] {
                std::ifstream in(m_file);
                return static_cast<bool>(std::getline(in, path)) && !path.empty();
            },
            testsupport::kReadyWait);
        return path;
    }
    // Ended, not yet reaped.
    bool Kill() {
        if (m_pid <= 0 || !platform::KillProcess(m_pid, SIGKILL)) return false;
        siginfo_t info{};
        // WNOWAIT waits until the process has ended but leaves it unreaped. Its process id
        // therefore still exists, and a check that only asks whether the id is in use would take
        // it for running.
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) == 0;
    }
    void Reap() {
        if (m_pid > 0) platform::WaitProcess(m_pid, 10000);
        // The id may be given to another process after the reaping, so it is forgotten; a later
        // Kill or Reap, as from the destructor, then does nothing.
        m_pid = -1;
    }

private:
    static std::string Next() {
        // Makes the file names differ, as two makers share one folder in the test.
        static int n = 0;
        return std::to_string(++n);
    }
    std::string m_file;
    pid_t m_pid = -1;
};

// The pages that hand the browser a sign-on token stay in the runtime
// folder only while the browser may need them: a page goes a while after
// its last read, an unread one when its time is up; a quit removes the read
// ones, and the next start what a run that has ended left, at once, but not
// the page of a program still running.
TEST_F(SignOnTest, SignOnPagesLeaveTheRuntimeFolderOnceReadOrWhenTheirTimeIsUp) {
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    testsupport::TempDir runtime("runtime");
    testsupport::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path());
    usersystem::CSignOnPages& pages = usersystem::CSignOnPages::GetInstance();
    // The pages object is shared by the whole process, so its options are kept here and put back
    // at the end.
    const usersystem::SignOnPageOptions saved = pages.Options();
    usersystem::SignOnPageOptions options;
    options.lifetimeMs = 60000;
    options.afterReadMs = 3000;
    pages.SetOptions(options);
    const std::wstring page = Utf8ToWide("https://" + Cloud().Host("web") + "/account");
    // Looks at the entry itself without following a link, so a link without a target would count
    // as still there.
    auto exists = [](const std::string& path) { return fs::exists(fs::symlink_status(path)); };
    auto openPage = [&] {
        CLoginUtil::OpenURL(page);
        const std::string handed = Opened().empty() ? std::string() : Opened().back();
        EXPECT_EQ(handed.rfind("file://", 0), 0u) << handed;
        return handed;
    };

    // Read, and read again later: kept for the whole time after the last
    // read, then gone.
    const std::string readTwiceHanded = openPage();
    const std::string readTwice = readTwiceHanded.substr(7);
    const std::string unreadHanded = openPage();
    const std::string unread = unreadHanded.substr(7);
    const auto afterRead = std::chrono::milliseconds(options.afterReadMs);
    ASSERT_FALSE(testsupport::BrowserDestination(readTwiceHanded).empty()) << "the browser reads the page";
    // Half of 3000 ms: the second read at about 1500 ms must start the waiting time anew.
    std::this_thread::sleep_for(afterRead / 2);
    ASSERT_FALSE(testsupport::BrowserDestination(readTwiceHanded).empty()) << "and reads it again";
    const auto lastRead = Clock::now();
    // Two thirds are 2000 ms, so about 3500 ms have passed since the first read and 2000 since the
    // second. The page would be gone if the first read counted.
    std::this_thread::sleep_for(afterRead * 2 / 3);  // past the time after the first read
    // (Only where the sleep did not overrun the whole time after the last read.)
    if (Clock::now() - lastRead < afterRead) {
        EXPECT_TRUE(exists(readTwice)) << "a page stays for the time after its last read";
    }
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !exists(readTwice); })) << "a read page goes";
    EXPECT_GE(Clock::now() - lastRead, afterRead);
    EXPECT_TRUE(exists(unread)) << "an unread page waits for its browser";
    options.lifetimeMs = 300;
    // The shorter time applies to pages written from now on; the unread page from before keeps the
    // 60 seconds it was given, as checked below.
    pages.SetOptions(options);
    const std::string expiring = openPage().substr(7);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !exists(expiring); })) << "an unread page goes in time";
    EXPECT_TRUE(exists(unread));

    // A quit removes what the browser has read, also where the removal after
    // the read was not due yet.
    options.lifetimeMs = 60000;
    // With a minute left after the read, the page can vanish this soon only because Shutdown
    // removes it.
    options.afterReadMs = 60000;
    pages.SetOptions(options);
    const std::string readBeforeQuit = openPage();
    ASSERT_FALSE(testsupport::BrowserDestination(readBeforeQuit).empty());
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_FALSE(exists(readBeforeQuit.substr(7)));
    ASSERT_TRUE(exists(unread)) << "an unread page stays for its browser";

    // Other runs: one killed (not even reaped yet), one still running, as
    // another start of the program or the service runs beside this one.
    const std::string folder = runtime.path() + "/zarixprinter";
    // Both helpers write their pages into the folder this process uses, so the sweep meets pages
    // of three runs there.
    PageMaker killed(WideToUtf8(page), runtime.path());
    PageMaker running(WideToUtf8(page), runtime.path());
    const std::string killedPage = killed.Page();
    const std::string runningPage = running.Page();
    ASSERT_EQ(fs::path(killedPage).parent_path(), fs::path(folder)) << killedPage;
    ASSERT_EQ(fs::path(runningPage).parent_path(), fs::path(folder)) << runningPage;
    ASSERT_TRUE(killed.Kill());
    // A page of a program that named no maker, left eleven minutes ago.
    const std::string left = folder + "/signon-left01.html";
    std::ofstream(left) << "<html></html>";
    // 660 seconds back, for the access time and the modification time. With no maker in its name,
    // the age of this file is what there is to judge it by.
    const timespec elevenMinutesAgo[2] = {{std::time(nullptr) - 660, 0}, {std::time(nullptr) - 660, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), elevenMinutesAgo, 0), 0);
    // A null time sets both times to now, so this page looks fresh at the coming start.
    ASSERT_EQ(::utimensat(AT_FDCWD, unread.c_str(), nullptr, 0), 0);  // written just now

    // The next start: what the killed run and the old program left goes at
    // once; this run's unread page when its time is up; the running
    // program's page stays, however long, until that program has ended.
    options.lifetimeMs = 1000;
    pages.SetOptions(options);
    // The automatic sign-on starts once per process, so the mark is reset to play a new start of
    // the program.
    CLoginUtil::GetInstance().ResetForTest();
    CLoginUtil::GetInstance().StartAutoLogin();
    // Checked without waiting: the removal must be done by the time StartAutoLogin returns.
    EXPECT_FALSE(exists(killedPage)) << "a killed run's page goes at the next start";
    EXPECT_FALSE(exists(left));
    EXPECT_TRUE(exists(unread));
    EXPECT_TRUE(exists(runningPage));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !exists(unread); })) << "an unread page goes in time";
    EXPECT_EQ(pages.KeptCount(), 0u);
    // Waits a further lifetime, so by age alone the other program's page would be due. It must
    // survive the sweep because its maker still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(options.lifetimeMs));
    pages.Sweep();
    EXPECT_TRUE(exists(runningPage)) << "the page of a running program is its own";
    // Returns once the process has ended but before it is reaped, so the sweep below has to see an
    // unreaped process as ended.
    running.Kill();
    pages.Sweep();
    EXPECT_FALSE(exists(runningPage)) << "once it has ended, the next sweep removes it";
    CAsyncTask::GetInstance().CancelAll(true);
    pages.SetOptions(saved);
}

// ------------------------------------------------------------ credentials

TEST_F(SignOnTest, CredentialsGoOnlyWhereTheyBelong) {
    ASSERT_TRUE(login.Login(L"admin@zarixdemo", L"admin1234", true, false));
    std::string tgt = CUserInfo::GetTgt();
    std::string cloudToken = CCloudToken::GetInstance().Peek().token;
    // Clears the client's state but not the cloud's record, so the requests of both users are
    // searched below.
    ResetUserSystem();
    ASSERT_TRUE(login.Login(L"demo", L"demo1234", false, false));
    std::string tgt2 = CUserInfo::GetTgt();
    std::string vipToken = CVipToken::GetInstance().Peek().token;
    std::string printToken = CPrintToken::GetInstance().GetToken("", true).token;
    CLoginUtil::OpenURL(Utf8ToWide("https://" + Cloud().Host("web") + "/a"));
    EXPECT_EQ(CLogin::GetPhoneCode(L"13800000001"), 200);
    // An empty string is found in any text, so an empty token would make the searches below
    // meaningless.
    ASSERT_FALSE(cloudToken.empty());
    ASSERT_FALSE(vipToken.empty());
    ASSERT_FALSE(printToken.empty());

    Json::Value all = Cloud().Requests();
    // Makes sure that there is something to search; an empty record would pass the loop unnoticed.
    ASSERT_GT(all.size(), 8u);
    for (const Json::Value& r : all) {
        std::string service = r["service"].asString();
        std::string path = r["path"].asString();
        // Path, query, body and headers in one text, so a credential is found wherever it travels.
        std::string text = path + "?" + r["query"].asString() + " " + r["body"].asString();
        for (const auto& h : r["headers"]) text += " " + h[0].asString() + ":" + h[1].asString();
        SCOPED_TRACE(service + " " + path);
        bool ticketRequest = service == "sso" && path == "/v1/tickets";
        // Compares two truth values, so it checks both directions: the password is in the admin's
        // ticket request and in no other.
        EXPECT_EQ(text.find("admin1234") != std::string::npos,
                  ticketRequest && r["body"].asString().find("admin") != std::string::npos);
        if (!ticketRequest) {
            EXPECT_EQ(text.find("demo1234"), std::string::npos);
        }
        // Likewise the account token must be in the profile request of the account service and may
        // not appear elsewhere.
        EXPECT_EQ(text.find(vipToken) != std::string::npos, service == "account" && path == "/v2/autoLogin");
        EXPECT_EQ(text.find(cloudToken) != std::string::npos,
                  service == "enterprise" && path == "/v1/api/enterpriseUser/getCurrentUserInfo");
        EXPECT_EQ(text.find(printToken), std::string::npos) << "nothing here sends the print token";
        // Tickets are needed to get tokens, so the sign-on, account, enterprise and API services
        // may see them; the file, web and ad hosts may not.
        if (text.find(tgt) != std::string::npos || text.find(tgt2) != std::string::npos) {
            EXPECT_TRUE(service != "files" && service != "web" && service != "ads");
        }
        EXPECT_TRUE(Header(r, "token").empty());
        EXPECT_TRUE(Header(r, "appKey").empty());
    }
}

}  // namespace
