/*
 * Runs a modal browser window in which a web page can hand over a signed-in user. Opening it
 * prepares the browser's agent string and cookies, connects the dialog as the page's script target
 * and only then navigates. Script functions are registered by dispatch id; a later call is mapped
 * back to its name and judged by a function that touches no window, and the dialog carries out the
 * step it returns. A delivered user stays in the dialog, to be read once the modal loop has ended.
 */
#include "desktop/login/weblogindlg.h"

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/netkit/url.h"
#include "platform/soui/core/slog.h"
#include "usersystem/loginutil.h"
#include "usersystem/ssohelpers.h"

using namespace SOUI;

namespace weblogin {

std::wstring PageUrl() {
    return Utf8ToWide(usersystem::ServiceUrl("ssoHost", "/login?pageType=qq"));
}

std::wstring ExtendUserAgent(const std::wstring& agent, const std::wstring& wua,
                             const std::wstring& channel) {
    // Agent "A" with wua "w1" and channel "c2" gives "A Zarix (zarix_w1) ZarixInfo (agent=c2)". An
    // empty agent comes back empty, which makes the caller leave the browser's setting alone.
    if (agent.empty()) return agent;
    return agent + L" Zarix (zarix_" + wua + L")" + L" ZarixInfo (agent=" + channel + L")";
}

BridgeStep OnScriptCall(const std::wstring& name, const std::vector<std::wstring>& args,
                        const std::string& pageUrl) {
    BridgeStep step;
    // A call without arguments is judged as one with an empty text, so args[0] is not read from an
    // empty vector.
    const std::wstring arg = args.empty() ? std::wstring() : args[0];
    if (name == L"setUserInfo") {
        // The page is checked before the text is parsed: a refused page's argument never reaches
        // ParseReply.
        if (!platform::IsOnHttpsHost(pageUrl, BuildSettings::Get("ssoHost"))) {
            step.action = BridgeAction::RefusedPage;
            return step;
        }
        step.action = usersystem::ParseReply(step.user, WideToUtf8(arg)) ? BridgeAction::Deliver
                                                                         : BridgeAction::ParseError;
    } else if (name == L"OpenUrl") {
        step.action = IsCloudPage(WideToUtf8(arg)) ? BridgeAction::OpenUrl : BridgeAction::RefusedUrl;
        if (step.action == BridgeAction::OpenUrl) step.url = arg;
    }
    return step;
}

bool CanSignIn(const WebUserInfoStruct& user) {
    return !user.fid.empty() && !user.userId.empty();
}

}  // namespace weblogin

namespace {

enum class WebLoginAction { Close };

const RouteTable<WebLoginAction>& WebLoginRoutes() {
    static const RouteTable<WebLoginAction> routes = {
        {kEventCommand, L"btn_close", WebLoginAction::Close},
    };
    return routes;
}

}  // namespace

CWebLoginDlg::CWebLoginDlg() : CZarixDialog(L"LAYOUT:XML_WEB_LOGIN_DLG", L"weblogin") {}

CWebLoginDlg::~CWebLoginDlg() = default;

void CWebLoginDlg::OnInitDialog() {
    // The cast gives null both for a missing control and for one of another class; either way the
    // window stays open without a page.
    m_ie = dynamic_cast<SIECtrlEx*>(Ctl(L"ie"));
    if (!m_ie) {
        ZLOG(LOG_LEVEL_ERROR, "CWebLoginDlg::OnInitDialog the browser control is missing");
        return;
    }
    const std::wstring page = weblogin::PageUrl();
    if (IWebBrowserFactory* browsers = GetWebBrowserFactory()) {
        // Process-wide, as the system's URL library keeps it: a second
        // window appends the suffix again to what it finds.
        std::wstring agent =
            weblogin::ExtendUserAgent(browsers->GetUserAgent().c_str(), CUtility::GetWuaCode().c_str(),
                                      CUtility::GetAgentCode().c_str());
        if (!agent.empty()) browsers->SetUserAgent(SStringW(agent.c_str()));
        // For the service's https root only: the cookies are Secure.
        const SStringW root(Utf8ToWide(usersystem::ServiceUrl("ssoHost", "/")).c_str());
        const wchar_t* cookies[][2] = {
            {L"MD", L"0"}, {L"agent", L""}, {L"UUID", L""}, {L"productname", L""}, {L"zarix_version", L"0"}};
        for (const auto& c : cookies)
            if (!browsers->SetCookie(root, c[0], c[1]))
                ZLOG(LOG_LEVEL_WARN, "CWebLoginDlg::OnInitDialog a cookie was not set");
    }
    // The bridge is connected before the navigation, so that the page's first scripts already find
    // it.
    m_ie->SetExternal(this);
    m_ie->Navigate(SStringW(page.c_str()));
}

void CWebLoginDlg::OnDestroying() {
    // The control was given a plain pointer to this dialog, so it is taken back before the dialog
    // goes. With m_ie null, a late call reads an empty page address instead of using a stale
    // control.
    if (m_ie) m_ie->SetExternal(nullptr);
    m_ie = nullptr;
}

void CWebLoginDlg::AddFunctionName(int dispId, const SStringW& name) {
    m_names[dispId] = name.c_str();
}

void CWebLoginDlg::CallCPlusPlus(int dispId, const std::vector<SStringW>& args) {
    // A dialog that has ended takes no further user.
    if (m_ended) return;
    auto it = m_names.find(dispId);
    // An id that was not registered yields an empty name, which matches no function and ends in
    // Nothing.
    const std::wstring name = it == m_names.end() ? std::wstring() : it->second;
    std::vector<std::wstring> texts;
    for (const SStringW& a : args) texts.emplace_back(a.c_str());
    IBrowserView* browser = m_ie ? m_ie->Browser() : nullptr;
    const std::string page =
        browser ? WideToUtf8(std::wstring(browser->GetLocationURL().c_str())) : std::string();
    weblogin::BridgeStep step = weblogin::OnScriptCall(name, texts, page);
    switch (step.action) {
        case weblogin::BridgeAction::Deliver:
            // The user and the flag are set before EndDialog: the opener finds the user when
            // DoModal returns, and a second setUserInfo is dropped by the check at the top.
            m_user = step.user;
            m_ended = true;
            EndDialog(kEndDelivered);
            break;
        case weblogin::BridgeAction::ParseError:
            ZLOG(LOG_LEVEL_ERROR, "setUserInfo parse error");
            break;
        case weblogin::BridgeAction::RefusedPage:
            ZLOG(LOG_LEVEL_WARN, "setUserInfo refused: the page is not the sign-on service's over https");
            break;
        case weblogin::BridgeAction::OpenUrl:
            OpenWebURL(step.url);
            break;
        case weblogin::BridgeAction::RefusedUrl:
            ZLOG(LOG_LEVEL_WARN, "OpenUrl refused: not an https page of the cloud");
            break;
        case weblogin::BridgeAction::Nothing:
            break;
    }
}

BOOL CWebLoginDlg::_HandleEvent(EventArgs* evt) {
    const bool routed = RouteEvent(WebLoginRoutes(), evt, [this](WebLoginAction action, EventArgs*) {
        if (action == WebLoginAction::Close) {
            // Closing sets the same flag, so a user delivered afterwards can no longer change the
            // result.
            m_ended = true;
            EndDialog(kEndClosed);
        }
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
