#include "desktop/login/logindlg.h"

#include <string.h>

#include <map>
#include <mutex>
#include <utility>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "desktop/login/loginchecks.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/sfocus.h"
#include "usersystem/logintask.h"
#include "usersystem/loginutil.h"
#include "usersystem/ssohelpers.h"

using namespace SOUI;

namespace {

// Overwrites a secret before its memory is given back.
void WipeText(std::wstring& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

// Refused sign-ins waiting for their window: the posted message carries the
// key only, so that a result whose window is gone (the message is lost with
// the window's queue) is freed when that window closes, not leaked.
class ResultMailbox {
public:
    static ResultMailbox& Get() {
        static ResultMailbox box;
        return box;
    }
    uint64_t Put(HWND hWnd, const LoginResult& result) {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint64_t key = m_next++;
        m_items.emplace(key, std::make_pair(hWnd, result));
        return key;
    }
    bool Take(uint64_t key, HWND hWnd, LoginResult* result) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_items.find(key);
        if (it == m_items.end() || it->second.first != hWnd) return false;
        *result = std::move(it->second.second);
        m_items.erase(it);
        return true;
    }
    void Drop(uint64_t key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.erase(key);
    }
    void DropAllOf(HWND hWnd) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_items.begin(); it != m_items.end();)
            it = it->second.first == hWnd ? m_items.erase(it) : std::next(it);
    }

private:
    std::mutex m_mutex;
    uint64_t m_next = 1;
    std::map<uint64_t, std::pair<HWND, LoginResult>> m_items;
};

// One sign-in attempt, owned by its thread.  It names the window by handle
// only, so the window may close while the attempt runs.
struct SignInRequest {
    HWND hWnd = nullptr;
    std::wstring user;
    std::wstring secret;  // password as typed, or the SMS code without spaces
    bool cloud = false;
    bool code = false;
    ~SignInRequest() { WipeText(secret); }
};

void LoginThread(SignInRequest* request) {
    CLogin login(&CLoginDlg::LoginResultCallback, request);
    bool ok = login.Login(request->user, request->secret, request->cloud, request->code);
    WipeText(request->secret);
    if (ok) {
        CAppContext& context = CAppContext::GetInstance();
        ConfigStruct config = context.LoadClientConfig();
        config.loginAccount.type = loginchecks::RememberedAccountType(request->cloud, request->code);
        config.loginAccount.account = request->user.c_str();
        if (!context.SaveClientConfig(config))
            ZLOG(LOG_LEVEL_ERROR, "CLoginDlg::LoginThread the remembered account could not be written");
    }
}

// The pages that the links open.  The cloud site is the one of the web
// pages (payment, guides); the maker's pages lie on their own hosts.
SStringW LinkUrl(const SStringW& name, bool cloud) {
    auto https = [](const char* hostKey, const char* path) {
        return "https://" + BuildSettings::Get(hostKey) + path;
    };
    std::string url;
    if (name == L"user_agreement")
        url = cloud ? https("webHost", "/clause") : https("licenceHost", "/agreement/zarixlicence.html");
    else if (name == L"privacy_policy")
        url = https("privacyHost", "/agreement/zarixprivacy.html");
    else if (name == L"btn_forget")
        url = cloud ? https("webHost", "/passwordReset") : usersystem::ServiceUrl("ssoHost", "/forgot");
    else if (name == L"btn_register")
        url = cloud ? https("webHost", "/register")
                    : usersystem::ServiceUrl("ssoHost", "/login?pageType=register");
    return SStringW(Utf8ToWide(url).c_str());
}

bool IsFormEdit(const SStringW& name) {
    return name == L"user_edit" || name == L"pwd_edit" || name == L"phone_edit" || name == L"code_edit";
}

int DotIndex(const SStringW& name) {
    for (int i = 0; i < CLoginDlg::kCarouselPages; ++i)
        if (name == SStringW(L"radio") + SStringW(std::to_wstring(i).c_str())) return i;
    return -1;
}

// The sink of the window's SMS-code tasks.  A task may report after its
// window closed (its sink is detached on close, but a report may already be
// under way), so the task never holds the window: this process-wide relay
// finds the window of a task under its lock and brings the result to the
// window's thread, where the window is known to be alive while its handle
// is (the object is freed only after its window has been destroyed).
class PhoneCodeRelay : public ITaskSink {
public:
    static PhoneCodeRelay& Get() {
        static PhoneCodeRelay relay;
        return relay;
    }
    void Add(CTask* task, HWND hWnd, CLoginDlg* dlg) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows[task] = {hWnd, dlg};
    }
    void Remove(CTask* task) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows.erase(task);
    }
    void DropAllOf(HWND hWnd) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_windows.begin(); it != m_windows.end();)
            it = it->second.first == hWnd ? m_windows.erase(it) : std::next(it);
    }
    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double, double) override {}
    void OnTaskResult(CTask* task, int code, int, void* data) override {
        std::pair<HWND, CLoginDlg*> target{nullptr, nullptr};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_windows.find(task);
            if (it == m_windows.end()) return;
            target = it->second;
            m_windows.erase(it);
        }
        int type = task->GetType();
        // The task's failure code travels in the data pointer's place.
        int error = static_cast<int>(reinterpret_cast<intptr_t>(data));
        CLoginDlg* dlg = target.second;
        SendUiCall(target.first, [dlg, type, code, error] { dlg->OnPhoneCodeResult(type, code, error); });
    }

private:
    std::mutex m_mutex;
    std::map<CTask*, std::pair<HWND, CLoginDlg*>> m_windows;
};

}  // namespace

CLoginDlg::CLoginDlg() : SHostScaleWnd(L"LAYOUT:XML_LOGIN_DLG") {}

CLoginDlg::~CLoginDlg() = default;

SStringW CLoginDlg::Tr(const wchar_t* text) {
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->tr(SStringW(text), L"login") : TR(SStringW(text), L"login");
}

void CLoginDlg::OnFinalMessage(HWND hWnd) {
    ResultMailbox::Get().DropAllOf(hWnd);
    PhoneCodeRelay::Get().DropAllOf(hWnd);
    SHostScaleWnd::OnFinalMessage(hWnd);
    if (auto onDestroyed = std::move(m_onDestroyed)) onDestroyed(this);
    if (m_autoDelete) delete this;
}

// ---------------------------------------------------------------- messages

BOOL CLoginDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        switch (uMsg) {
            case WM_CLOSE:
                CloseLogin();
                lResult = 0;
                return TRUE;
            case WM_INITDIALOG:
                // Left unhandled afterwards: the scaling base scales and
                // centres the window.
                OnInitDialog();
                break;
            case WM_TIMER:
                OnTimer(static_cast<UINT_PTR>(wParam));
                break;
            case WM_MOUSEMOVE:
                OnMouseMove(CPoint(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                                   static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))));
                break;
            case WM_MOUSELEAVE:
                OnMouseLeave();
                break;
            case WM_LOGIN_RESULT_CODE:
            case WM_LOGIN_RESULT:
                OnLoginCallBak(uMsg, wParam, lParam);
                lResult = 0;
                return TRUE;
            default:
                break;
        }
    }
    return SHostScaleWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL CLoginDlg::OnInitDialog() {
    FindControls();
    StartCarousel();
    ShowMode(MODE_QRCODE);
    ShowQrLoading();
    if (!m_qrFetchRunning) StartQrCode();
    return TRUE;
}

void CLoginDlg::FindControls() {
    m_weixinImg = Ctl(L"weixin_img");
    m_weixinPanel = Ctl(L"weixin_panel");
    m_userPanel = Ctl(L"user_panel");
    m_userPwdPanel = Ctl(L"user_pwd_panel");
    m_btnLogin = Ctl(L"btn_login");
    m_userEdit = Ctl(L"user_edit");
    m_pwdEdit = Ctl(L"pwd_edit");
    m_phoneEdit = Ctl(L"phone_edit");
    m_codeEdit = Ctl(L"code_edit");
    m_userError = Ctl(L"user_error");
    m_pwdError = Ctl(L"pwd_error");
    m_phoneError = Ctl(L"phone_error");
    m_codeError = Ctl(L"code_error");
    m_loginPanel = Ctl(L"login_panel");
    m_errorPanel = Ctl(L"error_panel");
    m_loadingPanel = Ctl(L"loading_panel");
    m_scanPanel = Ctl(L"scan_panel");
    m_panelTitle = Ctl(L"panel_title");
    m_tabCtrl = dynamic_cast<STabCtrl*>(Ctl(L"tabctrl"));
    m_userCodePanel = Ctl(L"user_code_panel");
    m_cloudChangePanel = Ctl(L"cloud_change_panel");
    m_codeLogin = Ctl(L"code_login");
    m_pwdLogin = Ctl(L"pwd_login");
    m_btnCode = Ctl(L"btn_code");
    m_btnForget = Ctl(L"btn_forget");
    const void* all[] = {m_weixinImg,        m_weixinPanel, m_userPanel,  m_userPwdPanel, m_btnLogin,
                         m_userEdit,         m_pwdEdit,     m_phoneEdit,  m_codeEdit,     m_userError,
                         m_pwdError,         m_phoneError,  m_codeError,  m_loginPanel,   m_errorPanel,
                         m_loadingPanel,     m_scanPanel,   m_panelTitle, m_tabCtrl,      m_userCodePanel,
                         m_cloudChangePanel, m_codeLogin,   m_pwdLogin,   m_btnCode,      m_btnForget};
    for (const void* p : all)
        if (!p) ZLOG(LOG_LEVEL_ERROR, "CLoginDlg::OnInitDialog a control of the layout is missing");
}

void CLoginDlg::OnTimer(UINT_PTR id) {
    if (id == kCarouselTimer) {
        if (m_tabCtrl) SelectCarouselPage((m_tabCtrl->GetCurSel() + 1) % kCarouselPages);
    } else if (id == kCountDownTimer) {
        int shown = loginchecks::CountDownTick(m_countDown);
        if (!m_btnCode) return;
        if (shown > 0) {
            SStringW text;
            text.Format(Tr(L"%d second").c_str(), shown);
            m_btnCode->SetWindowText(text);
        } else {
            EndCountDown();
        }
    }
}

// ------------------------------------------------------------------ modes

void CLoginDlg::ShowMode(int mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    auto show = [](SWindow* w, bool visible) {
        if (w) w->SetVisible(visible ? TRUE : FALSE, TRUE);
    };
    show(m_userPwdPanel, mode != MODE_QRCODE);
    show(m_userPanel, mode == MODE_PASSWORD);
    show(m_weixinPanel, mode == MODE_QRCODE);
    show(m_userCodePanel, mode == MODE_SMSCODE);
    show(m_btnForget, mode == MODE_PASSWORD);
    // Setting the marks raises their state change, which then finds its
    // mode already up.
    if (m_codeLogin) m_codeLogin->SetCheck(mode == MODE_SMSCODE ? TRUE : FALSE);
    if (m_pwdLogin) m_pwdLogin->SetCheck(mode == MODE_PASSWORD ? TRUE : FALSE);
    if (m_root) m_root->RequestRelayout();
}

void CLoginDlg::ShowQrLoading() {
    if (m_weixinImg) m_weixinImg->SetVisible(FALSE, TRUE);
    if (m_scanPanel) m_scanPanel->SetVisible(FALSE, TRUE);
    if (m_errorPanel) m_errorPanel->SetVisible(FALSE, TRUE);
    if (m_loadingPanel) m_loadingPanel->SetVisible(TRUE, TRUE);
}

void CLoginDlg::StartQrCode() {
    m_qrToken.clear();
    ++m_qrThreadId;
    m_stop = false;
}

void CLoginDlg::EnterPersonalForm() {
    m_cloud = false;
    ConfigStruct config = CAppContext::GetInstance().LoadClientConfig();
    if (m_userEdit)
        m_userEdit->SetWindowText(config.loginAccount.type == 0 ? config.loginAccount.account : SStringW());
    if (m_pwdEdit) m_pwdEdit->SetWindowText(SStringW());
    if (m_panelTitle) {
        m_panelTitle->SetWindowText(Tr(L"Account password login"));
        m_panelTitle->SetVisible(TRUE, TRUE);
    }
    for (SWindow* w : {m_userError, m_pwdError, m_loginPanel, m_cloudChangePanel})
        if (w) w->SetVisible(FALSE, TRUE);
    ShowMode(MODE_PASSWORD);
}

void CLoginDlg::EnterEnterpriseForm() {
    m_cloud = true;
    ConfigStruct config = CAppContext::GetInstance().LoadClientConfig();
    if (m_phoneEdit)
        m_phoneEdit->SetWindowText(config.loginAccount.type == 1 ? config.loginAccount.account : SStringW());
    if (m_userEdit)
        m_userEdit->SetWindowText(config.loginAccount.type == 2 ? config.loginAccount.account : SStringW());
    if (m_pwdEdit) m_pwdEdit->SetWindowText(SStringW());
    for (SWindow* w : {m_panelTitle, m_userError, m_pwdError, m_loginPanel})
        if (w) w->SetVisible(FALSE, TRUE);
    if (m_cloudChangePanel) m_cloudChangePanel->SetVisible(TRUE, TRUE);
    ShowMode(MODE_SMSCODE);
}

void CLoginDlg::ReturnToQrCode() {
    m_cloud = false;
    if (m_loginPanel) m_loginPanel->SetVisible(TRUE, TRUE);
    ShowMode(MODE_QRCODE);
    StartQrCode();
}

void CLoginDlg::OpenLink(const SStringW& name) {
    CLoginUtil::OpenURL(LinkUrl(name, m_cloud).c_str());
}

// ----------------------------------------------------------------- checks

void CLoginDlg::ShowError(SWindow* line, const SStringW& text) {
    if (!line) return;
    line->SetWindowText(text);
    line->SetVisible(TRUE, TRUE);
}

void CLoginDlg::HideErrors() {
    for (SWindow* w : {m_userError, m_pwdError, m_phoneError, m_codeError})
        if (w) w->SetVisible(FALSE, TRUE);
}

bool CLoginDlg::CheckAccount() {
    if (!m_userEdit) return false;
    std::wstring user = loginchecks::RemoveSpaces(m_userEdit->GetWindowText(TRUE).c_str());
    if (user.empty()) {
        ShowError(m_userError, Tr(L"Please enter your email/mobile number"));
        return false;
    }
    if (loginchecks::IsPhoneNumber(user) || loginchecks::IsEmailAddress(user)) {
        if (m_userError) m_userError->SetVisible(FALSE, TRUE);
        return true;
    }
    ShowError(m_userError, Tr(L"Email/mobile phone format is incorrect, please re-enter"));
    return false;
}

bool CLoginDlg::CheckPassword() {
    if (!m_pwdEdit) return false;
    if (m_pwdEdit->GetWindowText(TRUE).IsEmpty()) {
        ShowError(m_pwdError, Tr(L"Please input a password"));
        return false;
    }
    if (m_pwdError) m_pwdError->SetVisible(FALSE, TRUE);
    return true;
}

bool CLoginDlg::CheckPhone() {
    if (!m_phoneEdit) return false;
    std::wstring phone = loginchecks::RemoveSpaces(m_phoneEdit->GetWindowText(TRUE).c_str());
    if (phone.empty()) {
        ShowError(m_phoneError, Tr(L"Please enter your mobile phone number"));
        return false;
    }
    if (loginchecks::IsPhoneNumber(phone)) return true;
    ShowError(m_phoneError, Tr(L"The mobile phone format is not correct, please re-enter"));
    return false;
}

bool CLoginDlg::CheckCode() {
    if (!m_codeEdit) return false;
    if (m_codeEdit->GetWindowText(TRUE).IsEmpty()) {
        ShowError(m_codeError, Tr(L"The verification code is empty. Please enter it again"));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- sign-in

void CLoginDlg::EnableInputs(bool enable) {
    for (SWindow* w : {m_btnLogin, m_userEdit, m_pwdEdit, m_phoneEdit, m_codeEdit})
        if (w) w->EnableWindow(enable ? TRUE : FALSE, TRUE);
}

void CLoginDlg::SignIn() {
    auto request = std::make_unique<SignInRequest>();
    if (m_mode == MODE_SMSCODE) {
        if (!CheckPhone() || !CheckCode()) return;
        request->user = m_phoneEdit->GetWindowText(TRUE).c_str();
        SStringW code = m_codeEdit->GetWindowText(TRUE);
        request->secret = loginchecks::RemoveSpaces(code.c_str());
        code.Empty();
        request->code = true;
    } else {
        // Both checks run, so that both error lines can show.
        bool account = CheckAccount();
        bool password = CheckPassword();
        if (!account || !password) return;
        request->user = m_userEdit->GetWindowText(TRUE).c_str();
        request->secret = m_pwdEdit->GetWindowText(TRUE).c_str();
        request->code = false;
    }
    request->user = loginchecks::RemoveSpaces(request->user);
    request->cloud = m_cloud;
    request->hWnd = m_hWnd;
    EnableInputs(false);
    ZLOG(LOG_LEVEL_WARN, "CLoginDlg::Login cloud=%d code=%d", request->cloud ? 1 : 0, request->code ? 1 : 0);
    SignInRequest* owned = request.release();
    usersystem::StartBackgroundThread([owned] {
        std::unique_ptr<SignInRequest> guard(owned);
        LoginThread(owned);
    });
}

void CLoginDlg::LoginResultCallback(LoginResult result, void* context) {
    auto* request = static_cast<SignInRequest*>(context);
    if (!request) return;
    if (result.kind < 0 || result.kind > 5) return;
    if (result.kind == 5) {
        ::SOUI::PostMessage(request->hWnd, WM_LOGIN_RESULT_CODE, 5, 0);
    } else if (result.success) {
        ::SOUI::PostMessage(request->hWnd, WM_LOGIN_RESULT_CODE, static_cast<WPARAM>(result.kind),
                            result.kind);
    } else {
        uint64_t key = ResultMailbox::Get().Put(request->hWnd, result);
        if (!::SOUI::PostMessage(request->hWnd, WM_LOGIN_RESULT, static_cast<WPARAM>(key), result.kind))
            ResultMailbox::Get().Drop(key);
    }
}

void CLoginDlg::OnLoginCallBak(UINT msg, WPARAM wParam, LPARAM lParam) {
    EnableInputs(true);
    if (msg == WM_LOGIN_RESULT_CODE) {
        ZLOG(LOG_LEVEL_WARN, "CLoginDlg::OnRecvLoginMsg");
        LoginResult result(static_cast<int32_t>(wParam));
        result.success = true;
        result.code = 0;
        if (result.kind >= 0 && result.kind <= 4) {
            ZLOG(LOG_LEVEL_WARN, "CLoginDlg::OnRecvLoginMsg m_pCallback(loginRes, m_pCallbackData)");
        } else if (result.kind == 5) {
            ZLOG(LOG_LEVEL_WARN, "CLoginDlg::OnRecvLoginMsg LOGIN_OUT");
        } else {
            return;
        }
        if (m_pCallback) m_pCallback(result, m_pCallbackData);
        return;
    }
    LoginResult result;
    if (!ResultMailbox::Get().Take(static_cast<uint64_t>(wParam), m_hWnd, &result)) return;
    loginchecks::FailureText failure = loginchecks::SignInFailureText(result.code, result.message);
    SStringW text = failure.translate ? Tr(failure.text.c_str()) : SStringW(failure.text.c_str());
    if (failure.endsCountDown) EndCountDown();
    int kind = static_cast<int>(lParam);
    if (kind == LOGIN_WECHAT) {
        if (m_weixinPanel && m_weixinPanel->IsVisible(TRUE))
            ShowToast(m_hWnd, text, GetScale(), TOAST_FAILURE);
        if (m_weixinImg) m_weixinImg->SetVisible(FALSE, TRUE);
        if (m_loadingPanel) m_loadingPanel->SetVisible(FALSE, TRUE);
        if (m_scanPanel) m_scanPanel->SetVisible(FALSE, TRUE);
        if (m_errorPanel) m_errorPanel->SetVisible(TRUE, TRUE);
    } else if (kind == LOGIN_COMPANY_CODE) {
        ShowError(m_codeError, text);
    } else {
        ShowError(m_pwdError, text);
    }
}

// --------------------------------------------------------------- SMS code

void CLoginDlg::RequestPhoneCode() {
    if (!CheckPhone() || !m_btnCode) return;
    m_btnCode->EnableWindow(FALSE, TRUE);
    m_countDown = kCountDownSeconds;
    SStringW text;
    text.Format(Tr(L"%d second").c_str(), m_countDown);
    m_btnCode->SetWindowText(text);
    --m_countDown;
    SetTimer(kCountDownTimer, kCountDownMs);
    std::wstring phone = loginchecks::RemoveSpaces(m_phoneEdit->GetWindowText(TRUE).c_str());
    auto task = std::make_unique<CPhoneCodeTask>(&PhoneCodeRelay::Get(), phone);
    PhoneCodeRelay::Get().Add(task.get(), m_hWnd, this);
    CTask* posted = task.get();
    m_phoneCodeTaskId = CAsyncTask::GetInstance().PostTask(std::move(task), true);
    if (m_phoneCodeTaskId < 0) PhoneCodeRelay::Get().Remove(posted);
}

void CLoginDlg::OnPhoneCodeResult(int taskType, int code, int error) {
    m_phoneCodeTaskId = -1;
    if (code == 0 || taskType != CPhoneCodeTask::kType) return;
    EnableInputs(true);
    loginchecks::PhoneCodeFailure failure = loginchecks::PhoneCodeFailureText(error);
    SStringW text = Tr(failure.text.c_str());
    if (failure.formatWithCode) {
        SStringW formatted;
        formatted.Format(text.c_str(), error);
        text = formatted;
    }
    ShowError(m_codeError, text);
    if (failure.endsCountDown) EndCountDown();
}

void CLoginDlg::EndCountDown() {
    KillTimer(kCountDownTimer);
    m_countDown = 0;
    if (m_btnCode) {
        m_btnCode->EnableWindow(TRUE, TRUE);
        m_btnCode->SetWindowText(Tr(L"get code"));
    }
}

// --------------------------------------------------------------- carousel

void CLoginDlg::SelectCarouselPage(int page) {
    if (m_tabCtrl) m_tabCtrl->SetCurSel(page);
}

void CLoginDlg::OnCarouselPageChanged(int oldPage, int newPage) {
    SWindow* row = nullptr;
    for (int page : {oldPage, newPage}) {
        SWindow* dot = Ctl((SStringW(L"radio") + SStringW(std::to_wstring(page).c_str())).c_str());
        if (!dot) continue;
        dot->SetAttribute(SStringW(L"skin"),
                          SStringW(page == newPage ? L"skin_radio_long" : L"skin_radio_short"), FALSE);
        row = dot->GetParent();
    }
    if (row) row->RequestRelayout();
}

void CLoginDlg::OnMouseMove(CPoint pt) {
    if (!m_tabCtrl) return;
    if (m_tabCtrl->GetWindowRect().PtInRect(pt)) {
        if (m_tabCtrl->GetUserData() != 1) {
            m_tabCtrl->SetUserData(1);
            StopCarousel();
        }
    } else if (m_tabCtrl->GetUserData() != 2) {
        m_tabCtrl->SetUserData(2);
        StartCarousel();
    }
}

void CLoginDlg::OnMouseLeave() {
    if (!m_tabCtrl || m_tabCtrl->GetUserData() == 2) return;
    m_tabCtrl->SetUserData(2);
    StartCarousel();
}

// ----------------------------------------------------------------- events

BOOL CLoginDlg::_HandleEvent(EventArgs* evt) {
    const SStringW& name = evt->nameFrom;
    switch (evt->GetID()) {
        case EventCmd::EventID:
            if (name == L"btn_close" || name == L"btn_ok") {
                CloseLogin();
            } else if (name == L"user_agreement" || name == L"privacy_policy" || name == L"btn_forget" ||
                       name == L"btn_register") {
                OpenLink(name);
            } else if (name == L"userpwd") {
                EnterPersonalForm();
            } else if (name == L"qq") {
                // The web sign-on window is not part of this program yet.
                ZLOG(LOG_LEVEL_WARN, "CLoginDlg::OnQQLogin the web sign-on is not available");
            } else if (name == L"cloud") {
                EnterEnterpriseForm();
            } else if (name == L"btn_return") {
                ReturnToQrCode();
            } else if (name == L"btn_login") {
                SignIn();
            } else if (name == L"weixin_img") {
                StartQrCode();
            } else if (name == L"btn_code") {
                RequestPhoneCode();
            } else if (name == L"btn_refresh") {
                ShowQrLoading();
                StartQrCode();
            } else {
                break;
            }
            return TRUE;
        case EventSetFocus::EventID:
            if (!IsFormEdit(name)) break;
            HideErrors();
            return TRUE;
        case EventSwndStateChanged::EventID: {
            if (name != L"code_login" && name != L"pwd_login") break;
            auto* e = static_cast<EventSwndStateChanged*>(evt);
            bool gained = !(e->dwOldState & WndState_Check) && (e->dwNewState & WndState_Check);
            if (gained) ShowMode(name == L"code_login" ? MODE_SMSCODE : MODE_PASSWORD);
            return TRUE;
        }
        case EventKeyDown::EventID: {
            if (name != L"pwd_edit" && name != L"code_edit") break;
            auto* e = static_cast<EventKeyDown*>(evt);
            if (e->nChar != VK_RETURN) break;
            SignIn();
            return TRUE;
        }
        case EventSwndMouseHover::EventID: {
            int page = DotIndex(name);
            if (page < 0) break;
            StopCarousel();
            SWindow* dot = Ctl(name.c_str());
            SelectCarouselPage(dot ? static_cast<int>(dot->GetUserData()) : page);
            return TRUE;
        }
        case EventSwndMouseLeave::EventID:
            if (DotIndex(name) < 0) break;
            StartCarousel();
            return TRUE;
        case EventTabSelChanged::EventID: {
            if (name != L"tabctrl") break;
            auto* e = static_cast<EventTabSelChanged*>(evt);
            OnCarouselPageChanged(e->uOldSel, e->uNewSel);
            return TRUE;
        }
        default:
            break;
    }
    return SHostScaleWnd::_HandleEvent(evt);
}

// ---------------------------------------------------------------- closing

void CLoginDlg::CloseLogin() {
    if (m_closed || !IsWindow()) return;
    m_closed = true;
    StopCarousel();
    KillTimer(kCountDownTimer);
    m_stop = true;
    if (m_phoneCodeTaskId >= 0) CAsyncTask::GetInstance().Cancel(m_phoneCodeTaskId, true);
    m_phoneCodeTaskId = -1;
    if (HWND owner = GetParent(m_hWnd)) ::SOUI::SendMessage(owner, WM_CHILD_CLOSED, 1, 0);
    DestroyWindow();
}
