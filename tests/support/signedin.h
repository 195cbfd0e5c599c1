// A signed-in account for a test that calls the local cloud: what a
// finished sign-on leaves in the program (the account's id, role and
// enterprise from the cloud, a fresh sign-on ticket), made the current user.
//
// Usage, in a test whose fixture runs the local cloud (LABEL cloud):
//   const UserInfo user = testsupport::SignInAs(Cloud(), "admin@zarixdemo");
//   ASSERT_FALSE(user.fid.empty());
// CloudAccount gives the same without making it current (for a test that
// stores the sign-in as an earlier run would have left it).
#ifndef ZARIX_TESTS_SUPPORT_SIGNEDIN_H
#define ZARIX_TESTS_SUPPORT_SIGNEDIN_H

#include <json/json.h>

#include <string>

#include "common/records/accountrecords.h"
#include "tests/support/localcloud.h"
#include "usersystem/ctoken.h"
#include "usersystem/userinfo.h"

namespace testsupport {

// The account of the local cloud named user with a fresh ticket, as the
// sign-in would fill it.  fid is empty when the cloud gave no ticket, userId
// when it has no such account.
inline UserInfo CloudAccount(const LocalCloud& cloud, const std::string& user) {
    UserInfo info;
    const Json::Value ticket = cloud.SignOn(user);
    if (ticket["tgt"].isString()) info.fid = ticket["tgt"].asString();
    const Json::Value state = cloud.State();
    for (const auto& id : state["accounts"].getMemberNames()) {
        const Json::Value& account = state["accounts"][id];
        if (account["userName"].asString() != user) continue;
        info.userId = id;
        info.userName = user;
        info.nickname = account["nickname"].asString().empty() ? user : account["nickname"].asString();
        info.roleName = account["roleName"].asString();
        info.companyId = account["companyId"].asInt64();
    }
    const Json::Value& company = state["companies"][std::to_string(info.companyId)];
    if (info.companyId != 0 && company.isObject()) info.companyName = company["companyName"].asString();
    return info;
}

// CloudAccount made the current user (not stored), with any print token of
// an earlier user forgotten.
inline UserInfo SignInAs(const LocalCloud& cloud, const std::string& user) {
    const UserInfo info = CloudAccount(cloud, user);
    CUserInfo::SetUserInfo(info, false);
    CPrintToken::GetInstance().Invalidate();
    return info;
}

}  // namespace testsupport

#endif
