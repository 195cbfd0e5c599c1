/*
 * Exchanges the user's sign-on ticket for service tokens and keeps the latest token of each kind
 * in memory. GetToken answers from the cache when it holds a good token for the ticket; otherwise
 * it calls the kind's CreateToken, which sends one HTTP request and passes the outcome through the
 * shared NoLock steps in the order ticket, transfer, reply. Those steps record the result code in
 * m_info, which GetToken then copies out. A reply carrying the kind's expiry code also asks the
 * installed requester to sign the user out. CCreateToken stands apart: it caches nothing and takes
 * no lock.
 */
#include "usersystem/ctoken.h"

#include <atomic>
#include <chrono>
#include <climits>

#include "common/buildsettings.h"
#include "common/http/libcurlclient.h"
#include "common/jsonobject.h"
#include "common/textencoding.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/stranslator.h"
#include "usersystem/ssohelpers.h"
#include "usersystem/userinfo.h"

using usersystem::ParseReply;
using usersystem::ServiceUrl;

namespace {

// Not owned. Being atomic protects the pointer but not the object: a call already under way keeps
// using the old requester after it is replaced, so the object must outlive such calls.
std::atomic<ISignOutRequester*> g_signOutRequester{nullptr};

int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The address that service tickets and browser sign-on tokens are issued for.
std::string ShiroCasAddress() {
    return ServiceUrl("accountHost", "/shiro-cas");
}

}  // namespace

// ---------------------------------------------------------------- IToken

IToken::IToken(int kind) : m_name("CToken") {
    m_info.kind = kind;
}

void IToken::SetSignOutRequester(ISignOutRequester* requester) {
    g_signOutRequester.store(requester);
}

TokenInfo IToken::Peek() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info;
}

// The result code counts too: after a failed renewal an older token may still sit in m_info, and a
// non-zero ret keeps it from being served. The clock is not consulted, so a print token past its
// expireTime still matches until it is invalidated.
bool IToken::CachedForNoLock(const std::string& tgt) const {
    return m_info.ret == 0 && !m_info.token.empty() && m_info.tgt == tgt;
}

// Runs with the token's mutex held, since TakeReplyNoLock calls it from inside CreateToken. The
// mutex is not recursive, so a requester must not call back into the same token on this thread; it
// has to hand the work on.
void IToken::RequestSignOut(const std::string& tgt) const {
    ZLOG(SOUI::LOG_LEVEL_WARN, "%s::CreateToken the sign-on has expired (ret=%d)", m_name, m_info.ret);
    RequestSignOutOf(SOUI::TR(L"The authorization information has expired. Please log in again").c_str(),
                     tgt);
}

void IToken::RequestSignOutOf(const std::wstring& message, const std::string& ticket) {
    ISignOutRequester* requester = g_signOutRequester.load();
    if (requester) {
        requester->RequestSignOut(message, ticket);
    } else {
        ZLOG(SOUI::LOG_LEVEL_WARN, "IToken::RequestSignOutOf no sign-out requester installed");
    }
}

bool IToken::RefuseEmptyTicketNoLock(const std::string& tgt) {
    if (!tgt.empty()) return false;
    ZLOG(SOUI::LOG_LEVEL_WARN, "CToken::CreateToken tgt is empty");
    m_info.ret = 401;
    return true;
}

bool IToken::TransferFailedNoLock(bool ok, long status) {
    if (ok) return false;
    ZLOG(SOUI::LOG_LEVEL_WARN, "CToken::CreateToken CreateToken Http Return false status= %ld", status);
    m_info.ret = static_cast<int>(status);
    return true;
}

// The code is stored first because RequestSignOut logs it and CachedForNoLock tests it.
bool IToken::TakeReplyNoLock(int ret, int expiryCode, const std::string& tgt, const std::string& token) {
    m_info.ret = ret;
    // Checked before the token, so a token sent along with the expiry code is ignored. True means
    // only that a retry is pointless, not that a token is usable.
    if (ret == expiryCode) {
        RequestSignOut(tgt);
        return true;
    }
    // A token is stored whatever the other code says. With ret 5, for example, the retry loop
    // ends, but the next GetToken asks the service again because only ret 0 counts as cached.
    if (!token.empty()) {
        m_info.tgt = tgt;
        m_info.token = token;
        return true;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "CToken::CreateToken Token empty ret =%d", m_info.ret);
    return false;
}

// CreateToken looks at the cache again under its own lock, because another thread may have renewed
// the token after the check here released the mutex. That thread's token is then reused without a
// second request.
TokenInfo IToken::GetToken(const std::string& tgtArg, bool retry) {
    // The current ticket is read before the token's mutex is taken.
    std::string tgt = tgtArg.empty() ? CUserInfo::GetTgt() : tgtArg;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (CachedForNoLock(tgt)) return m_info;
    }
    // With retry there are at most two requests; CreateToken answering true ends the loop early,
    // also for an empty ticket or an expired sign-on.
    int attempts = retry ? 2 : 1;
    for (int i = 0; i < attempts; ++i) {
        if (CreateToken(tgt)) break;
        // Token and ticket are secrets: their lengths stand in their place.
        TokenInfo copy = Peek();
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "CToken::GetToken(string tgt) ret= %d ,token=[%zu bytes] token.tgt = [%zu bytes] retry = %d",
             copy.ret, copy.token.size(), copy.tgt.size(), i);
    }
    TokenInfo copy = Peek();
    ZLOG(SOUI::LOG_LEVEL_INFO,
         "CToken::GetToken(string tgt) ret= %d ,token=[%zu bytes] token.tgt = [%zu bytes]", copy.ret,
         copy.token.size(), copy.tgt.size());
    return copy;
}

// When no token is held nothing changes, so the code of an earlier failure stays readable in ret.
void IToken::Invalidate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_info.token.empty() && !m_info.tgt.empty()) {
        m_info.ret = -1;
        m_info.token.clear();
        m_info.tgt.clear();
    }
}

// Comparing tickets keeps a late sign-out of an old ticket from dropping a token already issued
// for a newer one.
void IToken::InvalidateFor(const std::string& tgt) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_info.token.empty() && !m_info.tgt.empty() && m_info.tgt == tgt) {
        m_info.ret = -1;
        m_info.token.clear();
        m_info.tgt.clear();
    }
}

// ---------------------------------------------------------------- CVipToken

CVipToken& CVipToken::GetInstance() {
    static CVipToken token;
    return token;
}

CVipToken::CVipToken() : IToken(1) {
    m_name = "CVipToken";
}

bool CVipToken::CreateToken(const std::string& tgt) {
    // Held across the whole HTTP exchange, so that concurrent callers wait for one renewal instead
    // of each sending their own. Peek and Invalidate wait as well.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (CachedForNoLock(tgt)) return true;
    if (RefuseEmptyTicketNoLock(tgt)) return true;
    CLibCurlClient client(usersystem::CloudHttpOptions());
    bool ok = client.Post(ServiceUrl("accountHost", "/v2/tokens/" + UrlEncode(tgt) + "?platform=pc"),
                          std::string());
    if (TransferFailedNoLock(ok, client.GetResponseCode())) return false;
    ResObjStruct<TokenDataStruct> reply;
    if (!ParseReply(reply, client.GetResponse())) return false;
    return TakeReplyNoLock(reply.ret, 2001, tgt, reply.data.token);
}

// ---------------------------------------------------------------- CCloudToken

CCloudToken& CCloudToken::GetInstance() {
    static CCloudToken token;
    return token;
}

CCloudToken::CCloudToken() : IToken(2) {
    m_name = "CCloudToken";
}

bool CCloudToken::CreateToken(const std::string& tgt) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (CachedForNoLock(tgt)) return true;
    if (RefuseEmptyTicketNoLock(tgt)) return true;
    CLibCurlClient client(usersystem::CloudHttpOptions());
    // The ticket travels in the form field "fid", and the reply's data is the token text itself,
    // not an object with a token field as for the other two kinds.
    bool ok = client.Post(ServiceUrl("enterpriseHost", "/auth/token"), "fid=" + FormUrlEncode(tgt));
    if (TransferFailedNoLock(ok, client.GetResponseCode())) return false;
    ResBaseStruct<std::string, JSON_FIELD_STRING> reply;
    if (!ParseReply(reply, client.GetResponse())) return false;
    return TakeReplyNoLock(reply.ret, 401, tgt, reply.data);
}

// ---------------------------------------------------------------- CPrintToken

CPrintToken& CPrintToken::GetInstance() {
    static CPrintToken token;
    return token;
}

CPrintToken::CPrintToken() : IToken(3) {
    m_name = "CPrintToken";
}

// Clamped because the 64-bit difference may not fit an int. Before any reply expireTime is 0,
// which gives a large negative number and so reads as long expired.
int CPrintToken::SecondsToExpiry() {
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t left = m_info.expireTime - NowSeconds();
    if (left > INT_MAX) return INT_MAX;
    if (left < INT_MIN) return INT_MIN;
    return static_cast<int>(left);
}

bool CPrintToken::CreateToken(const std::string& tgtArg) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (CachedForNoLock(tgtArg)) return true;
    // Lock order: token mutex, then user mutex (never the other way round).
    std::string tgt = tgtArg.empty() ? CUserInfo::GetTgt() : tgtArg;
    if (RefuseEmptyTicketNoLock(tgt)) return true;
    CLibCurlClient client(usersystem::CloudHttpOptions());
    bool ok = client.Get(ServiceUrl("apiHost", "/user/getToken?fid=" + UrlEncode(tgt)));
    if (TransferFailedNoLock(ok, client.GetResponseCode())) return false;
    ResObjStruct<TokenDataStruct> reply;
    if (!ParseReply(reply, client.GetResponse())) return false;
    // The service sends a lifetime, which is turned into a point in time: "7200" received at
    // second 1000 gives 8200, and SecondsToExpiry then answers 7100 at second 1100.
    m_info.expireTime = NowSeconds() + JsonConvert::LeadingInteger(reply.data.expireTime);
    return TakeReplyNoLock(reply.ret, 401, tgt, reply.data.token);
}

// ---------------------------------------------------------------- CCreateToken

std::string CCreateToken::CreateTokenByPost(const std::string& tgt, const std::string& service) {
    // A service address longer than a request line should carry is refused.
    constexpr size_t kMaxService = 1024 - sizeof("service=");
    // sizeof counts the terminating zero, so the limit is 1024 - 9 = 1015 bytes. It applies to the
    // address before encoding; the encoded body may be longer.
    if (service.size() > kMaxService) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CCreateToken::CreateTokenByPost service too long (%zu)", service.size());
        return std::string();
    }
    std::string body = "service=" + FormUrlEncode(service.empty() ? ShiroCasAddress() : service);
    CLibCurlClient client(usersystem::CloudHttpOptions());
    client.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    if (!client.Post(ServiceUrl("ssoHost", "/v1/tickets/" + UrlEncode(tgt)), body)) return std::string();
    return client.GetResponse();
}

bool CCreateToken::CreateTokenByPostEx(const std::string& tgt, std::string& token) {
    CLibCurlClient client(usersystem::CloudHttpOptions());
    client.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    if (!client.Post(ServiceUrl("ssoHost", "/sso/createToken?tgt=" + UrlEncode(tgt)),
                     "service=" + FormUrlEncode(ShiroCasAddress())))
        return false;
    STInfo reply;
    if (!ParseReply(reply, client.GetResponse())) return false;
    // Success is 200 in this reply, unlike the 0 of the cached tokens. The caller's string is
    // assigned only after this check.
    if (reply.ret != 200 || reply.obj.empty()) return false;
    token = reply.obj;
    return true;
}

bool CCreateToken::TokenAvailable(const std::string& text) {
    std::wstring wide = Utf8ToWide(text);
    std::wstring host = Utf8ToWide(BuildSettings::Get("ssoHost"));
    // An empty host would match the end of any text, so it is ruled out first. The length test
    // must precede the subtraction, which would otherwise wrap around and make compare throw. With
    // a host of 10 characters and a text of 30, the comparison starts at position 20.
    if (!host.empty() && wide.size() >= host.size() &&
        wide.compare(wide.size() - host.size(), host.size(), host) == 0)
        return true;
    // The text may be a service ticket: its length stands in its place.
    ZLOG(SOUI::LOG_LEVEL_INFO, "CCreateToken::TokenAvailable token = [%zu bytes]", text.size());
    return false;
}
