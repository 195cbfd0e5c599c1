#include "tests/support/offscreenwindow.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <thread>

#include "common/task/asynctask.h"
#include "tests/support/lsan_lists.h"
#include "tests/support/poll.h"

using namespace SOUI;

// Windows under test run their tasks on the pool threads, whose TLS state
// lives to the end (lsan_lists.h); fontconfig keeps its caches for the
// process's life, and its hand-over of the configuration to the UI thread
// shows as a race inside the library.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return kLsanThreadStateSuppressions;
}
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return kAsanFullStackOptions;
}
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return kTsanFontconfigSuppressions;
}

std::string OffscreenWindowTest::BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : ".";
}

std::string OffscreenWindowTest::SourceDir() {
    const char* s = std::getenv("ZARIX_SOURCE_DIR");
    return s ? s : ".";
}

std::string OffscreenWindowTest::PngPath(const std::string& name, const std::string& folder) {
    std::string dir = BuildDir() + "/" + folder;
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

void OffscreenWindowTest::Pump() {
    while (SMessageLoop::GetCurrent()->PumpPending() > 0) {
    }
}

void OffscreenWindowTest::Advance(int ms, int step) {
    for (int t = 0; t < ms; t += step) {
        clock.Advance(step);
        Pump();
    }
}

bool OffscreenWindowTest::PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    return testsupport::PollUntil(
        condition, testsupport::PollMs(timeoutMs), [] { Pump(); },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

int OffscreenWindowTest::PumpAtMost(int messages) {
    int handled = 0;
    MSG msg;
    while (handled < messages && PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_QUIT) break;  // left for the loop that waits for it
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        DispatchMessage(&msg);
        ++handled;
    }
    return handled;
}

bool OffscreenWindowTest::ComesToRest(const std::function<bool()>& active, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int quiet = 0;  // samples in a row without activity
    while (quiet < 50) {
        PumpAtMost(100);
        quiet = active() ? 0 : quiet + 1;
        if (quiet == 0 && std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ClickControl(SHostWnd& dlg, const wchar_t* name) {
    dlg.UpdateWindow();
    SWindow* w = dlg.FindChildByName(name);
    ASSERT_NE(w, nullptr) << SStringW(name).c_str();
    CPoint pt = w->GetWindowRect().CenterPoint();
    ClientToScreen(dlg.m_hWnd, &pt);
    SInput::MouseMove(pt);
    SInput::Click(pt);
}

std::wstring Text(SHostWnd& host, const wchar_t* name) {
    SWindow* w = host.FindChildByName(name);
    return w ? std::wstring(w->GetWindowText().c_str()) : L"<missing>";
}

bool Visible(SHostWnd& host, const wchar_t* name) {
    SWindow* w = host.FindChildByName(name);
    return w && w->IsVisible(TRUE);
}

bool Checked(SHostWnd& host, const wchar_t* name) {
    SWindow* w = host.FindChildByName(name);
    return w && w->IsChecked();
}

bool Disabled(SHostWnd& host, const wchar_t* name) {
    SWindow* w = host.FindChildByName(name);
    return w && w->IsDisabled(TRUE);
}

bool NoEnglish(const std::wstring& text) {
    for (wchar_t c : text)
        if (c < 128 && std::iswalpha(c)) return false;
    return true;
}

bool OffscreenWindowTest::Near(COLORREF a, COLORREF b, int tol) {
    auto d = [](int x, int y) { return x > y ? x - y : y - x; };
    return d(GetRValue(a), GetRValue(b)) <= tol && d(GetGValue(a), GetGValue(b)) <= tol &&
           d(GetBValue(a), GetBValue(b)) <= tol;
}

void OffscreenWindowTest::SetUp() {
    SetClock(&clock);
    SInput::Reset();
    SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100}});
    DesktopToolkitOptions options;
    options.resourceFolder = BuildDir() + "/bin/resources";
    if (!m_extra.empty()) options.extraResourceFolder = SourceDir() + "/" + m_extra;
    toolkit = std::make_unique<DesktopToolkit>(options);
    ASSERT_TRUE(toolkit->Ok()) << options.resourceFolder << " " << options.extraResourceFolder;
    ASSERT_TRUE(toolkit->Translated());
    app = toolkit->App();
}

void OffscreenWindowTest::TearDown() {
    // The tasks a test's windows left (cancelled when the window ended, or
    // still finishing) end before the next test: the queue takes a task
    // still in it for a duplicate of the next test's equal one and refuses
    // that.  A loaded machine can keep a finished task's thread waiting.
    PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }, 10000);
    Pump();
    toolkit.reset();
    app = nullptr;
    SetClock(nullptr);
}
