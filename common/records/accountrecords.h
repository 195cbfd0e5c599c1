// Account records: the profile of a user account (UserInfo), the user that
// the web sign-on page hands over (WebUserInfoStruct), the two records of
// the QR-code sign-on (WeixinTicketStruct, WeixinloginStruct) and the plain
// result of a sign-on operation (LoginResult).
#pragma once

#include <cstdint>
#include <string>

#include "common/jsonstruct.h"
#include "platform/soui/core/sstring.h"

class UserInfo : public CJsonObject {
public:
    ZARIX_RECORD(UserInfo)

    void SetProperties() override;

    // Signs the record out: empties userId, nickname, headIcon, fid,
    // roleName and userName and zeroes companyId and ssoUserId.  nickName and
    // the six company texts keep their values.
    void Reset();

    std::string userId;    // account id; empty when nobody is signed in
    std::string nickname;  // display name
    // Display name as the enterprise cloud spells its key; a member of its
    // own, copied into nickname by the enterprise sign-on.
    std::string nickName;
    std::string headIcon;  // avatar image address
    std::string fid;       // sign-on ticket; empty means signed out
    std::string roleName;  // "" personal account, "admin" or "member"
    std::string userName;
    int64_t ssoUserId = 0;  // enterprise user id
    int64_t companyId = 0;  // enterprise id
    std::string companyAddr;
    std::string companyDomain;
    std::string companyEmail;
    std::string companyName;
    std::string companyNo;
    std::string companyPhone;
};

// The user record of the web sign-on page.
class WebUserInfoStruct : public CJsonObject {
public:
    ZARIX_RECORD(WebUserInfoStruct)

    void SetProperties() override {
        AddProperty("userId", JSON_FIELD_STRING, &userId);
        AddProperty("nickname", JSON_FIELD_STRING, &nickname);
        AddProperty("headIcon", JSON_FIELD_STRING, &headIcon);
        AddProperty("fid", JSON_FIELD_STRING, &fid);
        AddProperty("roleName", JSON_FIELD_STRING, &roleName);
        AddProperty("userName", JSON_FIELD_STRING, &userName);
    }

    std::string userId;
    std::string nickname;
    std::string headIcon;
    std::string fid;
    std::string roleName;
    std::string userName;
};

// The QR ticket of the mini-program sign-on.
class WeixinTicketStruct : public CJsonObject {
public:
    ZARIX_RECORD(WeixinTicketStruct)

    void SetProperties() override {
        AddProperty("status", JSON_FIELD_INT, &status);
        AddProperty("token", JSON_FIELD_STRING, &token);
        AddProperty("imageUrl", JSON_FIELD_SSTRING, &imageUrl);
        AddProperty("expireAt", JSON_FIELD_INT64, &expireAt);
    }

    int32_t status = 0;
    std::string token;
    SOUI::SStringW imageUrl;  // the QR-code image to show
    int64_t expireAt = 0;
};

// Sign-on states of a QR code as the login window polls them.
enum WeixinLoginStatus : int {
    WEIXIN_LOGIN_CONFIRMED = 3,  // fid carries the sign-on ticket
};

// The state of a QR-code sign-on.
class WeixinloginStruct : public CJsonObject {
public:
    ZARIX_RECORD(WeixinloginStruct)

    void SetProperties() override {
        AddProperty("status", JSON_FIELD_INT, &status);
        AddProperty("fid", JSON_FIELD_STRING, &fid);
    }

    int32_t status = 0;  // 1 to 5; WEIXIN_LOGIN_CONFIRMED means signed on
    std::string fid;
};

// What a sign-on operation reports to its caller.  Not a JSON record.
struct LoginResult {
    LoginResult() = default;
    explicit LoginResult(int32_t resultKind) : kind(resultKind) {}

    bool success = false;
    int32_t code = 0;
    int32_t kind = 0;  // which operation reports (set by the builder)
    std::wstring message;
};
