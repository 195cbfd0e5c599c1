// The current user: the one UserInfo record of the process, guarded by the
// user mutex.  Signed in means the record's fid (the sign-on ticket) is not
// empty.  Readers get copies; no operation here calls another one that
// takes the user mutex while holding it.
//
// Lock order: a token's mutex may be held while the user mutex is taken;
// the user mutex may be held while the local database takes its own.
#pragma once

#include <mutex>
#include <string>

#include "common/records/accountrecords.h"

struct UserSystemInfo;

class CUserInfo {
public:
    // The record itself.  Read or write it only while holding UserMutex().
    static UserInfo& GetInstance();
    static std::mutex& UserMutex();

    static UserInfo GetUserInfo();
    static std::string GetTgt();
    static bool IsLogin();
    // Signed in and the role is exactly "admin" / "member".
    static bool IsAdmin();
    static bool IsMember();
    // Signed in with an enterprise role.
    static bool IsCompanyLogin();
    // The role alone, without asking whether anyone is signed in: an
    // enterprise role is neither empty nor "null".
    static bool IsCompanyUser();
    static bool IsAdminRole();
    static bool IsMemberRole();

    // Makes the record current; with store also replaces the stored row of
    // the local database (in one transaction, so that the other process
    // never sees the table empty in between).
    static void SetUserInfo(const UserInfo& info, bool store);
    // Signs the process out: drops the account-service and print tokens,
    // empties the record and deletes the stored rows.
    static void ClearUserInfo();
    // As ClearUserInfo's record and rows part, but only while tgt is the
    // current ticket (checked and cleared under one hold of the user mutex).
    // False, changing nothing, when another ticket is current.
    static bool ClearUserInfoIf(const std::string& tgt);
};

// The signed-in user as the local database stores it, and back: the
// account id, ticket (fid as "tgc"), names, avatar, role and the company's
// id and texts.  The row's service-time and failure counters are left empty
// and read back into nothing; the record's nickName and ssoUserId are not
// stored.
UserSystemInfo RowFromUser(const UserInfo& info);
UserInfo UserFromRow(const UserSystemInfo& row);

// A copy of the current record when someone is signed in, else an empty one.
UserInfo GetLoginUserInfo();

// Whether a role text names an enterprise role.
bool IsEnterpriseRole(const std::string& roleName);
