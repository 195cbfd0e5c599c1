// CServerModule: construction, the request routine with its renewal and
// sign-out rules, the transfers, and the helpers that build safe URLs, form
// bodies and local paths.
#include "common/buildsettings.h"
#include "common/fileops.h"
#include "common/md5.h"
#include "common/replykinds.h"
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/netkit/url.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/stranslator.h"
#include "usersystem/ctoken.h"
#include "usersystem/ssohelpers.h"
#include "usersystem/userinfo.h"

namespace {

using BoolReply = ResBaseStruct<bool, JSON_FIELD_BOOL>;

}  // namespace

// The login kind is sampled once here. Run reads it later to decide whether a 403 reply should ask
// for a sign-out.
CServerModule::CServerModule() : m_isCompany(CUserInfo::IsCompanyLogin()) {}

int CServerModule::OnTransferProgress(CLibCurlClient* client, void* userValue, double total, double now) {
    // Without a sink the answer is 0, which by libcurl's convention lets the transfer go on.
    return m_sink ? m_sink->OnTransferProgress(client, userValue, total, now) : 0;
}

// The path is appended as it stands, so it must start with "/" and already be encoded. Run
// compares against the same "apiHost" setting, which is why URLs built here get the token headers.
std::wstring CServerModule::ApiUrl(const std::wstring& path) {
    return L"https://" + Utf8ToWide(BuildSettings::Get("apiHost")) + path;
}

// On false, out is left untouched, so callers must test the result before using it.
bool CServerModule::EncodePathParam(const std::wstring& value, std::wstring& out) {
    // "." and ".." are dot segments, which the HTTP client and servers remove
    // from a path even when percent-encoded; every other text, "/", "?" and
    // "\\" among it, is one segment once percent-encoded ("a%2Fb"), as the
    // cloud's own print numbers and ids must reach it whatever they hold.
    if (value.empty() || value == L"." || value == L"..") return false;
    out = UrlEncodeW(value);
    return true;
}

// Turns a server-supplied name or URL into one file name directly under folder, so that no part of
// it can choose another directory.
std::wstring CServerModule::SafeLocalPath(const std::wstring& folder, const std::wstring& name) {
    std::wstring base = name;
    const size_t query = base.find_first_of(L"?#");
    if (base.find(L"://") != std::wstring::npos && query != std::wstring::npos) base.erase(query);
    const size_t slash = base.find_last_of(L"/\\");
    if (slash != std::wstring::npos) base.erase(0, slash + 1);
    std::wstring clean;
    for (wchar_t c : base)
        if (c >= 0x20 && c != 0x7f && c != L':') clean += c;
    while (!clean.empty() && (clean.front() == L'.' || clean.front() == L' ')) clean.erase(0, 1);
    // The limit counts UTF-8 bytes, not characters. The hash covers the whole original name, so
    // names such as ".." or "a/", which clean down to nothing, still get a usable and repeatable
    // file name.
    if (clean.empty() || WideToUtf8(clean).size() > 200) clean = Md5HexW(name);
    std::wstring out = folder;
    if (!out.empty() && out.back() != L'/') out += L'/';
    return out + clean;
}

namespace servermodule_detail {

// Encodes the pairs as a form body in the order in which they appear in the unencoded query text,
// which the pair list itself need not follow.
std::string EncodePairs(const std::string& query,
                        const std::vector<std::pair<std::string, std::string>>& pairs,
                        const std::map<std::string, std::string>& nested) {
    // Marks pairs by index, so two identical pairs each take their own place in the query.
    std::vector<bool> used(pairs.size(), false);
    std::vector<size_t> order;
    size_t pos = 0;
    while (pos < query.size() && order.size() < pairs.size()) {
        size_t found = pairs.size();
        size_t end = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (used[i]) continue;
            // Whole pairs are matched instead of splitting at "&", because a raw value may contain
            // one. With pairs a="1&b" and c="2", the query "a=1&b&c=2" matches "a=1&b" up to
            // offset 5, then goes on at 6 with "c=2".
            const std::string pair = pairs[i].first + "=" + pairs[i].second;
            const size_t stop = pos + pair.size();
            // A query too short for the pair already fails the compare, so query[stop] is read
            // only inside the text. The end test keeps "a=1" from matching the start of "a=12".
            if (query.compare(pos, pair.size(), pair) == 0 && (stop == query.size() || query[stop] == '&')) {
                found = i;
                end = stop;
                break;
            }
        }
        // Text that matches no unused pair ends the ordering; the remaining pairs keep their list
        // order.
        if (found == pairs.size()) break;
        used[found] = true;
        order.push_back(found);
        // Steps over the "&". After the last pair this lands beyond the end of the query, which
        // stops the loop.
        pos = end + 1;
    }
    for (size_t i = 0; i < pairs.size(); ++i)
        if (!used[i]) order.push_back(i);  // not placed by the query text: keep them, after the rest
    std::string out;
    for (size_t i : order) {
        if (!out.empty()) out += '&';
        out += FormUrlEncode(pairs[i].first);
        out += '=';
        auto inner = nested.find(pairs[i].first);
        if (inner == nested.end()) {
            out += FormUrlEncode(pairs[i].second);
        } else {
            // The nested record's pairs follow its key, the first one glued to
            // it with its "=" encoded.
            std::string text = inner->second;
            const size_t eq = text.find('=');
            // Only the first "=" is encoded: key "k" with nested text "x=1&y=2" gives
            // "k=x%3D1&y=2". The rest is copied unchanged, so the nested text must arrive already
            // encoded.
            if (eq != std::string::npos) text.replace(eq, 1, "%3D");
            out += text;
        }
    }
    return out;
}

}  // namespace servermodule_detail

// True means that the HTTP status was 200 and the whole text was read into the record. It says
// nothing about the reply's own code, which Judge checks. A conversion error becomes false instead
// of reaching the caller.
bool ReadServerReply(const std::string& text, int status, CJsonObject& record) {
    if (status != 200 || text.empty()) return false;
    try {
        // The stricter check applies to boolean replies alone; other record types go straight to
        // the parse.
        if (dynamic_cast<BoolReply*>(&record)) {
            // "data" true as a text or a number would read as true: only a
            // JSON boolean (or no data) is a boolean reply.
            CReplyKinds kinds;
            if (!kinds.FromWholeJson(text)) return false;
            if (kinds.data != JsonSpan::ABSENT && kinds.data != JsonSpan::NULL_VALUE &&
                kinds.data != JsonSpan::BOOL_TRUE && kinds.data != JsonSpan::BOOL_FALSE)
                return false;
        }
        return record.FromWholeJson(text);
    } catch (const JsonConversionError&) {
        return false;
    }
}

// ---- the endpoint pattern ----------------------------------------------------

CServerModule::Call CServerModule::Api(int verb, const std::wstring& path) {
    Call call;
    call.verb = verb;
    call.url = ApiUrl(path);
    return call;
}

CServerModule::Call CServerModule::Api(int verb, const std::wstring& path, int64_t id) {
    // The id is joined without a separator, so path must end with one: "/x/" and 42 give "/x/42".
    // Decimal digits need no encoding.
    return Api(verb, path + std::to_wstring(id));
}

CServerModule::Call CServerModule::ApiWith(int verb, const std::wstring& path, const std::wstring& segment) {
    Call call;
    call.verb = verb;
    std::wstring encoded;
    // A refused segment leaves the URL empty. Exchange and FetchRaw take that as "do not send", so
    // the call fails without reaching a wrong endpoint.
    if (EncodePathParam(segment, encoded)) call.url = ApiUrl(path + encoded);
    return call;
}

// The rules build on each other: Read needs a readable reply, CodeZero also needs ret to be 0, and
// the remaining rule also needs boolean data that is true.
bool CServerModule::Judge(const std::string& text, int status, ResStruct& reply, Rule rule) {
    if (!ReadServerReply(text, status, reply)) return false;
    if (rule == Rule::Read) return true;
    if (reply.ret != 0) return false;
    if (rule == Rule::CodeZero) return true;
    const auto* flag = dynamic_cast<const BoolReply*>(&reply);
    // A reply of another record type has no such flag and fails here, even with ret 0.
    return flag && flag->data;
}

bool CServerModule::Exchange(const Call& call, ResStruct& reply, Rule rule, int& status, std::string* text) {
    std::string body;
    // Reset here as well as in Run, because with an empty URL Run is never entered and an earlier
    // abort would still show.
    m_aborted = false;
    if (!call.url.empty()) body = SendRequest(call.url, call.verb, call.body, status, call.contentType);
    const bool ok = Judge(body, status, reply, rule);
    // Moved only after Judge has read it. The text is handed out on failure too, so the caller can
    // log it.
    if (text) *text = std::move(body);
    return ok;
}

// An aborted transfer is logged as information, not as an error. A negative kind leaves the type
// out of the line.
void CServerModule::LogFailedReply(const char* what, int kind, int status, const std::string& text,
                                   const std::source_location& where, bool aborted) {
    const std::string head = what && *what ? std::string(what) + ":" : std::string();
    const int level = aborted ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR;
    const char* tail = aborted ? " (aborted)" : "";
    if (kind >= 0)
        SOUI::LogWriteA(level, where.function_name(), where.file_name(), static_cast<int>(where.line()),
                        "%scode=%d,response=%s,type=%d%s", head.c_str(), status, text.c_str(), kind, tail);
    else
        SOUI::LogWriteA(level, where.function_name(), where.file_name(), static_cast<int>(where.line()),
                        "%scode=%d,response=%s%s", head.c_str(), status, text.c_str(), tail);
}

std::string CServerModule::FetchRaw(const Call& call, bool& ok, int& status) {
    ok = false;
    if (call.url.empty()) return std::string();
    std::string text = SendRequest(call.url, call.verb, call.body, status, call.contentType);
    // Run reports its failures by an empty text, so the status alone is not enough.
    if (status != 200 || text.empty()) return std::string();
    ok = true;
    return text;
}

bool CServerModule::DownloadTo(const std::wstring& url, const std::wstring& path, int& status) {
    DownloadFile(url, path, status);
    // Success is judged by status and file, not by the returned text. Run's early exits leave
    // status unwritten, so it must not come in as 200.
    return status == 200 && IsPathExist(path.c_str());
}

// All transfers pass through here. The result is the reply text, or an empty string on failure;
// status is written only once a server has answered, so callers must initialise it.
std::string CServerModule::Run(Transfer kind, const std::wstring& url, int verb, const std::string& body,
                               int& status, const std::string& contentType, const std::wstring& path,
                               const std::vector<std::wstring>* paths) {
    m_aborted = false;
    // The range test relies on GET being the lowest verb and PUT the highest. The last branch of
    // the send code treats whatever remains as PUT.
    if (kind == Transfer::Request && (verb < REQUEST_GET || verb > REQUEST_PUT)) return std::string();
    const std::string narrowUrl = WideToUtf8(url);
    const std::optional<platform::TUrl> target = platform::ParseUrl(narrowUrl);
    if (!target || target->scheme != "https") return std::string();
    // Credentials, and the token renewal, only for the cloud API's origin.
    const bool toApi = platform::IsOnHttpsHost(narrowUrl, BuildSettings::Get("apiHost"));

    // Only a 401 reply from the API's origin leads to another attempt; every other outcome returns
    // at once.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        HttpClientOptions options = usersystem::CloudHttpOptions();
        if (m_maxDownloadBytes > 0) options.maxDownloadBytes = m_maxDownloadBytes;
        options.flushDownloads = m_flushDownloads;
        // Each attempt gets a new client, so the headers of the previous one, with its old token,
        // are not carried over.
        CLibCurlClient client(options);
        if (toApi) {
            // Fetched inside the loop so that an attempt after Invalidate asks for the token
            // again. Without a token nothing is sent.
            TokenInfo token = CPrintToken::GetInstance().GetToken(std::string(), true);
            if (token.token.empty()) return std::string();
            client.AddHeader("token", token.token);
            client.AddHeader("appKey", BuildSettings::Get("appKey"));
        }
        client.AddHeader("Content-Type", contentType);
        if (kind != Transfer::Request) client.SetProgressSink(m_sink, this);

        bool sent = false;
        switch (kind) {
            case Transfer::Request:
                if (verb == REQUEST_GET)
                    sent = client.Get(url);
                else if (verb == REQUEST_POST)
                    sent = client.Post(url, body);
                else if (verb == REQUEST_DELETE)
                    sent = client.Delete(narrowUrl, body);
                else
                    sent = client.Put(narrowUrl, body);
                break;
            case Transfer::Download:
                sent = client.DownloadFile(narrowUrl, path);
                break;
            case Transfer::Upload:
                sent = client.UploadFile(narrowUrl, path);
                break;
            case Transfer::UploadMany:
                // paths is dereferenced unchecked, so it must be set for this kind; the other
                // kinds pass null.
                sent = client.UploadFiles(narrowUrl, *paths);
                break;
        }
        if (!sent) {
            // Recorded before returning, because the empty string alone cannot tell a cancelled
            // transfer from a failed one.
            m_aborted = client.IsAborted() || CLibCurlClient::AllTransfersAborted() ||
                        client.GetLastCode() == CURLE_ABORTED_BY_CALLBACK;
            // A download refused by its status still tells the status; one
            // broken off after a 200 answer does not count as 200.
            const long code = client.GetResponseCode();
            if (kind == Transfer::Download && code > 0 && code != 200) status = static_cast<int>(code);
            return std::string();
        }
        status = static_cast<int>(client.GetResponseCode());
        if (status != 200) return std::string();
        std::string text = client.TakeResponse();
        // Only the envelope's code matters here: a reply that is not one JSON
        // text leaves it at -1 (the endpoint's rule then fails).
        ResStruct envelope;
        try {
            envelope.FromWholeJson(text);
        } catch (const JsonConversionError&) {
            envelope.ret = -1;
        }
        // This is the code inside a reply whose HTTP status was 200; an HTTP status of 401 has
        // already returned above.
        if (envelope.ret == 401 && toApi) {
            CPrintToken::GetInstance().Invalidate();
            continue;
        }
        // The 403 rule covers plain requests outside the API's origin, under a company login. The
        // reply is still returned, so the caller's own rule judges it too.
        if (kind == Transfer::Request && !toApi && m_isCompany && envelope.ret == 403) {
            std::wstring message =
                SOUI::TR(L"The authorization information has expired. Please log in again").c_str();
            IToken::RequestSignOutOf(message, CUserInfo::GetTgt());
        }
        return text;
    }
    // Reached after three 401 replies in a row. status is then still 200, and the empty text is
    // what marks the failure.
    return std::string();
}

std::string CServerModule::SendRequest(const std::wstring& url, int verb, const std::string& body,
                                       int& status, const std::string& contentType) {
    // The empty path and null list are fine here, since the Request branch reads neither.
    return Run(Transfer::Request, url, verb, body, status, contentType, std::wstring(), nullptr);
}

std::string CServerModule::Get(const std::wstring& url, int& status) {
    return SendRequest(url, REQUEST_GET, std::string(), status, kFormContentType);
}

std::string CServerModule::Post(const std::wstring& url, const std::string& body, int& status,
                                const std::string& contentType) {
    return SendRequest(url, REQUEST_POST, body, status, contentType);
}

std::string CServerModule::Put(const std::wstring& url, const std::string& body, int& status,
                               const std::string& contentType) {
    return SendRequest(url, REQUEST_PUT, body, status, contentType);
}

std::string CServerModule::Delete(const std::wstring& url, int& status, const std::string& body,
                                  const std::string& contentType) {
    return SendRequest(url, REQUEST_DELETE, body, status, contentType);
}

std::string CServerModule::DownloadFile(const std::wstring& url, const std::wstring& path, int& status) {
    // The verb is a placeholder for file transfers: Run consults it only for Transfer::Request.
    return Run(Transfer::Download, url, REQUEST_GET, std::string(), status, kFormContentType, path, nullptr);
}

std::string CServerModule::UploadFile(const std::wstring& url, const std::wstring& path, int& status) {
    return Run(Transfer::Upload, url, REQUEST_POST, std::string(), status, kMultipartContentType, path,
               nullptr);
}

std::string CServerModule::UploadFiles(const std::wstring& url, const std::vector<std::wstring>& paths,
                                       int& status) {
    // Passing the address of the caller's list is sound because Run uses it only during this call
    // and does not keep it.
    return Run(Transfer::UploadMany, url, REQUEST_POST, std::string(), status, kMultipartContentType,
               std::wstring(), &paths);
}
