/*
 * Keeps the signed-in user in memory and mirrors it to a table of the local database. Each simple
 * query locks the user mutex for one read, and the combined ones chain two such queries.
 * SetUserInfo and the two clearing functions hold that mutex across both the record and the table,
 * so within the process their changes do not interleave. Memory leads: a database failure is only
 * logged, and the record changes all the same. UserFromRow merely converts a row; making it
 * current takes a SetUserInfo call.
 */
#include "usersystem/userinfo.h"

#include "common/sqlite/pushdb.h"
#include "platform/soui/core/slog.h"
#include "usersystem/ctoken.h"

UserInfo& CUserInfo::GetInstance() {
    static UserInfo user;
    return user;
}

std::mutex& CUserInfo::UserMutex() {
    static std::mutex mutex;
    return mutex;
}

bool IsEnterpriseRole(const std::string& roleName) {
    return !roleName.empty() && roleName != "null";
}

UserInfo CUserInfo::GetUserInfo() {
    // The return value is copied before the lock is released, so the caller's copy is never
    // half-updated.
    std::lock_guard<std::mutex> lock(UserMutex());
    return GetInstance();
}

std::string CUserInfo::GetTgt() {
    std::lock_guard<std::mutex> lock(UserMutex());
    return GetInstance().fid;
}

bool CUserInfo::IsLogin() {
    return !GetUserInfo().fid.empty();
}

bool CUserInfo::IsAdmin() {
    // Each check locks for itself. The mutex is not recursive, so calling this while holding it
    // would deadlock.
    return IsLogin() && IsAdminRole();
}

bool CUserInfo::IsMember() {
    return IsLogin() && IsMemberRole();
}

bool CUserInfo::IsCompanyLogin() {
    return IsLogin() && IsCompanyUser();
}

bool CUserInfo::IsCompanyUser() {
    std::lock_guard<std::mutex> lock(UserMutex());
    return IsEnterpriseRole(GetInstance().roleName);
}

bool CUserInfo::IsAdminRole() {
    std::lock_guard<std::mutex> lock(UserMutex());
    return GetInstance().roleName == "admin";
}

bool CUserInfo::IsMemberRole() {
    std::lock_guard<std::mutex> lock(UserMutex());
    return GetInstance().roleName == "member";
}

namespace {

// The members a stored row and the record share, each pair once, so that
// both directions stay in step.
template <class Visit>
void ForEachStoredField(Visit visit) {
    visit(&UserInfo::userId, &UserSystemInfo::userID);
    visit(&UserInfo::fid, &UserSystemInfo::tgc);
    visit(&UserInfo::nickname, &UserSystemInfo::nickname);
    visit(&UserInfo::headIcon, &UserSystemInfo::headIcon);
    visit(&UserInfo::roleName, &UserSystemInfo::roleName);
    visit(&UserInfo::userName, &UserSystemInfo::userName);
    visit(&UserInfo::companyId, &UserSystemInfo::companyId);
    visit(&UserInfo::companyAddr, &UserSystemInfo::companyAddr);
    visit(&UserInfo::companyDomain, &UserSystemInfo::companyDomain);
    visit(&UserInfo::companyEmail, &UserSystemInfo::companyEmail);
    visit(&UserInfo::companyName, &UserSystemInfo::companyName);
    visit(&UserInfo::companyNo, &UserSystemInfo::companyNo);
    visit(&UserInfo::companyPhone, &UserSystemInfo::companyPhone);
}

// The database is loaded first: a process that signs out before it has read
// the table still removes the stored rows.
void DeleteStoredRows() {
    CPushDB& db = CPushDB::GetInstance();
    if (!db.Load() || !db.DeleteUserSystemTableAll())
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CUserInfo the stored user rows were not deleted");
}

}  // namespace

UserSystemInfo RowFromUser(const UserInfo& info) {
    UserSystemInfo row;
    // The generic lambda is instantiated per pair, so each assignment uses that pair's own types;
    // the second visit, for example, copies info.fid into row.tgc.
    ForEachStoredField([&](auto userField, auto rowField) { row.*rowField = info.*userField; });
    return row;
}

UserInfo UserFromRow(const UserSystemInfo& row) {
    UserInfo info;
    ForEachStoredField([&](auto userField, auto rowField) { info.*userField = row.*rowField; });
    return info;
}

void CUserInfo::SetUserInfo(const UserInfo& info, bool store) {
    std::lock_guard<std::mutex> lock(UserMutex());
    if (store) {
        // The old rows go and the new one comes in one transaction, so that
        // the other program never reads the table empty in between.
        CPushDB& db = CPushDB::GetInstance();
        // The count only decides whether these two lines are logged; the replacement below runs
        // either way.
        if (db.SelectUserSystemTable() > 0) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "SaveTGCAndUserInfo::DeleteTGCReg()");
            ZLOG(SOUI::LOG_LEVEL_WARN, "SaveTGCAndUserInfo::DeleteUserSystemTableAll()");
        }
        ZLOG(SOUI::LOG_LEVEL_WARN, "CPushDB::GetInstance()->InstallUserSystemTable(info)");
        if (!db.ReplaceUserSystemTable(RowFromUser(info)))
            ZLOG(SOUI::LOG_LEVEL_ERROR, "CUserInfo::SetUserInfo the signed-in user was not stored");
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "SetUserInfo(userinfo.userId, userinfo.nickname, userinfo.headIcon, userinfo.tgc, "
             "userinfo.roleName, "
             "userinfo.userName)");
    }
    GetInstance() = info;
}

void CUserInfo::ClearUserInfo() {
    // Tokens go before the user mutex is taken, because the lock order puts a token's mutex first.
    CVipToken::GetInstance().Invalidate();
    CPrintToken::GetInstance().Invalidate();
    std::lock_guard<std::mutex> lock(UserMutex());
    GetInstance().Reset();
    DeleteStoredRows();
}

bool CUserInfo::ClearUserInfoIf(const std::string& tgt) {
    std::lock_guard<std::mutex> lock(UserMutex());
    // An empty tgt matches when nobody is signed in: the stored rows are then deleted and the
    // result is true. Tokens are left alone here.
    if (GetInstance().fid != tgt) return false;
    GetInstance().Reset();
    DeleteStoredRows();
    return true;
}

UserInfo GetLoginUserInfo() {
    UserInfo copy = CUserInfo::GetUserInfo();
    // Test and result use the same copy, so a sign-out in between cannot mix two states. A record
    // without a ticket comes back wholly empty, even if other members are set.
    return copy.fid.empty() ? UserInfo() : copy;
}
