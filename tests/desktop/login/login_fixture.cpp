/*
 * Drives the login window through the toolkit's input layer and reads back what its controls show.
 * OpenLoginWindow comes first and yields the dialog the other helpers take; Ctl looks up controls
 * for both input and reading. Each input helper pumps before it returns, so a test can check the
 * effect straight away.
 */
#include "login_fixture.h"

#include <thread>

#include "desktop/login/loginwindow.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/stranslator.h"
#include "tests/support/poll.h"

using namespace SOUI;

namespace logintest {

CLoginDlg* OpenLoginWindow(int* succeeded) {
    EXPECT_FALSE(desktop::IsLoginWindowOpen());
    bool ok = desktop::ShowLoginWindow(nullptr, [succeeded] { ++*succeeded; });
    EXPECT_TRUE(ok);
    LoginUiApp::Pump();
    return GetOpenLoginDlg();
}

SWindow* Ctl(CLoginDlg* dlg, const wchar_t* name) {
    SWindow* w = dlg ? dlg->FindChildByName(name) : nullptr;
    EXPECT_NE(w, nullptr) << "no control " << SStringW(name).c_str();
    return w;
}

void Click(CLoginDlg* dlg, const wchar_t* name) {
    // Brings the window up to date first, so the click is not aimed at an old position.
    dlg->UpdateWindow();
    SWindow* w = Ctl(dlg, name);
    if (!w) return;
    EXPECT_TRUE(w->IsVisible(TRUE)) << "hidden control " << SStringW(name).c_str();
    CPoint pt = w->GetWindowRect().CenterPoint();
    // The rectangle is relative to the window, while the input layer takes screen coordinates.
    ClientToScreen(dlg->m_hWnd, &pt);
    SInput::MouseMove(pt);
    SInput::Click(pt);
    LoginUiApp::Pump();
}

void Type(CLoginDlg* dlg, const wchar_t* name, const std::wstring& text) {
    Click(dlg, name);
    // Select all and type over it.
    SInput::KeyDown(VK_CONTROL);
    SInput::Key('A', 0);
    SInput::KeyUp(VK_CONTROL);
    // Deleting explicitly empties the field even when text is empty and no characters follow.
    SInput::Key(VK_DELETE);
    if (!text.empty()) SInput::Chars(text.c_str());
    LoginUiApp::Pump();
}

void PressEnter() {
    SInput::Key(VK_RETURN, L'\r');
    LoginUiApp::Pump();
}

std::wstring Text(CLoginDlg* dlg, const wchar_t* name) {
    SWindow* w = Ctl(dlg, name);
    return w ? std::wstring(w->GetWindowText().c_str()) : std::wstring();
}

bool Shown(CLoginDlg* dlg, const wchar_t* name) {
    SWindow* w = Ctl(dlg, name);
    return w && w->IsVisible(TRUE);
}

bool Enabled(CLoginDlg* dlg, const wchar_t* name) {
    SWindow* w = Ctl(dlg, name);
    return w && !w->IsDisabled(TRUE);
}

std::wstring Tr(const wchar_t* source) {
    SStringW t = SApplication::getSingleton().tr(SStringW(source), L"login");
    // An unchanged text counts as untranslated, so a translation identical to its source fails
    // too.
    EXPECT_NE(std::wstring(t.c_str()), std::wstring(source)) << "untranslated: " << SStringW(source).c_str();
    return t.c_str();
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return testsupport::PollUntil(
        condition, timeout, [] { LoginUiApp::Pump(); },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

}  // namespace logintest
