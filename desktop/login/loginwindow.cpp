// The login window as the main window opens it (desktop/login/loginwindow.h):
// at most one CLoginDlg at a time, owned by the main window, freed by
// itself once its window is destroyed.
#include "desktop/login/loginwindow.h"

#include <utility>

#include "desktop/login/logindlg.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "usersystem/loginutil.h"

using namespace SOUI;

namespace {

// UI thread only.  The record is cleared when the window has been destroyed
// (the object deletes itself right after), so dlg is never left dangling.
struct OpenWindow {
    CLoginDlg* dlg = nullptr;
    HWND hWnd = nullptr;
    desktop::LoginSucceeded onSucceeded;
};
OpenWindow& Open() {
    static OpenWindow open;
    return open;
}

bool IsOpen() {
    OpenWindow& open = Open();
    return open.dlg && IsWindow(open.hWnd);
}

// The window's callback (successes and sign-outs only): the program's
// callback first, then the sign-on manager's sink hears the new state (the
// main window's OnSystemLogin, which closes this window), and the window
// closes in any case after a success.
void OnDialogResult(LoginResult result, void*) {
    if (result.kind < 0 || result.kind > 5) return;
    bool success = result.success && result.kind <= 4;
    if (success) {
        desktop::LoginSucceeded onSucceeded = Open().onSucceeded;
        if (onSucceeded) onSucceeded();
    }
    CLoginUtil::OnLoginResult(result, &CLoginUtil::GetInstance());
    if (success) desktop::CloseLoginWindow();
}

}  // namespace

namespace desktop {

bool ShowLoginWindow(HWND owner, LoginSucceeded onSucceeded) {
    OpenWindow& open = Open();
    if (IsOpen()) {
        open.dlg->ShowWindow(SW_RESTORE);
        open.dlg->ShowWindow(SW_SHOWNORMAL);
        open.dlg->SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        open.dlg->SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(open.hWnd);
        return true;
    }
    auto* dlg = new CLoginDlg;
    dlg->m_pCallback = &OnDialogResult;
    dlg->m_pCallbackData = nullptr;
    open.onSucceeded = std::move(onSucceeded);
    if (!dlg->Create(owner)) {
        ZLOG(LOG_LEVEL_ERROR, "ShowLoginWindow the login window could not be created");
        delete dlg;
        open = OpenWindow();
        return false;
    }
    dlg->SetAutoDelete(true);
    dlg->SetOnDestroyed([](CLoginDlg* gone) {
        if (Open().dlg == gone) Open() = OpenWindow();
    });
    open.dlg = dlg;
    open.hWnd = dlg->m_hWnd;
    dlg->CenterWindow(owner);
    dlg->ShowWindow(SW_SHOWNORMAL);
    return true;
}

void CloseLoginWindow() {
    OpenWindow& open = Open();
    if (IsOpen()) open.dlg->CloseLogin();
    open = OpenWindow();
}

bool IsLoginWindowOpen() {
    return IsOpen();
}

void EnableLoginWindow(bool enable) {
    if (!IsOpen()) return;
    if (SWindow* root = Open().dlg->GetRoot()) root->EnableWindow(enable ? TRUE : FALSE, TRUE);
}

}  // namespace desktop

CLoginDlg* GetOpenLoginDlg() {
    return IsOpen() ? Open().dlg : nullptr;
}
