// The three service tokens derived from the sign-on ticket (account service,
// enterprise cloud service, cloud API) and the service-ticket calls of the web sign-on (CCreateToken).
//
// Each token object caches one token for one ticket under its own mutex;
// renewals of one token run one after another.  A token object never takes
// the user mutex while another path could hold it the other way round:
// IToken::GetToken reads the current ticket before it takes its own mutex.
//
// Token texts and tickets never appear in log lines; lengths and result
// codes do.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "common/records/tokenrecords.h"

// The cache of one token, and what IToken::GetToken returns.
struct TokenInfo {
    int ret = -1;  // 0 renewed; else the reply's code, 401 without ticket, or the HTTP status
    std::string token;
    std::string tgt;  // the ticket the token was issued for
    int kind = 0;
    int64_t expireTime = 0;  // seconds since 1970; the print token only
};

// Who signs the user out when a service says the sign-on has expired.  The
// login manager installs itself; without one the expiry is only logged.
struct ISignOutRequester {
    virtual ~ISignOutRequester() = default;
    // ticket: the ticket whose sign-on ended; a sign-out for a ticket that is
    // no longer the current one does nothing.
    virtual void RequestSignOut(const std::wstring& message, const std::string& ticket) = 0;
};

class IToken {
public:
    explicit IToken(int kind);
    virtual ~IToken() = default;
    IToken(const IToken&) = delete;
    IToken& operator=(const IToken&) = delete;

    // A copy of the cache after making sure it belongs to the ticket (empty:
    // the current user's).  With retry a failed renewal is repeated once.
    // Usable when ret is 0 and the token is not empty.
    virtual TokenInfo GetToken(const std::string& tgt, bool retry);
    // Empties the cache (ret -1) when it holds a token.
    virtual void Invalidate();
    // Invalidate, but only when the cached token was issued for this ticket.
    void InvalidateFor(const std::string& tgt);
    virtual int SecondsToExpiry() { return 0; }

    static void SetSignOutRequester(ISignOutRequester* requester);
    // Hands a sign-out of the ticket to the installed requester; without one
    // it is only logged.
    static void RequestSignOutOf(const std::wstring& message, const std::string& ticket);

    // For tests: the cache as it stands.
    TokenInfo Peek();

protected:
    // Renews the cache from the service; true when asking again is
    // pointless (usable token, no ticket, or expired authorisation).
    virtual bool CreateToken(const std::string& tgt) = 0;

    // Parts of the renewal that the three kinds share; the caller holds
    // m_mutex.
    bool CachedForNoLock(const std::string& tgt) const;
    // The expiry code answered: sign-out requested, cache kept.
    void RequestSignOut(const std::string& tgt) const;
    // Steps every token kind shares while it holds m_mutex.  No ticket:
    // result 401, nothing sent (answers true when that is the case).
    bool RefuseEmptyTicketNoLock(const std::string& tgt);
    // A failed transfer keeps the HTTP status as the result (answers true
    // when the transfer failed).
    bool TransferFailedNoLock(bool ok, long status);
    // The reply's code and token: the expiry code requests a sign-out, a
    // token is cached for the ticket; false when neither.
    bool TakeReplyNoLock(int ret, int expiryCode, const std::string& tgt, const std::string& token);

    const char* m_name;
    TokenInfo m_info;
    std::mutex m_mutex;
};

// Account-service token: POST /v2/tokens/<ticket>?platform=pc; expiry code 2001.
class CVipToken : public IToken {
public:
    static CVipToken& GetInstance();
    CVipToken();
    ~CVipToken() override = default;

protected:
    bool CreateToken(const std::string& tgt) override;
};

// Enterprise cloud token: POST /auth/token with "fid=<ticket>"; expiry code 401.
class CCloudToken : public IToken {
public:
    static CCloudToken& GetInstance();
    CCloudToken();

protected:
    bool CreateToken(const std::string& tgt) override;
};

// Cloud API token: GET /user/getToken?fid=<ticket>; expiry code 401.
class CPrintToken : public IToken {
public:
    static CPrintToken& GetInstance();
    CPrintToken();
    ~CPrintToken() override = default;
    // Seconds until expireTime (negative once expired).
    int SecondsToExpiry() override;

protected:
    bool CreateToken(const std::string& tgt) override;
};

// Service tickets and browser sign-on tokens of the sign-on service.
class CCreateToken {
public:
    // The sign-on service's answer to a service-ticket request for the
    // ticket (a service ticket or an error text), whatever the HTTP status;
    // empty when the transfer failed.  An empty service asks for the account
    // service's "/shiro-cas" address.
    static std::string CreateTokenByPost(const std::string& tgt, const std::string& service);
    // A browser sign-on token for the ticket; false (token untouched) on any
    // failure.
    static bool CreateTokenByPostEx(const std::string& tgt, std::string& token);
    // Whether a text ends with the sign-on service's host name, as its
    // tickets do.
    static bool TokenAvailable(const std::string& text);
};
