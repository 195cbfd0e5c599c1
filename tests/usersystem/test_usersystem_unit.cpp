// What of the sign-on needs no network: the current user and its roles,
// storing and clearing the signed-in user, sign-outs that name their ticket,
// page parameters and encodings, and the sign-on tasks' queue rules.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/jsonobject.h"
#include "common/jsonstruct.h"
#include "common/md5.h"
#include "common/task/asynctask.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/hwid/hwid.h"
#include "tests/usersystem/usersystemtesthelpers.h"
#include "usersystem/login.h"
#include "usersystem/logintask.h"
#include "usersystem/ssohelpers.h"

using namespace ustest;

namespace {

// Gives each test a reset user system and a sink that records what CLoginUtil reports. The user,
// the database and CLoginUtil are process-wide, so a test that changes them without this fixture
// has to clean up itself.
class UserSystemUnit : public ::testing::Test {
protected:
    // The database is chosen once for the suite. The tests share it and rely on the reset in SetUp
    // to start without a stored row.
    static void SetUpTestSuite() { UsePrivateDatabase("usersystem-unit"); }
    void SetUp() override {
        ResetUserSystem();
        CLoginUtil::GetInstance().SetSink(&sink);
    }
    // The sink is a member and dies with the fixture, so CLoginUtil must let go of its pointer
    // here. Shutdown comes first, so that sign-out work still queued does not meet a sink that is
    // being taken away.
    void TearDown() override {
        CLoginUtil::GetInstance().Shutdown();
        CLoginUtil::GetInstance().SetSink(nullptr);
    }
    RecordingSink sink;
};

// One user and the answers expected for it. The fid is the ticket: admin, member and company need
// both a ticket and a fitting role, while companyRole looks at the role alone.
struct RoleCase {
    std::string fid;
    std::string role;
    bool admin, member, company, companyRole;
};

// The role texts "null" and "" count as no role, while an unknown one such as "Admin" still makes
// a company user, though neither an admin nor a member. With the role "admin" and no ticket, only
// IsCompanyUser stays true.
TEST_F(UserSystemUnit, RolesNeedASignOnAndExactNames) {
    const RoleCase cases[] = {
        {"TGT-1", "admin", true, false, true, true},   {"TGT-1", "member", false, true, true, true},
        {"TGT-1", "Admin", false, false, true, true},  // case matters
        {"TGT-1", "null", false, false, false, false}, {"TGT-1", "", false, false, false, false},
        {"", "admin", false, false, false, true},  // not signed in: the role alone still reads
    };
    for (const RoleCase& c : cases) {
        CUserInfo::SetUserInfo(MakeUser("7", c.fid, c.role), false);
        SCOPED_TRACE(c.role + "/" + c.fid);
        EXPECT_EQ(CUserInfo::IsLogin(), !c.fid.empty());
        EXPECT_EQ(CUserInfo::IsAdmin(), c.admin);
        EXPECT_EQ(CUserInfo::IsMember(), c.member);
        EXPECT_EQ(CUserInfo::IsCompanyLogin(), c.company);
        EXPECT_EQ(CUserInfo::IsCompanyUser(), c.companyRole);
    }
    // A filled record without a ticket counts as signed out.
    CUserInfo::SetUserInfo(MakeUser("7", "", "admin"), false);
    // The user id "7" was set just above, yet it comes back empty, because GetLoginUserInfo hides
    // the whole record until there is a ticket.
    EXPECT_TRUE(GetLoginUserInfo().userId.empty());
    CUserInfo::SetUserInfo(MakeUser("7", "TGT-9"), false);
    EXPECT_EQ(GetLoginUserInfo().userId, "7");
}

// The second argument of SetUserInfo decides whether the database is written as well as memory.
// The table holds one row at most, so a later user takes the place of the earlier one.
TEST_F(UserSystemUnit, StoringReplacesTheRowAndMemoryOnlyLeavesIt) {
    CPushDB& db = CPushDB::GetInstance();
    UserInfo first = MakeUser("100", "TGT-A", "admin");
    first.companyId = 77;
    first.companyName = "Zarix";
    CUserInfo::SetUserInfo(first, true);
    CUserInfo::SetUserInfo(MakeUser("200", "TGT-B"), true);
    EXPECT_EQ(db.SelectUserSystemTable(), 1);
    UserSystemInfo row = db.SelectUserSystemTable_tgc("");
    EXPECT_EQ(row.userID, "200");
    EXPECT_EQ(row.tgc, "TGT-B");
    // The first user had company 77 and the second has none. A zero here shows that the row was
    // replaced as a whole and not merged with old values.
    EXPECT_EQ(row.companyId, 0);

    CUserInfo::SetUserInfo(first, true);
    row = db.SelectUserSystemTable_tgc("");
    EXPECT_EQ(row.companyId, 77);
    EXPECT_EQ(row.companyName, "Zarix");
    EXPECT_EQ(row.roleName, "admin");

    // Memory and the table now differ on purpose: the current ticket is TGT-C while the row still
    // holds TGT-A from the last stored sign-on.
    CUserInfo::SetUserInfo(MakeUser("300", "TGT-C"), false);
    EXPECT_EQ(CUserInfo::GetTgt(), "TGT-C");
    EXPECT_EQ(db.SelectUserSystemTable_tgc("").tgc, "TGT-A");
}

// Converts a user to a row and back without touching the database. Each field set here has its own
// value, so two fields swapped in the mapping would show up in the comparison.
TEST(UserSystemRow, EveryStoredFieldComesBackAndTheRestStaysOut) {
    UserInfo user;
    user.userId = "41";
    user.fid = "TGT-41";
    user.nickname = "nick";
    user.nickName = "enterprise nick";
    user.headIcon = "https://img/41.png";
    user.roleName = "member";
    user.userName = "user41";
    user.ssoUserId = 9;
    user.companyId = 77;
    user.companyAddr = "addr";
    user.companyDomain = "domain";
    user.companyEmail = "mail";
    user.companyName = "Zarix";
    user.companyNo = "No.7";
    user.companyPhone = "phone";
    const UserSystemInfo row = RowFromUser(user);
    EXPECT_EQ(row.userID, "41");
    EXPECT_EQ(row.tgc, "TGT-41") << "the ticket is stored as the row's tgc";
    EXPECT_TRUE(row.serviceTime.empty());
    EXPECT_TRUE(row.heartbeatFailTimes.empty());

    UserInfo back = UserFromRow(row);
    EXPECT_TRUE(back.nickName.empty()) << "not stored";
    EXPECT_EQ(back.ssoUserId, 0) << "not stored";
    // The two fields that the row does not hold are copied back by hand, so the JSON comparison
    // below can differ only through a field that should have survived. A field newly added to
    // UserInfo needs a value above, or its loss would go unnoticed.
    back.nickName = user.nickName;
    back.ssoUserId = user.ssoUserId;
    EXPECT_EQ(back.fid, user.fid);
    EXPECT_EQ(back.companyId, user.companyId);
    EXPECT_EQ(back.ToJsonString(), user.ToJsonString());
}

TEST_F(UserSystemUnit, SignOutOfTheCurrentTicketClearsAndReports) {
    CUserInfo::SetUserInfo(MakeUser("100", "TGT-A"), true);
    CLoginUtil::GetInstance().LogoutAsync(L"bye");
    ASSERT_TRUE(sink.WaitFor(1));
    // Shutting down after the first report leaves no work that could add a second one, which makes
    // the exact count below reliable.
    CLoginUtil::GetInstance().Shutdown();
    auto calls = sink.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].signedIn);
    EXPECT_EQ(calls[0].message, L"bye");
    EXPECT_FALSE(CUserInfo::IsLogin());
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable(), 0);
}

// A sign-out that names a ticket acts only if that ticket is still the current one. Otherwise a
// late "expired" answer for TGT-OLD would throw out the user who has just signed in with TGT-NEW.
TEST_F(UserSystemUnit, LateSignOutOfAnOldTicketLeavesTheNewSignOn) {
    CUserInfo::SetUserInfo(MakeUser("100", "TGT-OLD"), true);
    CUserInfo::SetUserInfo(MakeUser("200", "TGT-NEW"), true);
    CLoginUtil::GetInstance().LogoutAsync(L"expired", "TGT-OLD");
    // The checks below expect that nothing happened, so the queued sign-out must be dealt with
    // first. Without this they could pass merely because it had not run yet.
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_EQ(CUserInfo::GetTgt(), "TGT-NEW");
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable_tgc("").tgc, "TGT-NEW");
    EXPECT_TRUE(sink.Calls().empty());

    CLogin login;
    // The same rule holds when the sign-out is called directly instead of through the queue, and
    // the false result tells the caller that nothing was signed out.
    EXPECT_FALSE(login.LogoutTicket(L"", "TGT-OLD"));
    EXPECT_TRUE(CUserInfo::IsLogin());
}

TEST_F(UserSystemUnit, SignedOutProcessLeavesTheStoredRowAlone) {
    // The other program stored its sign-on; this process never signed in.
    UserSystemInfo row;
    row.userID = "300";
    row.tgc = "TGT-OTHER";
    // The row is written straight to the table, past CUserInfo, so this process has no ticket in
    // memory while the table holds one. Deleting the row on sign-out would sign out the other
    // program too.
    ASSERT_TRUE(CPushDB::GetInstance().ReplaceUserSystemTable(row));
    CLoginUtil::GetInstance().LogoutAsync(L"bye");
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable_tgc("").tgc, "TGT-OTHER");
    EXPECT_TRUE(sink.Calls().empty());
}

TEST_F(UserSystemUnit, LoginByUserInfoStoresAndReports) {
    // The static callback and the CLoginUtil instance passed as its context carry the result to
    // the sink. The test does not wait, so the report must have arrived by the time
    // LoginByUserInfo returns.
    CLogin login(&CLoginUtil::OnLoginResult, &CLoginUtil::GetInstance());
    EXPECT_TRUE(login.LoginByUserInfo(MakeUser("55", "TGT-W", "member")));
    EXPECT_TRUE(CUserInfo::IsMember());
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable_tgc("").userID, "55");
    ASSERT_EQ(sink.Calls().size(), 1u);
    EXPECT_TRUE(sink.Calls()[0].signedIn);
}

// Six threads name the same ticket. The first sign-out to take effect clears TGT-A, and the others
// then find that it is no longer current, so the user is told once and not six times.
TEST_F(UserSystemUnit, ConcurrentSignOutsOfOneTicketReportOnce) {
    CUserInfo::SetUserInfo(MakeUser("100", "TGT-A"), true);
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([] { CLoginUtil::GetInstance().LogoutAsync(L"expired", "TGT-A"); });
    // Every caller must have made its request before the shutdown below, or a late one could fall
    // outside the count.
    for (auto& t : callers) t.join();
    CLoginUtil::GetInstance().Shutdown();
    EXPECT_EQ(sink.Calls().size(), 1u);
    EXPECT_FALSE(CUserInfo::IsLogin());
}

TEST_F(UserSystemUnit, TokensWithoutATicketAnswer401WithoutARequest) {
    // No signed-in user: a token asked for the current ticket answers 401
    // without any request.
    TokenInfo none = CPrintToken::GetInstance().GetToken("", true);
    EXPECT_EQ(none.ret, 401);
    EXPECT_TRUE(none.token.empty());
    EXPECT_EQ(CVipToken::GetInstance().GetToken("", false).ret, 401);
    // Without a token the remaining time is zero, not a negative number.
    EXPECT_EQ(CCloudToken::GetInstance().SecondsToExpiry(), 0);
    // Invalidate leaves a cache without a token as it is.
    CPrintToken::GetInstance().Invalidate();
    EXPECT_EQ(CPrintToken::GetInstance().Peek().ret, 401);
}

// Clears both memory and the stored row, as a sign-out does, but tells the sink nothing.
TEST_F(UserSystemUnit, ClearUserInfoSignsOutWithoutReport) {
    CUserInfo::SetUserInfo(MakeUser("100", "TGT-A", "member"), true);
    CUserInfo::ClearUserInfo();
    EXPECT_FALSE(CUserInfo::IsLogin());
    EXPECT_TRUE(CUserInfo::GetUserInfo().roleName.empty());
    EXPECT_EQ(CPushDB::GetInstance().SelectUserSystemTable(), 0);
    EXPECT_TRUE(sink.Calls().empty());
}

TEST_F(UserSystemUnit, AutoLoginWithNothingStoredReportsNothing) {
    CLogin login;
    EXPECT_FALSE(login.AutoLogin()) << "nothing stored";
    // Repeating needs an automatic sign-on that was started before. Here none was, so the call is
    // refused.
    EXPECT_FALSE(CLoginUtil::GetInstance().RepeatAutoLogin()) << "not started";
    EXPECT_TRUE(sink.Calls().empty());
}

TEST(UserSystemText, AppendParamsUseTheRightSeparatorAndEncodeValues) {
    // The calls run from the inside out. The agent comes first and gets "?" because the address
    // has no query yet; the product name and the uuid then find one and get "&".
    std::wstring plain = AppendUuidParam(
        AppendProductNameParam(AppendAgentParam(L"https://w.test/p", L"A1"), L"Zarix"), L"u-1");
    EXPECT_EQ(plain, L"https://w.test/p?agent=A1&productname=Zarix&uuid=u-1");
    EXPECT_EQ(AppendAgentParam(L"https://w.test/p?x=1", L"A"), L"https://w.test/p?x=1&agent=A");
    // A value with "&" stays one value.
    EXPECT_EQ(AppendAgentParam(L"https://w.test/", L"a&b=c d"), L"https://w.test/?agent=a%26b%3Dc%20d");
    // The value is encoded byte by byte from its UTF-8 form, so this single character becomes the
    // three bytes E4 B8 AD.
    EXPECT_EQ(AppendTokenParam(L"https://w.test/", L"中"), L"https://w.test/?token=%E4%B8%AD");
}

// A program that no installer set up (no channel code beside it, no install
// identifier in the registry) still gives its pages a channel and this
// computer's identifier, never a marker text or nothing.
TEST(UserSystemText, PagesCarryTheBuildsChannelAndTheComputersIdWithoutAnInstaller) {
    testsupport::TempDir program, registry, hardware;
    // Registry and hardware lookups are pointed at empty temporary folders, so the result does not
    // depend on the computer that runs the test.
    testsupport::ScopedEnv registryRoot("ZARIX_REGISTRY_ROOT", registry.path());
    testsupport::ScopedEnv hardwareRoot("ZARIX_HWID_ROOT", hardware.path());
    std::filesystem::create_directories(hardware / "etc");
    std::ofstream(hardware / "etc/machine-id") << "0123456789abcdef0123456789abcdef\n";
    CUtility::SetProgramDirForTest(Utf8ToWide(program.path()));
    // The device identifier is kept once found, so one read by an earlier test has to be dropped
    // before the new folders can count.
    CAppContext::GetInstance().ResetDeviceUuidForTest();

    WebPageParams params = CLoginUtil::InstallationParams();
    EXPECT_EQ(params.agent, Utf8ToWide(BuildSettings::Get("agent")));
    EXPECT_EQ(params.agent, L"official");
    EXPECT_EQ(params.uuid, Utf8ToWide(platform::HardwareInfo::ProductUuid()));
    // A UUID in its usual text form has 32 hex digits and four hyphens, which makes 36 characters.
    EXPECT_EQ(params.uuid.size(), 36u);

    // What an installer leaves wins.
    std::ofstream(program / "Config.ini") << "[Config]\nag=" << Base64Encode(std::string("shop7")) << "\n";
    // No reset follows this write. An identifier taken from the hardware by the first call must
    // therefore give way as soon as the registry holds one.
    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, L"Software\\Zarix Software", L"UUID", L"inst-1"));
    params = CLoginUtil::InstallationParams();
    EXPECT_EQ(params.agent, L"shop7");
    EXPECT_EQ(params.uuid, L"inst-1");

    // The program folder and the kept identifier outlive this test, while the temporary folders do
    // not, so both are put back for the tests that follow.
    CUtility::SetProgramDirForTest(L"");
    CAppContext::GetInstance().ResetDeviceUuidForTest();
}

TEST(UserSystemText, MalformedRepliesAreRefusedNotThrown) {
    ResObjStruct<UserInfo> reply;
    // An array where a number belongs is a conversion error of the mapping.
    EXPECT_FALSE(usersystem::ParseReply(reply, R"({"code":0,"data":{"ssoUserId":[1]}})"));
    EXPECT_FALSE(usersystem::ParseReply(reply, "<html>"));
    // The same reply object is used again after two failures, so a refused text must not keep the
    // next good one from being read.
    EXPECT_TRUE(usersystem::ParseReply(reply, R"({"code":0,"data":{"userId":"5"}})"));
    EXPECT_EQ(reply.data.userId, "5");
}

TEST(UserSystemText, TicketsEndWithTheSignOnHost) {
    const std::string host = BuildSettings::Get("ssoHost");
    // An empty host would make the cases below meaningless, since every text ends with the empty
    // text, and substr(1) on it would throw.
    ASSERT_FALSE(host.empty());
    EXPECT_TRUE(CCreateToken::TokenAvailable("ST-1-abc-" + host));
    EXPECT_FALSE(CCreateToken::TokenAvailable("ST-1-abc-" + host + "x"));
    // This text is one character shorter than the host. The check has to compare lengths before it
    // looks at the end, or the start position would fall below zero.
    EXPECT_FALSE(CCreateToken::TokenAvailable(host.substr(1)));
    EXPECT_FALSE(CCreateToken::TokenAvailable(""));
}

// PostTask answers with an id of zero or more, or with -1 when the queue refuses the task. What
// counts is the kind of task already queued: the second phone code task is refused although its
// argument differs.
TEST(SignOnTasks, QueueRules) {
    CAsyncTask queue;
    queue.SetShutdownWait(1, 10);
    EXPECT_GE(queue.PostTask(new CPhoneCodeTask(nullptr, L"1"), false), 0);
    EXPECT_EQ(queue.PostTask(new CPhoneCodeTask(nullptr, L"2"), false), -1);
    EXPECT_GE(queue.PostTask(new CProlongTGTTask(nullptr), false), 0);
    EXPECT_EQ(queue.PostTask(new CProlongTGTTask(nullptr), false), -1);
    // The watches refuse a second one only while the first runs.
    EXPECT_GE(queue.PostTask(new CListenLoginThread(nullptr), false), 0);
    EXPECT_GE(queue.PostTask(new CListenLoginThread(nullptr), false), 0);
    EXPECT_GE(queue.PostTask(new CPollStaticThread(nullptr), false), 0);
    EXPECT_GE(queue.PostTask(new CPollStaticThread(nullptr), false), 0);
}

TEST(SignOnTasks, NextDayIsLocalMidnight) {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    t.tm_hour = 23;
    t.tm_min = 55;
    t.tm_sec = 0;
    // With -1, mktime works out for itself whether summer time applies. The flag left from the
    // current time could be wrong for 23:55 on a day when the clock changes, and the result would
    // be an hour off.
    t.tm_isdst = -1;
    time_t fiveBefore = mktime(&t);
    // From 23:55:00 to midnight is five minutes, so 5 * 60 = 300.
    EXPECT_EQ(CPollStaticThread::SecondsToNextDay(fiveBefore), 300);
    t.tm_hour = 0;
    t.tm_min = 0;
    t.tm_sec = 1;
    // The first mktime call filled in the flag again, so it has to be cleared once more for the
    // new hour.
    t.tm_isdst = -1;
    // One second after midnight, 86400 - 1 = 86399 seconds remain. A clock change moves that by an
    // hour either way, to 82799 or 89999, and the bounds below allow for both.
    int64_t justAfter = CPollStaticThread::SecondsToNextDay(mktime(&t));
    EXPECT_GE(justAfter, 82799);  // a day less one second, give or take a clock change
    EXPECT_LE(justAfter, 90000);
}

// Sends every few milliseconds instead of daily.
class FastPollStatic : public CPollStaticThread {
public:
    FastPollStatic() : CPollStaticThread(nullptr) {}

protected:
    // Only the wait is replaced, so the test still runs the loop, the reporting and the cancelling
    // of the real class.
    int64_t NextWaitMs() override { return 20; }
};

TEST(SignOnTasks, DailyUsageEventCarriesTheUserAndStopsOnCancel) {
    std::mutex m;
    std::vector<std::pair<std::wstring, std::wstring>> events;
    // The reporter is called from the queue's thread while the test reads the list, so both sides
    // take the lock.
    CPollStaticThread::SetUsageReporter([&](const std::wstring& e, const std::wstring& u) {
        std::lock_guard<std::mutex> lock(m);
        events.emplace_back(e, u);
    });
    UsePrivateDatabase("usersystem-poll");
    CUserInfo::SetUserInfo(MakeUser("4242", "TGT-P"), false);
    {
        // The queue lives in its own block, so it is gone before the reporter is removed below and
        // no task can still be calling it.
        CAsyncTask queue;
        int id = queue.PostTask(new FastPollStatic(), true);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(m);
            // Two events show that the task repeats; one alone could come from a task that sends
            // once and ends.
            return events.size() >= 2;
        }));
        auto start = std::chrono::steady_clock::now();
        queue.Cancel(id, true);
        // Cancelling must also end the wait between two sends. The real wait can last most of a
        // day, and a task that slept through it would hold up the program's exit.
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }, std::chrono::seconds(2)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // The reporter refers to the local list and lock, so it must not stay registered after this
    // test returns.
    CPollStaticThread::SetUsageReporter(nullptr);
    // This test has no fixture to clean up after it, so the user is signed out by hand.
    CUserInfo::SetUserInfo(UserInfo(), false);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(events[0].first, L"100001");
    EXPECT_EQ(events[0].second, L"4242");
}

}  // namespace
