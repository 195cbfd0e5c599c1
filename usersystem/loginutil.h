// CLoginUtil, the login manager: owns the process's CLogin used for the
// automatic sign-on and for sign-out, passes sign-on results to the
// program's IUserSystemSink, starts the automatic sign-on and the daily
// ticket extension once per process, runs sign-outs on threads of their
// own, and opens web pages already signed on.
//
// Sign-outs name the ticket they are for; a sign-out whose ticket is no
// longer current does nothing, and requests for a ticket whose sign-out is
// already under way are dropped.  The threads are joined by Shutdown (and at
// exit at the latest).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "usersystem/ctoken.h"
#include "usersystem/login.h"

struct IUserSystemSink {
    virtual ~IUserSystemSink() = default;
    virtual void ShowLoginDlg() {}
    virtual void EnableLoginDlg(bool) {}
    virtual void ForgetLoginDlg() {}
    virtual void CloseLoginDlg() {}
    virtual void OnLoginStatusChanged(bool signedIn, const std::wstring& message) = 0;
};

// Values added to every page address that OpenURL opens.
struct WebPageParams {
    std::wstring agent;        // distribution-channel code
    std::wstring productName;  // product name
    std::wstring uuid;         // install identifier, else the device identifier
};

class CLoginUtil : public ISignOutRequester {
public:
    static CLoginUtil& GetInstance();

    void SetSink(IUserSystemSink* sink) { m_sink.store(sink); }

    // Once per process: the sign-on pages an earlier run left are swept
    // (CSignOnPages::Sweep), the automatic sign-on runs on the calling
    // thread, then the daily ticket-extension task is queued.  Always true.
    bool StartAutoLogin();
    // The automatic sign-on again, once StartAutoLogin has run; else false.
    bool RepeatAutoLogin();
    bool AutoLogin() { return RepeatAutoLogin(); }

    static void OnLoginResult(LoginResult result, void* context);

    // Signs the current ticket out on a thread of its own.
    void LogoutAsync(const std::wstring& message);
    // Signs this ticket out on a thread of its own, unless a sign-out of it
    // is already under way.
    void LogoutAsync(const std::wstring& message, const std::string& tgt);
    void RequestSignOut(const std::wstring& message, const std::string& tgt) override {
        LogoutAsync(message, tgt);
    }

    // Opens a page in the browser with this installation's "agent",
    // "productname" and "uuid" added (no "uuid" when there is no
    // identifier), through a one-time sign-on token when someone is signed
    // in and the page lies on one of the configured cloud hosts (any other
    // page opens plainly, so that no foreign page receives a token); falls
    // back to the plain page on any failure.  Only https pages are opened.
    // The address with the token is not given to the browser opener: it
    // gets "file://" and the path of a page in the user's private runtime
    // folder that sends the browser on (signonpages.h).
    static void OpenURL(std::wstring url);
    // The same for a page whose address itself carries a secret (a key of
    // the user's): the plain page too reaches the browser only through a
    // private page.  False when nothing could be opened.
    static bool OpenSecretURL(std::wstring url);
    // Opens an https page in the browser as it is: no sign-on token and no
    // added parameters.  False when it is not https or could not be opened.
    static bool OpenPageAsIs(const std::string& url);
    // This installation's channel, product name and install identifier (or
    // what the test source gives).
    static WebPageParams InstallationParams();

    void ShowLoginDlg();
    void CloseLoginDlg();
    void ForgetLoginDlg();
    void DisableLoginDlg();
    void NotifyLoginStatus(bool signedIn, const std::wstring& message);

    // Waits for the user system's background threads (sign-outs, the
    // refresh after the automatic sign-on) and stops keeping the sign-on
    // pages (CSignOnPages::Stop).  The programs call it before they exit.
    void Shutdown();

    // Where the page parameters come from (default: the channel code, the
    // product name and the install identifier of this installation) and how
    // a page is opened (default: OpenHttpsUrlDefault).  Tests replace them.
    static void SetWebPageParamsSource(std::function<WebPageParams()> source);
    static void SetUrlOpener(std::function<bool(const std::string& url)> opener);

    // For tests: forget that the automatic sign-on was started.
    void ResetForTest();

private:
    CLoginUtil();
    ~CLoginUtil() override;

    // OpenURL and OpenSecretURL.
    static bool OpenSignedOn(std::wstring url, bool secret);

    std::unique_ptr<CLogin> m_login;
    std::atomic<bool> m_autoLoginStarted{false};
    std::atomic<IUserSystemSink*> m_sink{nullptr};
    std::mutex m_signOutMutex;
    std::set<std::string> m_pendingSignOuts;  // tickets whose sign-out is under way
};

// Calls CLoginUtil::OpenURL.
void OpenWebURL(std::wstring url);

// Append "key=value" with "?" or "&" as the address needs; the value is
// percent-encoded (UTF-8).
std::wstring AppendAgentParam(const std::wstring& url, const std::wstring& agent);
std::wstring AppendProductNameParam(const std::wstring& url, const std::wstring& productName);
std::wstring AppendUuidParam(const std::wstring& url, const std::wstring& uuid);
std::wstring AppendTokenParam(const std::wstring& url, const std::wstring& token);

// Whether url is an https page on one of the configured cloud hosts (the
// sign-on, account, enterprise, API, advertisement, update and web hosts).
bool IsCloudPage(const std::string& url);

// Opens an https URL in the user's browser (platform::OpenUrlInBrowser: the
// URL as one argument, no shell).  False for anything but https or when the
// opener could not be started.
bool OpenHttpsUrlDefault(const std::string& url);
