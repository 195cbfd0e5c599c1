#include "usersystem/loginutil.h"

#include <thread>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/sqlite/pushdb.h"
#include "common/task/asynctask.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/namedobject/runtimedir.h"
#include "platform/netkit/url.h"
#include "platform/process/process.h"
#include "platform/soui/core/slog.h"
#include "usersystem/logintask.h"
#include "usersystem/signonpages.h"
#include "usersystem/ssohelpers.h"
#include "usersystem/userinfo.h"

namespace {

constexpr const char* kTicketUnknown = "TicketGrantingTicket could not be found";

std::mutex g_seamMutex;
std::function<WebPageParams()> g_pageParams;
std::function<bool(const std::string&)> g_urlOpener;

WebPageParams PageParams() {
    std::function<WebPageParams()> source;
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        source = g_pageParams;
    }
    if (source) return source();
    // By default the pages get this installation's channel, product name
    // and install identifier, or where no installer left one, the
    // computer's device identifier.
    WebPageParams params;
    params.agent = CUtility::GetAgentCode().str();
    params.productName = CAppContext::GetInstance().GetProductName();
    params.uuid = CUtility::GetInstallUuid().str();
    if (params.uuid.empty()) params.uuid = CAppContext::GetInstance().GetDeviceUuid(false).str();
    return params;
}

bool OpenPage(const std::string& url) {
    if (!platform::IsOpenableUrl(url)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLoginUtil::OpenURL refused a page that is not https");
        return false;
    }
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        opener = g_urlOpener;
    }
    return opener ? opener(url) : OpenHttpsUrlDefault(url);
}

// The sign-on address carries a one-time token, and every user of the
// computer can read a program's arguments (/proc/<pid>/cmdline).  So the
// browser is handed a page of the user's private runtime folder that sends
// it on to the address (signonpages.h); the opener's arguments carry only
// the page's path.  False when the page could not be made or opened.
bool OpenThroughPrivatePage(const std::string& url) {
    const std::string path = usersystem::CSignOnPages::GetInstance().Write(url);
    if (path.empty()) return false;
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        opener = g_urlOpener;
    }
    return opener ? opener("file://" + path) : platform::OpenFileInBrowser(path);
}

// Opens an https page without sign-on: a page whose address carries a
// secret only through a private page.
bool OpenPlainPage(const std::string& url, bool secret) {
    return secret ? OpenThroughPrivatePage(url) : OpenPage(url);
}

std::wstring AppendParam(const std::wstring& url, const char* key, const std::wstring& value) {
    std::wstring out = url;
    out += url.find(L'?') == std::wstring::npos ? L'?' : L'&';
    out += Utf8ToWide(key);
    out += L'=';
    out += Utf8ToWide(UrlEncode(WideToUtf8(value)));
    return out;
}

}  // namespace

// Only pages on the cloud hosts get a sign-on token; any other page is
// opened as it is.
bool IsCloudPage(const std::string& url) {
    for (const char* key : {"ssoHost", "accountHost", "enterpriseHost", "apiHost", "adsHost", "updateHost",
                            "webHost", "licenceHost", "privacyHost"})
        if (platform::IsOnHttpsHost(url, BuildSettings::Get(key))) return true;
    return false;
}

std::wstring AppendAgentParam(const std::wstring& url, const std::wstring& agent) {
    return AppendParam(url, "agent", agent);
}
std::wstring AppendProductNameParam(const std::wstring& url, const std::wstring& productName) {
    return AppendParam(url, "productname", productName);
}
std::wstring AppendUuidParam(const std::wstring& url, const std::wstring& uuid) {
    return AppendParam(url, "uuid", uuid);
}
std::wstring AppendTokenParam(const std::wstring& url, const std::wstring& token) {
    return AppendParam(url, "token", token);
}

bool OpenHttpsUrlDefault(const std::string& url) {
    if (!platform::IsOpenableUrl(url)) return false;
    if (!platform::OpenUrlInBrowser(url)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLoginUtil::OpenURL the browser opener could not be started");
        return false;
    }
    return true;
}

bool CLoginUtil::OpenPageAsIs(const std::string& url) {
    return OpenPage(url);
}

WebPageParams CLoginUtil::InstallationParams() {
    return PageParams();
}

void OpenWebURL(std::wstring url) {
    CLoginUtil::OpenURL(std::move(url));
}

CLoginUtil& CLoginUtil::GetInstance() {
    // The thread registry (and what the threads use) is built before the
    // manager, so that the manager's destructor joins while they exist.
    usersystem::PrepareBackgroundThreads();
    static CLoginUtil instance;
    return instance;
}

// The callback is installed at once, so that sign-outs reach the sink also in
// a process that never started the automatic sign-on.
CLoginUtil::CLoginUtil() : m_login(std::make_unique<CLogin>(&CLoginUtil::OnLoginResult, this)) {
    IToken::SetSignOutRequester(this);
    // Built first, so that it outlives the manager, whose destructor stops it.
    usersystem::CSignOnPages::GetInstance();
}

CLoginUtil::~CLoginUtil() {
    IToken::SetSignOutRequester(nullptr);
    usersystem::JoinBackgroundThreads();
    usersystem::CSignOnPages::GetInstance().Stop();
}

void CLoginUtil::Shutdown() {
    usersystem::JoinBackgroundThreads();
    usersystem::CSignOnPages::GetInstance().Stop();
}

void CLoginUtil::ResetForTest() {
    m_autoLoginStarted = false;
}

void CLoginUtil::SetWebPageParamsSource(std::function<WebPageParams()> source) {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_pageParams = std::move(source);
}

void CLoginUtil::SetUrlOpener(std::function<bool(const std::string&)> opener) {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_urlOpener = std::move(opener);
}

bool CLoginUtil::StartAutoLogin() {
    if (m_autoLoginStarted.exchange(true)) return true;
    // Sign-on pages an earlier run left in the runtime folder.
    usersystem::CSignOnPages::GetInstance().Sweep();
    m_login->AutoLogin();
    CAsyncTask::GetInstance().PostTask(new CProlongTGTTask(nullptr), true);
    return true;
}

bool CLoginUtil::RepeatAutoLogin() {
    if (!m_autoLoginStarted) return false;
    m_login->AutoLogin();
    return true;
}

void CLoginUtil::OnLoginResult(LoginResult result, void* context) {
    auto* self = static_cast<CLoginUtil*>(context);
    if (!self) return;
    switch (result.kind) {
        case LOGIN_USERINFO:
        case LOGIN_PASSWORD:
        case LOGIN_COMPANY_CODE:
        case LOGIN_WECHAT:
        case LOGIN_AUTO:
            self->NotifyLoginStatus(true, result.message);
            break;
        case LOGIN_OUT:
            self->NotifyLoginStatus(false, result.message);
            break;
        default:
            break;
    }
}

void CLoginUtil::LogoutAsync(const std::wstring& message) {
    LogoutAsync(message, CUserInfo::GetTgt());
}

void CLoginUtil::LogoutAsync(const std::wstring& message, const std::string& tgt) {
    {
        std::lock_guard<std::mutex> lock(m_signOutMutex);
        // Several failing requests of one sign-on ask together: one sign-out.
        if (!m_pendingSignOuts.insert(tgt).second) return;
    }
    CLogin login = *m_login;
    usersystem::StartBackgroundThread([this, login, message, tgt]() mutable {
        login.LogoutTicket(message, tgt);
        std::lock_guard<std::mutex> lock(m_signOutMutex);
        m_pendingSignOuts.erase(tgt);
    });
}

void CLoginUtil::OpenURL(std::wstring url) {
    OpenSignedOn(std::move(url), false);
}

bool CLoginUtil::OpenSecretURL(std::wstring url) {
    return OpenSignedOn(std::move(url), true);
}

bool CLoginUtil::OpenSignedOn(std::wstring url, bool secret) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "CPayment::RunPayment Begin");
    WebPageParams params = PageParams();
    std::wstring page = AppendProductNameParam(AppendAgentParam(url, params.agent), params.productName);
    // No identifier is no "uuid=": the page would take the empty one for this
    // computer's.
    if (!params.uuid.empty()) page = AppendUuidParam(page, params.uuid);
    std::string pageUtf8 = WideToUtf8(page);
    // Checked before any sign-on request: no sign-on token is made for a
    // page that would not be opened.
    if (!platform::IsOpenableUrl(pageUtf8)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CLoginUtil::OpenURL refused a page that is not https");
        return false;
    }
    if (!IsCloudPage(pageUtf8)) {
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "CLoginUtil::OpenURL a page outside the cloud hosts opens without sign-on");
        return OpenPlainPage(pageUtf8, secret);
    }
    std::string tgt = CUserInfo::GetTgt();
    if (tgt.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CPayment::RunPayment(wchar_t* param) tgc = NULL");
        return OpenPlainPage(pageUtf8, secret);
    }
    std::string serviceTicket = CCreateToken::CreateTokenByPost(tgt, std::string());
    // The service ticket and the sign-on token are secrets: their lengths
    // stand in their place.
    ZLOG(SOUI::LOG_LEVEL_WARN,
         "CPayment::RunPayment(wchar_t* param)  token_tgc.CreateTokenByPost() response=[%zu bytes]",
         serviceTicket.size());
    if (serviceTicket.empty() || serviceTicket == kTicketUnknown) return OpenPlainPage(pageUtf8, secret);
    if (!CCreateToken::TokenAvailable(serviceTicket)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CPayment::RunPayment(wchar_t* param) CreateToken Error");
        return OpenPlainPage(pageUtf8, secret);
    }
    std::string token;
    bool ok = CCreateToken::CreateTokenByPostEx(tgt, token);
    ZLOG(SOUI::LOG_LEVEL_WARN,
         "CPayment::RunPayment(wchar_t* param) token.CreateTokenByPostEx() ret=%d,sToken=[%zu bytes]",
         ok ? 1 : 0, token.size());
    if (!ok) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CPayment::RunPayment CreateTokenByPostEx Error");
        return OpenPlainPage(pageUtf8, secret);
    }
    const std::string signOn = usersystem::ServiceUrl(
        "ssoHost", "/sso/login?token=" + UrlEncode(token) + "&service=" + UrlEncode(pageUtf8));
    if (platform::IsOpenableUrl(signOn) && OpenThroughPrivatePage(signOn)) return true;
    ZLOG(SOUI::LOG_LEVEL_WARN,
         "CLoginUtil::OpenURL the sign-on page could not be made: the plain page opens");
    return OpenPlainPage(pageUtf8, secret);
}

void CLoginUtil::ShowLoginDlg() {
    if (IUserSystemSink* sink = m_sink.load()) sink->ShowLoginDlg();
}

void CLoginUtil::CloseLoginDlg() {
    if (IUserSystemSink* sink = m_sink.load()) sink->CloseLoginDlg();
}

void CLoginUtil::ForgetLoginDlg() {
    if (IUserSystemSink* sink = m_sink.load()) sink->ForgetLoginDlg();
}

void CLoginUtil::DisableLoginDlg() {
    if (IUserSystemSink* sink = m_sink.load()) sink->EnableLoginDlg(false);
}

void CLoginUtil::NotifyLoginStatus(bool signedIn, const std::wstring& message) {
    if (IUserSystemSink* sink = m_sink.load()) sink->OnLoginStatusChanged(signedIn, message);
}
