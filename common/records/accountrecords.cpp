/*
 * Registers the members of UserInfo under their JSON keys and clears the sign-on part of the
 * record. AddProperty receives each member's address with a type code, so the code must match the
 * member's declared type.
 */
#include "common/records/accountrecords.h"

void UserInfo::SetProperties() {
    AddProperty("userId", JSON_FIELD_STRING, &userId);
    AddProperty("nickname", JSON_FIELD_STRING, &nickname);
    // This key differs from the one above only in case, and each fills its own member.
    AddProperty("nickName", JSON_FIELD_STRING, &nickName);
    AddProperty("headIcon", JSON_FIELD_STRING, &headIcon);
    AddProperty("fid", JSON_FIELD_STRING, &fid);
    AddProperty("roleName", JSON_FIELD_STRING, &roleName);
    AddProperty("userName", JSON_FIELD_STRING, &userName);
    AddProperty("companyId", JSON_FIELD_INT64, &companyId);
    AddProperty("ssoUserId", JSON_FIELD_INT64, &ssoUserId);
    AddProperty("companyAddr", JSON_FIELD_STRING, &companyAddr);
    AddProperty("companyDomain", JSON_FIELD_STRING, &companyDomain);
    AddProperty("companyEmail", JSON_FIELD_STRING, &companyEmail);
    AddProperty("companyName", JSON_FIELD_STRING, &companyName);
    AddProperty("companyNo", JSON_FIELD_STRING, &companyNo);
    AddProperty("companyPhone", JSON_FIELD_STRING, &companyPhone);
}

// Members are cleared one by one, so a new sign-on member needs its own line here.
void UserInfo::Reset() {
    userId.clear();
    nickname.clear();
    headIcon.clear();
    fid.clear();
    roleName.clear();
    userName.clear();
    companyId = 0;
    ssoUserId = 0;
}
