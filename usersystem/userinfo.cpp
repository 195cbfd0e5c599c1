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

UserSystemInfo RowFromUser(const UserInfo& info) {
    UserSystemInfo row;
    row.userID = info.userId;
    row.nickname = info.nickname;
    row.headIcon = info.headIcon;
    row.tgc = info.fid;
    row.roleName = info.roleName;
    row.userName = info.userName;
    row.companyId = info.companyId;
    row.companyAddr = info.companyAddr;
    row.companyDomain = info.companyDomain;
    row.companyEmail = info.companyEmail;
    row.companyName = info.companyName;
    row.companyNo = info.companyNo;
    row.companyPhone = info.companyPhone;
    return row;
}

// The database is loaded first: a process that signs out before it has read
// the table still removes the stored rows.
void DeleteStoredRows() {
    CPushDB& db = CPushDB::GetInstance();
    if (!db.Load() || !db.DeleteUserSystemTableAll())
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CUserInfo the stored user rows were not deleted");
}

}  // namespace

void CUserInfo::SetUserInfo(const UserInfo& info, bool store) {
    std::lock_guard<std::mutex> lock(UserMutex());
    if (store) {
        // The old rows go and the new one comes in one transaction, so that
        // the other program never reads the table empty in between.
        CPushDB& db = CPushDB::GetInstance();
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
    CVipToken::GetInstance().Invalidate();
    CPrintToken::GetInstance().Invalidate();
    std::lock_guard<std::mutex> lock(UserMutex());
    GetInstance().Reset();
    DeleteStoredRows();
}

bool CUserInfo::ClearUserInfoIf(const std::string& tgt) {
    std::lock_guard<std::mutex> lock(UserMutex());
    if (GetInstance().fid != tgt) return false;
    GetInstance().Reset();
    DeleteStoredRows();
    return true;
}

UserInfo GetLoginUserInfo() {
    UserInfo copy = CUserInfo::GetUserInfo();
    return copy.fid.empty() ? UserInfo() : copy;
}
