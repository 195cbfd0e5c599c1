// The rules of the login forms as tables: what the checks accept, which
// text a refused sign-in or SMS-code request shows, the remembered account
// type and the SMS count-down; the QR code's statuses, replies and
// ownership; what each call of the web sign-on page does.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/login/loginchecks.h"
#include "desktop/login/qrcodesignon.h"
#include "desktop/login/weblogindlg.h"
#include "usersystem/login.h"

using namespace loginchecks;

// The loop puts each text through both checks, so a row also proves that a phone number is refused
// as an email address and the other way round. The number rows that fail sit one step from a good
// one: 1380000000 has ten digits, 138000000011 twelve, and 12800000001 has the right length but a
// 2 in second place.
TEST(LoginRules, AccountAndPhoneChecks) {
    struct Case {
        const wchar_t* text;
        bool phone;
        bool email;
    } cases[] = {
        {L"13800000001", true, false},    // eleven digits beginning with 13
        {L"19912345678", true, false},    // any second digit from 3 to 9
        {L"12800000001", false, false},   // 12 is no mobile prefix
        {L"1380000000", false, false},    // ten digits
        {L"138000000011", false, false},  // twelve digits
        {L"1|800000001", false, false},   // "|" is no digit
        {L"+8613800000001", false, false},
        {L"ann@mail.example.com", false, true},
        {L"a.b-c_d@x-y.cn", false, true},
        {L"admin@zarixdemo", false, false},  // domain without a dot part
        {L"ann@", false, false},
        {L"@example.com", false, false},
        {L"ann@example.", false, false},
        {L"安@example.com", false, false},
        {L"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPhoneNumber(c.text), c.phone) << c.text;
        EXPECT_EQ(IsEmailAddress(c.text), c.email) << c.text;
    }
    // Spaces are removed before the checks, never inside them.
    EXPECT_EQ(RemoveSpaces(L" 138 0000 0001 "), L"13800000001");
    // The check does not strip spaces itself. This text holds the same eleven digits that pass in
    // the table, yet it fails, so input typed with spaces has to go through RemoveSpaces first.
    EXPECT_FALSE(IsPhoneNumber(L"138 0000 0001"));
}

// Each row gives the code and message of a refused sign-in and the whole answer expected for it. A
// code with a fixed meaning wins over the message: 1003 with "server says" still shows the
// wrong-credentials text. A code without one, such as 1234, shows the message, and if that is
// empty too, as for 1205, the unknown-error text.
TEST(LoginRules, RefusedSignInTexts) {
    const wchar_t* wrong = L"Wrong user name or password";
    const wchar_t* network = L"Network exception, please try again later";
    const wchar_t* server = L"Server exception, please try again later";
    // The %d is a place for the code, which is why the rows expecting this text are the ones that
    // also expect formatWithCode. For 1205 the text still has to be formatted with 1205 before a
    // user sees it.
    const wchar_t* unknown = L"Unknown error, error code is%d";
    struct Case {
        const char* name;
        int code;
        const wchar_t* message;
        const wchar_t* text;
        // False in just one row, the one that shows the service's own message: that text goes out
        // as it came, while the fixed English texts are still to be translated.
        bool translate;
        bool format;
        // True for 1003 alone. Code 400 shows the same wrong-credentials text but leaves the
        // count-down running, so the flag cannot be derived from the text.
        bool endsCountDown;
    } cases[] = {
        {"400 from the ticket request", 400, L"server says", wrong, true, false, false},
        {"wrong credentials", 1003, L"server says", wrong, true, false, true},
        {"no token for the ticket", 402, L"", L"Login information is invalid, please try again", true, false,
         false},
        {"service not reached", 404, L"", network, true, false, false},
        {"no reply at all", 0, L"", network, true, false, false},
        {"bad gateway", 502, L"x", server, true, false, false},
        {"server error", 500, L"", server, true, false, false},
        {"unavailable", 503, L"", server, true, false, false},
        {"ticket reply without a ticket", 201, L"", server, true, false, false},
        {"WeChat exchange without a ticket", 200, L"", server, true, false, false},
        {"unusable profile reply", -1, L"", server, true, false, false},
        {"enterprise account on the personal road", kLoginEnterpriseAccount, L"",
         L"This account belongs to an enterprise, please log in through Cloud", true, false, false},
        {"the service's own message", 1234, L"Account locked", L"Account locked", false, false, false},
        {"a code without a message", 1205, L"", unknown, true, true, false},
        {"a refusal status without a message", 401, L"", unknown, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The code and the message go in together because the choice depends on both: the message
        // matters where the code has no text of its own.
        FailureText f = SignInFailureText(c.code, c.message);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.translate, c.translate);
        EXPECT_EQ(f.formatWithCode, c.format);
        EXPECT_EQ(f.endsCountDown, c.endsCountDown);
    }
    // Only the codes that mean wrong credentials say so.
    for (int code = -10; code <= 2100; ++code) {
        // The sweep leaves out the two codes that do mean wrong credentials and tries the rest
        // from -10 to 2100 with an empty message. It catches a comparison widened by mistake, for
        // instance one that takes 401 or 1004 along with its neighbour.
        if (code == 400 || code == 1003) continue;
        EXPECT_NE(SignInFailureText(code, L"").text, wrong) << code;
    }
}

// The same number can mean something else here than at sign-in, so the two tables must stay apart:
// 1003 is an unregistered phone number here and wrong credentials there, and 404 is an unknown
// error here and a network failure there.
TEST(LoginRules, RefusedPhoneCodeTexts) {
    const wchar_t* server = L"Server exception, please try again later";
    struct Case {
        int code;
        const wchar_t* text;
        bool format;
        // True for 1003 alone. The badly formed number, 1002, leaves the count-down as it is.
        bool ends;
    } cases[] = {
        {401, server, false, false},
        {405, server, false, false},
        {409, server, false, false},
        {500, server, false, false},
        {505, server, false, false},
        {1002, L"The phone number format is incorrect", false, false},
        {1003, L"The phone number has not been registered", false, true},
        {404, L"Unknown error, error code is%d", true, false},
        {410, L"Unknown error, error code is%d", true, false},
        {506, L"Unknown error, error code is%d", true, false},
        {1004, L"Unknown error, error code is%d", true, false},
    };
    // The codes are matched one by one and not by their hundreds: 401, 405 and 409 give the server
    // text, but 404 and 410 do not, and 505 does while 506 falls through to the unknown error.
    // PhoneCodeFailureText gets no message, so it has no service text to fall back on.
    for (const Case& c : cases) {
        PhoneCodeFailure f = PhoneCodeFailureText(c.code);
        EXPECT_EQ(f.text, c.text) << c.code;
        EXPECT_EQ(f.formatWithCode, c.format) << c.code;
        EXPECT_EQ(f.endsCountDown, c.ends) << c.code;
    }
}

TEST(LoginRules, RememberedTypeAndCountDown) {
    // With the first argument false the result is 0 whatever the second one says. With it true,
    // the second one picks the type: 1 for true, 2 for false.
    EXPECT_EQ(RememberedAccountType(false, false), 0);
    EXPECT_EQ(RememberedAccountType(false, true), 0);
    EXPECT_EQ(RememberedAccountType(true, true), 1);
    EXPECT_EQ(RememberedAccountType(true, false), 2);

    // The click shows 60 and leaves 59; the ticks then show 59 .. 2, and the
    // 59th tick makes the button usable.
    int countDown = 59;
    // CountDownTick changes the counter it is given and returns the number to show, so each call
    // here moves the same countDown on by one. The returned numbers are kept to check both ends of
    // the run.
    std::vector<int> shown;
    for (int tick = 1; tick <= 59; ++tick) shown.push_back(CountDownTick(countDown));
    EXPECT_EQ(shown.front(), 59);
    // Tick n shows 60 - n, so index 57, which is the 58th tick, shows 2. The next tick returns 0
    // and not 1, and that 0 is what marks the button as usable.
    EXPECT_EQ(shown[57], 2);
    EXPECT_EQ(shown.back(), 0);
    EXPECT_EQ(countDown, 0);
}

// ---------------------------------------------------------------- QR code

TEST(QrCodeRules, EachStatusOfACodeAndWhatItDoes) {
    using qrcode::QrPanel;
    // The three flags are separate because the statuses mix them. Status 3 ends the polling, signs
    // in and asks for a new code; 4 does the same without signing in; 5 ends the polling but
    // leaves the failed panel up with no new code. Numbers outside 1 to 5, here 0 and 9, change
    // nothing and the polling goes on.
    struct Case {
        const char* label;
        int status;
        // Where this is false the panel column is just a filler value, and the loop below does not
        // compare it.
        bool setsPanel;
        QrPanel panel;
        bool freshCode, signIn, ends;
    } cases[] = {
        {"waiting", 1, false, QrPanel::Picture, false, false, false},
        {"scanned", 2, true, QrPanel::Scanned, false, false, false},
        {"confirmed: a new code, then the ticket signs in", 3, false, QrPanel::Picture, true, true, true},
        {"expired: the old picture, a new code behind it", 4, true, QrPanel::Picture, true, false, true},
        {"failed", 5, true, QrPanel::Failed, false, false, true},
        {"unknown status keeps polling", 9, false, QrPanel::Picture, false, false, false},
        {"zero keeps polling", 0, false, QrPanel::Picture, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qrcode::StatusStep s = qrcode::OnStatus(c.status);
        EXPECT_EQ(s.setsPanel, c.setsPanel);
        // A step that does not set the panel promises nothing about s.panel, so comparing it would
        // tie the test to a meaningless value.
        if (c.setsPanel) {
            EXPECT_EQ(s.panel, c.panel);
        }
        EXPECT_EQ(s.freshCode, c.freshCode);
        EXPECT_EQ(s.signIn, c.signIn);
        EXPECT_EQ(s.ends, c.ends);
    }
}

// A ticket reply counts as Ok when everything holds at once: the transfer worked, the HTTP status
// is good, the body is JSON with ret 200, and both the token and the picture address are there.
// One missing piece gives Failed, while NetworkFailure is kept for some failed transfers.
TEST(QrCodeRules, TicketReplies) {
    using qrcode::TicketOutcome;
    // Two adjacent raw literals that join into one JSON text. The row with status 502 uses this
    // same good body, which shows that a readable body does not make up for a bad HTTP status.
    const std::string good =
        R"({"ret":200,"msg":"ok","obj":{"status":1,"token":"QR-1","imageUrl":"https://sso.zarix.test/i/1",)"
        R"("expireAt":1}})";
    struct Case {
        const char* label;
        bool transferOk;
        // The libcurl result of a failed transfer. Codes 6, 7 and 56 are reported as a network
        // failure, but 28, the time-out, gives plain Failed, so transferOk being false is not
        // enough to tell the two outcomes apart.
        int curlCode;
        long status;
        std::string body;
        TicketOutcome outcome;
    } cases[] = {
        {"success", true, 0, 200, good, TicketOutcome::Ok},
        {"host not resolved", false, 6, 0, "", TicketOutcome::NetworkFailure},
        {"no connection", false, 7, 0, "", TicketOutcome::NetworkFailure},
        {"receive failure", false, 56, 0, "", TicketOutcome::NetworkFailure},
        {"time-out is no network report", false, 28, 0, "", TicketOutcome::Failed},
        {"server error", true, 0, 502, good, TicketOutcome::Failed},
        {"empty body", true, 0, 200, "", TicketOutcome::Failed},
        {"not JSON", true, 0, 200, "<html>", TicketOutcome::Failed},
        {"ret not 200", true, 0, 200, R"({"ret":500,"msg":"busy","obj":{"token":"QR-1","imageUrl":"x"}})",
         TicketOutcome::Failed},
        {"empty token", true, 0, 200, R"({"ret":200,"obj":{"status":1,"token":"","imageUrl":"https://a/b"}})",
         TicketOutcome::Failed},
        {"no picture address", true, 0, 200, R"({"ret":200,"obj":{"status":1,"token":"QR-1"}})",
         TicketOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // No reply in the table contains this start value, so the checks for the Ok row pass just
        // when both outputs were really written.
        std::string token = "unchanged", image = "unchanged";
        EXPECT_EQ(qrcode::JudgeTicketReply(c.transferOk, c.curlCode, c.status, c.body, &token, &image),
                  c.outcome);
        if (c.outcome == TicketOutcome::Ok) {
            EXPECT_EQ(token, "QR-1");
            EXPECT_EQ(image, "https://sso.zarix.test/i/1");
        }
    }
}

// A poll reply ends in one of three ways. It is usable, it counts as a failed transfer (no
// transfer, an empty body or an HTTP error), or it arrived but is passed over with both flags
// false. The HTTP 500 row carries a confirmed status in its body and is still a failed transfer.
TEST(QrCodeRules, PollRepliesActOnlyOnAReadableSuccess) {
    struct Case {
        const char* label;
        bool transferOk;
        long status;
        std::string body;
        bool usable, transferFailed;
        // Compared for usable rows alone; the zeros in the other rows are fillers.
        int codeStatus;
    } cases[] = {
        {"confirmed", true, 200, R"({"ret":200,"obj":{"status":3,"fid":"TGT-9"}})", true, false, 3},
        {"transfer failed", false, 0, "", false, true, 0},
        {"empty body", true, 200, "", false, true, 0},
        {"HTTP 500", true, 500, R"({"ret":200,"obj":{"status":3}})", false, true, 0},
        {"unreadable", true, 200, "{", false, false, 0},
        {"ret not 200", true, 200, R"({"ret":404,"obj":{"status":3,"fid":"TGT-9"}})", false, false, 0},
        // A confirmation without a ticket to sign on with is passed over.
        {"confirmed, no ticket", true, 200, R"({"ret":200,"obj":{"status":3}})", false, false, 0},
        {"confirmed, empty ticket", true, 200, R"({"ret":200,"obj":{"status":3,"fid":""}})", false, false, 0},
        {"confirmed, null ticket", true, 200, R"({"ret":200,"obj":{"status":3,"fid":null}})", false, false,
         0},
        {"confirmed, numeric ticket", true, 200, R"({"ret":200,"obj":{"status":3,"fid":12345}})", false,
         false, 0},
        {"scanned, no ticket needed", true, 200, R"({"ret":200,"obj":{"status":2}})", true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qrcode::PollReply r = qrcode::JudgePollReply(c.transferOk, c.status, c.body);
        EXPECT_EQ(r.usable, c.usable);
        EXPECT_EQ(r.transferFailed, c.transferFailed);
        if (c.usable) {
            EXPECT_EQ(r.status, c.codeStatus);
        }
    }
    // The table does not look at the ticket itself, so this call checks that the fid of a
    // confirmed reply is handed on unchanged.
    EXPECT_EQ(qrcode::JudgePollReply(true, 200, R"({"ret":200,"obj":{"status":3,"fid":"TGT-9"}})").fid,
              "TGT-9");
}

// Renew gives out an id, and the id given out last owns the panel. Threads keep their own id and
// pass it with each call, which lets the state turn away an older thread without knowing anything
// else about it.
TEST(QrCodeRules, OnlyTheNewestCodeOwnsThePanelAndStopWakesItsSleep) {
    auto state = std::make_shared<qrcode::CQrCodeState>();
    const uint32_t first = state->Renew();
    state->SetToken(first, "QR-1");
    EXPECT_TRUE(state->Owns(first));
    // From here the first id is out of date, although nothing was told to its holder. It finds out
    // the next time it calls Owns, SetToken or Sleep.
    const uint32_t second = state->Renew();
    EXPECT_FALSE(state->Owns(first));
    EXPECT_EQ(state->Token(), "") << "a fresh code clears the token";
    state->SetToken(first, "QR-old");
    EXPECT_EQ(state->Token(), "") << "a thread that lost the panel stores no token";
    state->SetToken(second, "QR-2");
    EXPECT_EQ(state->Token(), "QR-2");
    // Sleep also tells whether the caller may go on. The first id has already lost the panel, so
    // the answer is false without the ten seconds being waited out.
    EXPECT_FALSE(state->Sleep(first, std::chrono::seconds(10))) << "returns at once";

    // Stop has to come from another thread because this one is about to block in Sleep. The 50 ms
    // let the sleep begin first, so that the test exercises waking a sleeper and not just refusing
    // a new sleep.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state->Stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(state->Sleep(second, std::chrono::seconds(10)));
    // The limit lies far from both outcomes: a woken sleep lasts about 50 ms, one that is not
    // woken lasts 10 seconds. A slow machine therefore does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The join comes before the Renew below, so Stop has finished and cannot end the renewed code.
    // A std::thread destroyed while still joinable would also terminate the program.
    stopper.join();
    // Stop takes the panel from the newest id too, even though no later code has replaced it.
    EXPECT_FALSE(state->Owns(second));
    EXPECT_TRUE(state->Owns(state->Renew())) << "a fresh code clears stop";

    EXPECT_FALSE(state->FetchRunning());
    {
        // Running marks a fetch for as long as it lives. The inner block ends its life, and the
        // flag falls back without an explicit call, so leaving a fetch early clears it as well.
        qrcode::CQrCodeState::Running running(state);
        EXPECT_TRUE(state->FetchRunning());
    }
    EXPECT_FALSE(state->FetchRunning());
}

// -------------------------------------------------------- web sign-on page

TEST(WebLoginRules, PageAddressAndUserAgent) {
    // The host comes from the build settings here as in the cases below, so the expectation
    // follows whichever settings the test is run with.
    EXPECT_EQ(weblogin::PageUrl(),
              Utf8ToWide("https://" + BuildSettings::Get("ssoHost") + "/login?pageType=qq"));
    // The two values differ and land in different places, w1 in the first tag and a2 in the
    // second, so swapping the arguments would show.
    EXPECT_EQ(weblogin::ExtendUserAgent(L"Mozilla/5.0 X", L"w1", L"a2"),
              L"Mozilla/5.0 X Zarix (zarix_w1) ZarixInfo (agent=a2)");
    EXPECT_EQ(weblogin::ExtendUserAgent(L"", L"w1", L"a2"), L"") << "an empty agent stays empty";
}

// The two functions are judged by different things. setUserInfo depends on the page that makes the
// call, which must match the sign-on service in scheme, host and port; OpenUrl depends on the
// address it is asked to open. That is why the cloud page opens even with an empty page address,
// while a foreign address is refused although the sign-on page asks for it.
TEST(WebLoginRules, WhatEachCallOfThePageDoes) {
    using weblogin::BridgeAction;
    const std::string sso = "https://" + BuildSettings::Get("ssoHost");
    const std::wstring user = LR"({"userId":"10001","nickname":"Demo","fid":"TGT-1","roleName":"admin"})";
    struct Case {
        const char* label;
        std::wstring name;
        std::vector<std::wstring> args;
        // The address of the page that makes the call. An empty one, before anything has loaded,
        // is refused for setUserInfo like a foreign host.
        std::string page;
        BridgeAction action;
    } cases[] = {
        {"user from the sign-on page",
         L"setUserInfo",
         {user},
         sso + "/login?pageType=qq",
         BridgeAction::Deliver},
        {"user from another host",
         L"setUserInfo",
         {user},
         "https://evil.example/login",
         BridgeAction::RefusedPage},
        {"user from another cloud host",
         L"setUserInfo",
         {user},
         "https://" + BuildSettings::Get("webHost") + "/",
         BridgeAction::RefusedPage},
        {"user over plain http",
         L"setUserInfo",
         {user},
         "http://" + BuildSettings::Get("ssoHost") + "/login",
         BridgeAction::RefusedPage},
        {"user from another port", L"setUserInfo", {user}, sso + ":8443/login", BridgeAction::RefusedPage},
        {"no page yet", L"setUserInfo", {user}, "", BridgeAction::RefusedPage},
        {"text that does not read", L"setUserInfo", {L"{not json"}, sso + "/login", BridgeAction::ParseError},
        {"no argument", L"setUserInfo", {}, sso + "/login", BridgeAction::ParseError},
        {"cloud page",
         L"OpenUrl",
         {Utf8ToWide("https://" + BuildSettings::Get("webHost") + "/register")},
         "",
         BridgeAction::OpenUrl},
        {"foreign https page", L"OpenUrl", {L"https://evil.example/"}, sso, BridgeAction::RefusedUrl},
        {"cloud host over http",
         L"OpenUrl",
         {Utf8ToWide("http://" + BuildSettings::Get("webHost") + "/")},
         sso,
         BridgeAction::RefusedUrl},
        {"file", L"OpenUrl", {L"file:///etc/passwd"}, sso, BridgeAction::RefusedUrl},
        {"custom scheme", L"OpenUrl", {L"zarix://run"}, sso, BridgeAction::RefusedUrl},
        {"nothing to open", L"OpenUrl", {}, sso, BridgeAction::RefusedUrl},
        {"page loaded", L"LoadLoginSuccess", {}, sso, BridgeAction::Nothing},
        {"unknown function", L"runThis", {L"x"}, sso, BridgeAction::Nothing},
        {"unknown id (empty name)", L"", {user}, sso, BridgeAction::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A call with too few arguments still has to give an answer: setUserInfo without one is a
        // ParseError, and OpenUrl without one is a RefusedUrl.
        weblogin::BridgeStep step = weblogin::OnScriptCall(c.name, c.args, c.page);
        EXPECT_EQ(step.action, c.action);
        if (c.action == BridgeAction::OpenUrl) {
            // The address is passed on exactly as the page gave it. The other actions say nothing
            // about step.url, so it is not compared for them.
            EXPECT_EQ(step.url, c.args[0]);
        }
    }
    weblogin::BridgeStep step = weblogin::OnScriptCall(L"setUserInfo", {user}, sso + "/login?pageType=qq");
    EXPECT_EQ(step.user.fid, "TGT-1");
    EXPECT_TRUE(weblogin::CanSignIn(step.user));
    // One field is emptied at a time, and the ticket is put back before the id is cleared, so each
    // refusal comes from a single missing field.
    step.user.fid.clear();
    EXPECT_FALSE(weblogin::CanSignIn(step.user)) << "no ticket";
    step.user.fid = "TGT-1";
    step.user.userId.clear();
    EXPECT_FALSE(weblogin::CanSignIn(step.user)) << "no id";
}
