#include "usersystem/login.h"

#include <exception>
#include <utility>

#include "common/buildsettings.h"
#include "common/http/libcurlclient.h"
#include "common/jsonobject.h"
#include "common/jsonstruct.h"
#include "common/md5.h"
#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/stranslator.h"
#include "usersystem/ctoken.h"
#include "usersystem/ssohelpers.h"
#include "usersystem/userinfo.h"

using usersystem::IsUnreachable;
using usersystem::ParseReply;
using usersystem::ServiceUrl;

namespace {

constexpr const char* kFormContentType = "application/x-www-form-urlencoded;charset=UTF-8";
constexpr int64_t kExtensionInterval = 172800000;  // 48 hours in ms

std::wstring ExpiredText() {
    return SOUI::TR(L"The authorization information has expired. Please log in again").c_str();
}

enum class ProfileService { Account, Enterprise };

// The profile fetch of both services: a token for the ticket, the profile
// request, and up to three token renewals when the service calls the token
// not valid (2002).  Answers 0 with reply->data filled, or the failure code.
// name: the operation the log lines name ("AutoVipLogin" for both storing
// sign-ons, "UpdateCloudInfo" for the enterprise profile alone).  The ticket,
// the token and the profile body are secrets: their lengths stand in their
// place in the log lines.
int FetchProfile(ProfileService service, const char* name, const std::string& tgt,
                 ResObjStruct<UserInfo>* reply, int* tokenRet) {
    IToken& token = service == ProfileService::Account ? static_cast<IToken&>(CVipToken::GetInstance())
                                                       : static_cast<IToken&>(CCloudToken::GetInstance());
    for (int renewals = 0;; ++renewals) {
        TokenInfo info = token.GetToken(tgt, true);
        if (tokenRet) *tokenRet = info.ret;
        if (info.ret != 0 || info.token.empty()) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::%s token.empty() ret = %d tgt=[%zu bytes]", name, info.ret,
                 info.tgt.size());
            return 402;
        }
        CLibCurlClient client(usersystem::CloudHttpOptions());
        bool ok;
        if (service == ProfileService::Account) {
            ok = client.Get(
                ServiceUrl("accountHost", "/v2/autoLogin?platform=pc&token=" + UrlEncode(info.token)));
        } else {
            client.AddHeader("X-Token", info.token);
            ok = client.Get(ServiceUrl("enterpriseHost", "/v1/api/enterpriseUser/getCurrentUserInfo"));
        }
        long status = client.GetResponseCode();
        if (!ok || status != 200) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::%s StatusCode = %ld", name, status);
            return status <= 0 ? 404 : static_cast<int>(status);
        }
        const std::string& body = client.GetResponse();
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::%s response = [%zu bytes]", name, body.size());
        if (body.empty()) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "CAutoLogin::%s End2", name);
            return -1;
        }
        // Invalid UTF-8 becomes replacement characters before it is read.
        if (!ParseReply(*reply, WideToUtf8(Utf8ToWide(body)))) return -1;
        if (reply->ret == 2002) {
            if (renewals == 3) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "CAutoLogin::%s End2", name);
                return -1;
            }
            token.Invalidate();
            continue;
        }
        if (reply->ret != 0) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "CAutoLogin::%s End2", name);
            return -1;
        }
        return 0;
    }
}

}  // namespace

void CLogin::Report(const LoginResult& result) const {
    if (m_callback) m_callback(result, m_context);
}

bool CLogin::Login(const std::wstring& user, const std::wstring& password, bool enterprise, bool code) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::RunLogin Begin");
    LoginResult result(LOGIN_PASSWORD);
    std::string path = "/v1/tickets";
    if (enterprise && code) {
        path += "?zarixSign=" + UrlEncode(BuildSettings::Get("enterpriseQueryKey2"));
        result.kind = LOGIN_COMPANY_CODE;
    } else if (enterprise) {
        path += "?zarixSign=" + UrlEncode(BuildSettings::Get("enterpriseQueryKey1"));
    }
    std::string body = "username=" + FormUrlEncode(WideToUtf8(user)) +
                       "&password=" + FormUrlEncode(WideToUtf8(password)) + "&customError=";
    CLibCurlClient client(usersystem::CloudHttpOptions());
    client.AddHeader("content-type", kFormContentType);
    bool ok = client.Post(ServiceUrl("ssoHost", path), body);
    long status = client.GetResponseCode();
    result.code = IsUnreachable(client.GetLastCode()) ? 404 : static_cast<int>(status);
    if (ok && status == 201) {
        std::string tgt = client.GetResponse();
        if (tgt.empty()) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::Login(SStringT strUser, SStringT strPassword) tgt empty");
            result.code = 201;
            Report(result);
            return false;
        }
        int step = enterprise ? AutoCloudLogin(tgt) : AutoVipLogin(tgt);
        result.code = step;
        result.success = step == 0;
        Report(result);
        return result.success;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "Login(SStringT strUser, SStringT strPassword) StatusCode = %ld", status);
    // A 201 broken off midway would carry part of a ticket: its length only.
    if (status == 201)
        ZLOG(SOUI::LOG_LEVEL_WARN, "Login(SStringT strUser, SStringT strPassword) GetRespons = [%zu bytes]",
             client.GetResponse().size());
    else
        ZLOG(SOUI::LOG_LEVEL_WARN, "Login(SStringT strUser, SStringT strPassword) GetRespons = %s",
             client.GetResponseText());
    if (ok && status == 400) {
        ResStruct reply;
        ParseReply(reply, client.GetResponse());
        result.code = reply.ret;
        result.message = Utf8ToWide(reply.msg);
    }
    Report(result);
    return false;
}

bool CLogin::LoginByWeChatCode(const std::wstring& codeText) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::RunLogin Begin");
    LoginResult result(LOGIN_WECHAT);
    std::string code = UrlEncode(WideToUtf8(codeText));
    {
        CLibCurlClient client(usersystem::CloudHttpOptions());
        client.AddHeader("content-type", kFormContentType);
        bool ok =
            client.Get(ServiceUrl("ssoHost", "/?client_name=WeiXinPlatformClient&code=" + code + "&state="));
        long status = client.GetResponseCode();
        if (!ok || status != 200) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "Login We Chat  URL_WEIXINLOGIN StatusCode = %ld", status);
            result.code = IsUnreachable(client.GetLastCode()) ? 404 : static_cast<int>(status);
            Report(result);
            return false;
        }
    }
    CLibCurlClient client(usersystem::CloudHttpOptions());
    client.AddHeader("content-type", kFormContentType);
    bool ok = client.Post(ServiceUrl("ssoHost", "/getWXTGT?ticket=" + code), std::string());
    long status = client.GetResponseCode();
    if (!ok || status != 200) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "Login We Chat URL_WEIXIN_TGT StatusCode = %ld", status);
        result.code = IsUnreachable(client.GetLastCode()) ? 404 : static_cast<int>(status);
        Report(result);
        return false;
    }
    ResObjStruct<TGTInfo> reply;
    if (!ParseReply(reply, client.GetResponse()) || reply.data.TGT.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "Login We Chat tgc is empty");
        result.code = 200;
        Report(result);
        return false;
    }
    int step = AutoVipLogin(reply.data.TGT);
    result.code = step;
    result.success = step == 0;
    Report(result);
    return result.success;
}

bool CLogin::LoginByFid(const std::string& tgt) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::RunLogin Begin");
    LoginResult result(LOGIN_WECHAT);
    int step = AutoVipLogin(tgt);
    result.code = step;
    result.success = step == 0;
    Report(result);
    return result.success;
}

bool CLogin::LoginByUserInfo(UserInfo info) {
    CUserInfo::SetUserInfo(info, true);
    LoginResult result(LOGIN_USERINFO);
    result.success = true;
    Report(result);
    return true;
}

bool CLogin::AutoLogin() {
    UserSystemInfo row = CPushDB::GetInstance().SelectUserSystemTable_tgc(std::string());
    if (row.userID.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "CPublicAPI::DllAutoLogin() CPushDB::GetInstance()->SelectUserSystemTable_tgc(tgc) info.userID "
             "empty ");
        return false;
    }
    CUserInfo::SetUserInfo(UserFromRow(row), false);
    LoginResult result(LOGIN_AUTO);
    result.success = true;
    Report(result);

    // The stored ticket is checked after the answer: an expired ticket shows
    // as a sign-on followed by a sign-out.  Only an explicit refusal signs
    // out; a service that cannot be reached leaves the user signed in.
    CLogin self = *this;
    usersystem::StartBackgroundThread([self, row]() mutable {
        TgtExtension extension = ProlongTgtEx(row.tgc);
        if (extension == TgtExtension::Refused) {
            self.LogoutTicket(ExpiredText(), row.tgc);
            return;
        }
        if (!IsEnterpriseRole(row.roleName)) return;
        UserInfo profile;
        int tokenRet = 0;
        int code = FetchCloudInfo(row.tgc, &profile, &tokenRet);
        // 403 from the token service: the ticket no longer belongs to an
        // enterprise account.  A received profile with another role: the
        // role changed.  Anything else (network, server trouble) waits for
        // the next start.
        bool roleChanged =
            (code == 0 && profile.roleName != row.roleName) || (code == 402 && tokenRet == 403);
        if (roleChanged) self.LogoutTicket(ExpiredText(), row.tgc);
    });
    return true;
}

void CLogin::Logout(const std::wstring& message) {
    LogoutTicket(message, CUserInfo::GetTgt());
}

bool CLogin::LogoutTicket(const std::wstring& message, const std::string& tgt) {
    // Nobody to sign out: a process that is signed out must not delete the
    // row that the other program may have stored meanwhile.
    if (tgt.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLoginOut::Logout skipped: not signed in");
        return false;
    }
    // Tokens of this ticket first, then the record and the stored rows under
    // one hold of the user mutex (never a token mutex inside it).
    CVipToken::GetInstance().InvalidateFor(tgt);
    CPrintToken::GetInstance().InvalidateFor(tgt);
    if (!CUserInfo::ClearUserInfoIf(tgt)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLoginOut::Logout skipped: another sign-on is current");
        return false;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "CLoginOut::Logout Success");
    LoginResult result(LOGIN_OUT);
    result.success = true;
    result.message = message;
    Report(result);
    // The browser keeps no session of ours to end on this platform.
    ZLOG(SOUI::LOG_LEVEL_WARN, "CPublicAPI::DllLogout Clear UserInfo");
    return true;
}

TgtExtension CLogin::RequestTgtExtension(const std::string& tgt, std::string* obj) {
    CLibCurlClient client(usersystem::CloudHttpOptions());
    if (!client.Post(ServiceUrl("ssoHost", "/updateTgtExpireTimes?tgt=" + UrlEncode(tgt)), std::string())) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::ProlongTgt transfer failed (%d)", client.GetLastCode());
        return TgtExtension::Unavailable;
    }
    long status = client.GetResponseCode();
    ResProlongTgt reply;
    // A server error or a body without a result code is no refusal of the
    // ticket: it is asked again later.
    if (status >= 500 || !ParseReply(reply, client.GetResponse()) || reply.ret == -1) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::ProlongTgt no usable reply (status %ld)", status);
        return TgtExtension::Unavailable;
    }
    if (reply.ret != 200) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::ProlongTgt refused ret = %d", reply.ret);
        return TgtExtension::Refused;
    }
    if (obj) *obj = reply.obj;
    return TgtExtension::Extended;
}

TgtExtension CLogin::ProlongTgtEx(const std::string& tgt) {
    std::string userId = CUserInfo::GetUserInfo().userId;
    std::string stored = CPushDB::GetInstance().SelectUSTableProlongTime(userId);
    if (!stored.empty()) {
        int64_t last = JsonConvert::LeadingInteger(stored);
        int64_t now = usersystem::NowMs();
        // Saturating difference: a stored time in the future also skips.
        if (last > now || now - last < kExtensionInterval) return TgtExtension::Recent;
    }
    std::string obj;
    TgtExtension outcome = RequestTgtExtension(tgt, &obj);
    if (outcome == TgtExtension::Extended) CPushDB::GetInstance().UpdateUserSystemTable(userId, obj);
    return outcome;
}

bool CLogin::ProlongTgt(const std::string& tgt) {
    return ProlongTgtEx(tgt) != TgtExtension::Refused;
}

int CLogin::AutoVipLogin(std::string tgt) {
    ResObjStruct<UserInfo> reply;
    int code = FetchProfile(ProfileService::Account, "AutoVipLogin", tgt, &reply, nullptr);
    if (code != 0) return code;
    UserInfo& profile = reply.data;
    profile.fid = tgt;
    // An enterprise account may not sign on as a personal account; its own
    // code, so that the user learns where to sign on rather than that the
    // password were wrong.
    if (profile.roleName == "admin" || profile.roleName == "member") return kLoginEnterpriseAccount;
    CUserInfo::SetUserInfo(profile, true);
    ZLOG(SOUI::LOG_LEVEL_WARN, "CLoginView::setUserInfo SaveTGCAndUserInfo");
    ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::AutoVipLogin End1");
    return 0;
}

int CLogin::AutoCloudLogin(std::string tgt) {
    ResObjStruct<UserInfo> reply;
    // The enterprise sign-on logs with the texts of the account one.
    int code = FetchProfile(ProfileService::Enterprise, "AutoVipLogin", tgt, &reply, nullptr);
    if (code != 0) return code;
    UserInfo& profile = reply.data;
    profile.nickname = profile.nickName;
    profile.userId = std::to_string(profile.ssoUserId);
    profile.fid = tgt;
    CUserInfo::SetUserInfo(profile, true);
    ZLOG(SOUI::LOG_LEVEL_WARN, "CLoginView::setUserInfo SaveTGCAndUserInfo");
    ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::AutoVipLogin End1");
    return 0;
}

int CLogin::FetchCloudInfo(const std::string& tgt, UserInfo* profile, int* tokenRet) {
    ResObjStruct<UserInfo> reply;
    int code = FetchProfile(ProfileService::Enterprise, "UpdateCloudInfo", tgt, &reply, tokenRet);
    if (profile) *profile = reply.data;
    if (code == 0) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLoginView::setUserInfo SaveTGCAndUserInfo");
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::UpdateCloudInfo End1");
    }
    return code;
}

UserInfo CLogin::GetCloudInfo(std::string tgt) {
    UserInfo profile;
    FetchCloudInfo(tgt, &profile, nullptr);
    return profile;
}

int CLogin::GetPhoneCode(std::wstring phone) {
    CloudCodeInfo info;
    info.timestamp = usersystem::NowMs();
    info.tel = phone;
    std::string phoneUtf8 = WideToUtf8(phone);
    info.sign = ::Md5Hex(phoneUtf8 + std::to_string(info.timestamp) + BuildSettings::Get("smsSecret"));
    // The record's form text, with every value percent-encoded.
    std::string body = "timestamp=" + std::to_string(info.timestamp) + "&sign=" + info.sign +
                       "&tel=" + FormUrlEncode(phoneUtf8);
    CLibCurlClient client(usersystem::CloudHttpOptions());
    bool ok = client.Post(ServiceUrl("ssoHost", "/sendCloudOfficeCode?zarixSign=" +
                                                    UrlEncode(BuildSettings::Get("enterpriseQueryKey2"))),
                          body);
    long status = client.GetResponseCode();
    if (IsUnreachable(client.GetLastCode())) return 404;
    if (!ok || status != 200) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "Login(wstring strUser, wstring strPassword) StatusCode = %ld", status);
        return static_cast<int>(status);
    }
    if (client.GetResponse().empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLogin::Login(wstring strUser, wstring strPassword) response empty");
        return 500;
    }
    ResBaseStruct<std::string, JSON_FIELD_STRING> reply;
    if (!ParseReply(reply, client.GetResponse())) return 500;
    if (reply.ret == 200) return 200;
    ZLOG(SOUI::LOG_LEVEL_WARN, "Active::HttpRequest_Post() AnalyDataInfo ret !=0");
    return reply.ret;
}
