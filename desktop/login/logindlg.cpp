/*
 * Runs the sign-in window with its QR code, password form, SMS-code form and web sign-on. Control
 * events pass through the route table to RunAction. Sign-in attempts run on other threads and post
 * their outcome through the window's mailbox to OnLoginResult, which calls the owner or shows the
 * failure. m_mode decides which panels show and which fields SignIn reads; m_cloud separates
 * enterprise from personal accounts. CloseLogin ends timers, QR work and a pending code request
 * before the window is destroyed.
 */
#include "desktop/login/logindlg.h"

#include <string.h>

#include <map>
#include <mutex>
#include <utility>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "desktop/login/loginchecks.h"
#include "desktop/login/weblogindlg.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/sfocus.h"
#include "platform/soui/ui/srender.h"
#include "usersystem/logintask.h"
#include "usersystem/loginutil.h"
#include "usersystem/ssohelpers.h"

using namespace SOUI;

namespace {

// Overwrites a secret before its memory is given back.
void WipeText(std::wstring& text) {
    // explicit_bzero is not optimised away, as a plain memset before a release can be. clear()
    // comes after it because the size is still needed.
    if (!text.empty()) explicit_bzero(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

// One sign-in attempt, owned by its thread.  It holds the window's mailbox,
// never the window: the window may close while the attempt runs, and the
// result then finds the mailbox closed.
struct SignInRequest {
    std::shared_ptr<CUiMailbox> mailbox;
    CLoginDlg* dlg = nullptr;  // used only inside calls that the mailbox runs
    std::wstring user;
    std::wstring secret;  // password as typed, or the SMS code without spaces
    bool cloud = false;
    bool code = false;
    // Covers every way the request ends; after LoginThread's own wipe the text is empty and this
    // does nothing more.
    ~SignInRequest() { WipeText(secret); }
};

void LoginThread(SignInRequest* request) {
    // The request is the callback's context, so it has to outlive the login; the guard in SignIn's
    // thread function sees to that.
    CLogin login(&CLoginDlg::LoginResultCallback, request);
    bool ok = login.Login(request->user, request->secret, request->cloud, request->code);
    // Wiped as soon as the login returns, since what follows needs only the account name and its
    // kind.
    WipeText(request->secret);
    if (ok) {
        CAppContext& context = CAppContext::GetInstance();
        // The whole configuration is loaded, changed in two fields and saved, so the other
        // settings keep their values. A failed save is only logged and does not undo the sign-in.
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
    // Stays empty for a name that is none of the four links. The privacy policy is the only link
    // that is the same for both kinds of account.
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

// QrOptions() takes no lock itself, so whoever reads or writes the options must hold this mutex.
std::mutex g_qrOptionsMutex;
qrcode::QrCodeOptions& QrOptions() {
    static qrcode::QrCodeOptions options;
    return options;
}

// "radio2" gives 2; a name that is no carousel dot gives -1.
int DotIndex(const SStringW& name) {
    for (int i = 0; i < CLoginDlg::kCarouselPages; ++i)
        if (name == SStringW(L"radio") + SStringW(std::to_wstring(i).c_str())) return i;
    return -1;
}

}  // namespace

CLoginDlg::CLoginDlg() : CZarixWindow(L"LAYOUT:XML_LOGIN_DLG", L"login") {}

CLoginDlg::~CLoginDlg() {
    // CloseLogin stops it too, but a dialog can be destroyed without passing through there.
    m_qr->Stop();
}

void CLoginDlg::SetQrCodeOptions(const qrcode::QrCodeOptions& options) {
    // The options are shared by all login windows and are read at the next StartQrCode; a fetch
    // already started keeps its own copy.
    std::lock_guard<std::mutex> lock(g_qrOptionsMutex);
    QrOptions() = options;
}

void CLoginDlg::OnFinalMessage(HWND hWnd) {
    CZarixWindow::OnFinalMessage(hWnd);
    // The callback is moved into a local, so it does not run out of the member. m_autoDelete is
    // read afterwards, so the callback must not free the dialog. Nothing may follow the delete.
    if (auto onDestroyed = std::move(m_onDestroyed)) onDestroyed(this);
    if (m_autoDelete) delete this;
}

// ---------------------------------------------------------------- messages

void CLoginDlg::OnInitDialog() {
    // Must come first, as the steps below work on the control pointers it stores.
    FindControls();
    StartCarousel();
    ShowMode(MODE_QRCODE);
    ShowQrLoading();
    if (!m_qr->FetchRunning()) StartQrCode();
}

bool CLoginDlg::OnCloseAsked(WPARAM, LPARAM) {
    CloseLogin();
    return true;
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
    // Null also when the control is of another class; the carousel code then does nothing.
    m_tabCtrl = dynamic_cast<STabCtrl*>(Ctl(L"tabctrl"));
    m_userCodePanel = Ctl(L"user_code_panel");
    m_cloudChangePanel = Ctl(L"cloud_change_panel");
    m_codeLogin = Ctl(L"code_login");
    m_pwdLogin = Ctl(L"pwd_login");
    m_btnCode = Ctl(L"btn_code");
    m_btnForget = Ctl(L"btn_forget");
    // The array holds plain addresses because m_tabCtrl has another type than the rest. A control
    // added above belongs here too, or its absence goes unlogged.
    const void* all[] = {m_weixinImg,        m_weixinPanel, m_userPanel,  m_userPwdPanel, m_btnLogin,
                         m_userEdit,         m_pwdEdit,     m_phoneEdit,  m_codeEdit,     m_userError,
                         m_pwdError,         m_phoneError,  m_codeError,  m_loginPanel,   m_errorPanel,
                         m_loadingPanel,     m_scanPanel,   m_panelTitle, m_tabCtrl,      m_userCodePanel,
                         m_cloudChangePanel, m_codeLogin,   m_pwdLogin,   m_btnCode,      m_btnForget};
    for (const void* p : all)
        if (!p) ZLOG(LOG_LEVEL_ERROR, "CLoginDlg::OnInitDialog a control of the layout is missing");
}

bool CLoginDlg::OnTimer(UINT_PTR id) {
    if (id != kCarouselTimer && id != kCountDownTimer) return false;
    if (id == kCarouselTimer) {
        // The remainder leads from the last page back to page 0.
        if (m_tabCtrl) SelectCarouselPage((m_tabCtrl->GetCurSel() + 1) % kCarouselPages);
    } else if (id == kCountDownTimer) {
        // Takes one second off m_countDown as well; 0 means that the time is up, and EndCountDown
        // then frees the button.
        int shown = loginchecks::CountDownTick(m_countDown);
        if (!m_btnCode) return true;
        if (shown > 0) {
            SStringW text;
            text.Format(Tr(L"%d second").c_str(), shown);
            m_btnCode->SetWindowText(text);
        } else {
            EndCountDown();
        }
    }
    return true;
}

// ------------------------------------------------------------------ modes

void CLoginDlg::ShowMode(int mode) {
    if (mode == m_mode) return;
    // Set before the SetCheck calls: their state change comes back through RunAction into
    // ShowMode, and only the test above ends that second call.
    m_mode = mode;
    auto show = [](SWindow* w, bool visible) {
        if (w) w->SetVisible(visible ? TRUE : FALSE, TRUE);
    };
    // This panel shows for both forms; the account and code panels below follow their own mode.
    show(m_userPwdPanel, mode != MODE_QRCODE);
    show(m_userPanel, mode == MODE_PASSWORD);
    show(m_weixinPanel, mode == MODE_QRCODE);
    show(m_userCodePanel, mode == MODE_SMSCODE);
    show(m_btnForget, mode == MODE_PASSWORD);
    // Setting the marks raises their state change, which then finds its
    // mode already up.
    if (m_codeLogin) m_codeLogin->SetCheck(mode == MODE_SMSCODE ? TRUE : FALSE);
    // In QR mode both marks are cleared. That raises no mode change, because RunAction reacts only
    // to a mark that is gained.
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
    qrcode::QrThreadContext context;
    context.state = m_qr;
    context.mailbox = Mailbox();
    context.panel = this;
    // Every start takes a new id, which the thread's context carries along with the shared state.
    context.id = m_qr->Renew();
    {
        std::lock_guard<std::mutex> lock(g_qrOptionsMutex);
        // Copied under the lock, so the thread is started without holding it and later changes do
        // not reach this fetch.
        context.options = QrOptions();
    }
    std::shared_ptr<CUiMailbox> mailbox = Mailbox();
    // The function runs on the QR thread, so it only passes the window pointer on and never uses
    // it there.
    context.signIn = [mailbox, this](const std::string& fid) {
        // The ticket's sign-in runs on this QR thread; the result reaches
        // the window through its mailbox.
        SignInRequest request;
        // The request lives on this stack. That is enough, because LoginResultCallback copies the
        // pointer and the result into what it posts.
        request.mailbox = mailbox;
        request.dlg = this;
        CLogin(&CLoginDlg::LoginResultCallback, &request).LoginByFid(fid);
    };
    // Options may bring their own starter in place of the usual thread. It is copied out before
    // the context is moved away.
    auto start = context.options.start ? context.options.start : qrcode::StartQrThread;
    start(std::move(context));
}

void CLoginDlg::ShowQrPanel(qrcode::QrPanel panel) {
    using qrcode::QrPanel;
    if (panel == QrPanel::Loading) {
        ShowQrLoading();
        return;
    }
    // All four controls are set on each call, so the result does not depend on what showed before.
    if (m_weixinImg) m_weixinImg->SetVisible(panel == QrPanel::Picture ? TRUE : FALSE, TRUE);
    if (m_scanPanel) m_scanPanel->SetVisible(panel == QrPanel::Scanned ? TRUE : FALSE, TRUE);
    if (m_errorPanel) m_errorPanel->SetVisible(panel == QrPanel::Failed ? TRUE : FALSE, TRUE);
    if (m_loadingPanel) m_loadingPanel->SetVisible(FALSE, TRUE);
}

bool CLoginDlg::ShowQrPicture(const std::string& image) {
    auto* img = dynamic_cast<SImageWnd*>(m_weixinImg);
    SRenderFactory* factory = GetRenderFactory();
    if (!img || !factory) return false;
    SAutoRefPtr<IBitmap> bmp;
    // Attach takes over the reference that the loader returns without adding another. A picture
    // that cannot be decoded leaves the bitmap null, and the panels then stay as they are.
    bmp.Attach(factory->LoadBitmapFromMemory(image));
    if (!bmp) return false;
    img->ClearImage();
    ShowQrPanel(qrcode::QrPanel::Picture);
    img->SetImage(bmp);
    return true;
}

void CLoginDlg::OnQrNetworkFailure() {
    // Builds the result that a refused QR sign-in would give: with 404, OnLoginResult picks the
    // network text and brings up the error panel.
    LoginResult result(LOGIN_WECHAT);
    result.success = false;
    result.code = 404;
    OnLoginResult(result);
}

void CLoginDlg::RunWebSignOn() {
    CWebLoginDlg web;
    // Blocks in the modal page. Any other ending, or a user that CanSignIn refuses, leaves the
    // login window as it was.
    if (web.DoModal(m_hWnd) != CWebLoginDlg::kEndDelivered) return;
    if (!weblogin::CanSignIn(web.GetUser())) return;
    SignInWithTicket(web.GetUser().fid, LOGIN_USERINFO);
}

void CLoginDlg::SignInWithTicket(const std::string& fid, int kind) {
    // Shared, so that the thread function can be copied and still keeps the request alive until
    // the result is posted.
    auto request = std::make_shared<SignInRequest>();
    request->mailbox = Mailbox();
    request->dlg = this;
    // Only OnLoginResult enables the inputs again. LoginResultCallback drops a kind outside 0 to
    // 5, so kind must lie in that range or the form stays disabled.
    EnableInputs(false);
    usersystem::StartBackgroundThread([request, fid, kind] {
        // The ticket counts only once the sign-on service names its user:
        // the profile it returns is the one made current.
        int code = CLogin::AutoVipLogin(fid);
        LoginResult result(kind);
        // Zero is the only success; any other code goes on to SignInFailureText.
        result.success = code == 0;
        result.code = code;
        CLoginDlg::LoginResultCallback(result, request.get());
    });
}

void CLoginDlg::EnterPersonalForm() {
    m_cloud = false;
    ConfigStruct config = CAppContext::GetInstance().LoadClientConfig();
    // Only an account remembered as personal (type 0) is offered here; otherwise the field is
    // emptied, so that no enterprise account shows up in it.
    if (m_userEdit)
        m_userEdit->SetWindowText(config.loginAccount.type == 0 ? config.loginAccount.account : SStringW());
    if (m_pwdEdit) m_pwdEdit->SetWindowText(SStringW());
    if (m_panelTitle) {
        m_panelTitle->SetWindowText(Tr(L"Account password login"));
        m_panelTitle->SetVisible(TRUE, TRUE);
    }
    for (SWindow* w : {m_userError, m_pwdError, m_loginPanel, m_cloudChangePanel})
        if (w) w->SetVisible(FALSE, TRUE);
    // Does nothing when the password form is already up, which is why texts and panels are set
    // above and not left to it.
    ShowMode(MODE_PASSWORD);
}

void CLoginDlg::EnterEnterpriseForm() {
    m_cloud = true;
    ConfigStruct config = CAppContext::GetInstance().LoadClientConfig();
    // Type 1 fills the phone field and type 2 the account field. Both are prepared because the
    // user can switch between the two forms without coming back here; the SMS form opens first
    // even for type 2.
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
    // Cleared so that the links and the next sign-in are personal again.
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
    // The check works on a copy without spaces while the field keeps what was typed; SignIn
    // therefore strips the spaces again.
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
    // The password is taken as typed, spaces included: a single space counts as a password.
    if (m_pwdEdit->GetWindowText(TRUE).IsEmpty()) {
        ShowError(m_pwdError, Tr(L"Please input a password"));
        return false;
    }
    if (m_pwdError) m_pwdError->SetVisible(FALSE, TRUE);
    return true;
}

bool CLoginDlg::CheckPhone() {
    // A true answer also proves that the phone field exists; SignIn and RequestPhoneCode use it
    // afterwards without a test.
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
    // The button for the SMS code is left out, because the count-down decides when it can be used.
    for (SWindow* w : {m_btnLogin, m_userEdit, m_pwdEdit, m_phoneEdit, m_codeEdit})
        if (w) w->EnableWindow(enable ? TRUE : FALSE, TRUE);
}

void CLoginDlg::SignIn() {
    auto request = std::make_unique<SignInRequest>();
    if (m_mode == MODE_SMSCODE) {
        // The code is looked at only once the phone number passes, so one error line shows at a
        // time.
        if (!CheckPhone() || !CheckCode()) return;
        request->user = m_phoneEdit->GetWindowText(TRUE).c_str();
        SStringW code = m_codeEdit->GetWindowText(TRUE);
        request->secret = loginchecks::RemoveSpaces(code.c_str());
        // Drops this copy of the code; the request keeps its own, which is wiped after use.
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
    request->mailbox = Mailbox();
    request->dlg = this;
    // Stays so until OnLoginResult, which runs for success and failure alike.
    EnableInputs(false);
    ZLOG(LOG_LEVEL_WARN, "CLoginDlg::Login cloud=%d code=%d", request->cloud ? 1 : 0, request->code ? 1 : 0);
    // A lambda that holds a unique_ptr cannot be copied, so a bare pointer travels and the guard
    // takes ownership on the thread. This side must not use the request from here on.
    SignInRequest* owned = request.release();
    usersystem::StartBackgroundThread([owned] {
        std::unique_ptr<SignInRequest> guard(owned);
        LoginThread(owned);
    });
}

void CLoginDlg::LoginResultCallback(LoginResult result, void* context) {
    auto* request = static_cast<SignInRequest*>(context);
    // Runs on the attempt's thread, so it must not touch the window itself.
    if (!request || !request->mailbox) return;
    if (result.kind < 0 || result.kind > 5) return;
    // Posted, not sent: the attempt's thread is joined on the UI thread at
    // shutdown, so it must never wait for that thread.
    CLoginDlg* dlg = request->dlg;
    // The pointer and the result are copied, since the request may be gone by the time the UI
    // thread runs this.
    request->mailbox->Post([dlg, result] { dlg->OnLoginResult(result); });
}

void CLoginDlg::OnLoginResult(const LoginResult& reported) {
    EnableInputs(true);
    // Kind 5 takes this road whatever its success flag and code say, and the owner sees it as a
    // success.
    if (reported.kind == 5 || reported.success) {
        ZLOG(LOG_LEVEL_WARN, "CLoginDlg::OnRecvLoginMsg");
        // The owner gets a fresh result with the kind, success and code 0; nothing else of the
        // reported one is passed on.
        LoginResult result(reported.kind);
        result.success = true;
        result.code = 0;
        if (result.kind == 5) {
            ZLOG(LOG_LEVEL_WARN, "CLoginDlg::OnRecvLoginMsg LOGIN_OUT");
        } else {
            ZLOG(LOG_LEVEL_WARN, "CLoginDlg::OnRecvLoginMsg m_pCallback(loginRes, m_pCallbackData)");
        }
        // No member is used after this call, as the owner may close the window in it.
        if (m_pCallback) m_pCallback(result, m_pCallbackData);
        return;
    }
    loginchecks::FailureText failure = loginchecks::SignInFailureText(reported.code, reported.message);
    SStringW text = failure.translate ? Tr(failure.text.c_str()) : SStringW(failure.text.c_str());
    // Set only for the built-in text, so a message from the service is never used as a format,
    // even with a percent sign in it.
    if (failure.formatWithCode) {
        SStringW formatted;
        formatted.Format(text.c_str(), reported.code);
        text = formatted;
    }
    if (failure.endsCountDown) EndCountDown();
    if (reported.kind == LOGIN_WECHAT) {
        // A QR failure that arrives while one of the forms is open raises no toast; only the
        // hidden QR panels change.
        if (m_weixinPanel && m_weixinPanel->IsVisible(TRUE))
            ShowToast(m_hWnd, text, GetScale(), TOAST_FAILURE);
        if (m_weixinImg) m_weixinImg->SetVisible(FALSE, TRUE);
        if (m_loadingPanel) m_loadingPanel->SetVisible(FALSE, TRUE);
        if (m_scanPanel) m_scanPanel->SetVisible(FALSE, TRUE);
        if (m_errorPanel) m_errorPanel->SetVisible(TRUE, TRUE);
    } else if (reported.kind == LOGIN_COMPANY_CODE) {
        ShowError(m_codeError, text);
    } else if (reported.kind == LOGIN_USERINFO) {
        // The web sign-on's ticket was refused: the login window has no
        // error line for that road.
        ShowToast(m_hWnd, text, GetScale(), TOAST_FAILURE);
    } else {
        // The remaining kinds end at the password line, as a password sign-in does.
        ShowError(m_pwdError, text);
    }
}

// --------------------------------------------------------------- SMS code

void CLoginDlg::RequestPhoneCode() {
    if (!CheckPhone() || !m_btnCode) return;
    // Disabled before the request goes out, so a second press cannot send another one while the
    // count-down runs.
    m_btnCode->EnableWindow(FALSE, TRUE);
    m_countDown = kCountDownSeconds;
    SStringW text;
    text.Format(Tr(L"%d second").c_str(), m_countDown);
    m_btnCode->SetWindowText(text);
    // The full number is already on the button, so the first tick has to show the next one: with
    // 60 seconds the label says 60, and the first tick shows 59 and leaves 58.
    --m_countDown;
    SetTimer(kCountDownTimer, kCountDownMs);
    std::wstring phone = loginchecks::RemoveSpaces(m_phoneEdit->GetWindowText(TRUE).c_str());
    // The id is kept for CloseLogin, which cancels the task; the result function holds this
    // window's pointer and must not run after it.
    m_phoneCodeTaskId =
        Tasks().Post(std::make_unique<CPhoneCodeTask>(CWindowTasks::Sink(), phone),
                     [this](const TaskResultOf<CPhoneCodeTask>& r) {
                         OnPhoneCodeResult(r.task.GetType(), r.code, static_cast<int>(r.data->value));
                     });
}

void CLoginDlg::OnPhoneCodeResult(int taskType, int code, int error) {
    // A value of -1 means that no request is under way.
    m_phoneCodeTaskId = -1;
    // A code of 0 needs no text, and the count-down simply runs on.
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
    // Other failures leave the count-down running, so the button stays disabled until it ends.
    if (failure.endsCountDown) EndCountDown();
}

void CLoginDlg::EndCountDown() {
    // Also reached from a refused sign-in when no count-down runs; the button is then just put
    // into its idle state again.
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
        // A page number without a dot is skipped.
        if (!dot) continue;
        dot->SetAttribute(SStringW(L"skin"),
                          SStringW(page == newPage ? L"skin_radio_long" : L"skin_radio_short"), FALSE);
        row = dot->GetParent();
    }
    // One relayout of the common parent, after both dots have their new skin.
    if (row) row->RequestRelayout();
}

void CLoginDlg::OnPointerMoved(CPoint pt) {
    if (!m_tabCtrl) return;
    if (m_tabCtrl->GetWindowRect().PtInRect(pt)) {
        // The tab control's user data remembers where the pointer was, 1 inside and 2 outside, so
        // the timer is touched only on a crossing and not on every move. Any other value, as
        // before the first move, counts as a crossing.
        if (m_tabCtrl->GetUserData() != 1) {
            m_tabCtrl->SetUserData(1);
            StopCarousel();
        }
    } else if (m_tabCtrl->GetUserData() != 2) {
        m_tabCtrl->SetUserData(2);
        StartCarousel();
    }
}

void CLoginDlg::OnPointerLeft() {
    // The pointer can leave the window straight from the carousel, with no move outside it to
    // restart the timer. With 2 it was already outside and the carousel runs.
    if (!m_tabCtrl || m_tabCtrl->GetUserData() == 2) return;
    m_tabCtrl->SetUserData(2);
    StartCarousel();
}

// ----------------------------------------------------------------- events

BOOL CLoginDlg::_HandleEvent(EventArgs* evt) {
    const bool routed =
        RouteEvent(loginchecks::LoginRoutes(), evt,
                   [this](loginchecks::LoginAction action, EventArgs* e) { return RunAction(action, e); });
    // Events that the route table does not take go on to the base class.
    return routed ? TRUE : CZarixWindow::_HandleEvent(evt);
}

bool CLoginDlg::RunAction(loginchecks::LoginAction action, EventArgs* evt) {
    using A = loginchecks::LoginAction;
    const SStringW& name = evt->nameFrom;
    switch (action) {
        case A::Close:
            CloseLogin();
            return true;
        case A::OpenLink:
            OpenLink(name);
            return true;
        case A::PersonalForm:
            EnterPersonalForm();
            return true;
        case A::WebSignOn:
            RunWebSignOn();
            return true;
        case A::EnterpriseForm:
            EnterEnterpriseForm();
            return true;
        case A::ReturnToQrCode:
            ReturnToQrCode();
            return true;
        case A::SignIn:
            SignIn();
            return true;
        case A::FreshQrCode:
            // The present panel is left as it is, whereas btn_refresh first puts up the loading
            // panel.
            StartQrCode();
            return true;
        case A::RequestCode:
            RequestPhoneCode();
            return true;
        case A::RefreshQrCode:
            ShowQrLoading();
            StartQrCode();
            return true;
        case A::HideErrors:
            HideErrors();
            return true;
        case A::ModeChecked: {
            auto* e = static_cast<EventSwndStateChanged*>(evt);
            // The event also reports other state bits and the loss of the mark. Only a step from
            // unchecked to checked selects a form.
            bool gained = !(e->dwOldState & WndState_Check) && (e->dwNewState & WndState_Check);
            if (gained) ShowMode(name == L"code_login" ? MODE_SMSCODE : MODE_PASSWORD);
            return true;
        }
        case A::EnterKey:
            // Other keys are answered with false, so that typing in the field is not taken as
            // handled.
            if (static_cast<EventKeyDown*>(evt)->nChar != VK_RETURN) return false;
            SignIn();
            return true;
        case A::DotHover: {
            // Stopped first, or the timer could turn the page while the pointer rests on a dot.
            StopCarousel();
            SWindow* dot = Ctl(name.c_str());
            // The dot's user data holds its page; the number in the name serves when the control
            // is not found.
            SelectCarouselPage(dot ? static_cast<int>(dot->GetUserData()) : DotIndex(name));
            return true;
        }
        case A::DotLeave:
            StartCarousel();
            return true;
        case A::CarouselTurned: {
            auto* e = static_cast<EventTabSelChanged*>(evt);
            OnCarouselPageChanged(e->uOldSel, e->uNewSel);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- closing

void CLoginDlg::CloseLogin() {
    if (m_closed || !IsWindow()) return;
    // Set before the clean-up, so a second close request during it returns at once.
    m_closed = true;
    StopCarousel();
    KillTimer(kCountDownTimer);
    m_qr->Stop();
    if (m_phoneCodeTaskId >= 0) Tasks().Cancel(m_phoneCodeTaskId);
    m_phoneCodeTaskId = -1;
    // Last, because OnFinalMessage may delete the dialog when m_autoDelete is set.
    DestroyWindow();
}
