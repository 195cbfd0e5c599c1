// CLoginDlg: the sign-in window ("LAYOUT:XML_LOGIN_DLG", translation
// context "login").  It offers the WeChat QR code (the panel shown first),
// the personal account and password form, the enterprise form (phone number
// and SMS code, or account and password), the QQ web sign-on, and a
// carousel of four pages advertising the product.
//
// Sign-in roads.  A password or SMS-code attempt runs CLogin::Login on a
// thread of the user system's background set (joined by
// CLoginUtil::Shutdown); the SMS-code request is a CPhoneCodeTask; the QR
// code is fetched, shown and polled by a QR thread (qrcodesignon.h), which
// signs in with the confirmed ticket through CLogin::LoginByFid; the QQ web
// sign-on is the modal CWebLoginDlg, whose ticket signs in the same way.
// None of them touches the window: the attempt posts its result to the window's mailbox
// (window kit, desktop/window), the task's result comes typed through the
// window's tasks; results that arrive after the window is gone are dropped.
// Successes go to m_pCallback with m_pCallbackData; failures stay in the
// window as error texts.
//
// Secrets: the password and the SMS code are read from their edits only to
// start an attempt; the attempt's copies are wiped when it ends; neither is
// logged, shown (the password edit masks it) or stored.  Only the account
// name is remembered ("loginAccount" of config.json).
//
// Threads: every member runs on the window's (UI) thread, except
// LoginResultCallback, which runs on the sign-in attempt's thread.  The
// IQrCodePanel calls come from the QR threads through the mailbox, so they
// too run on the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/records/accountrecords.h"
#include "common/task/asynctask.h"
#include "desktop/login/loginchecks.h"
#include "desktop/login/qrcodesignon.h"
#include "desktop/window/windowkit.h"
#include "platform/soui/ui/scontrols.h"
#include "usersystem/login.h"

class CLoginDlg : public CZarixWindow, private qrcode::IQrCodePanel {
public:
    static constexpr SOUI::UINT_PTR kCarouselTimer = 1002;
    static constexpr SOUI::UINT kCarouselMs = 6000;
    static constexpr SOUI::UINT_PTR kCountDownTimer = 103;
    static constexpr SOUI::UINT kCountDownMs = 1000;
    static constexpr int kCountDownSeconds = 60;
    static constexpr int kCarouselPages = 4;

    // Which panel is up.
    enum Mode { MODE_NONE = 0, MODE_QRCODE = 1, MODE_PASSWORD = 2, MODE_SMSCODE = 3 };

    CLoginDlg();
    ~CLoginDlg() override;

    // Where successes (kinds 0 to 4) and sign-outs (kind 5) go, with its
    // context; set before the window is created.  Null: nowhere.
    ::LoginResultCallback m_pCallback = nullptr;
    void* m_pCallbackData = nullptr;

    // The object deletes itself when its window has been destroyed (the
    // window is non-modal and its owner only forgets it).
    void SetAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }
    // Called once the window has been destroyed (after its last message),
    // before the object deletes itself.
    void SetOnDestroyed(std::function<void(CLoginDlg*)> onDestroyed) {
        m_onDestroyed = std::move(onDestroyed);
    }

    // Closes the window: stops the carousel, tells the QR-code threads to
    // end, cancels the SMS-code task (its late result is dropped) and
    // destroys the window.  Nothing when the window is gone already.  A running sign-in attempt is not
    // stopped; its result is dropped.
    void CloseLogin();

    // The sign-on callback of the window's attempts: context is the
    // attempt's own record (never the window), which names the window by
    // handle.  Posts the result as the class comment says.
    static void LoginResultCallback(LoginResult result, void* context);

    // How the QR threads of windows opened from now on poll and check the
    // network (tests shorten the interval and fake the connectivity check).
    static void SetQrCodeOptions(const qrcode::QrCodeOptions& options);

    int GetMode() const { return m_mode; }
    bool IsCloud() const { return m_cloud; }
    int GetCountDown() const { return m_countDown; }

    // The result of the SMS-code request (on the window's thread): code 0
    // sent; else error is the failure code the task reported.
    void OnPhoneCodeResult(int taskType, int code, int error);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

protected:
    void OnFinalMessage(SOUI::HWND hWnd) override;

private:
    void OnInitDialog() override;
    bool OnTimer(SOUI::UINT_PTR id) override;
    bool OnCloseAsked(SOUI::WPARAM, SOUI::LPARAM) override;
    void OnPointerMoved(SOUI::CPoint pt) override;
    void OnPointerLeft() override;
    // Runs a routed event; false sends it on to the base.
    bool RunAction(loginchecks::LoginAction action, SOUI::EventArgs* evt);
    // A sign-in attempt's result, on the window's thread.
    void OnLoginResult(const LoginResult& result);

    void FindControls();
    void ShowMode(int mode);
    void ShowQrLoading();
    // A fresh QR code: token cleared, the code's owner id renewed, stop
    // cleared, and a QR thread started for it.
    void StartQrCode() override;
    void ShowQrPanel(qrcode::QrPanel panel) override;
    bool ShowQrPicture(const std::string& image) override;
    void OnQrNetworkFailure() override;
    // The QQ web sign-on: the modal web window, then the sign-in with the
    // ticket it delivered.
    void RunWebSignOn();
    // Signs in with a sign-on ticket on a background thread; the result
    // comes as kind.
    void SignInWithTicket(const std::string& fid, int kind);
    void EnterPersonalForm();
    void EnterEnterpriseForm();
    void ReturnToQrCode();
    void OpenLink(const SOUI::SStringW& name);

    bool CheckAccount();
    bool CheckPassword();
    bool CheckPhone();
    bool CheckCode();
    void SignIn();
    void RequestPhoneCode();
    void EndCountDown();
    void EnableInputs(bool enable);
    void HideErrors();
    void ShowError(SOUI::SWindow* line, const SOUI::SStringW& text);

    void SelectCarouselPage(int page);
    void StartCarousel() { SetTimer(kCarouselTimer, kCarouselMs); }
    void StopCarousel() { KillTimer(kCarouselTimer); }
    void OnCarouselPageChanged(int oldPage, int newPage);

    // The QR code's state, shared with the QR threads.
    std::shared_ptr<qrcode::CQrCodeState> m_qr = std::make_shared<qrcode::CQrCodeState>();

    SOUI::SWindow* m_weixinImg = nullptr;
    SOUI::SWindow* m_weixinPanel = nullptr;
    SOUI::SWindow* m_userPanel = nullptr;
    SOUI::SWindow* m_userPwdPanel = nullptr;
    SOUI::SWindow* m_btnLogin = nullptr;
    SOUI::SWindow* m_userEdit = nullptr;
    SOUI::SWindow* m_pwdEdit = nullptr;
    SOUI::SWindow* m_phoneEdit = nullptr;
    SOUI::SWindow* m_codeEdit = nullptr;
    SOUI::SWindow* m_userError = nullptr;
    SOUI::SWindow* m_pwdError = nullptr;
    SOUI::SWindow* m_phoneError = nullptr;
    SOUI::SWindow* m_codeError = nullptr;
    SOUI::SWindow* m_loginPanel = nullptr;
    SOUI::SWindow* m_errorPanel = nullptr;
    SOUI::SWindow* m_loadingPanel = nullptr;
    SOUI::SWindow* m_scanPanel = nullptr;
    SOUI::SWindow* m_panelTitle = nullptr;
    SOUI::STabCtrl* m_tabCtrl = nullptr;
    SOUI::SWindow* m_userCodePanel = nullptr;
    SOUI::SWindow* m_cloudChangePanel = nullptr;
    SOUI::SWindow* m_codeLogin = nullptr;
    SOUI::SWindow* m_pwdLogin = nullptr;
    SOUI::SWindow* m_btnCode = nullptr;
    SOUI::SWindow* m_btnForget = nullptr;

    bool m_cloud = false;
    int m_mode = MODE_NONE;
    int m_countDown = 0;
    int m_phoneCodeTaskId = -1;
    bool m_autoDelete = false;
    std::function<void(CLoginDlg*)> m_onDestroyed;
    bool m_closed = false;
};

// The window that desktop::ShowLoginWindow opened, while it is open; else
// null.  UI thread only.
CLoginDlg* GetOpenLoginDlg();
