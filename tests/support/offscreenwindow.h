// The fixture of tests that build windows offscreen: the toolkit set up as
// the program sets it up (DesktopToolkit: translator with the Chinese
// language pack, the built resource folder with its drawn images, skin and
// control classes, the notify centre), plus the test's own resources when
// it names a folder.  The screen is one 1920x1080 monitor at scale 100
// unless a test sets another; the toolkit clock is a fake one that tests
// advance.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sclock.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/srender.h"

class OffscreenWindowTest : public testing::Test {
protected:
    // extraResources: a folder below the source tree with a resources.idx
    // of the test's own layouts and menus ("" for none).
    explicit OffscreenWindowTest(std::string extraResources = "") : m_extra(std::move(extraResources)) {}
    void SetUp() override;
    void TearDown() override;

    static std::string BuildDir();
    static std::string SourceDir();
    // Where the review images go: build-dir/<folder>/NAME (made when
    // missing).
    static std::string PngPath(const std::string& name, const std::string& folder = "uicontrol-png");
    // Handles everything due on the test thread's queue.
    static void Pump();
    // Moves the fake clock by ms, handling what falls due step by step.
    void Advance(int ms, int step = 10);
    // Pumps (the real clock running) until condition holds; false after
    // timeoutMs.
    static bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 15000);
    // Handles at most `messages` of what is due, so that a window that keeps
    // posting work to itself cannot hold the test; answers how many.
    static int PumpAtMost(int messages);
    // Whether active() comes to false within timeoutMs and then stays false
    // for about half a second of real time, pumped with PumpAtMost: a window
    // that starts the same work again on every answer is caught, and the
    // test goes on.
    static bool ComesToRest(const std::function<bool()>& active, int timeoutMs = 5000);
    // Whether a rendered pixel is close to a colour (each channel within tol).
    static bool Near(SOUI::COLORREF a, SOUI::COLORREF b, int tol = 24);

    SOUI::SApplication* app = nullptr;
    SOUI::SFakeClock clock;
    std::unique_ptr<DesktopToolkit> toolkit;

private:
    std::string m_extra;
};

// Draws dlg, moves the pointer to the centre of its control called name and
// clicks there; fails the test when dlg has no such control.  What the click
// queued is left to the caller's pump.
void ClickControl(SOUI::SHostWnd& dlg, const wchar_t* name);

// What a window shows, read by control name (the first control of that
// name): its text ("<missing>" without such a control), whether it is
// shown (its parents too), checked, or disabled (by a parent too).
std::wstring Text(SOUI::SHostWnd& host, const wchar_t* name);
bool Visible(SOUI::SHostWnd& host, const wchar_t* name);
bool Checked(SOUI::SHostWnd& host, const wchar_t* name);
bool Disabled(SOUI::SHostWnd& host, const wchar_t* name);
// Whether a text holds no Latin letter: what a user of the Chinese pack
// may see.
bool NoEnglish(const std::wstring& text);

// A plain host window of a fixture layout.
class CTestHost : public SOUI::SHostWnd {
public:
    explicit CTestHost(SOUI::LPCWSTR layout) : SOUI::SHostWnd(layout) {}
};

// Runs steps one at a time whenever the thread's loop runs idle (inside a
// modal loop too).
class IdleScript : public SOUI::IIdleHandler {
public:
    IdleScript() { SOUI::SMessageLoop::GetCurrent()->AddIdleHandler(this); }
    ~IdleScript() override { SOUI::SMessageLoop::GetCurrent()->RemoveIdleHandler(this); }
    void Then(std::function<void()> f) { m_steps.push_back(std::move(f)); }
    SOUI::BOOL OnIdle() override {
        if (m_steps.empty()) return FALSE;
        auto f = std::move(m_steps.front());
        m_steps.erase(m_steps.begin());
        f();
        SOUI::PostMessage(nullptr, SOUI::WM_NULL);
        return TRUE;
    }

private:
    std::vector<std::function<void()>> m_steps;
};
