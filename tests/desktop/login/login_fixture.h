// The login window driven as a user drives it, offscreen: the program's
// application (translator with the Chinese pack, resources, skins and
// control classes, as the control tests set it up) on a fake clock, the
// window opened through desktop::ShowLoginWindow, clicks and typing through
// the toolkit's input layer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "desktop/login/logindlg.h"
#include "platform/soui/core/sinput.h"
#include "tests/desktop/uicontrol/uicontrol_fixture.h"

// The control tests' application set-up, usable from a fixture of another
// kind (the cloud fixture) by composition.
class LoginUiApp : public UiControlTest {
public:
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void TestBody() override {}
    using UiControlTest::Advance;
    using UiControlTest::PngPath;
    using UiControlTest::Pump;
};

namespace logintest {

// Opens the login window (nothing may be open); the callback counts
// successes into *succeeded.
CLoginDlg* OpenLoginWindow(int* succeeded);
SOUI::SWindow* Ctl(CLoginDlg* dlg, const wchar_t* name);
// A left click in the middle of a visible control.
void Click(CLoginDlg* dlg, const wchar_t* name);
// Clicks an edit, selects what it holds and types text over it.
void Type(CLoginDlg* dlg, const wchar_t* name, const std::wstring& text);
void PressEnter();
// The control's text as shown, and whether it is shown.
std::wstring Text(CLoginDlg* dlg, const wchar_t* name);
bool Shown(CLoginDlg* dlg, const wchar_t* name);
bool Enabled(CLoginDlg* dlg, const wchar_t* name);
// The translation of a text of the window; fails the test when the
// language pack has none (so a text the window shows is the exact source).
std::wstring Tr(const wchar_t* source);
// Pumps the UI thread until condition holds; false after timeout.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace logintest
