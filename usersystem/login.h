// CLogin: sign-on in its forms (account and password, phone number and SMS
// code, WeChat code, a ticket from the QR sign-on, the stored ticket at
// start-up), the profile requests of the account and enterprise services,
// the ticket extension, the SMS-code request, and sign-out.
//
// Every operation runs synchronously on its caller's thread and reports its
// outcome as its return value and through the object's callback (when set).
// A CLogin is two pointers and freely copyable.
//
// Safety: user names, passwords, tickets and every other value put into a
// URL or form body are percent-encoded; no ticket, token, code, password or
// profile body is logged; a malformed reply is a failed sign-on, never an
// exception.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/accountrecords.h"

enum LoginResultType {
    LOGIN_USERINFO = 0,      // a whole user record was made current
    LOGIN_PASSWORD = 1,      // account and password, or a personal phone number and SMS code
    LOGIN_COMPANY_CODE = 2,  // enterprise account with phone number and SMS code
    LOGIN_WECHAT = 3,        // WeChat code or mini-program ticket
    LOGIN_AUTO = 4,          // automatic sign-on from the stored ticket
    LOGIN_OUT = 5,           // signed out
};

typedef void (*LoginResultCallback)(LoginResult result, void* context);

// The result code of a personal sign-on (account and password, WeChat) whose
// account belongs to an enterprise: the credentials are right, but such an
// account signs on only through the enterprise sign-on.
constexpr int kLoginEnterpriseAccount = -2;

// Outcome of asking the sign-on service to extend a ticket.
enum class TgtExtension {
    Extended,     // ret 200: the new extension time was stored
    Recent,       // extended less than 48 hours ago; nothing asked
    Refused,      // the service answered with a result code other than 200
    Unavailable,  // no usable answer (transfer failed, server error, unreadable body)
};

class CLogin {
public:
    CLogin() = default;
    CLogin(LoginResultCallback callback, void* context) : m_callback(callback), m_context(context) {}

    void SetCallback(LoginResultCallback callback, void* context) {
        m_callback = callback;
        m_context = context;
    }

    // Account and password (enterprise selects the enterprise sign-on); with
    // code the password is an SMS code and, for an enterprise account, the
    // phone number is the user name.
    bool Login(const std::wstring& user, const std::wstring& password, bool enterprise, bool code);
    bool LoginByWeChatCode(const std::wstring& code);
    // A ticket from the mini-program QR sign-on; always a personal account.
    bool LoginByFid(const std::string& tgt);
    // Makes a whole record current and stores it; its fid must hold the ticket.
    bool LoginByUserInfo(UserInfo info);
    // Restores the stored user (reported as LOGIN_AUTO before any request),
    // then checks the ticket and, for an enterprise user, the role on a
    // background thread that signs out on an explicit refusal.  False when
    // nothing is stored.
    bool AutoLogin();
    // Signs the current ticket out.
    void Logout(const std::wstring& message);
    // Signs out the given ticket: does nothing (and answers false) when
    // another ticket, or none, is current by then, so a late sign-out of an
    // old sign-on cannot end a newer one.
    bool LogoutTicket(const std::wstring& message, const std::string& tgt);

    // Extends the ticket unless the stored extension time is less than 48
    // hours old.  True when the ticket may be kept: only an explicit refusal
    // answers false; a network failure is retried at the next occasion.
    static bool ProlongTgt(const std::string& tgt);
    static TgtExtension ProlongTgtEx(const std::string& tgt);
    // The extension request itself; on Extended the new time is in *obj.
    static TgtExtension RequestTgtExtension(const std::string& tgt, std::string* obj);

    // Profile of a personal account; stores the user.  0, 402 (no token),
    // 404 (not reachable), an HTTP status, -1 (unusable reply) or
    // kLoginEnterpriseAccount.
    static int AutoVipLogin(std::string tgt);
    // Profile of an enterprise account; stores the user.  Codes as above.
    static int AutoCloudLogin(std::string tgt);
    // The enterprise profile without storing it; an empty record on failure.
    static UserInfo GetCloudInfo(std::string tgt);
    // As GetCloudInfo, with the result code (0, 402, 404, a status, -1) and
    // the token service's code when no token was obtained.
    static int FetchCloudInfo(const std::string& tgt, UserInfo* profile, int* tokenRet);

    // Asks the sign-on service to send an SMS code: 200 sent, 404 not
    // reachable, an HTTP status, 500 unreadable reply, or the service's code.
    static int GetPhoneCode(std::wstring phone);

private:
    void Report(const LoginResult& result) const;

    LoginResultCallback m_callback = nullptr;
    void* m_context = nullptr;
};
