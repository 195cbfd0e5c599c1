/*
 * Runs the account's background work on pool threads. Each looping task sleeps in WaitNext before
 * each round and leaves its loop once that answers false, so nothing is done right at start. The
 * ticket extension and the sign-on watch read the stored row from CPushDB afresh each round, and
 * hand sign-outs to CLoginUtil together with the ticket they looked at. The usage event and the
 * SMS-code request stand apart from that row.
 */
#include "usersystem/logintask.h"

#include <cstdint>
#include <mutex>

#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/soui/core/slog.h"
#include "usersystem/login.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

// ---------------------------------------------------------------- CProlongTGTTask

CProlongTGTTask::CProlongTGTTask(ITaskSink* sink, int periodMs)
    : CLoopingTask(sink, 0, false), m_periodMs(periodMs) {
    SetType(kType);
}

bool CProlongTGTTask::Run() {
    while (WaitNext(m_periodMs)) ExtendOnce();
    return true;
}

void CProlongTGTTask::ExtendOnce() {
    UserSystemInfo row = CPushDB::GetInstance().SelectUserSystemTable_tgc(std::string());
    if (row.tgc.empty()) return;
    std::string obj;
    // Asks the service directly, without the 48-hour check that ProlongTgtEx makes, so a round
    // with a stored ticket always sends a request.
    switch (CLogin::RequestTgtExtension(row.tgc, &obj)) {
        case TgtExtension::Extended:
            CPushDB::GetInstance().UpdateUserSystemTable(row.userID, obj);
            break;
        case TgtExtension::Refused:
            // Names the refused ticket, so a sign-on that replaced it during the request is not
            // ended.
            CLoginUtil::GetInstance().LogoutAsync(std::wstring(), row.tgc);
            break;
        default:
            break;  // asked again next round
    }
}

// ---------------------------------------------------------------- CListenLoginThread

CListenLoginThread::CListenLoginThread(ITaskSink* sink, int periodMs)
    : CLoopingTask(sink, 0, false), m_periodMs(periodMs) {
    SetType(kType);
}

bool CListenLoginThread::Run() {
    constexpr int kConfirmMs = 100;
    while (WaitNext(m_periodMs)) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "CPollingThread Start");
        UserInfo user = CUserInfo::GetUserInfo();
        if (user.fid.empty()) {
            UserSystemInfo row = CPushDB::GetInstance().SelectUserSystemTable_tgc(std::string());
            if (row.tgc.empty()) continue;
            // The other program signed in.
            if (!WaitNext(kConfirmMs)) break;
            // A sign-on of this process may have completed during the pause; restoring the stored
            // one over it would be wrong.
            if (CUserInfo::IsLogin()) continue;
            CLoginUtil::GetInstance().AutoLogin();
            ZLOG(SOUI::LOG_LEVEL_WARN,
                 "CPollingThread::Run DllLogin(usInfo) "
                 "userId=%s,headIcon=%s,nickname=%s,roleName=%s,userName=%s",
                 row.userID.c_str(), row.headIcon.c_str(), row.nickname.c_str(), row.roleName.c_str(),
                 row.userName.c_str());
        } else {
            CPushDB& db = CPushDB::GetInstance();
            if (!db.SelectUserSystemTable_tgc(std::string()).tgc.empty()) continue;
            if (!WaitNext(kConfirmMs)) break;
            // A ticket that is back within 100 ms means the row was only briefly empty, and the
            // sign-on stays.
            if (!db.SelectUserSystemTable_tgc(std::string()).tgc.empty()) continue;
            // The other program signed out: so does this one, for the ticket
            // it held when it looked.
            CLoginUtil::GetInstance().LogoutAsync(std::wstring(), user.fid);
        }
    }
    return true;
}

// ---------------------------------------------------------------- CPollStaticThread

namespace {

std::mutex g_reporterMutex;
CPollStaticThread::UsageReporter g_reporter;

}  // namespace

void CPollStaticThread::SetUsageReporter(UsageReporter reporter) {
    std::lock_guard<std::mutex> lock(g_reporterMutex);
    g_reporter = std::move(reporter);
}

CPollStaticThread::CPollStaticThread(ITaskSink* sink) : CLoopingTask(sink, 0, false) {
    SetType(kType);
}

// mktime normalises the raised day (32 January becomes 1 February), and tm_isdst -1 lets it work
// out daylight saving for that midnight. At 23:50:00 the result is 600. The limit of 90000 is a
// 25-hour day; anything outside the range falls back to 24 hours.
int64_t CPollStaticThread::SecondsToNextDay(time_t now) {
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_mday += 1;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    time_t next = mktime(&local);
    int64_t seconds = static_cast<int64_t>(next) - static_cast<int64_t>(now);
    if (next == static_cast<time_t>(-1) || seconds <= 0 || seconds > 90000) return 86400;
    return seconds;
}

// Computed anew from the clock each round, so delays don't add up: at 23:50:00 it gives (600 +
// 300) * 1000 = 900000. The largest value, 90300000, fits the int that Run casts it to.
int64_t CPollStaticThread::NextWaitMs() {
    return (SecondsToNextDay(time(nullptr)) + 300) * 1000;
}

void CPollStaticThread::ReportOnce() {
    std::wstring userId = Utf8ToWide(GetLoginUserInfo().userId);
    UsageReporter reporter;
    {
        // Only the copy is made under the lock; the reporter runs outside it and may itself call
        // SetUsageReporter without deadlock.
        std::lock_guard<std::mutex> lock(g_reporterMutex);
        reporter = g_reporter;
    }
    if (reporter) {
        reporter(L"100001", userId);
    } else {
        CUtility::ReportUsage(SOUI::SStringW(L"100001"), SOUI::SStringW(userId));
    }
}

bool CPollStaticThread::Run() {
    for (;;) {
        if (!WaitNext(static_cast<int>(NextWaitMs()))) break;
        ZLOG(SOUI::LOG_LEVEL_INFO, "CPollStaticThread Start");
        ReportOnce();
    }
    return true;
}

// ---------------------------------------------------------------- CPhoneCodeTask

CPhoneCodeTask::CPhoneCodeTask(ITaskSink* sink, const std::wstring& phone) : CTask(sink, 0), m_phone(phone) {
    SetType(kType);
}

bool CPhoneCodeTask::Run() {
    const int result = CLogin::GetPhoneCode(m_phone);
    // The number itself travels in the data pointer's place.
    ReportResult(*this, result == 200 ? 0 : 1, NumberInPlace{result});
    // True even when the request failed: the failure reaches the sink only through the report, for
    // example code 1 with data 404.
    return true;
}
